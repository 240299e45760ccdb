/*
 * Checks the source row and the source list from outside: the detail line and icon as pure
 * functions, then real widgets through their signals, accessibility interfaces and synthetic
 * events. The helpers build PDF sources and coverage values so that a case sets just the fields it
 * is about. The row emits signals and changes nothing itself, so the list test plays the part of
 * the column and refreshes the rows when one is chosen.
 */
#include "assist/window/source_row.h"

#include <gtest/gtest.h>
#include <QAccessible>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include "assist/ui/button_styles.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// Builds a PDF source whose page list is numbered from 1; pdf(12, {3, 7}) gives twelve pages, of
// which pages 3 and 7 count as recognized. The character count is left for the caller to set.
AssistSource pdf(int pageCount, std::vector<int> recognized = {}) {
    AssistSource s;
    s.kind = AssistSourceKind::document(QUrl::fromLocalFile("/t/report.pdf"));
    s.title = QStringLiteral("report.pdf");
    s.pageCount = pageCount;
    std::vector<AssistPageSpan> pages;
    for (int n = 1; n <= pageCount; ++n) {
        AssistPageSpan page;
        page.number = n;
        // An engaged but empty list of recognized lines is enough to mark a page as recognized;
        // the detail line counts such pages, not their lines.
        if (std::find(recognized.begin(), recognized.end(), n) != recognized.end())
            page.recognizedLines = std::vector<AssistRecognizedLine>{};
        pages.push_back(page);
    }
    s.pages = pages;
    return s;
}

// The number of passages sent comes first, then the total: coverage(4, 31) reads as "4 of 31
// passages".
AssistSourceCoverage coverage(int sent, int total) {
    AssistSourceCoverage c;
    c.sentPassages = sent;
    c.totalPassages = total;
    return c;
}

TEST(SourceRowDetail, Table) {
    // Pages 3 and 7 are recognized, hence the "2 pages of recognized text" expected below.
    AssistSource twelve = pdf(12, {3, 7});
    twelve.characterCount = 18204;

    AssistSource image;
    image.kind = AssistSourceKind::clipboard();
    image.image = AssistImage{};
    image.image->pixelWidth = 800;
    image.image->pixelHeight = 600;
    image.characterCount = 412;

    AssistSource onePage = pdf(1);
    onePage.characterCount = 1;

    // The page list holds the 50 pages that were read while pageCount is raised to the document's
    // 120. The expected line takes "120 pages" from the count and "first 50 pages only" from the
    // list.
    AssistSource cutPDF = pdf(50);
    cutPDF.pageCount = 120;
    cutPDF.truncated = true;
    cutPDF.characterCount = 2000;

    // A truncated source without a page list is described by size instead: 2,097,152 is 2 × 1024 ×
    // 1024, the "first 2 MB" of the expected line.
    AssistSource cutFile;
    cutFile.kind = AssistSourceKind::document(QUrl::fromLocalFile("/t/big.log"));
    cutFile.truncated = true;
    cutFile.characterCount = 2097152;

    AssistSource scanned = pdf(4);
    scanned.pagesWithoutText = {2, 4};
    scanned.characterCount = 10;

    struct Case {
        const char* name;
        AssistSource source;
        std::optional<AssistSourceCoverage> coverage;
        QString detail;
    };
    // The coverage cases span a part (4 of 31), everything (3 of 3, which reads "all") and nothing
    // sent (0 of 9). An empty optional leaves the "last request" part out altogether, which is
    // different from zero passages sent.
    const std::vector<Case> cases = {
        {"twelve pages", twelve, coverage(4, 31),
         "PDF, 12 pages · 18,204 characters · 2 pages of recognized text · last request: 4 of 31 "
         "passages"},
        {"clipboard image", image, {}, "image, 800 × 600, recognized text · 412 characters"},
        {"one page, one character", onePage, coverage(3, 3),
         "PDF, 1 page · 1 characters · last request: all"},
        {"truncated PDF", cutPDF, {}, "PDF, 120 pages · 2,000 characters · first 50 pages only"},
        {"truncated file", cutFile, coverage(0, 9),
         "2,097,152 characters · first 2 MB only · last request: 0 of 9 passages"},
        {"pages without text", scanned, {}, "PDF, 4 pages · 10 characters · 2 without text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The locale is passed explicitly, so the grouped digits don't depend on the machine that
        // runs the test.
        EXPECT_EQ(sourceRowDetail(c.source, c.coverage, QLocale(QLocale::English)), c.detail);
    }
    // Grouping follows the user's locale.
    EXPECT_EQ(sourceRowDetail(cutFile, {}, QLocale(QLocale::German)),
              "2.097.152 characters · first 2 MB only");
}

TEST(SourceRowIcon, Table) {
    using K = AssistSourceKind;
    // Sets only what the icon may depend on: the kind, whether there is a page list, and whether
    // there is an image. The page list stays empty, so its presence alone has to decide.
    const auto of = [](K kind, bool paged = false, bool picture = false) {
        AssistSource s;
        s.kind = kind;
        if (paged) s.pages = std::vector<AssistPageSpan>{};
        if (picture) s.image = AssistImage{};
        return sourceRowIcon(s);
    };
    const QUrl file = QUrl::fromLocalFile("/t/a");
    // A picture wins over the kind: a document and a clipboard source both turn into "photo",
    // while without the image they give "doc.text" and "doc.on.clipboard" below.
    EXPECT_EQ(of(K::document(file), false, true), "photo");
    EXPECT_EQ(of(K::clipboard(), false, true), "photo");
    EXPECT_EQ(of(K::selection("xterm")), "text.cursor");
    EXPECT_EQ(of(K::document(file)), "doc.text");
    EXPECT_EQ(of(K::document(file), true), "doc.richtext");
    EXPECT_EQ(of(K::pasted()), "text.alignleft");
    EXPECT_EQ(of(K::clipboard()), "doc.on.clipboard");
    EXPECT_EQ(of(K::calculation()), "function");
    EXPECT_EQ(of(K::comparison()), "arrow.left.arrow.right");
    EXPECT_EQ(of(K::converted()), "arrow.triangle.2.circlepath");
    EXPECT_EQ(of(K::check()), "checklist");
}

qreal removeOpacity(const AssistSourceRow& row) {
    // Reads the value the button was given for drawing, so the tests see what the row applied and
    // not just what removeButtonOpacity() returns.
    return row.removeButton()->dimming();
}

TEST(AssistSourceRow, ReadsAsOneElementAndCallsOnlyItsActions) {
    // Comes before any widget, since Qt can't build widgets without an application object.
    panel::panelTestApp();
    AssistSource s = pdf(2);
    s.characterCount = 30;
    int selected = 0, reloaded = 0, removed = 0;
    AssistSourceRow row(s, false, std::nullopt, true);
    QObject::connect(&row, &AssistSourceRow::chosen, [&] { ++selected; });
    QObject::connect(&row, &AssistSourceRow::reloadRequested, [&] { ++reloaded; });
    QObject::connect(&row, &AssistSourceRow::removeRequested, [&] { ++removed; });
    // The row groups the count in the default locale, so the expected text is built with QLocale()
    // too: "report.pdf, PDF, 2 pages · 30 characters".
    EXPECT_EQ(row.accessibleName(),
              QLocale().toString(30).prepend("report.pdf, PDF, 2 pages · ") + " characters");
    ASSERT_TRUE(row.reloadButton());
    EXPECT_EQ(row.reloadButton()->accessibleName(), "Reload report.pdf");
    EXPECT_EQ(row.removeButton()->accessibleName(), "Remove report.pdf");
    row.reloadButton()->click();
    row.removeButton()->click();
    // The press is sent straight to the row, at a point in its top left corner. No release
    // follows: the press alone has to choose the row.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&row, &press);
    // One of each shows that no action sets off another: clicking reload or remove doesn't also
    // choose the row.
    EXPECT_EQ(std::tuple(selected, reloaded, removed), std::tuple(1, 1, 1));

    AssistSourceRow plain(s, false, std::nullopt, false);
    EXPECT_FALSE(plain.reloadButton());
}

TEST(AssistSourceRow, ReadsAsAListItemSelectedWithItsSource) {
    panel::panelTestApp();
    int selected = 0;
    AssistSourceRow row(pdf(1), true, std::nullopt, false);
    QObject::connect(&row, &AssistSourceRow::chosen, [&] { ++selected; });
    // Goes through the interface a screen reader would get, so the row's own accessible class is
    // tested and not just its widget properties.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(&row);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::ListItem);
    EXPECT_TRUE(face->state().selectable);
    EXPECT_TRUE(face->state().selected);
    EXPECT_EQ(face->text(QAccessible::Name), row.accessibleName());
    // Its symbol, title and detail are left out; its remove button stays.
    ASSERT_EQ(face->childCount(), 1);
    // With a single child left, the remove button can still be reached on its own, while the
    // labels aren't read a second time after the row's name.
    EXPECT_EQ(face->child(0)->object(), row.removeButton());
    // The press action has to end in the same chosen() signal as a mouse press.
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(selected, 1);

    AssistSourceRow other(pdf(1), false, std::nullopt, false);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&other)->state().selected);
}

// The rows as one list: arrows, Home and End select, Delete removes, Ctrl+R
// reads the file again (a beep for a source that is no file); the selected
// row reads as the focused item while the list has the focus.
TEST(AssistSourceList, KeysSelectRemoveAndReload) {
    panel::panelTestApp();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* list = new AssistSourceList(&window);
    layout->addWidget(list);
    std::vector<std::string> calls;
    std::vector<AssistSourceRow*> rows;
    int chosen = 0;
    for (int i = 0; i < 3; ++i) {
        // Row 0 starts selected, and row 1 is the one without a reload button (i != 1).
        auto* row = new AssistSourceRow(pdf(1), i == 0, std::nullopt, i != 1, list);
        // Stands in for the column: it records the choice and then refreshes all three rows so
        // that exactly one is selected. Without this the list would go on starting from row 0 at
        // each key. The reloadable argument repeats the value each row was built with, because
        // refresh() can't add or drop the button.
        QObject::connect(row, &AssistSourceRow::chosen, [&, i] {
            calls.push_back("select " + std::to_string(i));
            chosen = i;
            for (int j = 0; j < 3; ++j)
                rows[std::size_t(j)]->refresh(pdf(1), j == i, std::nullopt, j != 1);
        });
        // Only records the request; the row stays in the list, so the indexes hold to the end of
        // the test.
        QObject::connect(row, &AssistSourceRow::removeRequested,
                         [&, i] { calls.push_back("remove " + std::to_string(i)); });
        QObject::connect(row, &AssistSourceRow::reloadRequested,
                         [&, i] { calls.push_back("reload " + std::to_string(i)); });
        rows.push_back(row);
        list->layout()->addWidget(rows.back());
    }
    window.show();
    // Keyboard focus needs an active window, and the focused state checked below depends on it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(list->rows(), rows);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[0])->state().focused);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(list)->role(), QAccessible::List);

    // The selection goes 0, 1 (Down), 2 (End), 2 (Down has no effect), 0 (Home), 0 (Up has no
    // effect). Reload then acts on row 0, Down selects row 1, Ctrl+R finds nothing to reload
    // there, and Delete asks to remove row 1.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_End);
    QTest::keyClick(list, Qt::Key_Down);  // at the end: nothing
    QTest::keyClick(list, Qt::Key_Home);
    QTest::keyClick(list, Qt::Key_Up);  // at the top: nothing
    QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_R, Qt::ControlModifier);  // no file: nothing to read
    QTest::keyClick(list, Qt::Key_Delete);
    // The exact list also proves the silent keys: a Down at the end or an Up at the top that chose
    // its own row again would add an entry.
    EXPECT_EQ(calls, (std::vector<std::string>{"select 1", "select 2", "select 0", "reload 0",
                                               "select 1", "remove 1"}));
    EXPECT_EQ(chosen, 1);
    // The accessible focus follows the selected row although the keyboard focus stays on the list
    // widget.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(rows[1])->state().focused);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rows[0])->state().focused);
}

TEST(AssistSourceRow, RemoveButtonDimmedUnlessSelectedOrHovered) {
    panel::panelTestApp();
    EXPECT_EQ(removeButtonOpacity(false, false), 0.6);
    EXPECT_EQ(removeButtonOpacity(true, false), 1.0);
    EXPECT_EQ(removeButtonOpacity(false, true), 1.0);

    AssistSourceRow row(pdf(1), false, std::nullopt, false);
    EXPECT_DOUBLE_EQ(removeOpacity(row), 0.6);
    // Enter and leave are sent by hand, so the result doesn't depend on where the real pointer is.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(&row, &enter);
    EXPECT_DOUBLE_EQ(removeOpacity(row), 1.0);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&row, &leave);
    EXPECT_DOUBLE_EQ(removeOpacity(row), 0.6);

    // A selected row is at full strength from its construction, without any pointer event.
    AssistSourceRow chosen(pdf(1), true, std::nullopt, false);
    EXPECT_DOUBLE_EQ(removeOpacity(chosen), 1.0);

    // The button draws the dimming itself: its symbol is fainter.
    const auto darkest = [](AssistButton* button) {
        const QImage drawn = button->grab().toImage();
        int least = 255;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                least = std::min(least, qGray(drawn.pixel(x, y)));
        return least;
    };
    // The selected row's button is drawn at 1.0 and the other at 0.6, so the first must reach a
    // darker pixel.
    EXPECT_LT(darkest(chosen.removeButton()), darkest(row.removeButton()));
}

}  // namespace
}  // namespace tarnix::assist
