/*
 * Drives the Calculate pane in a real shown window and checks what a user would see: empty states,
 * result text, enabled buttons, layout heights, notice and colours. Each test fills the fixture's
 * sources, lets the worksheet read them, then builds the view over that worksheet. Later changes
 * go through the worksheet or the view's own widgets, and the expectations read the widgets back,
 * so the tests also show that the view follows the worksheet without being told to refresh.
 * Commands meant for the controller end in a recorder instead of a real action.
 */
#include "assist/calculation/pane/calculation_view.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "assist/calculation/pane/amount_table.h"
#include "assist/calculation/pane/pane_test_support.h"
#include "assist/calculation/pane/split_fields.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/text_surface.h"
#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"

namespace tarnix::assist {
namespace {

using namespace testing;

// The view becomes a child of the window when show() lays it out, so the window deletes it. The
// window is the last member of PaneWindow and is destroyed first, while the worksheet, focus
// targets and recorder the view refers to are still alive.
struct Pane : PaneWindow {
    AssistCalculationView* view = nullptr;
    void make() {
        // The lambda reads the fixture's sources at each call, so a test may replace them after
        // make(). It captures this, so a Pane must stay where it was built.
        view = new AssistCalculationView(
            sheet.sheet, [this] { return sheet.sources; }, focus, recorded);
        show(view);
    }
    QString result() const { return view->result()->toPlainText(); }
};

// Separates "nothing to read" from "read, but no amounts". Calculation and check results don't
// count as documents, so a context with only those gives the same invitation as an empty one,
// while a converted text without amounts gets its own title and the detail line.
TEST(AssistCalculationView, EmptyStates) {
    const QString addDocument =
        "Add a bill, receipt or other document with Ctrl+O, or add an amount yourself with "
        "Ctrl+Shift+A.";
    struct Case {
        const char* name;
        std::vector<AssistSource> sources;
        QString title;
        bool detail;
    };
    const std::vector<Case> cases = {
        {"no sources", {}, addDocument, false},
        {"only the tools' own results",
         {textSource(u"calc"_qs, u"no amounts"_qs, AssistSourceKind::calculation()),
          textSource(u"check"_qs, u"none"_qs, AssistSourceKind::check())},
         addDocument,
         false},
        {"a converted text without amounts",
         {textSource(u"conv"_qs, u"nothing here"_qs, AssistSourceKind::converted())},
         "No amounts found in the context.",
         true},
    };
    for (const Case& c : cases) {
        Pane p;
        p.sheet.sources = c.sources;
        // The worksheet finishes its pass before the view exists, so the constructor alone has to
        // bring up the right state.
        ASSERT_TRUE(p.sheet.sync());
        p.make();
        EXPECT_FALSE(p.view->showsRows()) << c.name;
        EXPECT_EQ(p.view->emptyTitle()->text(), c.title) << c.name;
        EXPECT_EQ(p.view->emptyDetail()->isVisible(), c.detail) << c.name;
        EXPECT_FALSE(p.view->readingIndicator()->isVisible()) << c.name;
    }

    // While reading: the indicator and "Reading amounts…".
    Pane p;
    p.make();
    // The gate is closed before the sync is scheduled, which holds the pass open while the
    // indicator is checked. Without it the pass could end first and the reading state would never
    // be seen.
    p.sheet.gated = true;
    p.sheet.sources = {textSource(u"bill"_qs, u"Rent €500.00"_qs)};
    p.sheet.sheet.scheduleSync();
    ASSERT_TRUE(p.sheet.waitForStart());
    EXPECT_TRUE(p.view->readingIndicator()->isVisible());
    EXPECT_EQ(p.view->emptyTitle()->text(), "Reading amounts…");
    p.sheet.gated = false;
    p.sheet.release.release();
    ASSERT_TRUE(p.sheet.waitForPasses());
    // Nothing here calls refresh(): the rows replace the empty state only because the view follows
    // the worksheet's own change.
    EXPECT_TRUE(p.view->showsRows());
    EXPECT_FALSE(p.view->readingIndicator()->isVisible());
}

TEST(AssistCalculationView, NothingTickedDisablesTheButtonsAndSaysSo) {
    Pane p;
    p.read({u"Period: 01.03.2024 – 31.03.2024\nRent €500.00\nInternet €40.00"_qs});
    p.make();
    ASSERT_EQ(p.sheet.sheet.periods().size(), 1u);
    // The place in brackets joins the name read() gave the source, "bill 1", and the line of the
    // text that holds the period, the first.
    EXPECT_EQ(p.result(), "No amounts ticked yet.\nPeriod stated: " +
                              p.sheet.sheet.periods()[0].text + " (bill 1, line 1)");
    for (AssistButton* b : {p.view->clearButton(), p.view->useButton(), p.view->copyButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    // Matching a stated total needs no ticks, so this button stays enabled while the other three
    // wait for one.
    EXPECT_TRUE(p.view->matchButton()->isEnabled());
    EXPECT_EQ(p.focus.calculationResult, p.view->result());
    EXPECT_EQ(p.view->result()->accessibleName(), "Calculation result");

    p.view->table()->toggle(0);
    for (AssistButton* b : {p.view->clearButton(), p.view->useButton(), p.view->copyButton()})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    EXPECT_EQ(p.result(), *p.sheet.sheet.copyText());
    // The content ID carries the worksheet's version, so the expected value has to be built after
    // the toggle.
    EXPECT_EQ(p.view->result()->contentID(),
              "calculation:" + QString::number(p.sheet.sheet.version()));

    // The buttons call the controller (and Clear the worksheet).
    for (AssistButton* b :
         {p.view->useButton(), p.view->copyButton(), p.view->matchButton(), p.view->addButton()})
        b->click();
    // The calls must appear in click order. The recorder only notes the match request and changes
    // no ticks, so row 0 is still ticked for the Clear check below.
    EXPECT_EQ(p.recorded.calls, (std::vector<std::string>{"useInConversation", "copy",
                                                          "matchStatedTotal", "addAmount"}));
    p.view->clearButton()->click();
    EXPECT_FALSE(p.sheet.sheet.hasIncluded());
}

TEST(AssistCalculationView, TheRowsTakeTheFreeHeight) {
    // Twenty amounts, more than fit: the table gets every point the other
    // parts leave, the result its least height, and a taller pane gives the
    // table all of the difference.
    QString bill;
    // Both %1 markers take the same number, so the lines run from "Item 1 €1.50" to "Item 20
    // €20.50".
    for (int i = 1; i <= 20; ++i) bill += QStringLiteral("Item %1 €%1.50\n").arg(i);
    Pane p;
    p.read({bill});
    p.make();
    ASSERT_TRUE(p.view->showsRows());
    QWidget* resultCard = p.view->result()->parentWidget();
    QWidget* rowsCard = p.view->table()->parentWidget();
    // Counts rows from the one under the viewport's last pixel, so a partly visible row counts
    // too: index 6 there means 7 rows. rowAt() gives -1 when the rows end above that pixel, and
    // then all of them are showing. The count holds only while the table is scrolled to the top.
    const auto rowsShown = [&] {
        const AssistAmountTable* table = p.view->table();
        const int last = table->rowAt(table->viewport()->height() - 1);
        return last < 0 ? table->model()->rowCount() : last + 1;
    };
    // Layout work waits in the event queue, so heights are read only after the events are
    // processed, here and after each resize.
    QApplication::processEvents();
    EXPECT_EQ(resultCard->height(), 90);
    const int shortRows = rowsCard->height();
    EXPECT_GE(rowsShown(), 7) << "a pane 560 high, the rows card " << shortRows;
    p.window.resize(520, 760);
    QApplication::processEvents();
    EXPECT_EQ(resultCard->height(), 90);
    // The window grew from 560 to 760, and all 200 must land in the rows card.
    EXPECT_EQ(rowsCard->height(), shortRows + 200);
    // A pane as short as the panel's: the table gives way, down to its
    // least height, and nothing is drawn over the result.
    p.window.resize(520, 440);
    QApplication::processEvents();
    EXPECT_EQ(resultCard->height(), 90);
    EXPECT_GE(rowsCard->height(), 120);
    // Both edges are mapped into the view's coordinates, since the card and the button may have
    // different parents: the card's bottom must lie above the button's top.
    EXPECT_LT(resultCard->mapTo(p.view, QPoint(0, resultCard->height())).y(),
              p.view->copyButton()->mapTo(p.view, QPoint(0, 0)).y());
}

TEST(AssistCalculationView, ShortenedSourcesAreNamedInOneList) {
    struct Case {
        int sources;
        QString names;
    };
    for (const Case& c : std::vector<Case>{
             {1, "bill 1"}, {2, "bill 1 and bill 2"}, {3, "bill 1, bill 2 and bill 3"}}) {
        Pane p;
        // Set before read(), because the pass that read() runs is the one that must report its
        // sources as cut short. One small fee per source is then enough to bring up the 2,000
        // line.
        p.sheet.truncate = true;
        p.read(std::vector<QString>(std::size_t(c.sources), u"Fee 5.00 EUR"_qs));
        p.make();
        EXPECT_EQ(p.result(), "No amounts ticked yet.\nOnly the first 2,000 amounts of " + c.names +
                                  " are listed.")
            << c.sources;
    }
}

// The word follows the count, singular at the starting count of 1 and plural at 2. The notice is
// hidden until the worksheet has a message, and its accessible name adds "Calculation: " so that
// the text makes sense when heard alone.
TEST(AssistCalculationView, PeopleWordAndTheNotice) {
    Pane p;
    p.read({u"Rent €500.00"_qs});
    p.make();
    EXPECT_EQ(p.view->peopleWord()->text(), "person");
    p.sheet.sheet.setPeople(2);
    EXPECT_EQ(p.view->peopleWord()->text(), "people");
    EXPECT_FALSE(p.view->notice()->isVisible());
    p.sheet.sheet.setMessage(AssistCalculationWorksheet::kSplitMessage);
    EXPECT_TRUE(p.view->notice()->isVisible());
    EXPECT_EQ(p.view->notice()->text(), AssistCalculationWorksheet::kSplitMessage);
    EXPECT_EQ(p.view->notice()->accessibleName(),
              "Calculation: " + AssistCalculationWorksheet::kSplitMessage);
}

// Qt's own fields take the colours of a new appearance at once, not at the
// next change of the worksheet.
TEST(AssistCalculationView, FieldsFollowTheAppearance) {
    platform::FakeAppearance appearance;
    appearance.set(platform::ColorScheme::light, false);
    // Glass keeps a pointer to this local object. The inner block destroys the pane first, and the
    // pointer is reset before the object goes out of scope.
    panel::Glass::setAppearance(&appearance);
    {
        Pane p;
        p.read({u"Rent €500.00"_qs});
        p.make();
        // The start is light, so dark and then light are both real changes. The worksheet is
        // untouched between them, so only the appearance change can have updated the palette.
        for (const auto scheme : {platform::ColorScheme::dark, platform::ColorScheme::light}) {
            appearance.set(scheme, false);
            EXPECT_EQ(p.view->shareField()->palette().color(QPalette::Active, QPalette::Base),
                      panel::Glass::cardFill.color())
                << int(scheme);
        }
    }
    panel::Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::assist
