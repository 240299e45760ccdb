/*
 * Runs the passages command in process on small files and checks its status and its two output
 * streams. The fixture writes each input into a temporary directory, and its run helper captures
 * both streams in strings the tests then read. The cases cover a saved e-mail, the complete report
 * with and without a tight budget, and the arguments or files that end in status 2.
 */
#include "assist/tool/passages_command.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tarnix::assist::tool {
namespace {

class PassagesCommandTest : public ::testing::Test {
  protected:
    // The file object closes on return, so the bytes are on disk before the command opens the
    // path. The check is an EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    int run(const QStringList& arguments) {
        // Cleared so that a test may run the command several times and see the last run's output
        // alone.
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        const int status = runPassages(arguments, o, e);
        o.flush();
        e.flush();
        return status;
    }

    QTemporaryDir dir;
    QString out, err;
};

// A saved e-mail is read as the assistant reads it: its body without the
// raw headers and HTML, so no passage quotes markup or transfer encoding.
TEST_F(PassagesCommandTest, ReadsDocumentsAsTheAssistantDoes) {
    const QString mail = write(u"bill.eml"_qs,
                               "From: shop@b.example\r\nSubject: Your bill\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/html; charset=windows-1252\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
                               "<html><body><p>Caf=E9 bill: <b>12.50</b></p></body></html>\r\n");
    ASSERT_EQ(run({mail, u"--question"_qs, u"total?"_qs, u"--budget"_qs, u"4000"_qs}), 0)
        << err.toStdString();
    // Needs both decoding steps: =E9 is the byte E9 in quoted-printable, and that byte is é in
    // windows-1252.
    EXPECT_TRUE(out.contains(u"Caf\u00E9 bill: 12.50"_qs)) << out.toStdString();
    for (const QString& raw : {u"<b>"_qs, u"=E9"_qs, u"Content-Type"_qs})
        EXPECT_FALSE(out.contains(raw)) << raw.toStdString() << " in " << out.toStdString();
}

TEST_F(PassagesCommandTest, PrintsPassagesCoverageEstimateAndCitations) {
    const QString a = write(
        u"a.txt"_qs, "Rent is 900 a month.\nPaid on the first.\n\nThe deposit is two months.");
    const QString b = write(u"b.md"_qs, "# Notes\n\nCall the plumber about the leak.");
    // One citation of each sort: P1 does say 900, P2 exists but has no 950, and P99 was never
    // numbered. P2 is therefore expected under both Valid and Unsupported.
    const QString answer = write(u"answer.txt"_qs, "Rent is 900 [P1]. It was 950 [P2]. See [P99].");
    ASSERT_EQ(run({a, b, u"--question"_qs, u"What is the rent?"_qs, u"--budget"_qs, u"4000"_qs,
                   u"--answer"_qs, answer}),
              0)
        << err.toStdString();
    // Compared whole, so a change in wording, order or spacing of the report shows here.
    EXPECT_EQ(out,
              u"a.txt\n"
              u"  P1\tlines 1–2\tRent is 900 a month. Paid on the first.\n"
              u"  P2\tline 4\tThe deposit is two months.\n"
              u"b.md\n"
              u"  P3\tlines 1–3\t# Notes  Call the plumber about the leak.\n"
              u"Coverage\n"
              u"  a.txt (all 2 passages)\n"
              u"  b.md (all)\n"
              u"Estimate · a.txt: all 2 passages fit · b.md: all of it fits\n"
              u"Valid: P1, P2\n"
              u"Invalid: P99\n"
              u"Unsupported: P2\n"_qs);

    // A budget that the fixed cost leaves room for one passage only.
    ASSERT_EQ(run({a, b, u"--question"_qs, u"deposit"_qs, u"--budget"_qs, u"1045"_qs,
                   u"--fixed-cost"_qs, u"1000"_qs}),
              0);
    // 1045 less 1000 leaves 45 characters. The three passages hold 39, 26 and 41, so each fits
    // alone but no two fit together, and the question's word "deposit" occurs in the 26-character
    // one.
    EXPECT_TRUE(out.contains(u"  a.txt (1 of 2 passages, matched to the question)\n"_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(
        u"Estimate · a.txt: 1 of 2 passages, matched · b.md: 0 of 1 passages, matched\n"_qs))
        << out.toStdString();
    // Without an answer file the citation lines are left out altogether rather than printed as
    // "none".
    EXPECT_FALSE(out.contains(u"Valid:"_qs));
}

TEST_F(PassagesCommandTest, RefusesWhatItCannotRun) {
    const QString a = write(u"a.txt"_qs, "text");
    struct Case {
        QStringList arguments;
        const char* says;
    };
    // The first three each leave out one required part: the question, the files, the budget. The
    // last one has valid arguments and a readable document, and fails only when the answer file is
    // opened, after the report.
    const Case cases[] = {
        {{a, u"--budget"_qs, u"10"_qs}, "usage:"},
        {{u"--question"_qs, u"q"_qs, u"--budget"_qs, u"10"_qs}, "usage:"},
        {{a, u"--question"_qs, u"q"_qs}, "usage:"},
        {{a, u"--question"_qs, u"q"_qs, u"--budget"_qs, u"ten"_qs}, "takes a whole number"},
        {{a, u"--question"_qs, u"q"_qs, u"--budget"_qs, u"-1"_qs}, "takes a whole number"},
        {{a, u"--question"_qs}, "needs a value"},
        {{a, u"--question"_qs, u"q"_qs, u"--budget"_qs, u"10"_qs, u"--colour"_qs},
         "unknown option"},
        {{dir.filePath(u"missing.txt"_qs), u"--question"_qs, u"q"_qs, u"--budget"_qs, u"10"_qs},
         "cannot read"},
        {{a, u"--question"_qs, u"q"_qs, u"--budget"_qs, u"10"_qs, u"--answer"_qs,
          dir.filePath(u"none"_qs)},
         "cannot read"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), 2) << c.says;
        // Looks for a fragment of the message, since paths and the usage text vary around it.
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
    }
}

}  // namespace
}  // namespace tarnix::assist::tool
