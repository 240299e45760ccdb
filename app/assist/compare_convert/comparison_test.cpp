/*
 * Checks the exact text an AssistComparison gives to the user, together with the strict number
 * reading and signed formatting behind its numbers line. No texts are compared here: small helpers
 * fill in comparisons, changes and lines by hand, and the tests then alter single fields between
 * expectations to see which words move. Because one object often serves several expectations in a
 * row, the order of statements inside a test matters, and a field set early stays set until it is
 * reset. Expected strings are compared whole in nearly all places, so a change of punctuation or
 * spacing in the output shows up here.
 */
#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using C = AssistComparison;
using Line = C::DisplayLine;
using Kind = C::DisplayLine::Kind;
using numeric::Decimal;

// Unwraps the parse result without a check, so the literals passed in must be ones that Decimal
// accepts.
Decimal dec(const char* text) {
    return Decimal::parse(text).value();
}

Line lineOf(Kind kind, std::vector<C::Fragment> fragments) {
    return {kind, std::move(fragments)};
}
// One fragment with its mark off, so the text comes out without word brackets at either
// granularity.
Line plainLine(Kind kind, const QString& text) {
    return {kind, {{text, false}}};
}

C::Change change(int id, qsizetype removed, qsizetype added) {
    C::Change c;
    c.id = id;
    c.kind = removed && added ? C::Change::Kind::changed
                              : (added ? C::Change::Kind::added : C::Change::Kind::removed);
    c.originalLocation = u"line "_qs + QString::number(id);
    c.changedLocation = u"line "_qs + QString::number(id);
    c.removedCount = removed;
    c.addedCount = added;
    return c;
}

// The counts 12 and 1 make the description use both the plural and the singular, "12 lines" and "1
// line".
C comparison(C::Granularity granularity = C::Granularity::lines) {
    C c;
    c.original.title = u"Offer A"_qs;
    c.original.lineCount = 12;
    c.changed.title = u"Offer B"_qs;
    c.changed.lineCount = 1;
    c.options.granularity = granularity;
    return c;
}

// The locale decides only the grouping of digits. The noun takes an English "s" for every listed
// count but 1, so de_DE gives "1.234.567 lines", and zero is plural.
TEST(ComparisonTest, CountFollowsTheLocale) {
    const struct {
        qint64 n;
        const char* locale;
        const char16_t* expected;
    } cases[] = {
        {1, "en_US", u"1 line"},
        {0, "en_US", u"0 lines"},
        {2, "en_US", u"2 lines"},
        {1234, "en_US", u"1,234 lines"},
        {1234567, "de_DE", u"1.234.567 lines"},
        {1, "de_DE", u"1 line"},
        // C and POSIX group as the root locale does, not at all as ICU's en_US_POSIX.
        {600000, "en_US_POSIX", u"600,000 lines"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::count(c.n, u"line", icu::Locale(c.locale)), QString::fromUtf16(c.expected))
            << c.locale << " " << c.n;
}

TEST(ComparisonTest, StrictNumbers) {
    using Strict = C::NumberChange::StrictNumber;
    // The scale is the number of decimal places as written, so "12.50" has the value 12.5 but
    // scale 2. A comma before exactly three digits could be grouping, hence "1,234" has no value,
    // while "1.234" is read as a decimal with three places. The separator is kept for later
    // formatting and is empty when the text has none.
    const struct {
        const char16_t* text;
        std::optional<Strict> expected;
    } cases[] = {
        {u"12.50", Strict{dec("12.5"), 2, u'.'}},
        {u"1,5", Strict{dec("1.5"), 1, u','}},
        {u"1,234", std::nullopt},
        {u"1.234", Strict{dec("1.234"), 3, u'.'}},
        {u"\u22122", Strict{dec("-2"), 0, std::nullopt}},
        {u"-0,25", Strict{dec("-0.25"), 2, u','}},
        {u"+3", Strict{dec("3"), 0, std::nullopt}},
        {u"3.", std::nullopt},
        {u".5", std::nullopt},
        {u"1e5", std::nullopt},
        {u"1,234.5", std::nullopt},
        {u"", std::nullopt},
        {u"+", std::nullopt},
        {u"12a", std::nullopt},
        {u"١٢", std::nullopt},  // other decimal digits never read as a value
        // 38 significant digits are exact; more would be rounded, so nothing.
        {u"12345678901234567890123456789012345678",
         Strict{dec("12345678901234567890123456789012345678"), 0, std::nullopt}},
        {u"1234567890123456789012345678901234567891", std::nullopt},
        {u"0.000123456789012345678901234567890123456789", std::nullopt},
        // Zeros around the digits are no significant digits.
        {u"000000000012345678901234567890123456789012345678.00000",
         Strict{dec("12345678901234567890123456789012345678"), 5, u'.'}},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        // Streams the text into the message, since the loop runs many cases through this one
        // expectation.
        EXPECT_EQ(C::NumberChange::strict(text), c.expected) << text.toStdString();
    }
}

TEST(ComparisonTest, SignedDifferences) {
    // Halves round away from zero: 0.125 and -0.125 at scale 2 become +0.13 and −0.13. The sign is
    // taken after rounding, so -0.001 shows as +0.00 and not as a negative zero. Missing places
    // are filled with zeros (7 at scale 3 is +7,000, seven and not seven thousand), and thousands
    // are not grouped. A minus is written as U+2212.
    const struct {
        const char* value;
        int scale;
        std::optional<QChar> separator;
        const char16_t* expected;
    } cases[] = {
        {"2.5", 1, u',', u"(+2,5)"},         {"-3", 0, std::nullopt, u"(\u22123)"},
        {"0.125", 2, u'.', u"(+0.13)"},      {"-0.125", 2, u'.', u"(\u22120.13)"},
        {"0", 2, u'.', u"(+0.00)"},          {"1234.5", 1, u'.', u"(+1234.5)"},
        {"-0.001", 2, u'.', u"(+0.00)"},     {"7", 3, u',', u"(+7,000)"},
        {"100", 0, std::nullopt, u"(+100)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(C::NumberChange::formatSigned(dec(c.value), c.scale, c.separator),
                  QString::fromUtf16(c.expected))
            << c.value;
}

TEST(ComparisonTest, SummaryWithoutChanges) {
    using I = C::IgnoredDifference;
    // With no changes, the ignored difference alone selects the sentence. An empty value is the
    // one case in which the texts may be called identical.
    const std::pair<std::optional<I>, const char16_t*> cases[] = {
        {std::nullopt, u"No differences: the two texts are identical."},
        {I::lineEndings,
         u"No differences apart from line endings (Windows and Mac line breaks are not compared)."},
        {I::unicodeForm,
         u"No visible differences: some characters are written in different Unicode forms (é as "
         u"one character, or e plus an accent)."},
        {I::pageBreaks, u"No differences apart from page breaks."},
        {I::spacing, u"No differences apart from spacing (ignored)."},
        {I::lineBreaksAndSpacing,
         u"No differences in the words. The texts differ only in spacing or line breaks."},
    };
    for (const auto& [ignored, expected] : cases) {
        // A fresh comparison for each case keeps the changes empty, which these sentences depend
        // on.
        C c = comparison();
        c.ignored = ignored;
        EXPECT_EQ(c.summary(), QString::fromUtf16(expected));
    }
}

TEST(ComparisonTest, SummaryWithChanges) {
    C c = comparison();
    // The totals are sums over the changes: 1 + 3 + 0 = 4 removed and 3 + 0 + 3 = 6 added.
    c.changes = {change(1, 1, 3), change(2, 3, 0), change(3, 0, 3)};
    EXPECT_EQ(c.summary(), u"3 changes: 4 lines removed, 6 lines added."_qs);
    c.changes[1].spacingOnly = true;
    EXPECT_EQ(c.summary(), u"3 changes: 4 lines removed, 6 lines added; 1 only in spacing."_qs);
    // Once every change is only in spacing, the number gives way to "all", rather than "3 only in
    // spacing".
    for (C::Change& ch : c.changes) ch.spacingOnly = true;
    EXPECT_EQ(c.summary(), u"3 changes: 4 lines removed, 6 lines added; all only in spacing."_qs);

    C one = comparison();
    one.changes = {change(1, 1, 1)};
    EXPECT_EQ(one.summary(), u"1 change: 1 line removed, 1 line added."_qs);
    // The stored counts stay as they are; the granularity only decides whether they are called
    // lines or words, and adds the sentence on ignored spacing.
    one.options.granularity = C::Granularity::words;
    EXPECT_EQ(one.summary(),
              u"1 change: 1 word removed, 1 word added. Line breaks and spacing are ignored."_qs);

    // Regions given up: up to three listed, the rest counted.
    one.options.granularity = C::Granularity::lines;
    one.approximatedLocations = {u"original lines 1–40, changed lines 1–38"_qs,
                                 u"original lines 90–99, changed line 95"_qs};
    EXPECT_EQ(one.summary(),
              u"1 change: 1 line removed, 1 line added. Not compared line by line within the time "
              u"limit, so shown as replaced whole: original lines 1–40, changed lines 1–38; "
              u"original lines 90–99, changed line 95."_qs);
    // Five regions give three names and "and 2 more". The reason also follows the granularity, now
    // reading "word by word".
    one.approximatedLocations = {u"r1"_qs, u"r2"_qs, u"r3"_qs, u"r4"_qs, u"r5"_qs};
    one.options.granularity = C::Granularity::words;
    EXPECT_EQ(one.summary(),
              u"1 change: 1 word removed, 1 word added. Line breaks and spacing are ignored. Not "
              u"compared word by word within the time limit, so shown as replaced whole: r1; r2; "
              u"r3; and 2 more."_qs);
}

TEST(ComparisonTest, NumbersSummary) {
    C c = comparison();
    // Without any number pairs there is no summary at all, as opposed to an empty string; render
    // leaves the line out in that case.
    EXPECT_EQ(c.numbersSummary(), std::nullopt);
    c.changes = {change(1, 1, 1), change(2, 1, 1)};
    // The difference takes the larger scale of its two sides: 9.125 − 12.50 is shown with three
    // places as −3.375, and 1,5 → 2,5 with one place as +1,0. A side that is no strict number,
    // such as "1,000", leaves the pair listed without a difference.
    c.changes[0].numbers = {{u"1,5"_qs, u"2,5"_qs},      // both "," : the difference in ","
                            {u"1.5"_qs, u"2,5"_qs},      // mixed: "."
                            {u"1,000"_qs, u"1,200"_qs},  // grouping: no difference
                            {u"12.50"_qs, u"9.125"_qs}};
    // A pair with one side is reported as removed or added, and its text need not be a number
    // ("3rd"). A pair with neither side still produces an entry, made up of the change number
    // alone, which explains the double space in the expected text.
    c.changes[1].numbers = {{u"40"_qs, std::nullopt}, {std::nullopt, u"3rd"_qs}, {}};
    EXPECT_EQ(c.numbersSummary(),
              u"1,5 → 2,5 (+1,0) (change 1); 1.5 → 2,5 (+1.0) (change 1); 1,000 → 1,200 (change "
              u"1); 12.50 → 9.125 (\u22123.375) (change 1); 40 removed (change 2); 3rd added "
              u"(change 2);  (change 2)"_qs);

    // Two different 40-digit amounts show no difference rather than "(+0)";
    // nor do amounts whose difference needs more than 38 digits.
    const QString a = u"1234567890123456789012345678901234567891"_qs;
    const QString b = u"1234567890123456789012345678901234567892"_qs;
    c.changes = {change(1, 1, 1)};
    // The amounts a and b differ only in their fortieth digit, which rounding to 38 would lose. In
    // the second pair the power of ten has a single significant digit, but 0.5 minus it is a long
    // run of nines ending in .5, where every digit counts.
    c.changes[0].numbers = {{a, b}, {u"100000000000000000000000000000000000000"_qs, u"0.5"_qs}};
    EXPECT_EQ(c.numbersSummary(), a + u" → "_qs + b +
                                      u" (change 1); 100000000000000000000000000000000000000 → "
                                      u"0.5 (change 1)"_qs);

    // Twenty listed, the rest counted.
    c.changes.clear();
    // Five changes with five pairs each make 25 entries. The twentieth is the last pair of change
    // 4, so the list ends with "4 → 5 (+1) (change 4)" and the five of change 5 are only counted.
    for (int id = 1; id <= 5; ++id) {
        c.changes.push_back(change(id, 1, 1));
        for (int k = 0; k < 5; ++k)
            c.changes.back().numbers.push_back({QString::number(k), QString::number(k + 1)});
    }
    const QString line = c.numbersSummary().value();
    // Each listed entry holds "(change " once, so counting it counts the entries.
    EXPECT_EQ(line.count(u"(change "_qs), 20);
    EXPECT_TRUE(line.startsWith(u"0 → 1 (+1) (change 1); 1 → 2 (+1) (change 1)"_qs));
    EXPECT_TRUE(line.endsWith(u"4 → 5 (+1) (change 4); and 5 more"_qs)) << line.toStdString();
}

TEST(ComparisonTest, DescriptionAndPlainLines) {
    C c = comparison();
    EXPECT_EQ(c.description(),
              u"Comparison by Tarnix of “Offer A” (original, 12 lines) with "
              u"“Offer B” (changed, 1 line), line by line."_qs);
    c.options.ignoreSpacing = true;
    EXPECT_TRUE(c.description().endsWith(u"), line by line, ignoring spacing."_qs));
    // ignoreSpacing is still set here, yet the description no longer mentions it: the phrase
    // belongs to line mode only.
    c.options.granularity = C::Granularity::words;
    EXPECT_TRUE(c.description().endsWith(u"(changed, 1 line), word by word."_qs));

    const std::vector<C::Fragment> parts{
        {u"pay "_qs, false}, {u"40"_qs, true}, {u" EUR"_qs, false}};
    EXPECT_EQ(c.plain(lineOf(Kind::added, parts)), u"+ pay {+40+} EUR"_qs);
    EXPECT_EQ(c.plain(lineOf(Kind::removed, parts)), u"- pay [-40-] EUR"_qs);
    // A context line is neither added nor removed, and a marked fragment in it gets the brackets
    // of a removal.
    EXPECT_EQ(c.plain(lineOf(Kind::context, parts)), u"  pay [-40-] EUR"_qs);
    // In line mode the marks on fragments are disregarded and the texts simply joined, so the same
    // parts now read "pay 40 EUR".
    c.options.granularity = C::Granularity::lines;
    EXPECT_EQ(c.plain(lineOf(Kind::added, parts)), u"+ pay 40 EUR"_qs);
    EXPECT_EQ(c.plain(lineOf(Kind::context, parts)), u"  pay 40 EUR"_qs);
}

TEST(ComparisonTest, RenderIdenticalTexts) {
    // Without changes the output is just the description and the summary, with no numbers line, no
    // blank line and no newline at the end.
    EXPECT_EQ(comparison().render(true),
              u"Comparison by Tarnix of “Offer A” (original, 12 lines) with “Offer B” (changed, 1 "
              u"line), line by line.\nNo differences: the two texts are identical."_qs);
}

TEST(ComparisonTest, RenderLineByLine) {
    C c = comparison();
    C::Change first = change(1, 1, 1);
    first.originalLocation = u"page 2, line 7"_qs;
    first.changedLocation = u"line 3"_qs;
    first.lines = {plainLine(Kind::context, u"Terms:"_qs), plainLine(Kind::removed, u"pay 30"_qs),
                   plainLine(Kind::added, u"pay 40"_qs)};
    first.numbers = {{u"30"_qs, u"40"_qs}};
    C::Change second = change(2, 5, 0);
    second.spacingOnly = true;
    second.lines = {plainLine(Kind::removed, u"a"_qs), plainLine(Kind::removed, u"b"_qs)};
    // The complete lines are kept beside the shortened ones. The two shown plus the three omitted
    // add up to these five, and to the removed count of the change.
    second.allLines =
        std::vector{plainLine(Kind::removed, u"a"_qs), plainLine(Kind::removed, u"b"_qs),
                    plainLine(Kind::removed, u"c"_qs), plainLine(Kind::removed, u"d"_qs),
                    plainLine(Kind::removed, u"e"_qs)};
    second.omitted = 3;
    c.changes = {first, second};

    // Everything up to the lines of the second change is the same in each rendering below, so only
    // the tail is spelled out per case. The totals are 1 + 5 = 6 removed and 1 + 0 = 1 added.
    const QString header =
        u"Comparison by Tarnix of “Offer A” (original, 12 lines) with “Offer B” (changed, 1 "
        u"line), line by line.\n2 changes: 6 lines removed, 1 line added; 1 only in spacing.\n"
        u"Numbers that differ: 30 → 40 (+10) (change 1)\n\n"
        u"Change 1 of 2 — original page 2, line 7 → changed line 3\n  Terms:\n- pay 30\n+ pay "
        u"40\n\n"
        u"Change 2 of 2 — original line 2 → changed line 2 (spacing only)\n"_qs;
    EXPECT_EQ(c.render(false), header + u"- a\n- b\n… 3 more lines in this change"_qs);
    // The full rendering takes allLines in place of the shortened lines and drops the note on
    // omitted ones, although omitted is still 3.
    EXPECT_EQ(c.render(true), header + u"- a\n- b\n- c\n- d\n- e"_qs);

    c.changes[1].omittedLocation = u"lines 4–6"_qs;
    EXPECT_EQ(c.render(false),
              header + u"- a\n- b\n… 3 more lines in this change (lines 4–6) are not included"_qs);
    // Shortened without the complete lines: full rendering still says so.
    c.changes[1].allLines.reset();
    EXPECT_EQ(c.render(true),
              header + u"- a\n- b\n… 3 more lines in this change (lines 4–6) are not included"_qs);
}

TEST(ComparisonTest, RenderWordByWord) {
    C c = comparison(C::Granularity::words);
    C::Change only = change(1, 1, 1);
    only.originalLocation = u"in line 4"_qs;
    only.changedLocation = u"in line 4"_qs;
    only.lines = {
        lineOf(Kind::removed, {{u"due in "_qs, false}, {u"30"_qs, true}, {u" days"_qs, false}}),
        lineOf(Kind::added, {{u"due in "_qs, false}, {u"45"_qs, true}, {u" days"_qs, false}})};
    // The omitted count is in units of the granularity, so the note speaks of words here. With no
    // omittedLocation set, it ends at "in this change".
    only.omitted = 2;
    c.changes = {only};
    // Word mode puts a legend for the two kinds of brackets between the summary and the first
    // change. No numbers line appears, because it comes from the pairs in numbers, not from digits
    // found in the lines.
    EXPECT_EQ(c.render(false),
              u"Comparison by Tarnix of “Offer A” (original, 12 lines) with “Offer B” (changed, 1 "
              u"line), word by word.\n1 change: 1 word removed, 1 word added. Line breaks and "
              u"spacing are ignored.\n"
              u"In each line, only the words inside [-…-] (removed) or {+…+} (added) differ; "
              u"the words around them are unchanged.\n\nChange 1 of 1 — original in line 4 → "
              u"changed in line 4\n- due in [-30-] days\n+ due in {+45+} days\n… 2 more words "
              u"in this change"_qs);
}

}  // namespace
}  // namespace tarnix::assist
