/*
 * Checks the catalogue, the shared text helpers and the JSON conversion through their public
 * functions, comparing whole user-facing sentences, so a change of wording fails here as well as a
 * change of logic. The catalogue test ties the menu groups, raw names and enum order together. The
 * helper tests run tables of small inputs, while the JSON tests follow success, failure, repeated
 * names and the size cap from input to result.
 */
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnix::assist {
namespace {

using Conv = AssistConverter;
using enum AssistConversion;

TEST(ConverterFrameTest, CatalogueRoundTripsWithTitlesAndGroups) {
    ASSERT_EQ(Conv::allConversions().size(), 16u);
    std::set<AssistConversion> grouped;
    // insert().second is false for a conversion seen before, so one listed in two groups fails
    // here; the size check below then catches one that is in no group.
    for (const auto& group : Conv::groups())
        for (AssistConversion c : group) EXPECT_TRUE(grouped.insert(c).second);
    EXPECT_EQ(grouped.size(), 16u);
    std::vector<AssistConversion> inGroupOrder;
    for (const auto& group : Conv::groups())
        inGroupOrder.insert(inGroupOrder.end(), group.begin(), group.end());
    // The form of std::equal with both ends also compares the lengths, so a missing or extra
    // conversion at the tail is noticed.
    EXPECT_TRUE(std::equal(inGroupOrder.begin(), inGroupOrder.end(), Conv::allConversions().begin(),
                           Conv::allConversions().end()));
    for (AssistConversion c : Conv::allConversions())
        EXPECT_EQ(Conv::conversionFromRaw(Conv::rawValue(c)), c);
    EXPECT_EQ(Conv::rawValue(tableToTSV), u"tableToTSV"_qs);
    EXPECT_EQ(Conv::conversionFromRaw(u"FormatJSON"), std::nullopt);
    EXPECT_EQ(Conv::conversionFromRaw(u""), std::nullopt);
    EXPECT_EQ(Conv::title(tableToMarkdown), u"Table → Markdown"_qs);
    EXPECT_EQ(Conv::title(tableToCSV), u"Table → CSV"_qs);
    EXPECT_EQ(Conv::title(tableToTSV), u"Table → TSV (spreadsheet)"_qs);
    EXPECT_EQ(Conv::title(decodeBase64), u"Decode Base64 / JWT"_qs);
    EXPECT_EQ(Conv::title(duplicateLines), u"Duplicate lines"_qs);
    EXPECT_EQ(Conv::groups()[3], (std::vector<AssistConversion>{timestamps, units, contrast}));
}

TEST(ConverterFrameTest, PositionsCountLinesAndCharacters) {
    struct Case {
        qsizetype offset;
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {4, u"ab\ncd"_qs, u"line 2, column 2"_qs},
        {99, u"ab\ncd"_qs, u"line 2, column 3"_qs},
        {-5, u"ab\ncd"_qs, u"line 1, column 1"_qs},
        {2, u"ab\ncd"_qs, u"line 1, column 3"_qs},
        {3, u""_qs, u"line 1, column 1"_qs},
        {6, u"a\r\n\nb\u2028c"_qs, u"line 4, column 1"_qs},
        // A letter with a combining mark and a flag are one column each.
        {6, u"e\u0301\U0001F1EB\U0001F1F7x"_qs, u"line 1, column 3"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Conv::position(c.offset, c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(Conv::count(1, u"line"), u"1 line"_qs);
    EXPECT_EQ(Conv::count(0, u"value"), u"0 values"_qs);
}

TEST(ConverterFrameTest, SplitsLinesAtEveryTerminator) {
    struct Case {
        QString text;
        Conv::Lines expected;
    };
    // "\n" is one empty line with a break after it, while the empty text has no line at all.
    const Case cases[] = {
        {u"a\nb\n"_qs, {{u"a"_qs, u"b"_qs}, true}},
        {u"a\r\nb"_qs, {{u"a"_qs, u"b"_qs}, false}},
        {u"\n"_qs, {{u""_qs}, true}},
        {u""_qs, {{}, false}},
        {u"a\rb\u0085c\u2029"_qs, {{u"a"_qs, u"b"_qs, u"c"_qs}, true}},
    };
    for (const Case& c : cases) EXPECT_EQ(Conv::lines(c.text), c.expected) << c.text.toStdString();
}

TEST(ConverterFrameTest, JsonSummariesNotesAndErrorRanges) {
    // The three values are 1, true and null; names and containers are not counted as values.
    const QString object = u"{\"a\": 1, \"b\": [true], \"c\": null}"_qs;
    const auto formatted = Conv::json(object, u"  ");
    ASSERT_TRUE(formatted);
    EXPECT_EQ(formatted->summary,
              u"Valid JSON: 1 object, 1 array, 3 values. Formatted with 2-space indentation; "
              u"names, values and their order are unchanged."_qs);
    EXPECT_EQ(formatted->output,
              u"{\n  \"a\": 1,\n  \"b\": [\n    true\n  ],\n  \"c\": null\n}"_qs);
    EXPECT_TRUE(formatted->notes.empty());
    EXPECT_EQ(formatted->errorRange, std::nullopt);

    const auto minified = Conv::json(u"{\"a\": 1, \"b\": 2, \"c\": 3}"_qs, std::nullopt);
    ASSERT_TRUE(minified);
    EXPECT_EQ(minified->summary,
              u"Valid JSON: 1 object, 3 values. Minified; names, values and "
              u"their order are unchanged."_qs);
    // A bare string is valid JSON, and the summary then drops the zero counts of objects and
    // arrays.
    EXPECT_EQ(Conv::json(u"\"x\""_qs, std::nullopt)->summary,
              u"Valid JSON: 1 value. Minified; names, values and their order are unchanged."_qs);

    // A broken package.json: the trailing comma is named at its line and column.
    const QString broken = u"{\n  \"name\": \"x\",\n  \"version\": \"1.0\",\n}\n"_qs;
    const auto failed = Conv::json(broken, u"  ");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->output, std::nullopt);
    EXPECT_EQ(failed->summary,
              u"Not valid JSON — line 4, column 1: Expected a name in double quotes, found “}”. A "
              u"comma before “}” is not allowed in JSON (trailing comma)."_qs);
    // The first three lines take 2, 15 and 20 units with their line breaks, which puts the closing
    // brace at offset 37.
    EXPECT_EQ(failed->errorRange, (TextRange{37, 1}));

    const auto atEnd = Conv::json(u"[1,"_qs, std::nullopt);
    EXPECT_EQ(atEnd->summary,
              u"Not valid JSON — line 1, column 4: The text ends where a value "
              u"was expected."_qs);
    // Reading stopped at the end of the text, so the range has no length.
    EXPECT_EQ(atEnd->errorRange, (TextRange{3, 0}));

    // The callback asks to cancel, yet a result comes back: the input is far too short to reach
    // the formatter's first poll.
    EXPECT_EQ(Conv::json(u"[1]"_qs, std::nullopt, [] { return true; }).has_value(), true);
}

TEST(ConverterFrameTest, ListsFiveRepeatedNamesAndCountsTheRest) {
    // Eight equal names make seven repeats, since the first is not one. Each further pair is six
    // units long, so the repeats stand at columns 8, 14, 20 and so on.
    QString text = u"{\"k\":0"_qs;
    for (int i = 0; i < 7; ++i) text += u",\"k\":0"_qs;
    text += u'}';
    const auto result = Conv::json(text, std::nullopt);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->notes.size(), 1u);
    EXPECT_EQ(result->notes[0],
              u"Repeated names in one object: “k” (line 1, column 8), “k” (line 1, column 14), "
              u"“k” (line 1, column 20), “k” (line 1, column 26), “k” (line 1, column 32) and 2 "
              u"more. Programs disagree on which value wins."_qs);
    const auto once = Conv::json(u"{\"k\":1,\"k\":2}"_qs, std::nullopt);
    EXPECT_EQ(once->notes, std::vector<QString>{u"Repeated name in one object: “k” (line 1, "
                                                u"column 8). Programs disagree on which value "
                                                u"wins."_qs});
}

TEST(ConverterFrameTest, ShowsAnOutputUpToTheCap) {
    // The two quotes count towards the cap, so maxOutput - 2 letters fill it exactly and one
    // letter more goes over.
    const QString exact = u'"' + QString(Conv::maxOutput - 2, u'x') + u'"';
    const auto shown = Conv::json(exact, std::nullopt);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->output->size(), Conv::maxOutput);
    const auto over = Conv::json(u'"' + QString(Conv::maxOutput - 1, u'x') + u'"', std::nullopt);
    EXPECT_EQ(over, Conv::tooLarge());
    EXPECT_EQ(Conv::tooLarge().summary,
              u"The result would be larger than 8 million characters, so it isn't shown."_qs);
    // capped() has to draw the line at the same length as the formatter does.
    EXPECT_EQ(Conv::capped({exact, u"s"_qs, {}, {}}).output, exact);
    EXPECT_EQ(Conv::capped({exact + u'x', u"s"_qs, {}, {}}), Conv::tooLarge());
}

}  // namespace
}  // namespace tarnix::assist
