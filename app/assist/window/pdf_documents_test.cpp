/*
 * Exercises the cache that turns a document source and a passage into a page to show, and the
 * locator that finds the passage's boxes. PDFs are written into a temporary folder, read into
 * sources by the app's reader or described by hand, and asked for through a cache whose opener
 * counts the files opened and wraps them so that the text layouts read are counted too. These two
 * counts tell a kept answer from one worked out again. Other checks compare the boxes of a page
 * that can be shown, the message for one that can't, and the order of the keys held.
 */
#include "assist/window/pdf_documents.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "assist/reading/pdf_reader.h"
#include "platform/ocr/text_recognizer.h"
#include "platform/pdf/pdf_render.h"
#include "platform/pdf/pdf_test_documents.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using Documents = AssistPDFDocuments;

// The document's pages, counting how often a page's text is read.
class CountedPages final : public platform::PdfPages {
  public:
    // The count is held by reference because the cache owns this object and may drop it; the total
    // lives on in the fixture, across every file opened.
    CountedPages(std::unique_ptr<platform::PdfPages> inner, int& layouts)
        : inner_(std::move(inner)), layouts_(layouts) {}
    bool locked() const override { return inner_->locked(); }
    int pageCount() const override { return inner_->pageCount(); }
    std::optional<QString> pageText(int index) const override { return inner_->pageText(index); }
    // Only layouts are counted, not pageText(): the count rises when a passage is looked for, and
    // stays put when a kept result is given.
    std::optional<platform::PdfTextLayout> textLayout(int index) const override {
        ++layouts_;
        return inner_->textLayout(index);
    }

  private:
    std::unique_ptr<platform::PdfPages> inner_;
    int& layouts_;
};

// One page whose text layout is given by hand.
class HandPages final : public platform::PdfPages {
  public:
    explicit HandPages(platform::PdfTextLayout layout) : layout_(std::move(layout)) {}
    bool locked() const override { return false; }
    int pageCount() const override { return 1; }
    std::optional<QString> pageText(int) const override { return layout_.text; }
    // Indexes are 0-based while passages count pages from 1, so a locator that passed the
    // passage's page on unchanged would get nothing here.
    std::optional<platform::PdfTextLayout> textLayout(int index) const override {
        if (index != 0) return std::nullopt;
        return layout_;
    }

  private:
    platform::PdfTextLayout layout_;
};

// Builds the passage as a citation of `text` on the 1-based `page`. The text must occur on that
// page: indexOf() gives -1 for text it doesn't find, and may run on into a later page.
AssistPassage passageIn(const AssistSource& source, const QString& id, int page,
                        const QString& text) {
    const AssistPageSpan& span = (*source.pages)[std::size_t(page - 1)];
    AssistPassage p;
    p.id = id;
    p.sourceID = source.id;
    p.sourceTitle = source.title;
    p.sourceRevision = source.revision;
    p.page = page;
    // The search starts at the page's own span, so the same words on an earlier page are not
    // taken. The location counts from the start of the whole source text, not of the page.
    p.range = {source.text.indexOf(text, span.range.location), text.size()};
    p.text = text;
    return p;
}

class PdfDocumentsTest : public ::testing::Test {
  protected:
    // The constructor's body is early enough for the application, since no member of this fixture
    // is a widget.
    PdfDocumentsTest() { panel::panelTestApp(); }

    QString write(const QString& name, const QStringList& pages) {
        const QString path = dir.filePath(name);
        platform::pdf_test::writePages(path, pages);
        return path;
    }
    // The file as the assistant's reader reads it.
    AssistSource read(const QString& path) {
        platform::ocr::FakeTextRecognizer recognizer;
        platform::ocr::RecognitionPool pool(1);
        platform::ocr::PooledRecognizer reading(recognizer, pool);
        // The read opens the file by itself, not through the cache's opener, so it leaves `opens`
        // at 0. If it gives no source, std::get throws and the test ends there instead of going on
        // with an empty one.
        SourceRead read = PdfReader::loadPDF(path, reading, PdfReadOptions{});
        EXPECT_TRUE(std::holds_alternative<AssistSource>(read));
        return std::get<AssistSource>(std::move(read));
    }
    // Sets the file's modification time to `seconds` after a fixed moment.
    static void touch(const QString& path, int seconds) {
        QFile file(path);
        // ReadWrite keeps the contents, where WriteOnly alone would truncate the file. The size
        // part of the file key therefore stays the same and only the time differs.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1'700'000'000 + seconds),
                                     QFileDevice::FileModificationTime));
    }
    // A page that is shown gives "(shown)", so a comparison with an expected message fails
    // readably instead of reaching into the wrong alternative.
    static QString message(const Documents::Page& page) {
        const auto* unavailable = std::get_if<Documents::Unavailable>(&page);
        return unavailable ? unavailable->message : u"(shown)"_qs;
    }

    QTemporaryDir dir;
    int opens = 0;
    int layouts = 0;
    // Declared last, so it is destroyed first: its opener uses `opens` through `this`, and the
    // pages it holds refer to `layouts`. A file that can't be opened still counts as an open, and
    // null is handed on without a wrapper.
    Documents documents{[this](const std::string& path) -> std::unique_ptr<platform::PdfPages> {
        ++opens;
        std::unique_ptr<platform::PdfPages> pages = platform::openPdf(path);
        if (!pages) return nullptr;
        return std::make_unique<CountedPages>(std::move(pages), layouts);
    }};
};

TEST_F(PdfDocumentsTest, SelectsAPassageOnItsPageWhereTheTextIsPrinted) {
    const QString path =
        write(u"Contract.pdf"_qs,
              {u"Lease agreement"_qs, u"Tenant: Jane Roe\nRent is due monthly."_qs, u"Signed"_qs});
    const AssistSource source = read(path);
    const AssistPassage passage = passageIn(source, u"P2"_qs, 2, u"Rent is due"_qs);

    const Documents::Page page = documents.page(source, &passage);
    const auto* pdf = std::get_if<Documents::Pdf>(&page);
    ASSERT_TRUE(pdf) << message(page).toStdString();
    ASSERT_TRUE(pdf->selection);
    EXPECT_EQ(pdf->selection->page, 2);
    ASSERT_EQ(pdf->selection->boxes.size(), 1u);
    // Where poppler's own find places the words (top-left points) on that page.
    const auto render = platform::PdfRenderDocument::open(path.toStdString());
    // The renderer counts pages from 0, so index 1 is the passage's page 2. This document is
    // opened apart from the cache and isn't counted.
    const std::vector<QRectF> found = render->find(1, u"Rent is due"_qs);
    ASSERT_EQ(found.size(), 1u);
    const double height = render->pageSize(1).height();
    const QRectF box = pdf->selection->boxes[0];
    EXPECT_NEAR(box.left(), found[0].left(), 1.0);
    EXPECT_NEAR(box.right(), found[0].right(), 1.0);
    // With the origin at the lower left, QRectF::bottom() (y plus height) is the upper edge of the
    // printed words. Taking it from the page height gives their distance from the top, which is
    // what find() reports.
    EXPECT_NEAR(height - box.bottom(), found[0].top(), 1.0);

    // Without a passage: the document alone.
    const Documents::Page plain = documents.page(source, nullptr);
    ASSERT_TRUE(std::holds_alternative<Documents::Pdf>(plain));
    EXPECT_FALSE(std::get<Documents::Pdf>(plain).selection);
    // The same shared document, not an equal one: the second request reused the open file, as the
    // count of 1 confirms.
    EXPECT_EQ(std::get<Documents::Pdf>(plain).document, pdf->document);
    EXPECT_EQ(opens, 1);
}

TEST(PdfLocator, ALineEndOfTwoUnitsSelectsTheRightRawRange) {
    // The raw text "one\r\ntwo three": normalized, the CR LF is one unit.
    platform::PdfTextLayout layout;
    layout.text = u"one\r\ntwo three"_qs;
    // Each visible unit gets a box 8 wide, 10 apart from the next. Units 0 to 4 lie on the upper
    // line at 700 and the rest at 686, so "two", raw units 5 to 7, runs from x 50 to 78. Spaces
    // and line ends get empty boxes.
    for (qsizetype i = 0; i < layout.text.size(); ++i)
        layout.unitBounds.push_back(
            layout.text[i].isSpace() ? QRectF() : QRectF(10 * i, i < 5 ? 700 : 686, 8, 10));
    const HandPages pages(layout);
    AssistSource source;
    source.text = u"one\ntwo three"_qs;
    // The span is 13 units long, as the normalized text is, although the raw text has 14.
    source.pages = std::vector<AssistPageSpan>{{1, {0, 13}, std::nullopt, {}, std::nullopt}};
    AssistPassage passage;
    passage.id = u"P1"_qs;
    passage.page = 1;
    // Normalized 4 to 6 is raw 5 to 7, because the CR LF before it takes one unit more. Without
    // that shift the selection would start on the line feed and lose the "o" of "two".
    passage.range = {4, 3};
    passage.text = u"two"_qs;
    EXPECT_EQ(AssistPDFLocator::selection(pages, source, passage),
              (AssistPDFSelection{1, {QRectF(50, 686, 28, 10)}}));
    // Across the line end: one box per line.
    passage.range = {2, 3};
    passage.text = u"e\nt"_qs;
    EXPECT_EQ(AssistPDFLocator::selection(pages, source, passage),
              (AssistPDFSelection{1, {QRectF(20, 700, 8, 10), QRectF(50, 686, 8, 10)}}));
}

TEST_F(PdfDocumentsTest, ATextNoLongerOnItsPageIsAMessageNotTriedAgainUntilTheFileChanges) {
    const QString path =
        write(u"Lease.pdf"_qs, {u"one"_qs, u"two"_qs, u"three"_qs, u"Rent is due monthly."_qs});
    touch(path, 0);
    AssistSource source = read(path);
    // The id is P3 but the page is 4; the message has to name the page, not the id.
    const AssistPassage passage = passageIn(source, u"P3"_qs, 4, u"Rent is due"_qs);
    // The page's text was longer when it was read.
    (*source.pages)[3].pdfTextLength = (*source.pages)[3].range.length + 4;

    const QString changed =
        u"Page 4 no longer matches the text Tarnix read \u2014 the file changed after it was "
        u"added. Reload it to read it again; below is the text the model was given."_qs;
    EXPECT_EQ(message(documents.page(source, &passage)), changed);
    EXPECT_EQ(message(documents.page(source, &passage)), changed);
    EXPECT_EQ(opens, 1);
    // The failed search is kept as well: asking twice reads the page's layout once.
    EXPECT_EQ(layouts, 1);

    // Touched: opened again under its new key, the old key's entries gone,
    // and the passage looked for again.
    const QString oldKey = documents.fileKeys().front();
    // The time is part of the file key, so a new time alone, with the bytes unchanged, makes it
    // another file to the cache.
    touch(path, 60);
    EXPECT_EQ(message(documents.page(source, &passage)), changed);
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(layouts, 2);
    ASSERT_EQ(documents.fileKeys().size(), 1u);
    EXPECT_NE(documents.fileKeys().front(), oldKey);
    // touch() sets whole seconds, so the nanoseconds expected are 0 and the seconds are
    // 1,700,000,000 plus 60.
    EXPECT_EQ(documents.fileKeys().front(),
              Documents::fileKey(path, source.revision, 1'700'000'060, 0, QFileInfo(path).size()));

    // The passage's own text differs from what the page holds there.
    AssistSource unchanged = read(path);
    // A new id matters here: results are kept by passage id, range and page, and P3 with this
    // range and page already has a kept failure that could answer in place of a real comparison.
    AssistPassage other = passageIn(unchanged, u"P4"_qs, 4, u"Rent is due"_qs);
    // The length is the same and only the case differs, so the length check can't be what rejects
    // it; the text itself has to match exactly.
    other.text = u"Rent is DUE"_qs;
    EXPECT_EQ(message(documents.page(unchanged, &other)), changed);
}

TEST_F(PdfDocumentsTest, FilesThatCannotBeShownSayWhy) {
    const QString pdf = write(u"Moved.pdf"_qs, {u"words"_qs});
    // Read before the file is removed, so the source still names a path at which nothing lies.
    const AssistSource moved = read(pdf);
    ASSERT_TRUE(QFile::remove(pdf));
    const QString notPdf = dir.filePath(u"notes.pdf"_qs);
    {
        QFile f(notPdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("plain text, not a PDF\n");
    }
    const QString locked = dir.filePath(u"Locked.pdf"_qs);
    ASSERT_TRUE(platform::pdf_test::writeLockedPdf(locked));
    // These sources carry no text or pages. The requests below pass no passage, so the path and
    // the title used in the message are enough.
    auto documentAt = [](const QString& path, const QString& title) {
        AssistSource s;
        s.kind = AssistSourceKind::document(QUrl::fromLocalFile(path));
        s.title = title;
        return s;
    };
    AssistSource pasted;
    pasted.title = u"notes"_qs;

    const QString cannotOpen =
        u" can no longer be opened, so its page can't be shown. The extracted text below is what "
        u"Tarnix read."_qs;
    struct Case {
        const char* what;
        AssistSource source;
        QString message;
    } const cases[] = {
        {"pasted text", pasted, u"This source has no file."_qs},
        {"moved away", moved,
         u"\u201CMoved.pdf\u201D is no longer where it was attached, so its page can't be shown. "
         u"The extracted text below is what Tarnix read."_qs},
        {"not a PDF", documentAt(notPdf, u"notes.pdf"_qs),
         u"\u201Cnotes.pdf\u201D"_qs + cannotOpen},
        {"locked", documentAt(locked, u"Locked.pdf"_qs), u"\u201CLocked.pdf\u201D"_qs + cannotOpen},
    };
    for (const Case& c : cases)
        EXPECT_EQ(message(documents.page(c.source, nullptr)), c.message) << c.what;
    // Failed files take up no place among the kept ones, so they can't push out a file that does
    // open.
    EXPECT_TRUE(documents.fileKeys().empty());
}

TEST_F(PdfDocumentsTest, ARecognizedPassageGetsTheBoxesOfItsLinesWhileTheFileIsUnchanged) {
    const QString path = write(u"Scan.pdf"_qs, {u"[scan]"_qs});
    const QRectF first(40, 700, 300, 14), second(40, 680, 300, 14);
    // The source is put together by hand, so the recognized lines and their boxes are known
    // exactly. The PDF on disk only has to exist, open and have one page.
    AssistSource source;
    source.id = Uuid::random();
    source.kind = AssistSourceKind::document(QUrl::fromLocalFile(path));
    source.title = u"Scan.pdf"_qs;
    source.text = u"Header\n\nInvoice 2024\nTotal 12.50"_qs;
    // Taken from the file itself: a recognized page is shown only while this time agrees with the
    // file's.
    source.fileModified = QFileInfo(path).lastModified();
    // The page starts after the header; its lines count from there.
    source.pages = std::vector<AssistPageSpan>{
        {1,
         {8, 24},
         std::vector<AssistRecognizedLine>{{{0, 12}, first}, {{13, 11}, second}},
         {},
         {}}};
    AssistPassage passage;
    passage.id = u"P1"_qs;
    passage.page = 1;
    passage.recognized = true;

    struct Case {
        const char* what;
        TextRange range;
        std::vector<QRectF> boxes;
    } const cases[] = {
        {"the second line", {21, 5}, {second}},
        {"both lines", {15, 10}, {first, second}},
        {"the line end between them only", {20, 1}, {}},
    };
    // Ranges count from the start of the whole text and lines from the page's start at 8. {21, 5}
    // is 13 to 17 on the page, inside the second line; {15, 10} is 7 to 16 and touches both; {20,
    // 1} is 12, the line end that belongs to neither. That last case is still a recognized page,
    // only without boxes.
    for (const Case& c : cases) {
        passage.range = c.range;
        const Documents::Page page = documents.page(source, &passage);
        const auto* recognized = std::get_if<Documents::Recognized>(&page);
        ASSERT_TRUE(recognized) << c.what << ": " << message(page).toStdString();
        EXPECT_EQ(recognized->page, 1) << c.what;
        EXPECT_EQ(recognized->boxes, c.boxes) << c.what;
    }

    // Rewritten since it was read: recognition may no longer match the page.
    source.fileModified = source.fileModified->addSecs(-60);
    EXPECT_EQ(message(documents.page(source, &passage)),
              u"\u201CScan.pdf\u201D changed after it was added, so page 1 may no longer show the "
              u"text Tarnix recognized. Reload it to read it again; below is the text the model "
              u"was given."_qs);
    // Page numbers past the document's end.
    source.fileModified = QFileInfo(path).lastModified();
    (*source.pages)[0].number = 2;
    passage.page = 2;
    EXPECT_TRUE(std::holds_alternative<Documents::Unavailable>(documents.page(source, &passage)));
}

TEST_F(PdfDocumentsTest, KeepsTheEightFilesUsedLastAndOpensAnEvictedOneAgain) {
    std::vector<AssistSource> sources;
    for (int i = 0; i < 9; ++i)
        sources.push_back(read(write(u"file%1.pdf"_qs.arg(i), {u"page of file %1"_qs.arg(i)})));
    // Only this source is asked for with a passage, so `layouts` counts the searches for this one
    // alone.
    const AssistPassage first = passageIn(sources[0], u"P1"_qs, 1, u"page"_qs);
    ASSERT_TRUE(std::holds_alternative<Documents::Pdf>(documents.page(sources[0], &first)));
    for (int i = 1; i < 8; ++i) documents.page(sources[std::size_t(i)], nullptr);
    // The first file, used again, is kept when the ninth comes.
    documents.page(sources[0], &first);
    documents.page(sources[8], nullptr);
    ASSERT_EQ(documents.fileKeys().size(), Documents::kKeptFiles);
    EXPECT_TRUE(
        documents.fileKeys().front().startsWith(sources[8].kind.url().toLocalFile() + u'|'));
    EXPECT_TRUE(documents.fileKeys().back().startsWith(sources[2].kind.url().toLocalFile() + u'|'));
    EXPECT_EQ(opens, 9);
    EXPECT_EQ(layouts, 1);

    // The evicted one opens again; the kept passage is not looked for again.
    documents.page(sources[1], nullptr);
    // Bringing back file 1 pushes out file 2, now the last. File 0 is still held with its located
    // passage, so the request after this adds neither an open nor a layout.
    EXPECT_EQ(opens, 10);
    documents.page(sources[0], &first);
    EXPECT_EQ(opens, 10);
    EXPECT_EQ(layouts, 1);
}

}  // namespace
}  // namespace tarnix::assist
