/*
 * Runs the load command in-process on generated files and checks its printed text and exit status.
 * The fixture replaces text recognition with a fake that returns a preset answer, and each load()
 * overwrites the captured output, so expectations refer to the latest run. The first test covers
 * paged PDFs, progress, cancelling, --text and errors; the second passes many kinds of file in one
 * run and compares the whole output.
 */
#include "assist/tool/load_command.h"

#include <QDir>
#include <QImage>

#include <sys/stat.h>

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
        const int status = runLoad(arguments, o, e, reading);
        o.flush();
        e.flush();
        return status;
    }

    platform::ocr::FakeTextRecognizer recognizer;
    platform::ocr::RecognitionPool pool{1};
    // Built from the two members above, so it has to stay below them: members are initialized in
    // declaration order and destroyed in reverse.
    platform::ocr::PooledRecognizer reading{recognizer, pool};
};

TEST_F(LoadCommandTest, PrintsPagesBudgetsProgressAndTables) {
    const QString contract = pdf(u"contract.pdf"_qs, {u"Terms apply."_qs,
                                                      u"Fees\nItem        Price\nRent        900\n"
                                                      u"Water       40"_qs});
    // Pages 2 to 4 have to go through recognition, while the first is read from its own text.
    const QString scan =
        pdf(u"scan.pdf"_qs, {u"Cover"_qs, u"[scan]"_qs, u"[scan]"_qs, u"[scan]"_qs});
    // The same answer serves each recognized page, which is why the --text run below shows the
    // sentence three times.
    recognizer.setAnswer({{{"Signed by the tenant", 90, {0.1, 0.8, 0.5, 0.03}}}, std::nullopt});
    ASSERT_EQ(load({contract, scan}), 0) << err.toStdString();
    EXPECT_TRUE(out.startsWith(u"== contract.pdf\ncontract.pdf \u00B7 document \u00B7 "_qs))
        << out.toStdString();
    // The first page has 12 characters and the blank line between pages adds 2, so page 2 starts
    // at 14.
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
    // "Cover" (5) plus the separator (2) puts page 2 at 7, and the recognized sentence is 20
    // characters long.
    EXPECT_TRUE(out.contains(u"page 2: 7+20, recognized, 1 lines\n"_qs)) << out.toStdString();
    EXPECT_TRUE(out.contains(u"pagesWithoutText: none\npagesNotRecognized: none\n"_qs));
    EXPECT_FALSE(out.contains(u"text:\n"_qs));

    // Two progress lines pass and the third cancels, so it is the last one before the cancel
    // message and no summary follows.
    ASSERT_EQ(load({scan, u"--cancel-after"_qs, u"2"_qs}), 1);
    EXPECT_TRUE(out.endsWith(u"(scanned page 3 of 3)\u2026\nReading was cancelled.\n"_qs))
        << out.toStdString();
    // The pages handed to recognition before the cancel may have been read
    // meanwhile; the read ends all the same.
    EXPECT_LE(recognizer.calls(), 3 + 3);

    ASSERT_EQ(load({scan, u"--text"_qs}), 0);
    EXPECT_TRUE(
        out.endsWith(u"text:\nCover\n\nSigned by the tenant\n\nSigned by the tenant\n\n"
                     u"Signed by the tenant\n"_qs))
        << out.toStdString();

    EXPECT_EQ(load({u"--cancel-after"_qs}), 2);
    EXPECT_EQ(load({dir.filePath(u"none.pdf"_qs)}), 1);
    EXPECT_TRUE(out.contains(u"refused: \u201Cnone.pdf\u201D no longer exists."_qs));
    EXPECT_EQ(load({write(u"bad.pdf"_qs, "%PDF-1.4 and nothing more")}), 1);
    EXPECT_TRUE(out.contains(u"refused: \u201Cbad.pdf\u201D isn't a readable PDF."_qs));
}

TEST_F(LoadCommandTest, ReadsEveryKindOfFileOrPrintsItsRefusal) {
    qt_test::guiTestApp();
    // The length is given because the data contains zero bytes, at which a plain C string would
    // end. The first two bytes are the big-endian byte order mark, which leaves two characters.
    QByteArray utf16("\xFE\xFF\0H\0i", 6);
    QImage scan(80, 40, QImage::Format_RGB32);
    scan.fill(Qt::white);
    scan.save(dir.filePath(u"scan.png"_qs), "png");
    QDir(dir.path()).mkpath(u"Letter.rtfd"_qs);
    QDir(dir.path()).mkpath(u"photos"_qs);
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so the
    // loader has to refuse it without such an open.
    const QString fifo = dir.filePath(u"pipe"_qs);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    recognizer.setAnswer({{{"PAID IN FULL", 90, {0.1, 0.5, 0.8, 0.2}}}, std::nullopt});
    // chopped(8) removes "/TXT.rtf", so the bundle folder is passed and not the file in it. The
    // blob literal is split because the E after \x7F would otherwise be taken as another hex
    // digit.
    const QStringList files = {
        write(u"plain.txt"_qs, "Hello, world\n"),
        write(u"wide.txt"_qs, utf16),
        write(u"old.txt"_qs, "na\xEFve r\xE9sum\xE9"),
        write(u"rent.eml"_qs, "Subject: Rent\nFrom: ann@example.com\n\nDue Friday."),
        write(u"memo.rtf"_qs, "{\\rtf1\\ansi Memo\\par Line two}"),
        write(u"Letter.rtfd/TXT.rtf"_qs, "{\\rtf1 Dear Bob}").chopped(8),
        dir.filePath(u"scan.png"_qs),
        write(u"report.docx"_qs, "PK"),
        write(u"blob.bin"_qs, QByteArray("\x7F"
                                         "ELF\0\0",
                                         6)),
        fifo,
        dir.filePath(u"photos"_qs),
    };
    EXPECT_EQ(load(files), 1);
    // Shared by the accepted files: none of them has pages, so no page lines stand between title
    // and tail.
    const QString tail =
        u"pagesWithoutText: none\npagesNotRecognized: none\ncoverage: all read\n"_qs;
    const QString expected =
        (u"== plain.txt\nplain.txt \u00B7 document \u00B7 13 characters\n"_qs + tail +
         u"== wide.txt\nwide.txt \u00B7 document \u00B7 2 characters\n"_qs + tail +
         u"== old.txt\nold.txt \u00B7 document \u00B7 12 characters\n"_qs + tail +
         u"== rent.eml\nrent.eml \u00B7 document \u00B7 55 characters\n"_qs + tail +
         u"== memo.rtf\nmemo.rtf \u00B7 document \u00B7 13 characters\n"_qs + tail +
         u"== Letter.rtfd\nLetter.rtfd \u00B7 document \u00B7 8 characters\n"_qs + tail +
         u"== scan.png\nRecognizing text in \u201Cscan.png\u201D\u2026\n"
         u"scan.png \u00B7 text recognized from an image \u00B7 12 characters\n"_qs +
         tail +
         u"== report.docx\nrefused: \u201Creport.docx\u201D is an Office or iWork "
         u"document. These are not supported yet; export it as plain text or paste "
         u"the text.\n"
         u"== blob.bin\nrefused: \u201Cblob.bin\u201D looks like a binary file, not "
         u"text.\n"
         u"== pipe\nrefused: \u201Cpipe\u201D is not a text document.\n"
         u"== photos\nrefused: \u201Cphotos\u201D is a folder. Choose a text "
         u"document inside it.\n"_qs);
    // Comparing everything also shows that files after the first refusal, report.docx, are still
    // handled.
    EXPECT_EQ(out.toStdString(), expected.toStdString());
}

}  // namespace
}  // namespace tarnix::assist::tool
