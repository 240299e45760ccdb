// The Convert tool's frame: the catalogue of conversions with their menu
// titles and groups, the one result every conversion returns, the helpers
// every conversion writes its texts with (lines, line-and-column positions,
// counted nouns, the fixed too-large result, the output cap) and the
// conversions themselves. Pure, stateless functions of plain values; safe on
// any thread. Positions and ranges are UTF-16 code units of the input.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QByteArrayView>

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/utypes.h>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

// In menu order; `AssistConverter::rawValue` is the case's name.
enum class AssistConversion {
    formatJSON,
    minifyJSON,
    tableToMarkdown,
    tableToCSV,
    tableToTSV,
    decodeURL,
    encodeURL,
    decodeBase64,
    encodeBase64,
    timestamps,
    units,
    contrast,
    cleanWhitespace,
    sortLines,
    uniqueLines,
    duplicateLines,
};

struct AssistConversionResult {
    std::optional<QString> output;        // absent: nothing to show
    QString summary;                      // what was read and done, or why nothing was produced
    std::vector<QString> notes;           // one line each, in order
    std::optional<TextRange> errorRange;  // where reading stopped, when a failure knows it
    bool operator==(const AssistConversionResult&) const = default;
};

class AssistConverter {
  public:
    AssistConverter() = delete;

    using IsCancelled = std::function<bool()>;

    // The longest output shown, in UTF-16 code units.
    static constexpr qsizetype maxOutput = 8'000'000;

    // ---- The catalogue ----
    static std::span<const AssistConversion> allConversions();
    static QString rawValue(AssistConversion conversion);
    // Exactly the sixteen raw values; nothing for any other text.
    static std::optional<AssistConversion> conversionFromRaw(QStringView raw);
    static QString title(AssistConversion conversion);
    // The sections of the conversion menu, in order.
    static std::span<const std::vector<AssistConversion>> groups();

    // ---- Shared helpers ----
    struct Lines {
        std::vector<QString> lines;
        bool endsWithBreak = false;
        bool operator==(const Lines&) const = default;
    };
    // The lines of the line index, without their terminators.
    static Lines lines(const QString& text);
    // "line 2, column 3": the column counts user-perceived characters; the
    // offset is clamped to the text.
    static QString position(qsizetype offset, const QString& text);
    // "1 line", "1,234 rows" in the user's locale.
    static QString count(qint64 n, QStringView noun);
    static AssistConversionResult tooLarge();
    // `tooLarge` when the result's output is longer than `maxOutput`.
    static AssistConversionResult capped(AssistConversionResult result);

    // ---- JSON ----
    // `indent` absent: minify. Nothing when cancelled.
    static std::optional<AssistConversionResult> json(const QString& text,
                                                      std::optional<QStringView> indent,
                                                      const IsCancelled& isCancelled = {});

    // ---- Tables ----
    class Table;
    enum class TableTarget { markdown, csv, tsv };
    static std::optional<AssistConversionResult> table(const QString& text, TableTarget target,
                                                       const IsCancelled& isCancelled = {});

    // ---- Lines and spacing ----
    enum class LineKey { exact };  // the line without its trailing spaces and tabs
    static AssistConversionResult cleanWhitespace(const QString& text);
    static AssistConversionResult sortLines(const QString& text, const icu::Locale& locale);
    static AssistConversionResult uniqueLines(const QString& text);
    static AssistConversionResult duplicateLines(const QString& text, LineKey key);

    // ---- URL and Base64 ----
    // Percent-escapes decoded as UTF-8 (those that are not kept as written)
    // and the query parameters of a URL listed.
    static AssistConversionResult decodeURL(const QString& text);
    // Everything but letters, digits and - . _ ~ percent-encoded.
    static AssistConversionResult encodeURL(const QString& text);
    // The UTF-8 bytes as standard Base64.
    static AssistConversionResult encodeBase64(const QString& text);
    // Base64 in either alphabet, inside PEM armour or not, shown as text or,
    // for binary data, as a hex dump; a JSON Web Token is read as one, its
    // times shown in `zone`.
    static AssistConversionResult decodeBase64(const QString& text, const icu::TimeZone& zone);
    // `token`: three dot-separated runs of URL-safe Base64 characters.
    static AssistConversionResult decodeJWT(const QString& token, const icu::TimeZone& zone);
    // Either alphabet, with or without "=" padding; nothing when the
    // characters are not whole bytes of Base64.
    static std::optional<QByteArray> base64Data(QStringView text);
    // Offset, 16 bytes in hex and as printable ASCII per row.
    static QString hexDump(QByteArrayView bytes);

    // ---- Timestamps ----
    // Every Unix time, ISO 8601 and e-mail date of the text in UTC, in
    // `zone`, as ISO 8601 and as a Unix time, with the time between them.
    // Nothing when cancelled.
    static std::optional<AssistConversionResult> timestamps(const QString& text,
                                                            const icu::TimeZone& zone,
                                                            const IsCancelled& isCancelled = {});
    // "Tuesday 14 November 2023, 22:13:20 UTC"; `date` in milliseconds since 1970.
    static QString describe(UDate date, const icu::TimeZone& zone, bool fraction);
    // "UTC", "EDT (America/New_York, UTC-4)", "UTC+5:30 (Asia/Kolkata)".
    static QString zoneName(const icu::TimeZone& zone, UDate date);
    // "1 day 1 hour 1 minute 1 second", negative with "−".
    static QString formatInterval(double seconds);

    // ---- Units ----
    // The exact unit conversion of a request such as "10 km to mi"; an
    // amount too large to convert exactly is refused.
    static AssistConversionResult units(const QString& text);

    // ---- Colour contrast ----
    struct ContrastColour {
        QString token;                        // as written
        QString hex;                          // "#" and six upper-case hexadecimal digits
        double red = 0, green = 0, blue = 0;  // 0…1
        bool operator==(const ContrastColour&) const = default;
    };
    struct ContrastScan {
        std::vector<ContrastColour> colours;  // in text order
        bool rejected = false;                // a colour token was refused
        std::optional<QString> firstProblem;  // the first refusal's message
        // The text's length when it holds colour tokens and nothing but
        // white space besides; else 0.
        qsizetype colourOnlyLength = 0;
    };
    // WCAG 2 contrast of the two opaque colours of the text.
    static AssistConversionResult contrast(const QString& text);
    static ContrastScan contrastColours(const QString& text);
    static std::optional<ContrastColour> colour(const QString& token, QStringView hex6);
    static std::optional<ContrastColour> rgbColour(const QString& token, const QString& args);
    static double relativeLuminance(const ContrastColour& colour);

    // ---- Suggestion ----
    // The conversion that fits the look of a text, or none; only looks.
    static std::optional<AssistConversion> suggestion(const QString& text);
};

// How a table was read and what it holds.
class AssistConverter::Table {
  public:
    struct Csv {
        QChar delimiter;  // "," or ";"
        bool operator==(const Csv&) const = default;
    };
    struct Tsv {
        bool operator==(const Tsv&) const = default;
    };
    struct Markdown {
        bool operator==(const Markdown&) const = default;
    };
    using Format = std::variant<Csv, Tsv, Markdown>;

    std::vector<std::vector<QString>> rows;  // rows may differ in length
    Format format = Csv{u','};
    std::vector<int> ragged;  // input line (from 1) of each row whose width differs from the first
    qint64 quotedFields = 0;
    qint64 literalQuotes = 0;   // fields whose quotes did not enclose them, read as written
    bool delimiterTie = false;  // commas and semicolons split evenly; semicolons taken
    bool operator==(const Table&) const = default;

    struct Failure {
        qsizetype offset = 0;
        QString message;
        bool operator==(const Failure&) const = default;
    };
    using ReadResult = std::variant<Table, Failure>;

    // Nothing when the text is not a table.
    static std::optional<ReadResult> read(const QString& text);
    static bool isMarkdownSeparator(QStringView line);
    static Table readMarkdown(const QString& text);
    static std::optional<ReadResult> delimited(const QString& text, QChar delimiter);
};

}  // namespace tarnix::assist
