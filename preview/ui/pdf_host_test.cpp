/*
 * Tests a PDF host widget through its public calls: small PDFs are drawn on the spot, opened, then
 * searched, paged, marked or cleared. Opening and searching finish later and report by signal, so
 * the fixture's helpers put a spy on the signal, start the work and run the event loop until it
 * fires. Tests in which one request must overlap another call the host directly instead. The last
 * test goes through a whole pane, to check that its find and copy calls reach the document.
 */
#include "preview/ui/pdf_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "platform/pdf/pdf_render.h"
#include "platform/pdf/pdf_test_documents.h"
#include "preview/core/preview_test_files.h"
#include "preview/ui/preview_pane.h"
#include "testing/widget_test_app.h"

namespace tarnix::preview {
namespace {

// A PDF with one page per entry of `pages`, each line of an entry drawn
// below the last.
QString writePdf(const test::Files& files, const QString& name, const QStringList& pages,
                 int fontPoints = 12) {
    const QString path = files.path(name);
    QPdfWriter writer(path);
    // At 72 dots per inch one painter unit is one PDF point, so a font's pixel size below is also
    // its point size.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter p(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(fontPoints);
    p.setFont(font);
    for (int i = 0; i < pages.size(); ++i) {
        // The writer starts with its first page open, so only the later entries ask for a new one.
        if (i > 0) writer.newPage();
        int y = 40;
        for (const QString& line : pages[i].split(QLatin1Char('\n'))) {
            p.drawText(30, y, line);
            y += fontPoints + 2;
        }
    }
    // The painter is declared after the writer and so destroyed first, which ends the document;
    // the file is complete when the caller gets the path.
    return path;
}

// GoogleTest builds a new fixture for each test, so no document, find or mark carries over from
// one to the next.
class PdfHostTest : public ::testing::Test {
  protected:
    PdfHostTest() { host.resize(400, 500); }

    // The signal also comes for a file that cannot be shown, as the locked and invalid files below
    // rely on, so returning from here does not mean that the host has a document.
    void showAndWait(const QString& path) {
        QSignalSpy shown(&host, &PDFHostView::documentShown);
        host.show(path);
        // wait() counts only a signal that arrives while it runs, so show() must report from the
        // event loop and not before it returns. Ten seconds is the upper bound, not a fixed delay.
        ASSERT_TRUE(shown.wait(10000));
    }
    void findAndWait(const QString& term) {
        QSignalSpy ended(&host, &PDFHostView::findEnded);
        host.startFind(term);
        ASSERT_TRUE(ended.wait(10000));
    }

    // The application comes before the host (members are made in order).
    struct App {
        // A member's constructor runs before those of the members after it; Qt aborts when a
        // widget is made without an application object.
        App() { qt_test::widgetTestApp(); }
    } app;
    // Declared ahead of the host and so destroyed after it: the files outlast the widget that has
    // them open.
    test::Files files;
    PDFHostView host;
};

TEST_F(PdfHostTest, PageLabelFindAcrossPagesAndCopy) {
    const QString path =
        writePdf(files, QStringLiteral("two.pdf"),
                 {QStringLiteral("alpha beta"), QStringLiteral("beta gamma\nBeta")});
    showAndWait(path);
    ASSERT_TRUE(host.hasDocument());
    EXPECT_EQ(host.pageCount(), 2);
    EXPECT_EQ(host.pageLabel()->text(), QStringLiteral("page 1 of 2"));
    EXPECT_FALSE(host.pagePill()->isHidden());

    // Nothing selected: the clipboard stays as it was.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(host.copySelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // The term is trimmed; the find is case-insensitive and spans the pages.
    QSignalSpy selected(&host, &PDFHostView::selectionTextChanged);
    findAndWait(QStringLiteral("  BETA \n"));
    EXPECT_EQ(host.findTerm(), QStringLiteral("BETA"));
    // One hit in "alpha beta" on page 0, then "beta" and "Beta" on page 1. Matches count pages
    // from zero, while the label counts from one.
    ASSERT_EQ(host.matches().size(), 3u);
    EXPECT_EQ(host.matches()[0].page, 0);
    EXPECT_EQ(host.matches()[1].page, 1);
    EXPECT_EQ(host.matches()[2].page, 1);
    EXPECT_EQ(host.matchIndex(), 0u);

    // Stepping wraps both ways.
    host.goPrevMatch();
    EXPECT_EQ(host.matchIndex(), 2u);
    host.goNextMatch();
    EXPECT_EQ(host.matchIndex(), 0u);
    host.goNextMatch();
    EXPECT_EQ(host.matchIndex(), 1u);

    // The current match is the selection; copying gives its text.
    while (host.selectedText().isEmpty()) ASSERT_TRUE(selected.wait(10000));
    // The selection's text arrives by a later signal than the matches, so copying is tried only
    // after the loop above has seen it.
    EXPECT_TRUE(host.copySelection());
    // The second page's two hits differ in case; folding it keeps the check independent of which
    // one comes first.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toLower(), QStringLiteral("beta"));

    // A term of spaces only cancels and starts nothing.
    host.startFind(QStringLiteral("   "));
    EXPECT_TRUE(host.findTerm().isEmpty());
    EXPECT_TRUE(host.matches().empty());
    // The selection goes with the matches it came from, so there is nothing left to copy.
    EXPECT_FALSE(host.copySelection());

    // The same file again keeps the document; clearing removes it.
    host.show(path);
    // Checked without running the event loop in between, so the document may not lapse even for a
    // moment.
    EXPECT_TRUE(host.hasDocument());
    host.clear();
    EXPECT_FALSE(host.hasDocument());
    EXPECT_TRUE(host.pagePill()->isHidden());
}

// The pages read by keys alone: each key lands on its page, the label says
// which, and the pages' description follows it for a screen reader.
TEST_F(PdfHostTest, KeysTurnThePages) {
    const QString path =
        writePdf(files, QStringLiteral("three.pdf"),
                 {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")});
    showAndWait(path);
    // The host's own show() takes a path and hides the base's, so the base class is named to put
    // the widget on screen.
    host.QWidget::show();
    ASSERT_EQ(host.pageCount(), 3);
    // The steps share one host, so each starts on the page the step before reached: 1, then 2, 3,
    // and 3 again. Moving a row changes the pages expected after it.
    const struct Step {
        int key;
        Qt::KeyboardModifiers mods;
        int page;  // 1-based
    } steps[] = {
        {Qt::Key_PageDown, Qt::NoModifier, 2},  {Qt::Key_Space, Qt::NoModifier, 3},
        {Qt::Key_PageDown, Qt::NoModifier, 3},  // stays on the last
        {Qt::Key_PageUp, Qt::NoModifier, 2},    {Qt::Key_Home, Qt::NoModifier, 1},
        {Qt::Key_PageUp, Qt::NoModifier, 1},  // stays on the first
        {Qt::Key_End, Qt::ControlModifier, 3},  {Qt::Key_Space, Qt::ShiftModifier, 2},
        {Qt::Key_Home, Qt::ControlModifier, 1}, {Qt::Key_End, Qt::NoModifier, 3},
    };
    for (const Step& step : steps) {
        QTest::keyClick(&host, Qt::Key(step.key), step.mods);
        const QString label = QStringLiteral("page %1 of 3").arg(step.page);
        EXPECT_EQ(host.pageLabel()->text(), label) << step.key;
        EXPECT_EQ(host.accessibleDescription(), label) << step.key;
    }
    // The last step ended on page 3. One arrow press may not cross a page boundary, so staying on
    // the page is accepted and only moving forward fails.
    const int before = host.currentPage();
    QTest::keyClick(&host, Qt::Key_Up);
    EXPECT_LE(host.currentPage(), before) << "the arrows scroll";
}

TEST_F(PdfHostTest, MarksAreDrawnOverThePagesAndRevealScrollsToThem) {
    host.QWidget::show();
    QSignalSpy shown(&host, &PDFHostView::documentShown);
    host.show(writePdf(files, QStringLiteral("three.pdf"),
                       {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    ASSERT_TRUE(shown.wait(10000));
    // A4 is 210 by 297 mm, about 595.3 by 841.9 points; the tolerance of 1 takes in the rounding.
    EXPECT_NEAR(host.pageSize(2).width(), 595, 1);  // A4
    EXPECT_NEAR(host.pageSize(2).height(), 842, 1);
    // Pages count from zero, so 3 is the first index past the end.
    EXPECT_TRUE(host.pageSize(3).isEmpty());

    const QRectF box(100, 200, 50, 20);
    host.setMarks({{2, box}}, QColor(255, 0, 0));
    host.reveal(2, box);
    EXPECT_EQ(host.currentPage(), 2);
    PdfPagesView* pages = host.pagesView();
    // The box is in points from the page's top left corner. Its centre (125, 210) is scaled to
    // pixels and added to the page's place in the view: at a scale of 2, 250 right and 420 down.
    const QPoint middle = pages->pageRect(2).topLeft() + (box.center() * pages->scale()).toPoint();
    // The page's single word sits near the top, well away from the box, so only the mark can make
    // this pixel red.
    EXPECT_EQ(pages->grab().toImage().pixelColor(middle), QColor(255, 0, 0));

    host.reveal(0);
    EXPECT_EQ(host.currentPage(), 0);
    host.clear();
    EXPECT_TRUE(host.marks().empty());
}

TEST_F(PdfHostTest, AFindAskedWhileOpeningStartsOnceOpen) {
    const QString path = writePdf(files, QStringLiteral("two.pdf"),
                                  {QStringLiteral("alpha beta"), QStringLiteral("beta")});
    QSignalSpy ended(&host, &PDFHostView::findEnded);
    // No events are processed between show() and startFind(), so the find meets a document not yet
    // reported open; the one wait below then covers both the opening and the search.
    host.show(path);
    host.startFind(QStringLiteral("beta"));  // the document is still opening
    EXPECT_EQ(host.findTerm(), QStringLiteral("beta"));
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_EQ(host.matches().size(), 2u);
}

TEST_F(PdfHostTest, MatchesStopAtTheLimit) {
    QStringList lines;
    // 50 lines of 50 repeats give 2500 hits. The test means something only while that is more than
    // kMaxMatches.
    for (int i = 0; i < 50; ++i) lines << QStringLiteral("ab ").repeated(50);
    // Joined by line breaks, the lines form one entry and so one page. At size 5 they are 7 apart,
    // and the last lies at 40 + 49 * 7 = 383, well within the page.
    showAndWait(writePdf(files, QStringLiteral("many.pdf"), {lines.join('\n')}, 5));
    findAndWait(QStringLiteral("ab"));
    EXPECT_EQ(host.matches().size(), PDFHostView::kMaxMatches);
}

TEST_F(PdfHostTest, LockedAndInvalidFilesShowNoDocument) {
    const QString locked = files.path(QStringLiteral("locked.pdf"));
    ASSERT_TRUE(platform::pdf_test::writeLockedPdf(locked));
    auto doc = platform::PdfRenderDocument::open(locked.toStdString());
    // A locked file still opens as an object, not as null; locked() tells it apart, and it offers
    // no page to count or render.
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->locked());
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_TRUE(doc->renderPage(0, 1).isNull());

    // Both files go through the same host in turn, so the second also checks that a failed open
    // leaves the host able to take another file.
    for (const QString& path : {locked, files.write("bad.pdf", "%PDF-1.4 not really")}) {
        SCOPED_TRACE(path.toStdString());
        showAndWait(path);
        EXPECT_FALSE(host.hasDocument());
        EXPECT_TRUE(host.pagePill()->isHidden());
        EXPECT_TRUE(host.pageLabel()->isHidden());
        host.startFind(QStringLiteral("anything"));  // ignored without a document
        EXPECT_TRUE(host.findTerm().isEmpty());
    }
}

TEST_F(PdfHostTest, ShowingAnotherDocumentDropsTheFind) {
    // The first file has three hits for its term and the second none, so a late answer from the
    // first search would show up as stray matches.
    const QString first = writePdf(files, QStringLiteral("a.pdf"), {QStringLiteral("one one one")});
    const QString second = writePdf(files, QStringLiteral("b.pdf"), {QStringLiteral("two")});
    showAndWait(first);
    host.startFind(QStringLiteral("one"));
    showAndWait(second);  // the first document's answers arrive after this and are dropped
    EXPECT_TRUE(host.findTerm().isEmpty());
    EXPECT_TRUE(host.matches().empty());
    findAndWait(QStringLiteral("two"));
    EXPECT_EQ(host.matches().size(), 1u);
}

TEST_F(PdfHostTest, ThePaneRoutesItsFindToTheDocument) {
    const QString path = writePdf(files, QStringLiteral("two.pdf"),
                                  {QStringLiteral("alpha beta"), QStringLiteral("beta")});
    PreviewPaneOptions options;
    options.debounceMs = 0;
    PreviewPane pane(std::move(options));
    pane.resize(500, 500);
    QSignalSpy rendered(&pane, &PreviewPane::rendered);
    QSignalSpy ended(pane.pdfHost(), &PDFHostView::findEnded);
    pane.show({QUrl::fromLocalFile(path)});
    // The term is stored with the pane's current preview id and applied only while that id still
    // holds, so it is asked after show().
    pane.scheduleFind(QStringLiteral(" beta "), std::nullopt);  // applied once rendered
    ASSERT_TRUE(rendered.wait(10000));
    EXPECT_EQ(pane.activeKindName(), QStringLiteral("pdf"));
    // The search answers after the render it waited for, so the two waits must stay in this order.
    ASSERT_TRUE(ended.wait(10000));
    EXPECT_TRUE(pane.isFindActive());
    pane.findNext();
    EXPECT_EQ(pane.pdfHost()->matchIndex(), 1u);
    pane.findPrevious();
    EXPECT_EQ(pane.pdfHost()->matchIndex(), 0u);
    // For a PDF the pane passes no term on as an empty one, which cancels the find; isFindActive()
    // then sees an empty term.
    pane.find(std::nullopt);
    EXPECT_FALSE(pane.isFindActive());
    EXPECT_FALSE(pane.copySelection());
    pane.teardown();
    // The host widget outlives teardown(); only its document is dropped.
    EXPECT_FALSE(pane.pdfHost()->hasDocument());
}

}  // namespace
}  // namespace tarnix::preview
