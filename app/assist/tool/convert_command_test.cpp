/*
 * Runs the convert and suggest commands on files written for each case and checks what they print
 * and return. The status separates three outcomes: 0 for a result, 1 for a conversion that gave no
 * output, and 2 for wrong arguments or a file that could not be read or was refused. Explanations
 * of a failed conversion are part of the result and go to out, while usage and file errors go to
 * err. Many cases reuse the name input.txt, so a file has to be used before the next one is
 * written.
 */
#include "assist/tool/convert_command.h"

#include "assist/tool/command_test.h"

namespace tarnix::assist::tool {
namespace {

using ConvertCommandTest = CommandTest;

TEST_F(ConvertCommandTest, PrintsSummaryNotesAndOutput) {
    const QString broken =
        write(u"input.txt"_qs, "{\n  \"name\": \"tarnix\",\n  \"private\": true,\n}\n");
    ASSERT_EQ(run(runConvert, {u"formatJSON"_qs, broken}), 1) << err.toStdString();
    EXPECT_EQ(out,
              u"Not valid JSON — line 4, column 1: Expected a name in double quotes, found "
              u"“}”. A comma before “}” is not allowed in JSON (trailing comma).\n"_qs);

    // The two rows in the summary include the one that becomes the header. Cells are padded to
    // three characters, the width of the dashes.
    const QString table = write(u"input.txt"_qs, "a,b\nc,d\n");
    ASSERT_EQ(run(runConvert, {u"tableToMarkdown"_qs, table}), 0);
    EXPECT_EQ(out,
              u"Read CSV: 2 rows × 2 columns. Cell text is unchanged.\nThe first row is "
              u"used as the header.\n\n| a   | b   |\n| --- | --- |\n| c   | d   |\n"_qs);

    const QString lines = write(u"input.txt"_qs, "b\na\n");
    ASSERT_EQ(run(runConvert, {u"sortLines"_qs, lines}), 0);
    // The first line break ends the text before the output, the second is the blank line, and the
    // last is added by the command after the output.
    EXPECT_TRUE(out.endsWith(u"\n\na\nb\n"_qs)) << out.toStdString();
}

TEST_F(ConvertCommandTest, UnitsContrastAndTheSuggestion) {
    const QString request = write(u"input.txt"_qs, "10 km to mi\n");
    ASSERT_EQ(run(runConvert, {u"units"_qs, request}), 0) << err.toStdString();
    // Only the start is compared; the notes go on after “Exact factor”.
    EXPECT_TRUE(out.startsWith(u"10 km = 6.21371192237333969617 mi\nExact factor"_qs))
        << out.toStdString();
    ASSERT_EQ(run(runSuggest, {request}), 0);
    EXPECT_EQ(out, u"units\n"_qs);

    // The first colour is the text and the second the background, and short forms are printed with
    // six digits. Black on white gives (1 + 0.05) / (0 + 0.05) = 21.
    const QString colours = write(u"input.txt"_qs, "#000\n#fff\n");
    ASSERT_EQ(run(runConvert, {u"contrast"_qs, colours}), 0);
    EXPECT_TRUE(out.startsWith(u"Contrast ratio 21:1 (#000000 on #FFFFFF)."_qs))
        << out.toStdString();
    ASSERT_EQ(run(runSuggest, {colours}), 0);
    EXPECT_EQ(out, u"contrast\n"_qs);

    // Having nothing to suggest is an answer, not a failure, so the status is still 0.
    ASSERT_EQ(run(runSuggest, {write(u"input.txt"_qs, "just words")}), 0);
    EXPECT_EQ(out, u"none\n"_qs);
    EXPECT_EQ(run(runSuggest, {}), 2);
    EXPECT_TRUE(err.contains(u"usage: tarnix-assist suggest"_qs));
}

TEST_F(ConvertCommandTest, TimestampsInTheZoneOfTzAndBase64) {
    // A null value means that TZ was not set, in which case it has to be unset again and not left
    // as an empty string.
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "UTC");
    const QString stamp = write(u"input.txt"_qs, "1700000000");
    // The status is kept and asserted only after TZ is restored. A failing ASSERT returns at once
    // and would leave the changed zone to the tests that follow.
    const int code = run(runConvert, {u"timestamps"_qs, stamp});
    if (before.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    ASSERT_EQ(code, 0) << err.toStdString();
    // With TZ set to UTC the local line must equal the UTC one, so the result doesn't depend on
    // the machine's zone.
    EXPECT_TRUE(
        out.contains(u"\n  UTC:       Tuesday 14 November 2023, 22:13:20 UTC\n"
                     u"  Local:     Tuesday 14 November 2023, 22:13:20 UTC\n"_qs))
        << out.toStdString();
    ASSERT_EQ(run(runSuggest, {stamp}), 0);
    EXPECT_EQ(out, u"timestamps\n"_qs);

    // Eight characters with one “=” hold 2 × 3 − 1 = 5 bytes; the line break at the end of the
    // file is not counted as data.
    ASSERT_EQ(run(runConvert, {u"decodeBase64"_qs, write(u"input.txt"_qs, "SGVsbG8=\n")}), 0);
    EXPECT_EQ(out, u"Decoded 5 bytes of UTF-8 text.\n\nHello\n"_qs);
}

// A conversion that gives no output failed, and the status says so.
TEST_F(ConvertCommandTest, AFailedConversionExitsWithOne) {
    // The pairs differ in little: the comma before the brace alone makes the first JSON fail. “1,5
    // kg” passes because a decimal comma is accepted, and currencies are not among the units
    // converted.
    const struct {
        const char* conversion;
        QByteArray input;
        int status;
    } cases[] = {
        {"formatJSON", "{\"a\": 1,}", 1}, {"formatJSON", "{\"a\": 1}", 0},
        {"units", "just words", 1},       {"units", "5 usd to eur", 1},
        {"units", "1,5 kg to g", 0},      {"timestamps", "no dates here", 1},
        {"contrast", "#zzz on #fff", 1},  {"decodeBase64", "%%%", 1},
        {"sortLines", "b\na\n", 0},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining cases run after a failure, and the message shows the
        // conversion, its input and what was printed.
        EXPECT_EQ(
            run(runConvert, {QString::fromLatin1(c.conversion), write(u"input.txt"_qs, c.input)}),
            c.status)
            << c.conversion << " " << c.input.toStdString() << ": " << out.toStdString();
    }
}

// A file is read up to Convert's own limit of 8,000,000 characters, not cut
// at what the assistant reads of a document: within it the whole text is
// converted, past it the file is refused with the limit named, never
// converted (or judged not valid) in part.
TEST_F(ConvertCommandTest, ReadsUpToConvertsOwnLimitAndRefusesPastIt) {
    // A JSON array of one string, with its line break: exactly the limit.
    const auto json = [](qsizetype total) { return "[\"" + QByteArray(total - 5, 'a') + "\"]\n"; };
    // The brackets, quotes and line break are 5 characters, so the string holds 7,999,995 letters
    // to make 8,000,000 in all.
    const QString atLimit = write(u"big.json"_qs, json(8'000'000));
    ASSERT_EQ(run(runConvert, {u"minifyJSON"_qs, atLimit}), 0) << out.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_FALSE(out.contains(u"Not valid JSON"_qs));
    // The closing quote and bracket are the last characters of the input, so they would be missing
    // had the text been cut.
    EXPECT_TRUE(out.endsWith(u"aaa\"]\n"_qs)) << "all of it converted";
    ASSERT_EQ(run(runSuggest, {atLimit}), 0);

    // One character more is refused while reading, before a conversion is tried, so the status is
    // 2 and not 1.
    const QString past = write(u"bigger.json"_qs, json(8'000'001));
    for (const auto command : {runConvert, runSuggest}) {
        // The two commands share a signature but not their arguments: suggest takes the file
        // alone.
        const QStringList arguments =
            command == runConvert ? QStringList{u"formatJSON"_qs, past} : QStringList{past};
        EXPECT_EQ(run(command, arguments), 2);
        EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        EXPECT_EQ(err, u"refused "_qs + past +
                           u": more than 8,000,000 characters, the most Convert takes\n"_qs);
    }
}

TEST_F(ConvertCommandTest, UsageErrors) {
    const QString path = write(u"input.txt"_qs, "x");
    // Names are matched with their case, so “FormatJSON” is a usage error even though its file
    // exists. The name is checked before the file, and only a valid one gets as far as “cannot
    // read”.
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{}, "usage: tarnix-assist convert"},
        {{u"formatJSON"_qs}, "usage: tarnix-assist convert"},
        {{u"FormatJSON"_qs, path}, "usage: tarnix-assist convert"},
        {{u"formatJSON"_qs, dir.filePath(u"missing"_qs)}, "cannot read"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(runConvert, c.arguments), 2) << c.says;
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
        EXPECT_TRUE(out.isEmpty());
    }
}

}  // namespace
}  // namespace tarnix::assist::tool
