/*
 * Checks parse against a table of small inputs, and wholeRecords against texts with and without a
 * line break. In the table, no rows and no result are different outcomes: empty text parses to an
 * empty table, while a break inside quotes or an unclosed quote gives nullopt.
 */
#include "preview/core/preview_table.h"

#include <gtest/gtest.h>

namespace tarnix::preview {
namespace {

TEST(PreviewTable, ParsesRecordsQuotesAndRaggedRows) {
    struct Case {
        // Printed when a case fails, since the loop shares one expectation among them.
        const char* what;
        QString text;
        // Set per case, so that the tab case can show a comma staying inside its field.
        QChar delimiter;
        std::optional<TableRows> rows;
    } cases[] = {
        {"two rows", "a,b\n1,2", u',', TableRows{{"a", "b"}, {"1", "2"}}},
        {"CR LF and a final break", "a,b\r\n1,2\r\n", u',', TableRows{{"a", "b"}, {"1", "2"}}},
        {"lone CR", "a\rb", u',', TableRows{{"a"}, {"b"}}},
        {"doubled quote", "\"say \"\"hi\"\"\",x", u',', TableRows{{"say \"hi\"", "x"}}},
        {"delimiter in quotes", "\"a,b\",c", u',', TableRows{{"a,b", "c"}}},
        {"quote inside a field", "ab\"c,d", u',', TableRows{{"ab\"c", "d"}}},
        {"text after the closing quote", "\"ab\"cd", u',', TableRows{{"abcd"}}},
        {"quote as the last character", "\"ab\"", u',', TableRows{{"ab"}}},
        {"empty line between rows", "a\n\nb", u',', TableRows{{"a"}, {""}, {"b"}}},
        {"trailing delimiter", "a,\nb", u',', TableRows{{"a", ""}, {"b"}}},
        {"ragged rows", "a\nb,c,d\ne,f", u',', TableRows{{"a"}, {"b", "c", "d"}, {"e", "f"}}},
        {"byte-order mark", QString(QChar(0xFEFF)) + "id,x", u',', TableRows{{"id", "x"}}},
        {"tabs", "a,b\tc\n1\t2", u'\t', TableRows{{"a,b", "c"}, {"1", "2"}}},
        {"empty text", "", u',', TableRows{}},
        {"line break in quotes", "\"a\nb\",c", u',', std::nullopt},
        {"CR in quotes", "\"a\rb\"", u',', std::nullopt},
        {"quote never closed", "a\n\"open", u',', std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreviewTable::parse(c.text, c.delimiter), c.rows) << c.what;
}

TEST(PreviewTable, WholeRecordsEndAtTheLastLineBreak) {
    // The cut record starts with a quote that never closes, which would make parse reject the
    // whole text; dropping it leaves two complete rows.
    EXPECT_EQ(PreviewTable::wholeRecords(u"a\nb\r\n\"cut"), u"a\nb\r\n");
    EXPECT_EQ(PreviewTable::wholeRecords(u"a\rb"), u"a\r");
    EXPECT_EQ(PreviewTable::wholeRecords(u"one line"), u"one line");
}

}  // namespace
}  // namespace tarnix::preview
