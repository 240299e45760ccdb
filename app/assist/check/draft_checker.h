// Checks a draft against every requirement of a brief, by rules and counts
// only: words and characters of the whole draft, of a named section or
// without excluded sections, pages, file type and name, headings, phrases
// and dates. Each requirement is Met, Not met or Needs review, with evidence
// lines from the draft.
//
// `check` runs on the check's worker thread, owns everything it touches and
// polls its caller's cancellation; a cancelled run gives no report at all.
#pragma once

#include <QString>
#include <QStringView>

#include <unicode/timezone.h>
#include <unicode/utypes.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "assist/check/check_pattern.h"
#include "assist/check/check_report.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {

class AssistDraftChecker {
  public:
    AssistDraftChecker() = delete;

    // A heading found in the draft.
    struct Heading {
        std::size_t line = 0;  // index into the index's lines
        QString name;          // as written, trimmed, without a trailing ":"
        QString key;           // headingKey(name), never empty
        bool operator==(const Heading&) const = default;
    };

    // Half-open range of line indices.
    using LineSpan = std::pair<std::size_t, std::size_t>;

    // The draft's lines and headings, built once per check.
    class DraftIndex {
      public:
        explicit DraftIndex(AssistCheckInput input);

        const AssistCheckInput& input() const { return input_; }
        const std::vector<AssistTextLine>& lines() const { return lines_; }
        const std::vector<Heading>& headings() const { return headings_; }

        static std::vector<Heading> headings(QStringView text,
                                             std::span<const AssistTextLine> lines);
        // The heading the brief names: the same key, else the first whose key
        // starts with it and has at most four more words.
        std::optional<Heading> heading(QStringView named) const;
        // The lines after the heading up to the next heading.
        LineSpan body(const Heading& heading) const;
        // The text of the lines, with the breaks between them.
        QString text(LineSpan span) const;
        // An evidence entry for the lines: "draft lines 4–9" and the note.
        std::optional<AssistCheckReport::Evidence> evidence(
            const QString& id, LineSpan span, const std::optional<QString>& note = {}) const;

        struct Found {
            int count = 0;                 // every match
            std::vector<LineSpan> places;  // at most `limit`, in text order
        };
        // Nothing when cancelled. A pattern whose required texts are not all
        // in the draft's case folding finds nothing, without a search.
        std::optional<Found> find(const check_rules::CheckPattern& pattern, int limit,
                                  const std::function<bool()>& isCancelled) const;

      private:
        AssistCheckInput input_;
        std::vector<AssistTextLine> lines_;
        std::vector<Heading> headings_;
        QString folded_;  // the text under ICU's full case folding
    };

    // Case, diacritics and width folded, leading numbering and "the" dropped,
    // words joined by single spaces: "2.1 The Methods" → "methods".
    static QString headingKey(QStringView text);
    // Runs between separators with a letter or digit, each CJK character one
    // word; nothing when cancelled (polled every 65,536 scalars).
    static std::optional<qint64> countWords(QStringView text,
                                            const std::function<bool()>& isCancelled);
    // User-perceived characters without line breaks (and spaces when asked).
    static qint64 countCharacters(QStringView text, bool excludingSpaces);
    // The phrase's words across any whitespace, quotes widened, guarded
    // against matching inside a word; case-insensitive. Nothing for no words.
    static std::unique_ptr<check_rules::CheckPattern> phrasePattern(QStringView phrase);

    // The whole check. `today` is the moment it runs for, `zone` the time
    // zone of its days; nothing when cancelled.
    static std::optional<AssistCheckReport> check(const AssistCheckInput& brief,
                                                  const std::optional<AssistCheckInput>& draft,
                                                  const std::vector<QString>& documents,
                                                  UDate today, const icu::TimeZone& zone,
                                                  const std::function<bool()>& isCancelled);
};

}  // namespace tarnix::assist
