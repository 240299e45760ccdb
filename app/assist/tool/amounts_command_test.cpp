/*
 * Runs the amounts command in-process on temporary files and compares its exit status and both
 * output streams with the expected text. The helpers write a file and collect a run into one
 * value; the tests cover text files, input that is refused and a PDF. Whole outputs are compared
 * where the command succeeds, so a change of column, order or wording shows up here.
 */
#include "assist/tool/amounts_command.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "assist/compare_convert/test_print.h"
#include "platform/pdf/pdf_test_documents.h"
#include "testing/gui_test_app.h"

namespace tarnix::assist::tool {
namespace {

struct Outcome {
    int status = 0;
    QString out;
    QString err;
};

Outcome run(const QStringList& arguments) {
    Outcome r;
    QTextStream o(&r.out);
    QTextStream e(&r.err);
    // The streams write into the strings of r, so both are flushed before r is returned and before
    // the streams themselves go away.
    r.status = runAmounts(arguments, o, e);
    o.flush();
    e.flush();
    return r;
}

// The file `name` in `dir` holding `bytes`.
QString written(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // ADD_FAILURE marks the test as failed without leaving the function, which a fatal assertion
    // could not do in a function returning a value. The file is closed when it goes out of scope,
    // before the caller uses the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) ADD_FAILURE();
    return path;
}

TEST(AmountsCommandTest, PrintsEveryAmountWithOneCounter) {
    QTemporaryDir dir;
    // The bytes E2 82 AC are the euro sign in UTF-8. The space after them also ends the last hex
    // escape, which would otherwise take in the digits that follow.
    const QString path =
        written(dir, u"Invoice.txt"_qs,
                "Invoice\nService fee \xE2\x82\xAC 12,50\nTotal due \xE2\x82\xAC 12,50\n");
    // The same file twice: the summary line repeats, but the second pass continues with A3 and A4
    // instead of starting again at A1.
    const Outcome r = run({path, path});
    EXPECT_EQ(r.status, 0);
    const QString once = u"Invoice.txt: 2 amounts, currencies EUR\n"_qs;
    EXPECT_EQ(r.out, once +
                         u"A1\tInvoice.txt, line 2\tService fee\tcharge\t12.50 EUR\n"_qs
                         u"A2\tInvoice.txt, line 3\tTotal due\ttotal\t12.50 EUR\n"_qs +
                         once +
                         u"A3\tInvoice.txt, line 2\tService fee\tcharge\t12.50 EUR\n"_qs
                         u"A4\tInvoice.txt, line 3\tTotal due\ttotal\t12.50 EUR\n"_qs);
}

TEST(AmountsCommandTest, RefusesWhatItCannotRead) {
    const QString missing = QDir::temp().filePath(u"tarnix-no-such-file.txt"_qs);
    const struct {
        QStringList arguments;
        QString err;
    } cases[] = {
        {{}, u"usage: tarnix-assist amounts FILE...\n"_qs},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    const Outcome r = run({missing});
    EXPECT_EQ(r.status, 2);
    // Just the start is compared, which leaves the rest of the message free to change.
    EXPECT_TRUE(r.err.startsWith(u"cannot read "_qs)) << r.err.toStdString();

    QTemporaryDir dir;
    // The name says PDF and the bytes do not. This command answers such a refusal with 2, the same
    // as for a missing file, where the calc command returns 1.
    const QString fake = written(dir, u"statement.pdf"_qs, "not a pdf");
    const Outcome refused = run({fake});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.startsWith(u"refused "_qs + fake + u": "_qs))
        << refused.err.toStdString();
}

// A PDF is read as the assistant reads it, so amounts carry their pages.
TEST(AmountsCommandTest, ReadsAPdfPageByPage) {
    qt_test::guiTestApp();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Invoice.pdf"_qs);
    // One amount on each page, so the expected locations differ by page, where a text file gives
    // line numbers.
    platform::pdf_test::writePages(
        path, {u"Invoice\nService fee \u20AC 12,50"_qs, u"Total due \u20AC 12,50"_qs});
    const Outcome r = run({path});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              u"Invoice.pdf: 2 amounts, currencies EUR\n"
              u"A1\tInvoice.pdf, page 1\tService fee\tcharge\t12.50 EUR\n"
              u"A2\tInvoice.pdf, page 2\tTotal due\ttotal\t12.50 EUR\n"_qs);
}

}  // namespace
}  // namespace tarnix::assist::tool
