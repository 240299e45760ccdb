/*
 * Runs the tokens, lines and compare commands on small files written to a temporary folder and
 * checks their status and printed text. Much of the output is compared in full, so positions,
 * labels, escapes and the wording of the comparison are all fixed here. The files are given as raw
 * bytes, which lets a test choose the encoding and line breaks that the commands have to decode.
 */
#include "assist/tool/compare_commands.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

namespace tarnix::assist::tool {
namespace {

class CompareCommandsTest : public ::testing::Test {
  protected:
    // A second write under the same name replaces the file. The open is checked with EXPECT
    // because ASSERT can't be used in a function that returns a value.
    QString write(const QByteArray& bytes, const QString& name = u"text.txt"_qs) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Clears out and err before the call, so a test that needs an earlier output must copy it
    // before running again.
    int run(int (*command)(const QStringList&, QTextStream&, QTextStream&),
            const QStringList& arguments) {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        const int status = command(arguments, o, e);
        o.flush();
        e.flush();
        return status;
    }

    QTemporaryDir dir;
    QString out, err;
};

TEST_F(CompareCommandsTest, TokensAndLinesOfAFile) {
    // The literal is split before “end” because the e would otherwise be read as another hex digit
    // of \xA8. The three bytes before it are U+2028, the line separator.
    const QString path = write(
        "Total: 1,234.56\r\n\tdon't\xE2\x80\xA8"
        "end");
    ASSERT_EQ(run(runTokens, {path}), 0) << err.toStdString();
    // Positions count UTF-16 units of the decoded text. The number is 7,8; \r\n and the tab take
    // 15 to 17, so “don't” starts at 18. U+2028 is a single unit at 23, which puts “end” at 24.
    EXPECT_EQ(
        out, u"0,5\t-\tTotal\n5,1\t-\t:\n7,8\tnumber\t1,234.56\n18,5\t-\tdon't\n24,3\t-\tend\n"_qs);
    ASSERT_EQ(run(runTokens, {u"--spaces"_qs, path}), 0);
    // Neighbouring white space makes one token: \r, \n and the tab together are 15,3.
    EXPECT_TRUE(out.contains(u"15,3\tspace\t\\r\\n\\t\n"_qs)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"23,1\tspace\t\\u2028\n"_qs)) << out.toStdString();

    ASSERT_EQ(run(runLines, {path}), 0);
    EXPECT_EQ(out, u"line 1\tTotal: 1,234.56\nline 2\t\\tdon't\nline 3\tend\n"_qs);
}

// A file is read as the assistant reads a document the user adds, so the
// commands and the panes see one text: its encoding decoded, a saved
// e-mail's body without its headers' raw form or its HTML, RTF as text.
TEST_F(CompareCommandsTest, FilesAreReadAsTheAssistantReadsThem) {
    // The first two cases belong together: a lone \xE9 in a short text makes it read as
    // Windows-1252, but one bad byte in a long text with valid UTF-8 leaves it UTF-8, with U+FFFD
    // in that place.
    const struct {
        const char* name;
        // The UTF-16 case passes its length because its bytes include zeros, where a plain literal
        // would be cut: 2 bytes of mark and 6 characters of 2 bytes make 14.
        QByteArray bytes;
        QString file;
        QString lines;
    } cases[] = {
        {"Windows-1252", "Caf\xE9 au lait\n", u"menu.txt"_qs, u"line 1\tCaf\u00E9 au lait\n"_qs},
        {"a UTF-8 text with one bad byte", "Caf\xC3\xA9 " + QByteArray(300, 'x') + "\xFF\n",
         u"long.txt"_qs, u"line 1\tCaf\u00E9 "_qs + QString(300, u'x') + u"\uFFFD\n"_qs},
        {"UTF-16 by its mark", QByteArray("\xFF\xFET\0o\0t\0a\0l\0\n\0", 14), u"utf16.txt"_qs,
         u"line 1\tTotal\n"_qs},
        {"RTF", "{\\rtf1\\ansi Rent \\b 850\\b0\\par}", u"rent.rtf"_qs, u"line 1\tRent 850\n"_qs},
        {"an e-mail's HTML body",
         "From: a@b.example\r\nSubject: Bill\r\nContent-Type: text/html\r\n\r\n"
         "<p>Total <b>12.50</b></p>\r\n",
         u"bill.eml"_qs,
         u"line 1\tSubject: Bill\nline 2\tFrom: a@b.example\nline 3\tDate: \nline 4\t\n"
         u"line 5\tTotal 12.50\n"_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(runLines, {write(c.bytes, c.file)}), 0) << err.toStdString();
        EXPECT_EQ(out, c.lines);
    }
    // What the assistant refuses, the commands refuse with its words.
    EXPECT_EQ(run(runLines, {write("", u"empty.txt"_qs)}), 2);
    EXPECT_EQ(err, u"refused "_qs + dir.filePath(u"empty.txt"_qs) +
                       u": \u201Cempty.txt\u201D is empty.\n"_qs);
}

TEST_F(CompareCommandsTest, CompareTwoFiles) {
    const QString original = write("Price: 12.50\nTerms  apply\nend\n", u"v1.txt"_qs);
    const QString changed = write("Price: 13.75\nTerms apply\nend\n", u"v2.txt"_qs);
    ASSERT_EQ(run(runCompare, {original, changed}), 0) << err.toStdString();
    EXPECT_EQ(out,
              u"Comparison by Tarnix of “v1.txt” (original, 3 lines) with “v2.txt” (changed, 3 "
              u"lines), line by line.\n"
              u"1 change: 2 lines removed, 2 lines added.\n"
              u"Numbers that differ: 12.50 → 13.75 (+1.25) (change 1)\n\n"
              u"Change 1 of 1 — original lines 1–2 → changed lines 1–2\n"
              u"- Price: 12.50\n- Terms  apply\n+ Price: 13.75\n+ Terms apply\n  end\n"_qs);

    ASSERT_EQ(run(runCompare, {original, changed, u"--ignore-spacing"_qs}), 0);
    EXPECT_TRUE(out.contains(u"Change 1 of 1 — original line 1 → changed line 1\n"_qs))
        << out.toStdString();
    // The option comes first here to show that its place among the paths is free. By words, only
    // the price is marked; the doubled space stays visible but is no change.
    ASSERT_EQ(run(runCompare, {u"--words"_qs, original, changed}), 0);
    EXPECT_TRUE(out.contains(
        u"- Price: [-12.50-] Terms  apply end\n+ Price: {+13.75+} Terms apply end\n"_qs))
        << out.toStdString();
}

TEST_F(CompareCommandsTest, UsageAndUnreadableFiles) {
    const QString missing = dir.filePath(u"missing.txt"_qs);
    // The cases with a missing file and a usage error show the order of the checks: one path, or
    // an unknown option, is reported before any file is read.
    const struct {
        int (*command)(const QStringList&, QTextStream&, QTextStream&);
        QStringList arguments;
        const char* says;
    } cases[] = {
        {runTokens, {}, "usage: tarnix-assist tokens"},
        {runTokens, {u"--bogus"_qs, u"a"_qs}, "usage: tarnix-assist tokens"},
        {runTokens, {missing}, "cannot read"},
        {runLines, {}, "usage: tarnix-assist lines"},
        {runLines, {u"a"_qs, u"b"_qs}, "usage: tarnix-assist lines"},
        {runLines, {missing}, "cannot read"},
        {runCompare, {missing}, "usage: tarnix-assist compare"},
        {runCompare, {missing, missing, u"--lines"_qs}, "usage: tarnix-assist compare"},
        {runCompare, {missing, missing}, "cannot read"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.command, c.arguments), 2) << c.says;
        EXPECT_TRUE(err.contains(QString::fromLatin1(c.says))) << err.toStdString();
        EXPECT_TRUE(out.isEmpty());
    }
}

}  // namespace
}  // namespace tarnix::assist::tool
