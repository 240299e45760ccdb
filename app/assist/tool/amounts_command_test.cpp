#include "assist/tool/amounts_command.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "assist/compare_convert/test_print.h"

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
    r.status = runAmounts(arguments, o, e);
    o.flush();
    e.flush();
    return r;
}

TEST(AmountsCommandTest, PrintsEveryAmountWithOneCounter) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Invoice.txt"_qs);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Invoice\nService fee \xE2\x82\xAC 12,50\nTotal due \xE2\x82\xAC 12,50\n");
    file.close();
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
        {{u"statement.pdf"_qs},
         u"cannot read statement.pdf: PDF files are not read here; give its text\n"_qs},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
    const Outcome r = run({missing});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith(u"cannot read "_qs)) << r.err.toStdString();
}

}  // namespace
}  // namespace tarnix::assist::tool
