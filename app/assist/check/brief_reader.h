// Reads a brief (an assignment, a job advert, a call for tenders) by fixed
// English rules into numbered requirements with typed checks: word,
// character and page limits, file names and types, headings, quoted phrases
// and dates, with notes and issues on repeated and conflicting instructions.
// No language model takes part.
//
// Stateless: every function is pure; the compiled patterns are built once
// and shared read-only, so any thread may call any function. `read` polls
// its caller's cancellation and then gives no result at all.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

#include "assist/check/check_records.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {

// The result of reading a brief.
struct AssistBrief {
    std::vector<AssistRequirement> requirements;  // ids 1, 2, 3 …
    std::vector<QString> issues;  // repeats and conflicts, each once, in the order found
    bool capped = false;          // stopped at 300 requirements with more to come

    bool operator==(const AssistBrief&) const = default;
};

class AssistBriefReader {
  public:
    AssistBriefReader() = delete;

    static constexpr int maxRequirements = 300;
    static constexpr qsizetype maxUnitLength = 2000;  // UTF-16 units; longer units are skipped

    // One list item, sentence or heading of a brief.
    struct Unit {
        enum class Kind { item, sentence, heading };
        Kind kind = Kind::sentence;
        TextRange range;  // item: after its marker to its last line's end; sentence: trimmed;
                          // heading: its line
        QString text;     // on one line; a heading without its Markdown hashes
        std::optional<QString> heading;  // the heading in force (for a heading: the one before it)
        bool operator==(const Unit&) const = default;
    };

    // The brief's requirements; nothing when `isCancelled` said so (polled
    // every 32 units and once before the requirements are related).
    static std::optional<AssistBrief> read(const AssistCheckInput& input,
                                           const std::function<bool()>& isCancelled);

    // Units ------------------------------------------------------------------

    // The units in text order; nothing when cancelled (polled every 1,024 lines).
    static std::optional<std::vector<Unit>> units(const QString& text,
                                                  std::span<const AssistTextLine> lines,
                                                  const std::function<bool()>& isCancelled);
    // The sentences of `range`, trimmed, never empty.
    static std::vector<TextRange> sentences(QStringView text, TextRange range);
    // `line` trimmed; `next` the next line untrimmed (none for the last line).
    static bool isHeading(QStringView line, std::optional<QStringView> next, bool afterBlank);
    // Without "**" and "__", whitespace runs (line breaks too) as one space, trimmed.
    static QString oneLine(QStringView text);
    // Whether the text demands something (`cue`) or begins with an instruction (`imperative`).
    static bool isCued(QStringView text);
    static bool isImperative(QStringView text);

    // Length limits ----------------------------------------------------------

    // Word limits first, then character limits.
    static std::vector<AssistLengthLimit> lengthLimits(QStringView text);
    static AssistLengthLimit::Scope lengthScope(QStringView text, int limits);
    // The ASCII digits of a written number; nothing for none or more than nine.
    static std::optional<int> number(QStringView text);
    // "the references, appendices and any tables" → references, appendices, tables.
    static std::vector<QString> listItems(QStringView text);

    // Format checks ----------------------------------------------------------

    struct FileNames {
        std::vector<QString> names;  // as written, first of each case-insensitive repeat
        QString rest;                // the text with each name replaced by one space
    };

    static std::optional<AssistPageLimit> pageLimits(QStringView text);
    static FileNames fileNames(QStringView text);
    // Accepted lower-case extensions in order of first mention; nothing when none is named.
    static std::optional<std::vector<QString>> fileTypes(QStringView text,
                                                         std::optional<QStringView> heading);
    // ".docx, .doc or .pdf".
    static QString typeList(const std::vector<QString>& types);
    static std::vector<QString> sections(QStringView text, std::optional<QStringView> heading);
    static std::vector<QString> phrases(QStringView text);
    // A file name with parts to fill in ("Surname_StudentID_Essay.docx").
    static bool isPlaceholder(QStringView name);

    // Dates ------------------------------------------------------------------

    static std::vector<AssistBriefDate> dates(QStringView text);
    static std::optional<int> monthNumber(QStringView text);
    static std::optional<int> weekdayNumber(std::optional<QStringView> text);

    // Reading ----------------------------------------------------------------

    static std::vector<AssistRequirement::Check> checks(QStringView text,
                                                        std::optional<QStringView> heading);
    // Adds notes and conflict marks; gives the issues.
    static std::vector<QString> relate(std::vector<AssistRequirement>& requirements);
};

}  // namespace tarnix::assist
