// The records of one finished comparison of two texts and the plain texts
// made from them: the count phrase, the summary sentence, the numbers line,
// the description, one display line as text and the whole report (what
// "Copy Comparison" puts on the clipboard, rendered in full, and what the
// conversation receives, rendered short).
//
// Plain values compared field by field; every text is computed on demand from
// the stored fields. Counted nouns follow the user's locale (see `count`);
// every other figure is plain digits, and numbers read or written as values
// always use "." or the separator they were written with, never the locale's.
// Safe to use from any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include <unicode/locid.h>

#include "assist/sources/assist_source.h"
#include "numeric/decimal.h"

namespace tarnix::assist {

class AssistComparison {
  public:
    enum class Granularity { lines, words };
    // "lines", "words"; `granularityFromRaw` reads them back.
    static QString rawValue(Granularity granularity);
    static std::optional<Granularity> granularityFromRaw(QStringView raw);

    // One of the two texts compared.
    struct Side {
        Uuid sourceID;
        QString title;
        int revision = 0;
        qsizetype lineCount = 0;  // lines of the line index
        qsizetype wordCount = 0;  // word tokens
        bool isPDF = false;       // the input had page spans
        bool operator==(const Side&) const = default;
    };

    struct Options {
        Granularity granularity = Granularity::lines;
        bool ignoreSpacing = false;
        bool operator==(const Options&) const = default;
    };

    // A piece of a display line; `changed`: the removed or added words in word
    // granularity, the in-line highlights in line granularity.
    struct Fragment {
        QString text;
        bool changed = false;
        bool operator==(const Fragment&) const = default;
    };

    struct DisplayLine {
        enum class Kind { context, removed, added };
        Kind kind = Kind::context;
        std::vector<Fragment> fragments;

        // The fragments' texts joined without separator.
        QString text() const;
        bool operator==(const DisplayLine&) const = default;
    };

    // A number that differs: both present, changed; only `from`, removed; only
    // `to`, added. Each as written in its text.
    struct NumberChange {
        // A plain number read from a token.
        struct StrictNumber {
            numeric::Decimal value;
            int scale = 0;                   // digits after the separator
            std::optional<QChar> separator;  // "." or "," as written
            bool operator==(const StrictNumber&) const = default;
        };

        std::optional<QString> from;
        std::optional<QString> to;

        // An optional sign ("-", "−" or "+"), ASCII digits and optionally one
        // "." or "," with digits after it; a comma before exactly three digits
        // is grouping, not a decimal separator. Nothing for anything else, and
        // for a number with more significant digits than a Decimal holds
        // exactly (it would be rounded, and two different amounts could then
        // show no difference).
        static std::optional<StrictNumber> strict(QStringView text);
        // "(+2,5)", "(−3)", "(+0.00)": the value rounded to `scale` places
        // (halves away from zero) with exactly that many, no grouping, "−"
        // (U+2212) for a negative result, "+" otherwise (zero included), and
        // "," as decimal mark only when that is the separator.
        static QString formatSigned(const numeric::Decimal& value, int scale,
                                    std::optional<QChar> separator);

        bool operator==(const NumberChange&) const = default;
    };

    struct Change {
        enum class Kind { changed, added, removed };

        int id = 0;  // 1-based position in `changes`
        Kind kind = Kind::changed;
        QString originalLocation;  // "lines 3–4", "after line 2", "in line 5", "at the start"
        QString changedLocation;
        std::vector<DisplayLine> lines;                    // as shown, maybe shortened
        std::optional<std::vector<DisplayLine>> allLines;  // the whole change when shortened
        int omitted = 0;  // lines (words, word by word) that `lines` leaves out
        std::optional<QString> omittedLocation;
        bool spacingOnly = false;
        std::vector<NumberChange> numbers;
        std::optional<AssistPassage> originalPassage;  // absent when that side has nothing
        std::optional<AssistPassage> changedPassage;
        qsizetype removedCount = 0;  // lines (words, word by word; marks not counted)
        qsizetype addedCount = 0;

        bool operator==(const Change&) const = default;
    };

    // Why two texts without changes are still not identical.
    enum class IgnoredDifference {
        lineEndings,
        unicodeForm,
        pageBreaks,
        spacing,
        lineBreaksAndSpacing
    };

    // One token of a text, as `tokens` cuts it; `range` in UTF-16 units of the
    // whole text.
    struct Token {
        TextRange range;
        QString text;
        bool isSpace = false;
        bool isNumber = false;
        bool operator==(const Token&) const = default;
    };

    // Fills a comparison from two texts (comparison_builder.h).
    class Builder;

    // Spacing made uniform: runs of space, tab, no-break space and
    // ideographic space become one space, none at either end; line breaks and
    // other characters stay as they are.
    static QString spacingNormalised(QStringView text);

    Side original;
    Side changed;
    Options options;
    std::vector<Change> changes;  // in text order, ids 1, 2, 3 …
    // One per region not compared within the work limit: "original " + its
    // location in the original + ", changed " + its location in the changed text.
    std::vector<QString> approximatedLocations;
    // The numbers of some change were not all compared within the work
    // limit, so `numbers` may miss some that changed.
    bool numbersIncomplete = false;
    std::optional<IgnoredDifference> ignored;  // only without changes, for texts not identical

    // "1 change", "0 lines", "1,234 words": the number in the locale's decimal
    // style with grouping, a space, the noun, and "s" unless the number is 1.
    // The first form uses the user's locale.
    static QString count(qint64 n, QStringView noun);
    // The number alone, as `count` writes it: "1,234" in the user's locale.
    static QString localNumber(qint64 n);
    static QString count(qint64 n, QStringView noun, const icu::Locale& locale);

    // One sentence stating the result.
    QString summary() const;
    // The numbers that differ (at most 20 listed), or nothing.
    std::optional<QString> numbersSummary() const;
    // Which texts were compared and how.
    QString description() const;
    // A display line as plain text: "- ", "+ " or two spaces, then the body; word
    // by word the changed words are wrapped in "[-…-]" or "{+…+}".
    QString plain(const DisplayLine& line) const;
    // The whole report; `full` lists shortened changes with all their lines.
    QString render(bool full) const;

    // Cuts `range` of `text` into words (numbers, dates, decimals and grouped
    // thousands kept whole), single punctuation marks and symbols, single
    // characters of scripts written without spaces and, with `spaces`, runs of
    // white space; with `spaces` every unit of the range belongs to exactly one
    // token, without it white space only separates. The same text always gives
    // the same tokens.
    static std::vector<Token> tokens(const QString& text, TextRange range, bool spaces);
    // The same cut of a long text, asking `isCancelled` every 64 Ki units;
    // nothing once it answered true.
    static std::optional<std::vector<Token>> tokens(const QString& text, TextRange range,
                                                    bool spaces,
                                                    const std::function<bool()>& isCancelled);
    // Where a token lies and what it is, without its text.
    struct TokenSpan {
        TextRange range;
        bool isSpace = false;
        bool isNumber = false;
    };
    // The spans of `tokens(text, range, spaces)` into `out` (emptied first):
    // the same cut without a string per token, for callers that read each
    // token in place and cut many short texts into one reused list.
    static void tokenSpans(const QString& text, TextRange range, bool spaces,
                           std::vector<TokenSpan>& out);
    // How many tokens `tokens(text, whole text, false)` gives (the words a
    // comparison reports), without making them; nothing when cancelled.
    static std::optional<qsizetype> wordCount(const QString& text,
                                              const std::function<bool()>& isCancelled);

    bool operator==(const AssistComparison&) const = default;
};

}  // namespace tarnix::assist
