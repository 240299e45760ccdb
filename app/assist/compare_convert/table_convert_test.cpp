/*
 * Feeds text through the table converter and compares the whole result: summary, notes, written
 * table and error range. One test walks a list of cases, from text that is no table through ragged
 * rows and stray quotes to Markdown; the others look at the parsed table itself, at a Markdown
 * result over the size cap and at cancellation. A refused text still gives a result, with a
 * summary but no output, whereas a cancelled call gives no result.
 */
#include "assist/compare_convert/converter.h"
#include "assist/compare_convert/test_print.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using Tables = AssistConverter;
using Target = AssistConverter::TableTarget;

const QString kNotATable =
    u"This doesn't look like a table: no tabs, commas, semicolons or "
    u"Markdown pipes separate its columns consistently."_qs;
const QString kNeverClosed = u"A quoted field starting here is never closed (no closing \")."_qs;

// Tables::count words the numbers here too, so the cases pin the sentence around them but not how
// a count is phrased.
QString readAs(const QString& form, int rows, int columns) {
    return u"Read "_qs + form + u": "_qs + Tables::count(rows, u"row") + u" × "_qs +
           Tables::count(columns, u"column") + u". Cell text is unchanged."_qs;
}

struct TableCase {
    QString text;
    Target target;
    QString summary;
    std::vector<QString> notes;
    // Absent means the text was refused. An empty string is a table with nothing to write, as for
    // the Markdown text made only of separator lines.
    std::optional<QString> output;
    // Defaulted so that only the unclosed-quote cases name a range. A leading byte order mark
    // counts as a position: the quote after one is at offset 1, column 2.
    std::optional<TextRange> errorRange = std::nullopt;
};

TEST(TableConvertTest, ReadsAndWritesTables) {
    // This note goes with every TSV result and the header note with every Markdown one, whatever
    // format was read.
    const QString paste = u"Paste into a spreadsheet to fill the cells."_qs;
    const QString header = u"The first row is used as the header."_qs;
    // A Markdown row must stay on one line, so a break inside a cell becomes a tag there, while
    // CSV can keep it between quotes.
    const QString br = u"Line breaks inside cells are written as <br>."_qs;
    const QString inQuotes = u"Some cells contain line breaks; they are kept inside quotes."_qs;
    QString nineRagged = u"a\tb\n"_qs + u"c\n"_qs.repeated(9);
    const TableCase cases[] = {
        {u""_qs, Target::csv, kNotATable, {}, std::nullopt},
        {u"\n  \n\t\n"_qs, Target::markdown, kNotATable, {}, std::nullopt},
        {u"word"_qs, Target::csv, kNotATable, {}, std::nullopt},
        {u"a,b,c"_qs, Target::csv, readAs(u"CSV"_qs, 1, 3), {}, u"a,b,c"_qs},
        {u"a,b\nc,d\ne,f\n"_qs,
         Target::tsv,
         readAs(u"CSV"_qs, 3, 2),
         {paste},
         u"a\tb\nc\td\ne\tf"_qs},
        {u"a;b\nc;d"_qs,
         Target::csv,
         readAs(u"CSV (semicolon-separated)"_qs, 2, 2),
         {},
         u"a,b\nc,d"_qs},
        {u"a,b;c\nd,e;f"_qs,
         Target::csv,
         readAs(u"CSV (semicolon-separated)"_qs, 2, 2),
         {u"Commas and semicolons both split every row evenly; it was read as "
          u"semicolon-separated, so commas stay inside the cells."_qs},
         u"\"a,b\",c\n\"d,e\",f"_qs},
        {u"a\tb,c\nd\te"_qs,
         Target::tsv,
         readAs(u"TSV (tab-separated)"_qs, 2, 2),
         {paste},
         u"a\tb,c\nd\te"_qs},
        {u"\"a\tb\"\nc,d\ne,f"_qs, Target::csv, kNotATable, {}, std::nullopt},
        {u"x\"y,z\nu,v"_qs, Target::csv, readAs(u"CSV"_qs, 2, 2), {}, u"\"x\"\"y\",z\nu,v"_qs},
        {u"\"ab\"c,d"_qs,
         Target::csv,
         readAs(u"CSV"_qs, 1, 2),
         {u"1 field has quotes that don't enclose the whole field; it is read as written, quotes "
          u"included."_qs},
         u"\"\"\"ab\"\"c\",d"_qs},
        {u"\"abc,d\ne,f"_qs,
         Target::csv,
         u"Can't read the table — line 1, column 1: "_qs + kNeverClosed,
         {},
         std::nullopt,
         TextRange{0, 1}},
        {u"\uFEFF\"abc,d"_qs,
         Target::csv,
         u"Can't read the table — line 1, column 2: "_qs + kNeverClosed,
         {},
         std::nullopt,
         TextRange{1, 1}},
        {u" \"a\"  ,b"_qs, Target::csv, readAs(u"CSV"_qs, 1, 2), {}, u"\"a  \",b"_qs},
        {u"a,b\n\nc,d,e\nf,g\nh,i\nj,k"_qs,
         Target::csv,
         readAs(u"CSV"_qs, 5, 3),
         {u"1 row has a different number of fields from the first (line 3). Check the columns "
          u"line up."_qs},
         u"a,b\nc,d,e\nf,g\nh,i\nj,k"_qs},
        {u"a,b\n\"x\ny\",c\nd,e,f\ng,h\ni,j"_qs,
         Target::csv,
         readAs(u"CSV"_qs, 5, 3),
         {u"1 row has a different number of fields from the first (line 4). Check the columns "
          u"line up."_qs,
          inQuotes},
         u"a,b\n\"x\ny\",c\nd,e,f\ng,h\ni,j"_qs},
        {nineRagged,
         Target::tsv,
         readAs(u"TSV (tab-separated)"_qs, 10, 2),
         {u"9 rows have a different number of fields from the first (lines 2, 3, 4, 5, 6, 7, 8, "
          u"9…). Check the columns line up."_qs,
          paste},
         u"a\tb\n"_qs + u"c\n"_qs.repeated(8) + u"c"_qs},
        {u"a\t b \nc\td"_qs,
         Target::csv,
         readAs(u"TSV (tab-separated)"_qs, 2, 2),
         {},
         u"a,\" b \"\nc,d"_qs},
        {u"a\t b \nc\td"_qs,
         Target::tsv,
         readAs(u"TSV (tab-separated)"_qs, 2, 2),
         {paste},
         u"a\t b \nc\td"_qs},
        {u"a,b\nc,d"_qs,
         Target::markdown,
         readAs(u"CSV"_qs, 2, 2),
         {header},
         u"| a   | b   |\n| --- | --- |\n| c   | d   |"_qs},
        {u"a|b\tc\\d\nx\t\"l1\nl2\"\tz"_qs,
         Target::markdown,
         readAs(u"TSV (tab-separated)"_qs, 2, 3),
         {u"1 row has a different number of fields from the first (line 2); missing cells are "
          u"left empty. Check the columns line up."_qs,
          header, br},
         u"| a\\|b | c\\\\d     |     |\n| ---- | -------- | --- |\n| x    | l1<br>l2 | z   |"_qs},
        {u"| h1 | h2 |\n|---|:-:|\n| a\\|b | c\\| |\n|---|---|\n| x<br>y | z\\|"_qs,
         Target::csv,
         readAs(u"a Markdown table"_qs, 3, 2),
         {inQuotes},
         u"h1,h2\na|b,c|\n\"x\ny\",z|"_qs},
        {u"|---|---|\n| --- | --- |"_qs,
         Target::markdown,
         readAs(u"a Markdown table"_qs, 0, 0),
         {header},
         u""_qs},
    };
    for (const TableCase& c : cases) {
        const auto result = Tables::table(c.text, c.target);
        // Leaves the whole test at the first missing result, since the checks below dereference
        // it.
        ASSERT_TRUE(result) << c.text.toStdString();
        EXPECT_EQ(result->summary, c.summary) << c.text.toStdString();
        // Compares the full list, so the order of the notes matters as well as their wording.
        EXPECT_EQ(result->notes, c.notes) << c.text.toStdString();
        EXPECT_EQ(result->output, c.output) << c.text.toStdString();
        EXPECT_EQ(result->errorRange, c.errorRange) << c.text.toStdString();
    }
}

TEST(TableConvertTest, ReportsWhatWasRead) {
    using Table = AssistConverter::Table;
    const auto read = Table::read(u"a,\"b\"\n\"c\"\"d\",e"_qs);
    ASSERT_TRUE(read && std::holds_alternative<Table>(*read));
    const Table& table = std::get<Table>(*read);
    EXPECT_EQ(table.rows,
              (std::vector<std::vector<QString>>{{u"a"_qs, u"b"_qs}, {u"c\"d"_qs, u"e"_qs}}));
    // The fields b and c"d; the doubled quote inside the second is an escape and adds nothing to
    // either count.
    EXPECT_EQ(table.quotedFields, 2);
    EXPECT_EQ(table.literalQuotes, 0);
    EXPECT_EQ(table.format, Table::Format(Table::Csv{u','}));

    // A comma reading that fails loses to a semicolon table; two failures
    // report the comma reading's.
    const auto semicolons = Table::read(u"a;\"b,c\nd;e"_qs);
    // Read with semicolons, the quote opens the second field and runs to the end of the text
    // unclosed. Read with commas, it stands inside a field.
    EXPECT_TRUE(semicolons && std::holds_alternative<Table::Failure>(*semicolons));
    const auto commaFails = Table::read(u"\"a,b;c\nd;e\nf;g"_qs);
    ASSERT_TRUE(commaFails);
    // The offset is that of the opening quote, not of the end of the text where the search for its
    // partner stops.
    EXPECT_EQ(std::get<Table::Failure>(*commaFails).offset, 0);

    EXPECT_TRUE(Table::isMarkdownSeparator(u"| --- | :-: |"));
    // A single column needs no pipes.
    EXPECT_TRUE(Table::isMarkdownSeparator(u"---"));
    EXPECT_FALSE(Table::isMarkdownSeparator(u"|   |   |"));
    // One cell with other text is enough to make the line an ordinary row.
    EXPECT_FALSE(Table::isMarkdownSeparator(u"| a | - |"));
}

TEST(TableConvertTest, RefusesAMarkdownTableOverTheCapWithoutBuildingIt) {
    // One long cell pads every row of its column.
    QString text = u"h,"_qs + QString(100'000, u'x') + u'\n';
    // Padded to the long cell, 101 rows and a separator line come to over 10 million characters,
    // from about 100,000 of input.
    text += u"a,b\n"_qs.repeated(100);
    const auto result = Tables::table(text, Target::markdown);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Tables::tooLarge());
    const auto csv = Tables::table(text, Target::csv);
    // CSV has no padding, so the same table stays small enough to write.
    EXPECT_TRUE(csv && csv->output);
}

TEST(TableConvertTest, CancelledAfterReadingGivesNothing) {
    // The text is a valid table, so only the cancellation test can make the result empty.
    EXPECT_FALSE(Tables::table(u"a,b\nc,d"_qs, Target::csv, [] { return true; }));
}

}  // namespace
}  // namespace tarnix::assist
