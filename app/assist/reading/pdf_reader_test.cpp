#include "assist/reading/pdf_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThreadPool>

#include "platform/pdf/pdf_test_documents.h"
#include "testing/gui_test_app.h"

namespace tarnix::assist {
namespace {

namespace ocr = platform::ocr;
using namespace std::chrono_literals;

// Documents in a scratch folder.
class Pdfs {
  public:
    QString write(const QString& name, const QStringList& pages) {
        qt_test::guiTestApp();
        const QString path = dir_.filePath(name);
        platform::pdf_test::writePages(path, pages);
        return path;
    }

    QString writeBytes(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString link(const QString& name, const QString& target) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(QFile::link(target, path));
        return path;
    }

    QString fifo(const QString& name) {
        const QString path = dir_.filePath(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        return path;
    }

    // A file of `size` bytes that takes no room on the disk.
    QString sparse(const QString& name, std::uint64_t size) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(qint64(size)));
        return path;
    }

  private:
    QTemporaryDir dir_;
};

AssistSource sourceOf(const SourceRead& read) {
    if (const auto* error = std::get_if<AssistError>(&read))
        ADD_FAILURE() << error->message.toStdString();
    const auto* source = std::get_if<AssistSource>(&read);
    return source ? *source : AssistSource{};
}

QString refusalOf(const SourceRead& read) {
    const auto* error = std::get_if<AssistError>(&read);
    if (!error) return u"(no refusal)"_qs;
    EXPECT_EQ(error->kind, AssistError::Kind::documentUnreadable);
    EXPECT_TRUE(error->recovery.empty());
    return error->message;
}

ocr::Recognition linesOf(std::vector<std::string> lines) {
    ocr::Recognition out;
    double y = 0.9;
    for (std::string& text : lines) {
        out.lines.push_back({std::move(text), 90, {0.1, y, 0.5, 0.02}});
        y -= 0.03;
    }
    return out;
}

TEST(PdfReaderNormalize, LineEndsAndNulsWithTheirMap) {
    struct Case {
        const char* name;
        QString raw;
        QString text;
        std::vector<qsizetype> rawIndex;
    };
    const std::vector<Case> cases = {
        {"plain", u"ab"_qs, u"ab"_qs, {0, 1}},
        {"CR LF", u"a\r\nb"_qs, u"a\nb"_qs, {0, 1, 3}},
        {"lone CR", u"a\rb"_qs, u"a\nb"_qs, {0, 1, 2}},
        {"form feed", u"a\fb"_qs, u"a\nb"_qs, {0, 1, 2}},
        {"NUL", u"a\0\0b"_qs, u"ab"_qs, {0, 3}},
        {"CR CR LF", u"\r\r\n"_qs, u"\n\n"_qs, {0, 1}},
        {"trailing CR", u"x\r"_qs, u"x\n"_qs, {0, 1}},
        {"surrogate pair", u"\U0001F600!"_qs, u"\U0001F600!"_qs, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = PdfReader::normalizePDFTextWithMap(c.raw);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.rawIndex, c.rawIndex);
    }
}

TEST(PdfReaderGlyphs, RowsAndRawPositionsFollowTheNormalizedText) {
    platform::PdfTextLayout layout;
    layout.text = u"ab\r\nc d"_qs;
    for (int i = 0; i < layout.text.size(); ++i)
        layout.unitBounds.push_back(layout.text[i].isSpace() ? QRectF()
                                                             : QRectF(10.0 * i, 700, 5, 10));
    const auto glyphs = PdfReader::glyphs(layout, u"ab\nc d"_qs);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0], (PDFTableExtractor::Glyph{u"a"_qs, QRectF(0, 700, 5, 10), 1}));
    EXPECT_EQ(glyphs[2], (PDFTableExtractor::Glyph{u"c"_qs, QRectF(40, 700, 5, 10), 2}));
    EXPECT_EQ(glyphs[3].text, u"d"_qs);
    EXPECT_EQ(glyphs[3].bounds.x(), 60);
    EXPECT_TRUE(PdfReader::glyphs(layout, u"other"_qs).empty());
    EXPECT_TRUE(PdfReader::glyphs(layout, QString()).empty());
}

class PdfReaderTest : public ::testing::Test {
  protected:
    Pdfs pdfs;
    ocr::FakeTextRecognizer recognizer;
    // One thread: the pages are recognized in their order.
    ocr::RecognitionPool pool{1};
    ocr::PooledRecognizer reading{recognizer, pool};
    PdfReadOptions options;
    std::vector<QString> progress;
    std::chrono::steady_clock::time_point clock{};

    void SetUp() override {
        options.size = 1234;
        options.progress = [this](const QString& line) { progress.push_back(line); };
        options.now = [this] { return clock; };
    }
};

TEST_F(PdfReaderTest, ATextPageIsOneSpanOfItsText) {
    const QString path =
        pdfs.write(u"contract.pdf"_qs, {u"Lease agreement\nRent is due monthly."_qs});
    const AssistSource source = sourceOf(PdfReader::loadPDF(path, reading, options));
    EXPECT_EQ(source.title, u"contract.pdf"_qs);
    EXPECT_EQ(source.kind, AssistSourceKind::document(QUrl::fromLocalFile(path)));
    EXPECT_EQ(source.text, u"Lease agreement\nRent is due monthly."_qs);
    EXPECT_EQ(source.characterCount, source.text.size());
    EXPECT_EQ(source.fileSize, 1234);
    EXPECT_EQ(source.pageCount, 1);
    EXPECT_TRUE(source.fileModified);
    EXPECT_FALSE(source.truncated);
    ASSERT_TRUE(source.pages);
    ASSERT_EQ(source.pages->size(), 1u);
    EXPECT_EQ((*source.pages)[0], (AssistPageSpan{1, {0, source.text.size()}, {}, {}, {}}));
    EXPECT_TRUE(source.pagesWithoutText.empty());
    EXPECT_TRUE(source.ocrLines.empty());
    EXPECT_EQ(recognizer.calls(), 0);
    EXPECT_FALSE(source.coverageNote());
}

TEST_F(PdfReaderTest, ABlankFirstPageLeavesTheSecondAtZero) {
    const QString path = pdfs.write(u"memo.pdf"_qs, {u""_qs, u"Second page text"_qs});
    const AssistSource source = sourceOf(PdfReader::loadPDF(path, reading, options));
    EXPECT_EQ(source.text, u"Second page text"_qs);
    ASSERT_EQ(source.pages->size(), 1u);
    EXPECT_EQ((*source.pages)[0].number, 2);
    EXPECT_EQ((*source.pages)[0].range, (TextRange{0, 16}));
    EXPECT_EQ(source.pagesWithoutText, std::vector<int>{1});
    EXPECT_TRUE(source.pagesNotRecognized.empty());
    EXPECT_EQ(recognizer.calls(), 1);
    EXPECT_EQ(
        progress,
        std::vector<QString>{
            u"Recognizing text on page 1 of \u201Cmemo.pdf\u201D (scanned page 1 of 1)\u2026"_qs});
}

TEST_F(PdfReaderTest, ATableIsAppendedAfterThePageText) {
    const QString path =
        pdfs.write(u"prices.pdf"_qs, {u"Price list\nItem        Price\nApple       1.20\n"
                                      u"Pear        0.95\nPlum        2.10"_qs});
    const AssistSource source = sourceOf(PdfReader::loadPDF(path, reading, options));
    ASSERT_EQ(source.pages->size(), 1u);
    const AssistPageSpan& page = (*source.pages)[0];
    ASSERT_TRUE(page.pdfTextLength);
    ASSERT_EQ(page.tableRanges.size(), 1u);
    const qsizetype own = *page.pdfTextLength;
    EXPECT_TRUE(source.text.left(own).startsWith(u"Price list"_qs));
    EXPECT_EQ(source.text.mid(own, 2), u"\n\n"_qs);
    EXPECT_EQ(page.tableRanges[0].location, own + 2);
    EXPECT_EQ(page.tableRanges[0].end(), source.text.size());
    const QString table = source.text.mid(page.tableRanges[0].location);
    EXPECT_TRUE(table.startsWith(u"rows "_qs)) << table.toStdString();
    EXPECT_TRUE(table.contains(u"| Item | Price |\n| --- | --- |\n| Apple | 1.20 |"_qs))
        << table.toStdString();
    EXPECT_TRUE(table.endsWith(u"| Plum | 2.10 |"_qs)) << table.toStdString();
}

// The pages after the first scanned one are read ahead to count the scanned
// pages; a table page among them keeps its table and ranges in its own span.
TEST_F(PdfReaderTest, PagesReadAheadKeepTheirTables) {
    const QString path = pdfs.write(
        u"mixed.pdf"_qs,
        {u"[scan]"_qs, u"Price list\nItem        Price\nApple       1.20\nPear        0.95"_qs,
         u""_qs, u"[scan]"_qs, u"Last page"_qs});
    recognizer.setAnswer(linesOf({"Scanned words"}));
    const AssistSource source = sourceOf(PdfReader::loadPDF(path, reading, options));
    EXPECT_EQ(
        progress,
        (std::vector<QString>{
            u"Recognizing text on page 1 of \u201Cmixed.pdf\u201D (scanned page 1 of 3)\u2026"_qs,
            u"Recognizing text on page 3 of \u201Cmixed.pdf\u201D (scanned page 2 of 3)\u2026"_qs,
            u"Recognizing text on page 4 of \u201Cmixed.pdf\u201D (scanned page 3 of 3)\u2026"_qs}));
    ASSERT_EQ(source.pages->size(), 5u);
    const AssistPageSpan& prices = (*source.pages)[1];
    EXPECT_EQ(prices.number, 2);
    EXPECT_EQ(prices.range.location, 15);  // after "Scanned words\n\n"
    ASSERT_TRUE(prices.pdfTextLength);
    ASSERT_EQ(prices.tableRanges.size(), 1u);
    EXPECT_EQ(prices.tableRanges[0].location, *prices.pdfTextLength + 2);
    EXPECT_EQ(prices.tableRanges[0].end(), prices.range.length);
    const QString page = source.text.mid(prices.range.location, prices.range.length);
    EXPECT_TRUE(page.startsWith(u"Price list\nItem"_qs)) << page.toStdString();
    EXPECT_TRUE(page.mid(prices.tableRanges[0].location)
                    .contains(u"| Item | Price |\n| --- | --- |\n| Apple | 1.20 |"_qs))
        << page.toStdString();
    EXPECT_TRUE(source.text.endsWith(u"\n\nLast page"_qs));
    EXPECT_EQ((*source.pages)[4].tableRanges, std::vector<TextRange>{});
}

TEST_F(PdfReaderTest, RefusalsNameTheFile) {
    const struct {
        const char* name;
        QString path;
        QString message;
    } cases[] = {
        {"not a PDF", pdfs.writeBytes(u"notes.pdf"_qs, "just text"),
         u"\u201Cnotes.pdf\u201D isn't a readable PDF. Open it in a PDF viewer to check it, or "
         u"export it again as PDF."_qs},
        {"missing", u"/nonexistent/gone.pdf"_qs,
         u"\u201Cgone.pdf\u201D isn't a readable PDF. Open it in a PDF viewer to check it, or "
         u"export it again as PDF."_qs},
        {"locked", pdfs.writeBytes(u"locked.pdf"_qs, platform::pdf_test::lockedPdf()),
         u"\u201Clocked.pdf\u201D is a password-protected PDF. Open it in a PDF viewer, enter the "
         u"password, and save an unlocked copy (Print \u203A Print to File) to ask about it."_qs},
        {"no pages", pdfs.writeBytes(u"empty.pdf"_qs, platform::pdf_test::pagelessPdf()),
         u"\u201Cempty.pdf\u201D has no pages."_qs},
        // A link, or a FIFO that would hold the reader for good, is not read.
        {"a link", pdfs.link(u"link.pdf"_qs, pdfs.write(u"target.pdf"_qs, {u"Text"_qs})),
         u"\u201Clink.pdf\u201D isn't a readable PDF. Open it in a PDF viewer to check it, or "
         u"export it again as PDF."_qs},
        {"a FIFO", pdfs.fifo(u"pipe.pdf"_qs),
         u"\u201Cpipe.pdf\u201D isn't a readable PDF. Open it in a PDF viewer to check it, or "
         u"export it again as PDF."_qs},
        {"too large", pdfs.sparse(u"huge.pdf"_qs, PdfReader::maxFileBytes + 1),
         u"\u201Chuge.pdf\u201D is larger than 256 MB, more than Tarnix reads from a PDF. Split "
         u"it into smaller PDFs, or copy the part you need and paste it as context."_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusalOf(PdfReader::loadPDF(c.path, reading, options)), c.message);
    }
}

TEST_F(PdfReaderTest, ScannedPagesAreRecognizedWithinTheBudgets) {
    const QString path = pdfs.write(
        u"scan.pdf"_qs, {u"[scan]"_qs, u"[scan]"_qs, u"Typed page"_qs, u"[scan]"_qs, u"[scan]"_qs});
    recognizer.setAnswer(linesOf({"Scanned words"}));
    recognizer.queueAnswers({linesOf({"Invoice 2024", "Total 12.50"})});
    options.pageLimit = 4;
    options.recognitionPageLimit = 2;
    const AssistSource source = sourceOf(PdfReader::loadPDF(path, reading, options));
    EXPECT_EQ(source.text, u"Invoice 2024\nTotal 12.50\n\nScanned words\n\nTyped page"_qs);
    EXPECT_TRUE(source.truncated);
    EXPECT_EQ(source.pageCount, 5);
    EXPECT_EQ(source.pagesWithoutText, std::vector<int>{4});
    EXPECT_EQ(source.pagesNotRecognized, std::vector<int>{4});
    EXPECT_EQ(
        progress,
        (std::vector<QString>{
            u"Recognizing text on page 1 of \u201Cscan.pdf\u201D (scanned page 1 of 2)\u2026"_qs,
            u"Recognizing text on page 2 of \u201Cscan.pdf\u201D (scanned page 2 of 2)\u2026"_qs}));
    ASSERT_EQ(source.pages->size(), 3u);
    const AssistPageSpan& first = (*source.pages)[0];
    ASSERT_TRUE(first.recognizedLines);
    EXPECT_EQ(first.recognizedLines->size(), 2u);
    EXPECT_FALSE((*source.pages)[2].recognizedLines);
    // A4 at 299 pixels per inch.
    EXPECT_EQ(recognizer.pictureSizes().front(), std::make_pair(2471, 3497));
    // Line boxes in page points from the lower left: x 0.1 and y 0.9 of A4.
    const QRectF box = (*first.recognizedLines)[0].box;
    EXPECT_NEAR(box.x(), 59.5, 0.5);
    EXPECT_NEAR(box.y(), 757.9, 0.5);
    EXPECT_NEAR(box.width(), 297.6, 0.5);
    EXPECT_NEAR(box.height(), 16.8, 0.5);

    ASSERT_EQ(source.ocrLines.size(), 3u);
    EXPECT_EQ(source.ocrLines[1], (AssistOCRLine{1,
                                                 u"Total 12.50"_qs,
                                                 u"Total 12.50"_qs,
                                                 {13, 11},
                                                 (*first.recognizedLines)[1].box,
                                                 1}));
    EXPECT_EQ(source.ocrLines[2].id, 2);
    EXPECT_EQ(source.ocrLines[2].range, (TextRange{26, 13}));
    EXPECT_EQ(source.ocrLines[2].page, 2);
    EXPECT_EQ(source.coverageNote().value_or(QString()).contains(u"page 4"_qs), true);
}

// A page goes to recognition while the text still waits for an earlier one
// (the pool has room for twice as many as its threads): the time budget counts
// from the first scanned page to the moment each page is handed over.
TEST_F(PdfReaderTest, TheTimeBudgetStopsNewRecognition) {
    const QString path =
        pdfs.write(u"slow.pdf"_qs, {u"[scan]"_qs, u"[scan]"_qs, u"[scan]"_qs, u"[scan]"_qs});
    recognizer.setAnswer(linesOf({"words"}));
    // Each page is recognized once the text waits for it, and takes a minute.
    std::mutex lock;
    std::condition_variable announced;
    options.progress = [&](const QString& line) {
        std::lock_guard guard(lock);
        progress.push_back(line);
        announced.notify_all();
    };
    recognizer.setBeforeAnswer([&](const ocr::RecognitionOptions&) {
        std::unique_lock guard(lock);
        announced.wait(guard, [&] { return int(progress.size()) >= recognizer.calls(); });
        clock += 60s;
    });
    const AssistSource source = sourceOf(PdfReader::loadPDF(path, reading, options));
    // Pages 1 and 2 at the start, 3 once page 1 was read (60 s), 4 once
    // page 2 was (120 s, past the 90).
    EXPECT_EQ(recognizer.calls(), 3);
    EXPECT_EQ(source.pages->size(), 3u);
    EXPECT_EQ(source.pagesNotRecognized, std::vector<int>{4});
    EXPECT_EQ(source.pagesWithoutText, std::vector<int>{4});
}

TEST_F(PdfReaderTest, NoRecognizedTextIsARefusal) {
    const QString path = pdfs.write(u"blank.pdf"_qs, {u"[scan]"_qs, u"[scan]"_qs, u"[scan]"_qs});
    const QString prefix = u"\u201Cblank.pdf\u201D has no text layer"_qs;
    const QString rest =
        u", and text recognition found no text on its pages. It may be blank or "
        u"contain only pictures; if you have a text version, add that instead."_qs;
    EXPECT_EQ(refusalOf(PdfReader::loadPDF(path, reading, options)), prefix + rest);
    options.pageLimit = 2;
    EXPECT_EQ(refusalOf(PdfReader::loadPDF(path, reading, options)),
              prefix + u" in its first 2 pages"_qs + rest);
}

TEST_F(PdfReaderTest, TheCharacterLimit) {
    const QString overflow =
        pdfs.write(u"long.pdf"_qs, {u""_qs, u""_qs, u"This page is too long"_qs});
    options.characterLimit = 10;
    EXPECT_EQ(
        refusalOf(PdfReader::loadPDF(overflow, reading, options)),
        u"Page 3 of \u201Clong.pdf\u201D has more text than Tarnix reads at once (pages 1\u20132 "
        u"before it have no text). Copy the part you need and paste it as context."_qs);

    const QString three = pdfs.write(u"three.pdf"_qs, {u"aaaa"_qs, u"bbbb"_qs, u"cccc"_qs});
    options.characterLimit = 11;  // "aaaa\n\nbbbb" fits, the third page not
    const AssistSource source = sourceOf(PdfReader::loadPDF(three, reading, options));
    EXPECT_EQ(source.text, u"aaaa\n\nbbbb"_qs);
    EXPECT_TRUE(source.truncated);
    EXPECT_EQ(source.pages->size(), 2u);
}

TEST_F(PdfReaderTest, ACancelEndsTheReadAtTheNextRecognizedPage) {
    const QString path = pdfs.write(u"scan.pdf"_qs, {u"Typed"_qs, u"[scan]"_qs, u"[scan]"_qs});
    recognizer.setAnswer(linesOf({"words"}));
    auto cancellation = ReadCancellation::make();
    options.cancellation = cancellation;
    recognizer.setBeforeAnswer([&](const ocr::RecognitionOptions&) {
        if (recognizer.calls() == 2) cancellation->cancel();
    });
    EXPECT_TRUE(std::holds_alternative<ReadCancelled>(PdfReader::loadPDF(path, reading, options)));
    EXPECT_EQ(recognizer.calls(), 2);

    // Set before the read: text-layer pages alone are never interrupted.
    const QString typed = pdfs.write(u"typed.pdf"_qs, {u"Typed"_qs});
    EXPECT_EQ(sourceOf(PdfReader::loadPDF(typed, reading, options)).text, u"Typed"_qs);
    EXPECT_TRUE(std::holds_alternative<ReadCancelled>(PdfReader::loadPDF(path, reading, options)));
}

// `count` scanned pages, one inch square, without text.
class OnlyScans : public platform::PdfPages {
  public:
    explicit OnlyScans(int count) : count_(count) {}
    bool locked() const override { return false; }
    int pageCount() const override { return count_; }
    std::optional<QString> pageText(int) const override { return QString(); }
    std::optional<platform::PdfTextLayout> textLayout(int) const override {
        return platform::PdfTextLayout{};
    }
    std::optional<platform::PdfPageGeometry> geometry(int) const override {
        return platform::PdfPageGeometry{QSizeF(72, 72), 0};
    }

  protected:
    // The page drawn in the grey of its index, so a recognizer can tell the
    // pages apart.
    static platform::PdfGrayPage drawing(int index, QSize pixels) {
        QImage image(pixels, QImage::Format_Grayscale8);
        image.fill(index);
        return platform::PdfGrayPage{
            image,
            QTransform(pixels.width() / 72.0, 0, 0, -pixels.height() / 72.0, 0, pixels.height())};
    }

  private:
    int count_;
};

// A document of scanned pages only; it counts what it drew.
class ScannedPages final : public OnlyScans {
  public:
    using OnlyScans::OnlyScans;
    std::optional<platform::PdfGrayPage> renderGray(int index, QSize pixels) const override {
        {
            std::lock_guard guard(lock);
            ++rendered;
            drawn.notify_all();
        }
        return drawing(index, pixels);
    }
    // True once `pages` pages were drawn; waits at most `bound` for it.
    bool waitForRendered(int pages, std::chrono::seconds bound = 30s) const {
        std::unique_lock guard(lock);
        return drawn.wait_for(guard, bound, [&] { return rendered >= pages; });
    }

    mutable std::mutex lock;
    mutable std::condition_variable drawn;
    mutable int rendered = 0;
};

// Reads "page N" off a page of ScannedPages; `hook` runs first with the page's
// index, on the reading's thread.
class PageNumberReader final : public ocr::TextRecognizer {
  public:
    std::function<void(int index, const ocr::RecognitionOptions&)> hook;
    ocr::Recognition recognize(const ocr::GrayImage& image,
                               const ocr::RecognitionOptions& options) override {
        const int index = image.pixels.empty() ? -1 : image.pixels[0];
        if (hook) hook(index, options);
        if (options.cancelled && options.cancelled())
            return {{}, ocr::RecognitionError{ocr::RecognitionError::Kind::cancelled, "stop"}};
        return linesOf({"page " + std::to_string(index + 1)});
    }
};

TEST_F(PdfReaderTest, ScannedPagesAreReadSideBySideAndJoinInPageOrder) {
    PageNumberReader pages;
    ocr::RecognitionPool three(3);
    ocr::PooledRecognizer wide(pages, three);
    // The first three pages are read at once; the first ends only after the
    // fourth began, so after one of those beside it ended.
    std::latch together(3);
    std::latch fourthBegan(1);
    std::atomic<int> begun = 0;
    pages.hook = [&](int index, const ocr::RecognitionOptions&) {
        if (begun++ < 3) together.arrive_and_wait();
        if (index == 0) fourthBegan.wait();
        if (index == 3) fourthBegan.count_down();
    };
    const AssistSource source =
        sourceOf(PdfReader::readPages(ScannedPages(6), u"scan.pdf"_qs, wide, options));
    EXPECT_EQ(source.text, u"page 1\n\npage 2\n\npage 3\n\npage 4\n\npage 5\n\npage 6"_qs);
    ASSERT_EQ(source.ocrLines.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(source.ocrLines[std::size_t(i)].page, i + 1);
        EXPECT_EQ(source.ocrLines[std::size_t(i)].id, i);
    }
    ASSERT_EQ(progress.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(
            progress[std::size_t(i)],
            u"Recognizing text on page %1 of \u201Cscan.pdf\u201D (scanned page %1 of 6)\u2026"_qs
                .arg(i + 1));
}

// Scanned pages over one file's bytes whose documents give others, as a
// PDF read into memory does: what they drew, how many at once, and whether
// a document was ever drawn on by two threads at once.
struct ScanFile {
    explicit ScanFile(int count) : count(count) {}
    const int count;
    std::mutex lock;
    std::condition_variable changed;
    std::set<const void*> inUse;
    bool sharedUse = false;
    int documents = 0;
    int drawing = 0;
    int mostAtOnce = 0;
    bool gaveUp = false;  // a draw stopped waiting for others beside it
    int drawn = 0;
    int read = 0;
    int mostHeld = 0;  // pictures drawn and not yet read
};

// A document over the shared state of one file's bytes (`File`: its page
// count, a lock and the documents opened), as a PDF read into memory is:
// the others it gives share that state.
template <class File, class Self>
class OverFile : public OnlyScans {
  public:
    explicit OverFile(std::shared_ptr<File> file) : OnlyScans(file->count), file_(std::move(file)) {
        std::lock_guard guard(file_->lock);
        ++file_->documents;
    }
    std::unique_ptr<platform::PdfPages> another() const override {
        return std::make_unique<Self>(file_);
    }

  protected:
    std::shared_ptr<File> file_;
};

class ScanDocument final : public OverFile<ScanFile, ScanDocument> {
  public:
    using OverFile::OverFile;
    // Waits (at most a while) until three pages are being drawn at once.
    std::optional<platform::PdfGrayPage> renderGray(int index, QSize pixels) const override {
        ScanFile& f = *file_;
        {
            std::unique_lock guard(f.lock);
            if (!f.inUse.insert(this).second) f.sharedUse = true;
            f.mostAtOnce = std::max(f.mostAtOnce, ++f.drawing);
            f.changed.notify_all();
            if (!f.gaveUp && !f.changed.wait_for(guard, 10s, [&] { return f.mostAtOnce >= 3; }))
                f.gaveUp = true;
            --f.drawing;
            f.inUse.erase(this);
            f.mostHeld = std::max(f.mostHeld, ++f.drawn - f.read);
        }
        return drawing(index, pixels);
    }
};

// The first pages are drawn side by side, each on a document of its own, and
// no more pictures wait than the pool's threads read and hold next.
TEST_F(PdfReaderTest, TheFirstScannedPagesAreDrawnSideBySideOnDocumentsOfTheirOwn) {
    PageNumberReader pages;
    ocr::RecognitionPool three(3);
    ocr::PooledRecognizer wide(pages, three);
    const auto file = std::make_shared<ScanFile>(12);
    pages.hook = [&](int, const ocr::RecognitionOptions&) {
        std::lock_guard guard(file->lock);
        ++file->read;
    };
    const AssistSource source =
        sourceOf(PdfReader::readPages(ScanDocument(file), u"scan.pdf"_qs, wide, options));
    ASSERT_EQ(source.pages->size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(source.ocrLines[std::size_t(i)].text, u"page %1"_qs.arg(i + 1));
    std::lock_guard guard(file->lock);
    EXPECT_FALSE(file->gaveUp) << "the first pages were drawn one after another";
    EXPECT_GE(file->mostAtOnce, 3);
    EXPECT_FALSE(file->sharedUse);
    EXPECT_EQ(file->drawn, 12);
    // The reading's own, the seed the others come from, the one drawing
    // ahead and one per thread of the pool.
    EXPECT_LE(file->documents, 6);
    EXPECT_LE(file->mostHeld, 6);
}

TEST_F(PdfReaderTest, TheNextPageIsDrawnWhileOneIsRecognized) {
    PageNumberReader pages;
    ocr::PooledRecognizer one(pages, pool);
    const ScannedPages document(3);
    bool secondDrawn = false;
    pages.hook = [&](int index, const ocr::RecognitionOptions&) {
        if (index == 0) secondDrawn = document.waitForRendered(2);
    };
    const AssistSource source =
        sourceOf(PdfReader::readPages(document, u"scan.pdf"_qs, one, options));
    EXPECT_TRUE(secondDrawn) << "page 2 was drawn only after page 1 was recognized";
    EXPECT_EQ(source.pages->size(), 3u);
}

// The read ends as soon as the user cancels, while a page is still being
// recognized; that recognition is told to stop too.
TEST_F(PdfReaderTest, ACancelEndsTheReadWithoutWaitingForTheRecognitionUnderWay) {
    PageNumberReader pages;
    std::mutex lock;
    std::condition_variable changed;
    bool underWay = false, released = false, finished = false, toldToStop = false;
    pages.hook = [&](int, const ocr::RecognitionOptions& recognition) {
        std::unique_lock guard(lock);
        underWay = true;
        changed.notify_all();
        changed.wait(guard, [&] { return released; });
        toldToStop = recognition.cancelled && recognition.cancelled();
        finished = true;
        changed.notify_all();
    };
    ocr::RecognitionPool own(1);
    ocr::PooledRecognizer one(pages, own);
    auto cancellation = ReadCancellation::make();
    options.cancellation = cancellation;
    std::optional<SourceRead> read;
    std::thread reader(
        [&] { read = PdfReader::readPages(ScannedPages(2), u"scan.pdf"_qs, one, options); });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return underWay; });
    }
    cancellation->cancel();
    reader.join();
    ASSERT_TRUE(read);
    EXPECT_TRUE(std::holds_alternative<ReadCancelled>(*read));
    std::unique_lock guard(lock);
    released = true;
    changed.notify_all();
    changed.wait(guard, [&] { return finished; });
    EXPECT_TRUE(toldToStop);
}

// Three scanned pages over one file's bytes; the second one's drawing, and
// the reading of the first, wait until the test lets them go on.
struct HeldFile {
    std::mutex lock;
    std::condition_variable changed;
    bool secondBeingDrawn = false;
    bool released = false;
    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
    void waitForRelease() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return released; });
    }
};

class HeldDocument final : public OnlyScans {
  public:
    explicit HeldDocument(std::shared_ptr<HeldFile> file) : OnlyScans(3), file_(std::move(file)) {}
    std::optional<platform::PdfGrayPage> renderGray(int index, QSize pixels) const override {
        if (index == 1) {
            {
                std::lock_guard guard(file_->lock);
                file_->secondBeingDrawn = true;
                file_->changed.notify_all();
            }
            file_->waitForRelease();
        }
        return drawing(index, pixels);
    }
    std::unique_ptr<platform::PdfPages> another() const override {
        return std::make_unique<HeldDocument>(file_);
    }

  private:
    std::shared_ptr<HeldFile> file_;
};

// The pool's one thread reads the first page while the second is drawn
// ahead of its job: a cancel then ends the read without waiting for either.
TEST_F(PdfReaderTest, ACancelEndsTheReadWhileAPageIsBeingDrawn) {
    PageNumberReader pages;
    ocr::PooledRecognizer one(pages, pool);
    const auto file = std::make_shared<HeldFile>();
    pages.hook = [&](int index, const ocr::RecognitionOptions&) {
        if (index == 0) file->waitForRelease();
    };
    auto cancellation = ReadCancellation::make();
    options.cancellation = cancellation;
    auto read = std::async(std::launch::async, [&] {
        return PdfReader::readPages(HeldDocument(file), u"scan.pdf"_qs, one, options);
    });
    const auto release = qScopeGuard([&] { file->release(); });  // before the read is joined
    {
        std::unique_lock guard(file->lock);
        ASSERT_TRUE(file->changed.wait_for(guard, 30s, [&] { return file->secondBeingDrawn; }));
    }
    cancellation->cancel();
    ASSERT_EQ(read.wait_for(30s), std::future_status::ready)
        << "the read waited for the page being drawn";
    EXPECT_TRUE(std::holds_alternative<ReadCancelled>(read.get()));
}

// A document whose second page cannot be given.
// Scanned pages over one file's bytes that note the thread each page was
// drawn on and how many documents were opened over them.
struct TracedFile {
    explicit TracedFile(int count) : count(count) {}
    const int count;
    std::mutex lock;
    std::condition_variable changed;
    std::map<int, std::thread::id> drawnOn;
    int documents = 0;
    bool waitForDrawn(int index) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 30s, [&] { return drawnOn.contains(index); });
    }
};

class TracedDocument final : public OverFile<TracedFile, TracedDocument> {
  public:
    using OverFile::OverFile;
    std::optional<platform::PdfGrayPage> renderGray(int index, QSize pixels) const override {
        {
            std::lock_guard guard(file_->lock);
            file_->drawnOn[index] = std::this_thread::get_id();
            file_->changed.notify_all();
        }
        return drawing(index, pixels);
    }
};

// Another caller's analysis, holding one of the pool's threads from its
// making until it is let go.
class OtherAnalysis {
  public:
    explicit OtherAnalysis(ocr::RecognitionPool& pool) {
        pool.start(
            [held = held_] {
                std::unique_lock guard(held->lock);
                held->running = true;
                held->changed.notify_all();
                held->changed.wait(guard, [&] { return held->released; });
            },
            this);
        std::unique_lock guard(held_->lock);
        held_->changed.wait(guard, [&] { return held_->running; });
    }
    ~OtherAnalysis() { release(); }
    void release() {
        std::lock_guard guard(held_->lock);
        held_->released = true;
        held_->changed.notify_all();
    }

  private:
    struct Held {
        std::mutex lock;
        std::condition_variable changed;
        bool running = false;
        bool released = false;
    };
    std::shared_ptr<Held> held_ = std::make_shared<Held>();
};

// A scan read while another caller's analyses hold the pool's thread: the
// scan's pages go to the spare, and no thread beside the pool's draws them,
// so the scan never takes more processors than the pool's bound.
TEST_F(PdfReaderTest, WhileThePoolIsSharedEachPageIsDrawnByItsOwnJob) {
    PageNumberReader pages;
    ocr::RecognitionPool one(1);
    ocr::PooledRecognizer reading(pages, one);
    const OtherAnalysis photos(one);
    const auto file = std::make_shared<TracedFile>(4);
    std::mutex lock;
    std::map<int, std::thread::id> readOn;
    pages.hook = [&](int index, const ocr::RecognitionOptions&) {
        std::lock_guard guard(lock);
        readOn[index] = std::this_thread::get_id();
    };
    const AssistSource source =
        sourceOf(PdfReader::readPages(TracedDocument(file), u"scan.pdf"_qs, reading, options));
    EXPECT_EQ(source.text, u"page 1\n\npage 2\n\npage 3\n\npage 4"_qs);
    QThreadPool::globalInstance()->waitForDone();  // whatever drew beside the pool is done
    std::lock_guard guard(file->lock);
    ASSERT_EQ(file->drawnOn.size(), 4u);
    for (const auto& [index, thread] : file->drawnOn)
        EXPECT_EQ(thread, readOn[index]) << "page " << index + 1 << " was drawn beside the pool";
    // The reading's own, the seed the others come from and the spare's.
    EXPECT_EQ(file->documents, 3);
}

// Once the other caller's analyses are done, the next page is drawn ahead of
// its job again while one is recognized.
TEST_F(PdfReaderTest, DrawingAheadGoesOnOnceThePoolIsTheScansAlone) {
    PageNumberReader pages;
    ocr::RecognitionPool one(1);
    ocr::PooledRecognizer reading(pages, one);
    OtherAnalysis photos(one);
    const auto file = std::make_shared<TracedFile>(3);
    bool secondDrawn = false;
    pages.hook = [&](int index, const ocr::RecognitionOptions&) {
        if (index != 0) return;
        photos.release();
        secondDrawn = file->waitForDrawn(1);
    };
    const AssistSource source =
        sourceOf(PdfReader::readPages(TracedDocument(file), u"scan.pdf"_qs, reading, options));
    EXPECT_TRUE(secondDrawn) << "page 2 was drawn only after page 1 was recognized";
    EXPECT_EQ(source.pages->size(), 3u);
}

class HolePages final : public platform::PdfPages {
  public:
    bool locked() const override { return false; }
    int pageCount() const override { return 3; }
    std::optional<QString> pageText(int index) const override {
        return index == 1 ? std::nullopt : std::optional<QString>(u"text"_qs);
    }
    std::optional<platform::PdfTextLayout> textLayout(int index) const override {
        if (index == 1) return std::nullopt;
        return platform::PdfTextLayout{u"text"_qs, std::vector<QRectF>(4)};
    }
    std::optional<platform::PdfPageGeometry> geometry(int index) const override {
        if (index == 1) return std::nullopt;
        return platform::PdfPageGeometry{QSizeF(100, 100), 0};
    }
};

TEST_F(PdfReaderTest, APageTheDocumentCannotGiveIsWithoutTextNotUnrecognized) {
    const AssistSource& source =
        sourceOf(PdfReader::readPages(HolePages{}, u"hole.pdf"_qs, reading, options));
    EXPECT_EQ(source.text, u"text\n\ntext"_qs);
    EXPECT_EQ(source.pagesWithoutText, std::vector<int>{2});
    EXPECT_TRUE(source.pagesNotRecognized.empty());
    EXPECT_EQ(recognizer.calls(), 0);
}

}  // namespace
}  // namespace tarnix::assist
