/*
 * The real view and the real check model run here over a clock and a work queue that the tests
 * drive by hand. A test sets the sources, runs a check and reads the widgets back; clicks are read
 * from the recorded actions. Calling schedule alone leaves the model in its checking state, while
 * the harness's check also lets the wait pass, runs the held work and delivers the result. That
 * makes every state between the two reachable without real waiting.
 */
#include "assist/check/pane/check_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QTest>

#include "assist/check/pane/check_pane_test_support.h"
#include "assist/check/pane/checklist_surface.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/pop_up.h"
#include "platform/appearance/fake_appearance.h"
#include "style/glass.h"

namespace tarnix::assist {
namespace {

using namespace testing;

// The order of the parts matters for teardown. The window is declared after the focus targets and
// the recorder, so it goes first and takes the view with it, while those two and the model in the
// base are still alive.
struct Pane : CheckModelHarness {
    AssistFocusTargets focus;
    RecordedCheckActions recorded;
    QWidget window;
    AssistCheckView* view = nullptr;
    Pane() {
        window.resize(640, 480);
        // The window owns the view, so the plain pointer is never deleted here.
        view = new AssistCheckView(model, focus, recorded, &window);
        view->resize(640, 480);
        // Widgets report themselves visible only when their window is shown, and several tests ask
        // for that.
        window.show();
    }
    // The order is previous, next, use, copy, as the expected lists read.
    std::vector<bool> enabled() const {
        return {view->previousButton()->isEnabled(), view->nextButton()->isEnabled(),
                view->useButton()->isEnabled(), view->copyButton()->isEnabled()};
    }
    // The menu's row is compared with positions in the sources, which works because no row is left
    // out for a text that is taken.
    int shownTag(AssistPopUpButton* b) const { return b->currentIndex(); }
};

TEST(AssistCheckView, FollowsTheModelsStates) {
    Pane p;
    // No candidates (the tools' own results do not count).
    AssistSource calc = textSource("calculation", "Total 5");
    calc.kind = AssistSourceKind::calculation();
    p.sources = {calc};
    p.model.schedule();
    EXPECT_TRUE(p.view->showsEmptyState());
    EXPECT_EQ(p.enabled(), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(p.view->checkingIndicator()->isVisible());

    // Checking, no report yet.
    p.sources = {textSource("Brief", "- Use the phrase “net zero”.\n"),
                 textSource("Draft", "net zero\n")};
    // The clock is not moved, so the work never starts and the pane can be examined halfway.
    p.model.schedule();
    ASSERT_TRUE(p.model.isChecking());
    EXPECT_FALSE(p.view->showsEmptyState());
    EXPECT_TRUE(p.view->checkingIndicator()->isVisible());
    EXPECT_TRUE(p.view->overlay()->isVisible());
    EXPECT_EQ(p.view->overlay()->text(), "Checking…");
    EXPECT_EQ(p.enabled(), (std::vector<bool>{false, false, false, false}));

    // A report.
    p.check();
    ASSERT_TRUE(p.model.report());
    EXPECT_FALSE(p.view->checkingIndicator()->isVisible());
    EXPECT_FALSE(p.view->overlay()->isVisible());
    EXPECT_EQ(p.enabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(p.focus.checkBrief, p.view->briefPicker());
    EXPECT_EQ(p.focus.checkDraft, p.view->draftPicker());
    // A screen reader names each menu by its label, not only by its choice.
    for (const auto& [picker, label] :
         {std::pair{p.view->briefPicker(), "Brief"}, std::pair{p.view->draftPicker(), "Draft"}}) {
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(picker);
        ASSERT_TRUE(spoken) << label;
        QStringList labels;
        // The relation comes from the label's buddy. Comparing the whole list also catches a menu
        // that is named twice or by the other menu's label.
        for (const auto& [other, relation] : spoken->relations(QAccessible::Label))
            labels << other->text(QAccessible::Name);
        EXPECT_EQ(labels, QStringList{QString::fromUtf8(label)});
    }
    EXPECT_TRUE(p.view->swapButton()->isEnabled());

    // A disabled button ignores click, so the five entries show that each was enabled as well as
    // what it asks for. They are clicked in the order in which the calls are expected.
    for (AssistButton* b : {p.view->previousButton(), p.view->nextButton(), p.view->useButton(),
                            p.view->copyButton(), p.view->swapButton()})
        b->click();
    EXPECT_EQ(p.recorded.calls, (std::vector<std::string>{"previous", "next", "useInConversation",
                                                          "copy", "swapSides"}));
}

TEST(AssistCheckView, OneSourceAndAReportWithoutResults) {
    Pane p;
    // One text without any requirement in it: it becomes the brief, the check finishes, and the
    // report is empty.
    p.sources = {textSource("Notes", "hello there")};
    p.check();
    ASSERT_TRUE(p.model.report());
    ASSERT_TRUE(p.model.report()->results.empty());
    EXPECT_EQ(p.shownTag(p.view->briefPicker()), 0);
    EXPECT_FALSE(p.view->swapButton()->isEnabled());
    EXPECT_FALSE(p.view->draftPicker()->isVisible());
    EXPECT_TRUE(p.view->draftHint()->isVisible());
    EXPECT_EQ(p.view->draftHint()->text(), "Add your draft to check it");
    // Copy Report alone: there is a report, but nothing to step through.
    EXPECT_EQ(p.enabled(), (std::vector<bool>{false, false, false, true}));
}

TEST(AssistCheckView, ChoosingTheDraftAsTheBriefSwapsBothMenus) {
    Pane p;
    p.sources = {textSource("Brief", "- Be kind.\n"), textSource("Draft", "kind words\n")};
    p.check();
    EXPECT_EQ(p.shownTag(p.view->briefPicker()), 0);
    EXPECT_EQ(p.shownTag(p.view->draftPicker()), 1);
    // The signal is sent directly because a user could not pick this row: it is the draft's and is
    // disabled in the brief menu. The model still answers by trading the sides, and both menus
    // follow at once without another check.
    Q_EMIT p.view->briefPicker()->activated(1);
    EXPECT_EQ(p.shownTag(p.view->briefPicker()), 1);
    EXPECT_EQ(p.shownTag(p.view->draftPicker()), 0);
    // Choosing the source already in that place changes nothing.
    const int version = p.model.version();
    Q_EMIT p.view->briefPicker()->activated(1);
    EXPECT_EQ(p.model.version(), version);
}

// Arrowing through one menu never moves the other: the other side's text is
// shown in it but passed over, and the swap button is named as the way to
// trade them.
TEST(AssistCheckView, ArrowingThroughOneMenuNeverMovesTheOther) {
    Pane p;
    p.sources = {textSource("Brief", "- Be kind.\n"), textSource("Clipboard text", "kind\n"),
                 textSource("Clipboard text 15", "kind words\n"),
                 textSource("Notes", "other words\n")};
    p.check();
    // Choosing the third text as the draft puts the taken row in the middle of the brief menu,
    // with free rows on both sides of it to step across.
    p.model.chooseDraft(p.sources[2].id);
    p.check();
    AssistPopUpButton* brief = p.view->briefPicker();
    AssistPopUpButton* draft = p.view->draftPicker();
    ASSERT_EQ(p.shownTag(brief), 0);
    ASSERT_EQ(p.shownTag(draft), 2);
    const auto item = [](AssistPopUpButton* b, int row) { return b->appliedItems()[row]; };
    EXPECT_FALSE(item(brief, 2).enabled) << "the draft is not offered as the brief";
    EXPECT_EQ(
        item(brief, 2).toolTip,
        std::optional(QStringLiteral("The draft. Swap (Ctrl+Shift+R) trades it with the brief.")));
    EXPECT_FALSE(item(draft, 0).enabled) << "the brief is not offered as the draft";

    brief->setFocus();
    // Starting at row 0, Down goes to 1, then over the draft's row 2 to 3, and stays there at the
    // end. Up comes back the same way, 3 to 1 to 0, and stays again.
    const struct {
        Qt::Key key;
        int brief;
    } steps[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 3}, {Qt::Key_Down, 3},
                 {Qt::Key_Up, 1},   {Qt::Key_Up, 0},   {Qt::Key_Up, 0}};
    for (const auto& step : steps) {
        QTest::keyClick(brief, step.key);
        // A full check after each key refills the menus, so the next step starts from rebuilt
        // items and not from those the key was pressed on.
        p.check();
        EXPECT_EQ(p.shownTag(brief), step.brief);
        EXPECT_EQ(p.model.sides()->brief.id, p.sources[std::size_t(step.brief)].id);
        EXPECT_EQ(p.shownTag(draft), 2) << "the draft stays";
        EXPECT_EQ(p.model.sides()->draft->id, p.sources[2].id);
    }
    draft->setFocus();
    // From row 2 the first Up leads to row 1, and the second has only the brief's row 0 above it,
    // which must not be taken.
    for (const Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}) {
        QTest::keyClick(draft, key);
        p.check();
        EXPECT_EQ(p.shownTag(brief), 0) << "the brief stays";
        EXPECT_EQ(p.model.sides()->brief.id, p.sources[0].id);
        EXPECT_NE(p.shownTag(draft), 0);
    }
}

TEST(AssistCheckView, NarrowPaneStacksTheFooter) {
    Pane p;
    EXPECT_FALSE(p.view->footerIsNarrow());
    // Only the view is resized, as no layout ties it to the window. Going back to the first width
    // shows that the footer returns to one row and does not stay stacked.
    p.view->resize(260, 480);
    EXPECT_TRUE(p.view->footerIsNarrow());
    p.view->resize(640, 480);
    EXPECT_FALSE(p.view->footerIsNarrow());
}

// The pickers are Qt's own: they take the colours of a new appearance at
// once, not at the next change of the check.
TEST(AssistCheckView, PickersFollowTheAppearance) {
    platform::FakeAppearance appearance;
    appearance.set(platform::ColorScheme::light, false);
    // The appearance must be in place before the pane is made, because the view connects to it
    // only in its constructor.
    panel::Glass::setAppearance(&appearance);
    {
        // The inner block ends the pane's life before the appearance is withdrawn below.
        Pane p;
        p.sources = {textSource("Brief", "At most 10 words."), textSource("Draft", "Hello.")};
        p.check();
        // Dark comes first because the appearance starts light, so each pass is a real change.
        for (const auto scheme : {platform::ColorScheme::dark, platform::ColorScheme::light}) {
            appearance.set(scheme, false);
            // No check or event loop runs between the change and this line, so the colours must
            // have been taken within the signal itself. The expected fill is read afterwards too,
            // since it depends on the scheme.
            EXPECT_EQ(p.view->briefPicker()->palette().color(QPalette::Active, QPalette::Button),
                      panel::Glass::controlFill.color())
                << int(scheme);
        }
    }
    panel::Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::assist
