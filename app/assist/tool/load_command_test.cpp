#include "assist/tool/load_command.h"

#include "assist/tool/command_test.h"
#include "platform/pdf/pdf_test_documents.h"
#include "testing/gui_test_app.h"

namespace tarnix::assist::tool {
namespace {

class LoadCommandTest : public CommandTest {
  protected:
    QString pdf(const QString& name, const QStringList& pages) {
        qt_test::guiTestApp();
        const QString path = dir.filePath(name);
        platform::pdf_test::writePages(path, pages);
        return path;
    }

    int load(const QStringList& arguments) {
        out.clear();
        err.clear();
        QTextStream o(&out);
        QTextStream e(&err);
        const int status = runLoad(arguments, o, e, recognizer);
        o.flush();
        e.flush();
        return status;
    }

    platform::ocr::FakeTextRecognizer recognizer;
};

TEST_F(LoadCommandTest, PrintsPagesBudgetsProgressAndTables) {
    const QString contract = pdf(u"contract.pdf"_qs, {u"Terms apply."_qs,
                                                      u"Fees\nItem        Price\nRent        900\n"
                                                      u"Water       40"_qs});
    const QString scan =
        pdf(u"scan.pdf"_qs, {u"Cover"_qs, u"[scan]"_qs, u"[scan]"_qs, u"[scan]"_qs});
    recognizer.setAnswer({{{"Signed by the tenant", 90, {0.1, 0.8, 0.5, 0.03}}}, std::nullopt});
    ASSERT_EQ(load({contract, scan}), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(u"== contract.pdf\ncontract.pdf \u00B7 document \u00B7 "_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"page 2: 14+"_qs)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"1 table\n"_qs));
    EXPECT_TRUE(out.contains(u"table on page 2:\nrows "_qs));
    EXPECT_TRUE(
        out.contains(u"| Item | Price |\n| --- | --- |\n| Rent | 900 |\n| Water | 40 |\n"_qs));
    EXPECT_TRUE(out.contains(
        u"== scan.pdf\n"
        u"Recognizing text on page 2 of \u201Cscan.pdf\u201D (scanned page 1 of 3)\u2026\n"
        u"Recognizing text on page 3 of \u201Cscan.pdf\u201D (scanned page 2 of 3)\u2026\n"
        u"Recognizing text on page 4 of \u201Cscan.pdf\u201D (scanned page 3 of 3)\u2026\n"_qs))
        << out.toStdString();
    EXPECT_TRUE(out.contains(u"page 2: 7+20, recognized, 1 lines\n"_qs)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"pagesWithoutText: none\npagesNotRecognized: none\n"_qs));

    ASSERT_EQ(load({scan, u"--cancel-after"_qs, u"2"_qs}), 1);
    EXPECT_TRUE(out.endsWith(u"(scanned page 3 of 3)\u2026\nReading was cancelled.\n"_qs))
        << out.toStdString();
    EXPECT_EQ(recognizer.calls(), 3 + 2);

    EXPECT_EQ(load({u"--cancel-after"_qs}), 2);
    EXPECT_EQ(load({dir.filePath(u"none.pdf"_qs)}), 1);
    EXPECT_TRUE(out.contains(u"refused: \u201Cnone.pdf\u201D isn't a readable PDF."_qs));
}

}  // namespace
}  // namespace tarnix::assist::tool
