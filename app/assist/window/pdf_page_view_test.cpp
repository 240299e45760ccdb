/*
 * Runs the page view against a real twelve-page PDF, read and opened the way the app does it. The
 * fixture gets the open document from the cache, and its apply() passes a selection or a
 * recognized page to the view and waits until the host has the file. The tests then read the
 * result from outside: the spoken name, the page shown, the marks on the host, the number of
 * updates and which widget reads as focused.
 */
#include "assist/window/pdf_page_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "assist/reading/pdf_reader.h"
#include "assist/ui/focus_targets.h"
#include "platform/ocr/text_recognizer.h"
#include "platform/pdf/pdf_test_documents.h"
#include "preview/ui/pdf_host.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using Documents = AssistPDFDocuments;

class PdfPageViewTest : public ::testing::Test {
  protected:
    PdfPageViewTest() {
        QStringList pages;
        // arg() replaces both places of %1, so each page holds its number twice, in the heading
        // and in the clause line.
        for (int i = 1; i <= 12; ++i) pages << u"Page %1 says hello\nclause %1"_qs.arg(i);
        path = dir.filePath(u"Contract.pdf"_qs);
        platform::pdf_test::writePages(path, pages);
        platform::ocr::FakeTextRecognizer recognizer;
        platform::ocr::RecognitionPool pool(1);
        platform::ocr::PooledRecognizer reading(recognizer, pool);
        SourceRead read = PdfReader::loadPDF(path, reading, PdfReadOptions{});
        source = std::get<AssistSource>(std::move(read));
        // Without a passage the cache answers with the document alone; the shared pointer keeps it
        // open for all the calls in a test.
        document = std::get<Documents::Pdf>(documents.page(source, nullptr)).document;
        view.resize(400, 500);
        view.show();
    }

    // Applies and waits for the host to open the file when it must.
    void apply(std::optional<AssistPDFSelection> selection,
               std::optional<AssistPDFPageView::RecognizedPage> recognized) {
        // The spy has to listen before the view is updated, or a signal sent during the update
        // would be missed and the wait would run out. If the host has the document already, the
        // view has placed its marks by the time it returns and there is nothing to wait for.
        QSignalSpy shown(view.host(), &preview::PDFHostView::documentShown);
        view.apply(document, std::move(selection), std::move(recognized), &focus);
        if (!view.host()->hasDocument()) {
            ASSERT_TRUE(shown.wait(10000));
        }
    }

    // The application comes before any widget.
    struct App {
        // Members are built in the order they are declared, so the application exists before
        // `view` does. The constructor's body would be too late, as it runs after all members.
        App() { panel::panelTestApp(); }
    } app;
    QTemporaryDir dir;
    QString path;
    AssistSource source;
    Documents documents;
    std::shared_ptr<const AssistPDFDocument> document;
    AssistFocusTargets focus;
    AssistPDFPageView view;
};

TEST_F(PdfPageViewTest, ShowsTheCitedTextOnItsPageAndKeepsThePlaceForTheSameKey) {
    AssistPassage passage;
    passage.id = u"P2"_qs;
    passage.page = 3;
    const AssistPageSpan& span = (*source.pages)[2];
    passage.text = u"clause 3"_qs;
    // The search begins at page 3's span; 8 is the length of "clause 3".
    passage.range = {source.text.indexOf(passage.text, span.range.location), 8};
    const Documents::Page page = documents.page(source, &passage);
    const auto* pdf = std::get_if<Documents::Pdf>(&page);
    ASSERT_TRUE(pdf && pdf->selection);
    apply(pdf->selection, std::nullopt);

    EXPECT_EQ(focus.pdfView, &view);
    EXPECT_EQ(view.accessibleName(), "PDF page 3, cited text highlighted");
    EXPECT_EQ(view.shownPage(), 3);
    ASSERT_EQ(view.host()->marks().size(), 1u);
    // Marks count pages from 0, so page 3 is 2 here.
    EXPECT_EQ(view.host()->marks()[0].page, 2);
    // Flipped to the page's top-left points.
    const QRectF box = pdf->selection->boxes[0];
    EXPECT_EQ(view.host()->marks()[0].box,
              QRectF(box.x(), view.host()->pageSize(2).height() - box.bottom(), box.width(),
                     box.height()));
    EXPECT_EQ(view.updates(), 1);

    // The reader scrolls on; the same passage again changes nothing.
    view.host()->reveal(7);
    // Called on the view directly, since an unchanged key opens nothing to wait for. Had it been
    // placed again, the view would be back on page 3 and not on page 8, which is index 7.
    view.apply(document, pdf->selection, std::nullopt, &focus);
    EXPECT_EQ(view.updates(), 1);
    EXPECT_EQ(view.shownPage(), 8);
    EXPECT_EQ(view.host()->marks().size(), 1u);
}

// The page host holds the focus the view hands it: only the host reads as
// focused, so a screen reader asking for the focused object finds the page.
TEST_F(PdfPageViewTest, OnlyThePageHostReadsAsFocused) {
    apply(std::nullopt, std::nullopt);
    // A widget gets the application's focus only in an active window, so the check of
    // focusWidget() has to wait for that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), view.host());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(view.host())->state().focused);
    // QWidget::hasFocus() follows the focus proxy and is true for the view too; the view's own
    // accessible object is what keeps it from reading as focused.
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&view)->state().focused);
}

TEST_F(PdfPageViewTest, NamesWhatItShows) {
    const QRectF line(40, 770, 200, 12);
    struct Case {
        const char* what;
        std::optional<AssistPDFSelection> selection;
        std::optional<AssistPDFPageView::RecognizedPage> recognized;
        QString name;
        std::vector<preview::PdfMatch> marks;
        int page;
    };
    // The line runs from 770 up to 782, so its top lies 60 below the upper edge of a page 842
    // points high. Recognized lines grow by 2 on each side: 38, 58, 204 by 16. The cited passage
    // keeps its own size.
    const double top = 842 - 782;  // the line's top, in top-left points
    const Case cases[] = {
        {"the document alone", std::nullopt, std::nullopt, u"PDF, 12 pages"_qs, {}, 1},
        {"recognized lines",
         std::nullopt,
         AssistPDFPageView::RecognizedPage{2, {line}},
         u"PDF page 2, recognized text highlighted"_qs,
         {{1, QRectF(38, top - 2, 204, 16)}},
         2},
        {"a recognized page without lines",
         std::nullopt,
         AssistPDFPageView::RecognizedPage{4, {}},
         u"PDF page 4, recognized text"_qs,
         {},
         4},
        {"a page the document lacks",
         std::nullopt,
         AssistPDFPageView::RecognizedPage{40, {line}},
         u"PDF, 12 pages"_qs,
         {},
         1},
        {"a cited passage",
         AssistPDFSelection{5, {line}},
         std::nullopt,
         u"PDF page 5, cited text highlighted"_qs,
         {{4, QRectF(40, top, 200, 12)}},
         5},
    };
    // One view goes through the cases in order, so each must also clear what the one before left.
    // The page the document lacks comes after page 4 and has to return to page 1 without marks.
    for (const Case& c : cases) {
        apply(c.selection, c.recognized);
        EXPECT_EQ(view.accessibleName(), c.name) << c.what;
        EXPECT_EQ(view.shownPage(), c.page) << c.what;
        const std::vector<preview::PdfMatch>& marks = view.host()->marks();
        // A fatal check, since the loop below indexes the expected marks by the count of the real
        // ones.
        ASSERT_EQ(marks.size(), c.marks.size()) << c.what;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            EXPECT_EQ(marks[i].page, c.marks[i].page) << c.what;
            // Only the top depends on the page's height, so it alone gets a tolerance; left edge
            // and size must match exactly.
            EXPECT_NEAR(marks[i].box.top(), c.marks[i].box.top(), 0.5) << c.what;
            EXPECT_EQ(marks[i].box.left(), c.marks[i].box.left()) << c.what;
            EXPECT_EQ(marks[i].box.size(), c.marks[i].box.size()) << c.what;
        }
    }
}

}  // namespace
}  // namespace tarnix::assist
