/*
 * Runs the loader on real files in a temporary folder, with a fake recognizer in place of real
 * text recognition. Most tests call the synchronous functions through the fixture, which records
 * progress texts and unpacks the result as either a source or a refusal message. They compare
 * whole messages, sizes and ranges, so a change of wording or rounding shows up here. The last
 * loader test goes through the thread pool to see what a cancel does to a picture and to a text.
 */
#include "assist/reading/text_document_loader.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <sys/stat.h>
#include <unistd.h>

#include "assist/reading/email_message_parser.h"
#include "core/test_support.h"
#include "platform/pdf/pdf_test_documents.h"
#include "testing/gui_test_app.h"

namespace tarnix::assist {
namespace {

namespace ocr = platform::ocr;

class TextDocumentLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override { qt_test::guiTestApp(); }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(enginetest::writeFile(path.toStdString(), bytes.toStdString()));
        return path;
    }
    // Creates the folder with any missing parents and puts a one-byte file in it for each name,
    // enough where only the folder's presence and name count.
    QString folder(const QString& name, const QStringList& files = {}) {
        QDir(dir.path()).mkpath(name);
        for (const QString& f : files) write(name + u"/"_qs + f, "x");
        return dir.filePath(name);
    }
    // `turn` does not move pixels: it is stored as the picture's orientation, which a reader has
    // to apply.
    static QByteArray encoded(
        const QImage& image, const char* format,
        QImageIOHandler::Transformations turn = QImageIOHandler::TransformationNone) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setTransformation(turn);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return bytes;
    }
    static QImage picture(int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }

    // Calls loadSync on the test's own thread, so the progress texts are complete when it returns
    // and need no locking. The smaller `readLimit` saves a test from writing a file of two
    // megabytes.
    SourceRead load(const QString& path, bool allowImageWithoutText = false,
                    qsizetype readLimit = TextDocumentLoader::readLimit) {
        TextDocumentLoader::Options options;
        options.readLimit = readLimit;
        options.cancellation = cancellation;
        options.allowImageWithoutText = allowImageWithoutText;
        options.progress = [this](const QString& text) { progress << text; };
        return TextDocumentLoader::loadSync(path, reading, options);
    }
    // Also checks that each refusal has the same kind and offers no recovery. For another outcome
    // it returns a marker text, so the caller's comparison fails with something readable.
    static QString refusal(const SourceRead& read) {
        const auto* error = std::get_if<AssistError>(&read);
        if (!error) return u"(not refused)"_qs;
        EXPECT_EQ(error->kind, AssistError::Kind::documentUnreadable);
        EXPECT_TRUE(error->recovery.empty());
        return error->message;
    }
    // ASSERT_NE cannot be used in a function that returns a value. The failure is therefore
    // recorded with the loader's message, and an empty source lets the test go on without a null
    // pointer.
    static AssistSource source(const SourceRead& read) {
        const auto* s = std::get_if<AssistSource>(&read);
        EXPECT_NE(s, nullptr) << (std::holds_alternative<AssistError>(read)
                                      ? std::get<AssistError>(read).message.toStdString()
                                      : "cancelled");
        return s ? *s : AssistSource{};
    }

    QTemporaryDir dir;
    // The order of these three matters: `reading` refers to the recognizer and the pool, so both
    // must be built before it and destroyed after it.
    ocr::FakeTextRecognizer recognizer;
    ocr::RecognitionPool recognition{1};
    ocr::PooledRecognizer reading{recognizer, recognition};
    std::shared_ptr<ReadCancellation> cancellation = ReadCancellation::make();
    QStringList progress;
};

// Joined with a line break, the lines give "Invoice 42" at 0 with length 10 and "Total 90.00" at
// 11 with length 11.
const ocr::Recognition kTwoLines{
    {{"Invoice 42", 90, {0.1, 0.8, 0.5, 0.05}}, {"Total 90.00", 90, {0.1, 0.74, 0.5, 0.05}}},
    std::nullopt};

TEST_F(TextDocumentLoaderTest, RefusesWhatItCannotReadWithItsMessage) {
    QByteArray zip("PK\x03\x04", 4);
    // The zero bytes would also make this look binary, so the expected message shows that the
    // archive test comes first.
    zip += QByteArray(40, '\0');
    const QString fifo = dir.filePath(u"pipe.txt"_qs);
    // The FIFO and the link to /dev/zero both carry a .txt name, so only the stat in loadSync can
    // turn them away.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString device = dir.filePath(u"zeros.txt"_qs);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(device).constData()), 0);
    // The length is given because the constructor that takes only a pointer would stop at the zero
    // byte after "text".
    QByteArray binary("text\0more", 9);
    struct Case {
        QString path;
        QString message;
    } cases[] = {
        {write(u"REPORT.DOCX"_qs, "plain words"),
         u"\u201CREPORT.DOCX\u201D is an Office or iWork document. These are not supported yet; "
         u"export it as plain text or paste the text."_qs},
        {folder(u"Plan.pages"_qs, {u"Index.zip"_qs}),
         u"\u201CPlan.pages\u201D is an Office or iWork document. These are not supported yet; "
         u"export it as plain text or paste the text."_qs},
        {folder(u"Tool.app/Contents"_qs).chopped(9),
         u"\u201CTool.app\u201D is a folder. Choose a text document inside it."_qs},
        {folder(u"notes"_qs),
         u"\u201Cnotes\u201D is a folder. Choose a text document inside it."_qs},
        // An .rtfd folder without its text is only a folder.
        {folder(u"Empty.rtfd"_qs),
         u"\u201CEmpty.rtfd\u201D is a folder. Choose a text document inside it."_qs},
        {write(u"archive.zip"_qs, zip), u"\u201Carchive.zip\u201D is not a text document."_qs},
        {write(u"song.mp3"_qs, "ID3\x03"), u"\u201Csong.mp3\u201D is not a text document."_qs},
        {write(u"backup.tar.gz"_qs, "\x1F\x8B\x08"),
         u"\u201Cbackup.tar.gz\u201D is not a text document."_qs},
        // Opening a FIFO would wait for a writer forever; a device reads without end.
        {fifo, u"\u201Cpipe.txt\u201D is not a text document."_qs},
        {device, u"\u201Czeros.txt\u201D is not a text document."_qs},
        {dir.filePath(u"gone.txt"_qs), u"\u201Cgone.txt\u201D no longer exists."_qs},
        {write(u"blob.dat"_qs, binary),
         u"\u201Cblob.dat\u201D looks like a binary file, not text."_qs},
        {write(u"blank.txt"_qs, " \n\t\r\n  "), u"\u201Cblank.txt\u201D is empty."_qs},
        {write(u"note.eml"_qs, "just some words\n"),
         u"\u201Cnote.eml\u201D could not be read as an email."_qs},
        {write(u"broken.rtf"_qs, "not rtf at all"),
         u"\u201Cbroken.rtf\u201D could not be read as RTF."_qs},
        {write(u"fake.png"_qs, "words, not pixels"),
         u"\u201Cfake.png\u201D couldn't be read as an image."_qs},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(load(c.path)), c.message) << c.path.toStdString();
    // None of these cases may get as far as recognition, not even fake.png, whose type is an image
    // but which fails to decode.
    EXPECT_EQ(recognizer.calls(), 0);
}

TEST_F(TextDocumentLoaderTest, RefusesAnRtfAboveTheReadLimitAndAFileItCannotOpen) {
    // The file has 7 + 100 + 1 = 108 bytes, well above the limit of 50 passed below.
    const QString rtf = write(u"long.rtf"_qs, "{\\rtf1 " + QByteArray(100, 'a') + "}");
    EXPECT_EQ(refusal(load(rtf, false, 50)),
              u"\u201Clong.rtf\u201D is a large RTF document. Export it as plain text first."_qs);
    // Permission bits do not stop root, so the second half would fail there. The RTF check above
    // has already run by then.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens any file";
    const QString locked = write(u"locked.txt"_qs, "secret");
    // stat needs no permission on the file itself, so the loader gets past it and fails at the
    // open, whose errno supplies "Permission denied".
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    EXPECT_EQ(refusal(load(locked)),
              u"Tarnix could not open \u201Clocked.txt\u201D: Permission denied"_qs);
}

TEST_F(TextDocumentLoaderTest, ReadsEachKindOfTextIntoADocumentSource) {
    QByteArray utf16("\xFF\xFE", 2);
    // The loop runs over the literal's array, terminator included. Each unit is copied in the
    // machine's own byte order, which fits the FF FE mark on a little-endian machine.
    for (char16_t c : u"Grüße") utf16 += QByteArray(reinterpret_cast<const char*>(&c), 2);
    utf16.chop(2);  // the literal's terminator
    // The expected text below comes from the same parser, so this case checks that the loader lets
    // the message through and keeps the parser's text, not how a message is parsed.
    const QByteArray eml = "Subject: Rent\r\nFrom: Ann <ann@example.com>\r\n\r\nPay by Friday." +
                           QByteArray(1, '\0') + "\r\n";
    const QString rtfd = folder(u"Letter.rtfd"_qs);
    write(u"Letter.rtfd/TXT.rtf"_qs, "{\\rtf1\\ansi Dear Bob,\\par Thanks.}");
    struct Case {
        QString path;
        QString title;
        QString text;
    } cases[] = {
        {write(u"notes.txt"_qs, "  first line\nsecond\n"), u"notes.txt"_qs,
         u"  first line\nsecond\n"_qs},
        // The system knows no type for this extension: the text decides.
        {write(u"log.qqz17"_qs, "plain words"), u"log.qqz17"_qs, u"plain words"_qs},
        // Full of zero bytes, yet text by its mark.
        {write(u"wide.txt"_qs, utf16), u"wide.txt"_qs, u"Grüße"_qs},
        {write(u"latin.txt"_qs, "caf\xE9 cr\xE8me br\xFBl\xE9\x85"), u"latin.txt"_qs,
         u"café crème brûlé…"_qs},
        // A zero byte in a message is no sign of a binary file.
        {write(u"rent.eml"_qs, eml), u"rent.eml"_qs, EmailMessageParser::parse(eml)->text()},
        {write(u"memo.rtf"_qs, "{\\rtf1\\ansi\\ansicpg1252 Caf\\'e9\\par ok}"), u"memo.rtf"_qs,
         u"Café\nok"_qs},
        {write(u"empty.rtf"_qs, "{\\rtf1}"), u"empty.rtf"_qs, QString()},
        {rtfd, u"Letter.rtfd"_qs, u"Dear Bob,\nThanks."_qs},
    };
    // The RTF without words is among the accepted cases with an empty text, although a blank .txt
    // is refused.
    for (const Case& c : cases) {
        const AssistSource s = source(load(c.path));
        EXPECT_EQ(s.title, c.title);
        EXPECT_EQ(s.text, c.text) << c.path.toStdString();
        EXPECT_EQ(s.kind, AssistSourceKind::document(QUrl::fromLocalFile(c.path)));
        // Holds because each character in these texts is a single UTF-16 unit; the loader itself
        // counts graphemes.
        EXPECT_EQ(s.characterCount, c.text.size());
        EXPECT_FALSE(s.truncated);
        EXPECT_FALSE(s.image);
        EXPECT_TRUE(s.ocrLines.empty());
    }
    // Two spaces, "first line" with 10 characters, a line break, "second" with 6 and a last line
    // break make 2 + 10 + 1 + 6 + 1 = 20 bytes.
    EXPECT_EQ(source(load(dir.filePath(u"notes.txt"_qs))).fileSize, 20);
    // Progress is reported for recognition, and none of these files needs it.
    EXPECT_TRUE(progress.isEmpty());
}

TEST_F(TextDocumentLoaderTest, ReadsUpToTheLimitAndDropsACharacterCutThere) {
    const qsizetype limit = TextDocumentLoader::readLimit;
    // A file of exactly the limit is whole: the loader compares with "greater than", and the extra
    // byte it asks for does not exist.
    const AssistSource whole = source(load(write(u"whole.txt"_qs, QByteArray(limit, 'a'))));
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.characterCount, limit);
    EXPECT_EQ(whole.fileSize, limit);

    // "é" is two bytes; the limit falls between them.
    const AssistSource cut =
        source(load(write(u"cut.txt"_qs, QByteArray(limit - 1, 'a') + "\xC3\xA9")));
    // The file has limit + 1 bytes. The head ends in C3, the first byte of "é", and dropping it
    // leaves limit - 1 letters, while fileSize still gives the full length.
    EXPECT_TRUE(cut.truncated);
    EXPECT_EQ(cut.text, QString(limit - 1, u'a'));
    EXPECT_EQ(cut.fileSize, limit + 1);

    // A message cut at the limit is marked as cut, like its skipped parts.
    const AssistSource mail =
        source(load(write(u"long.eml"_qs, "Subject: Long\n\n" + QByteArray(limit, 'b')), false));
    // The 15 bytes of header and blank line before the body take the file above the limit.
    EXPECT_TRUE(mail.truncated);
    EXPECT_EQ(mail.title, u"long.eml"_qs);
}

TEST_F(TextDocumentLoaderTest, RecognizesAPictureOnAReducedCopyAndKeepsASmallJpeg) {
    recognizer.setAnswer(kTwoLines);
    const AssistSource s =
        source(load(write(u"photo.jpg"_qs, encoded(picture(6000, 4000), "jpeg"))));
    // The longest side goes from 6000 to 4096, and 4000 × 4096 / 6000 = 2730.67 is expected as
    // 2730.
    EXPECT_EQ(recognizer.pictureSizes(), (std::vector<std::pair<int, int>>{{4096, 2730}}));
    EXPECT_EQ(progress, QStringList{u"Recognizing text in \u201Cphoto.jpg\u201D\u2026"_qs});
    EXPECT_EQ(s.text, u"Invoice 42\nTotal 90.00"_qs);
    EXPECT_EQ(s.kindLabel(), u"text recognized from an image"_qs);
    ASSERT_TRUE(s.image);
    EXPECT_EQ(s.image->mediaType, u"image/jpeg"_qs);
    // The copy is made from the 4096 × 2730 picture: 2730 × 1568 / 4096 = 1045.08, rounded to
    // 1045.
    EXPECT_EQ(std::pair(s.image->pixelWidth, s.image->pixelHeight), std::pair(1568, 1045));
    // Decodes the stored bytes, so the stated width and height are checked against the actual
    // JPEG.
    EXPECT_EQ(QImage::fromData(s.image->data, "jpeg").size(), QSize(1568, 1045));
    ASSERT_EQ(s.ocrLines.size(), 2u);
    EXPECT_EQ(s.ocrLines[1].id, 1);
    EXPECT_EQ(s.ocrLines[1].text, u"Total 90.00"_qs);
    // "Invoice 42" takes 10 units and the line break one, so the second line starts at 11.
    EXPECT_EQ(s.ocrLines[1].range, (TextRange{11, 11}));
    EXPECT_EQ(s.image->lines.size(), 2u);
    EXPECT_FALSE(s.ocrLines[0].page);
}

TEST_F(TextDocumentLoaderTest, TurnsAPictureByItsOrientationAndFlattensItOnWhite) {
    recognizer.setAnswer(kTwoLines);
    // Stored 300 × 200, shown turned a quarter: 200 × 300.
    source(load(write(u"turned.jpg"_qs, encoded(picture(300, 200), "jpeg",
                                                QImageIOHandler::TransformationRotate90))));
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const AssistSource png = source(load(write(u"clear.png"_qs, encoded(clear, "png"))));
    // The sizes add up over both loads. The first shows that the orientation was applied before
    // recognition, and the second that a small picture is not enlarged.
    EXPECT_EQ(recognizer.pictureSizes(), (std::vector<std::pair<int, int>>{{200, 300}, {40, 20}}));
    ASSERT_TRUE(png.image);
    // A transparent picture is copied on white, not black.
    EXPECT_GT(qGray(QImage::fromData(png.image->data, "jpeg").pixel(20, 10)), 240);
}

TEST_F(TextDocumentLoaderTest, APictureWithoutTextIsAddedOnlyWhenAllowed) {
    // No answer is set on the fake recognizer yet, and it then finds no lines.
    const QString path = write(u"blank.png"_qs, encoded(picture(64, 48), "png"));
    EXPECT_EQ(refusal(load(path)),
              u"No text was recognized in \u201Cblank.png\u201D. Tarnix adds an image as the text "
              u"recognized in it, so an image without text can't be added."_qs);
    // The same file and the same recognition result; only the permission differs.
    const AssistSource s = source(load(path, true));
    EXPECT_TRUE(s.text.isEmpty());
    EXPECT_TRUE(s.ocrLines.empty());
    ASSERT_TRUE(s.image);
    EXPECT_EQ(s.image->pixelWidth, 64);

    // The answer holds no lines as well as an error. The expected message shows that a failure is
    // reported as such and not as a picture without text.
    recognizer.setAnswer(
        {{}, ocr::RecognitionError{ocr::RecognitionError::Kind::failed, "no model"}});
    EXPECT_EQ(refusal(load(path)),
              u"Text recognition failed for \u201Cblank.png\u201D: no model"_qs);
}

TEST_F(TextDocumentLoaderTest, ReadsClipboardBytesAsAClipboardSource) {
    recognizer.setAnswer(kTwoLines);
    // Neither a cancellation nor the permission for a picture without text is set, so this read
    // depends on the two recognized lines.
    TextDocumentLoader::Options options;
    options.progress = [this](const QString& text) { progress << text; };
    const SourceRead read = TextDocumentLoader::loadImageSync(
        encoded(picture(120, 80), "png"), u"Clipboard image"_qs, reading, options);
    const AssistSource s = source(read);
    EXPECT_EQ(s.kind, AssistSourceKind::clipboard());
    EXPECT_EQ(s.title, u"Clipboard image"_qs);
    // Clipboard bytes belong to no file, so the size stays unset instead of being 0.
    EXPECT_FALSE(s.fileSize);
    EXPECT_EQ(s.ocrLines.size(), 2u);
    // The clipboard's phrase stands without quotation marks, because it describes the picture and
    // is no file name.
    EXPECT_EQ(progress, QStringList{u"Recognizing text in the clipboard's image\u2026"_qs});

    // Bytes that no image reader accepts are refused before decoding. The broken PNG below passes
    // that check and fails in decoding, hence the two different messages.
    EXPECT_EQ(refusal(TextDocumentLoader::loadImageSync("%PDF-1.4 not a picture", u"x"_qs, reading,
                                                        options)),
              u"The clipboard's image couldn't be read."_qs);
    // A PNG that says so and then breaks off.
    EXPECT_EQ(refusal(TextDocumentLoader::loadImageSync(encoded(picture(120, 80), "png").left(60),
                                                        u"x"_qs, reading, options)),
              u"The clipboard's image couldn't be read as an image."_qs);
}

// Checks only that the loader chooses the PDF reader: the page count would be missing if the file
// had been read as text.
TEST_F(TextDocumentLoaderTest, HandsPdfsToThePdfReader) {
    const QString path = dir.filePath(u"terms.pdf"_qs);
    platform::pdf_test::writePages(path, {u"Terms apply."_qs, u"Fees are due."_qs});
    const AssistSource s = source(load(path));
    EXPECT_EQ(s.title, u"terms.pdf"_qs);
    EXPECT_EQ(s.pageCount, 2);
    EXPECT_EQ(s.kind, AssistSourceKind::document(QUrl::fromLocalFile(path)));
}

TEST_F(TextDocumentLoaderTest, ACancelEndsRecognitionInTheBackgroundButNotATextRead) {
    QThreadPool pool;
    TextDocumentLoader loader(reading, pool);
    const QString photo = write(u"photo.png"_qs, encoded(picture(64, 48), "png"));
    const QString text = write(u"notes.txt"_qs, "words");
    auto cancel = ReadCancellation::make();
    // The user stops while the picture is being recognized.
    recognizer.setBeforeAnswer([&](const ocr::RecognitionOptions&) { cancel->cancel(); });
    // result() waits for the pool's thread. The empty progress callback is allowed, since the
    // loader tests it before calling.
    QFuture<SourceRead> image = loader.load(photo, cancel, {}, false);
    EXPECT_TRUE(std::holds_alternative<ReadCancelled>(image.result()));
    // `cancel` is already set when this read starts. Pictures without text are allowed here, so
    // the empty answer alone would have given a source.
    QFuture<SourceRead> clip =
        loader.loadImage(encoded(picture(64, 48), "png"), u"Clipboard image"_qs, cancel, {}, true);
    EXPECT_TRUE(std::holds_alternative<ReadCancelled>(clip.result()));
    // A text read is not interrupted; its caller decides what to do with it.
    QFuture<SourceRead> read = loader.load(text, cancel, {}, false);
    // The same cancelled object was passed in, yet the text arrives complete.
    EXPECT_EQ(source(read.result()).text, u"words"_qs);
}

TEST(OfficeExtensions, AreTheWordProcessingSpreadsheetPresentationAndBookFormats) {
    for (const char* e : {"doc", "docx", "pages", "odt", "xls", "xlsx", "numbers", "ods", "ppt",
                          "pptx", "key", "odp", "epub"})
        EXPECT_TRUE(TextDocumentLoader::isOfficeExtension(QString::fromLatin1(e))) << e;
    // The comparison is with the whole extension, so "docm" is not caught by "doc", and a file
    // without an extension is not refused by name.
    for (const char* e : {"txt", "rtf", "pdf", "csv", "docm", ""})
        EXPECT_FALSE(TextDocumentLoader::isOfficeExtension(QString::fromLatin1(e))) << e;
}

}  // namespace
}  // namespace tarnix::assist
