/*
 * Runs the Compare pane on a real model whose wait and thread pool belong to the test, and checks
 * what the widgets show. setSources() puts the pane into its busy state, where it stays until
 * finish() ends the wait and delivers the result, so both states can be checked without timing.
 * Menu picks and key presses are checked against the model, while button clicks are checked
 * against a list of recorded calls.
 */
#include "assist/panes/compare_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QTest>

#include "assist/compare_convert/test_print.h"
#include "assist/panes/comparison_surface.h"
#include "assist/panes/tool_test_rig.h"
#include "assist/ui/button_styles.h"
#include "assist/ui/pane_parts.h"
#include "assist/ui/pop_up.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

using C = AssistComparison;

class CompareViewTest : public ::testing::Test, public CompareTestRig {
  protected:
    // The application comes first because no QWidget can be made without one.
    CompareViewTest() {
        panel::panelTestApp();
        view = std::make_unique<AssistCompareView>(*model, focus, actions);
        view->resize(640, 480);
        // isVisible() is true only when the parents are shown too, so the visibility checks need
        // the view itself on screen.
        view->show();
    }

    // The context changed: the host redraws the pane and the model runs.
    void setSources(std::vector<AssistSource> now) {
        // The list is replaced first, because the model reads it through a callback. The view is
        // drawn before the run is scheduled, so the busy state has to reach it through the model's
        // signals.
        sources = std::move(now);
        view->refresh();
        model->schedule();
    }
    // Compares the four enabled states at once. The values are given by position, so the order
    // here must match buttons() and the expectations.
    struct Buttons {
        bool previous, next, use, copy;
        bool operator==(const Buttons&) const = default;
    };
    Buttons buttons() const {
        return {view->previousButton()->isEnabled(), view->nextButton()->isEnabled(),
                view->useButton()->isEnabled(), view->copyButton()->isEnabled()};
    }

    AssistFocusTargets focus;
    RecordedToolActions actions;
    // Declared last so that it is destroyed first: it holds references to the two members above
    // and to the model in the base class.
    std::unique_ptr<AssistCompareView> view;
};

TEST_F(CompareViewTest, StatesFromTheModel) {
    // No text.
    EXPECT_TRUE(view->emptyState()->isVisible());
    EXPECT_FALSE(view->choiceRow()->isVisible());
    EXPECT_FALSE(view->card()->isVisible());
    EXPECT_EQ(view->emptyTitle()->text(), u"Add two texts to compare."_qs);
    EXPECT_EQ(buttons(), (Buttons{false, false, false, false}));

    // One text.
    setSources({text(u"Notes"_qs, u"a"_qs)});
    EXPECT_EQ(view->emptyTitle()->text(), u"Add a second text to compare with “Notes”."_qs);
    EXPECT_FALSE(view->choiceRow()->isVisible());

    // Two: the choice row and the card; busy until the comparison comes.
    setSources({sources[0], text(u"Notes"_qs, u"a"_qs)});
    EXPECT_TRUE(view->choiceRow()->isVisible());
    EXPECT_TRUE(view->card()->isVisible());
    EXPECT_FALSE(view->emptyState()->isVisible());
    EXPECT_TRUE(view->progress()->isVisible());
    EXPECT_TRUE(view->cardOverlay()->isVisible());
    EXPECT_EQ(view->cardOverlay()->text(), u"Comparing…"_qs);
    // Two texts of one title stay apart in both menus.
    EXPECT_EQ(view->originalPopUp()->itemText(0), u"Notes (1 of 2 with this title)"_qs);
    // With no choice made, the first of two texts is the original and the second the changed one.
    EXPECT_EQ(view->changedPopUp()->currentText(), u"Notes (2 of 2 with this title)"_qs);
    EXPECT_EQ(focus.compareOriginal, view->originalPopUp());
    EXPECT_EQ(focus.compareChanged, view->changedPopUp());
    EXPECT_EQ(focus.compareMode, view->granularityPopUp());

    // Equal texts: nothing to move to or use, but the comparison can be copied.
    finish();
    EXPECT_FALSE(view->progress()->isVisible());
    EXPECT_FALSE(view->cardOverlay()->isVisible());
    EXPECT_EQ(buttons(), (Buttons{false, false, false, true}));

    // Changes: every button, each calling its action.
    sources[1] = text(u"Notes"_qs, u"b"_qs);
    // The replacement has the same title but a new random id, so the model sees another source and
    // not an edit of the old one. The argument is a copy, so setSources() does not move the list
    // onto itself.
    setSources(sources);
    finish();
    EXPECT_EQ(buttons(), (Buttons{true, true, true, true}));
    // A click on a disabled button does nothing, so each recorded call also shows that its button
    // was enabled. This matters most for swap, which buttons() leaves out.
    for (AssistButton* b : {view->previousButton(), view->nextButton(), view->useButton(),
                            view->copyButton(), view->swapButton()})
        b->click();
    EXPECT_EQ(actions.calls,
              (QStringList{u"previous"_qs, u"next"_qs, u"use"_qs, u"copy"_qs, u"swap"_qs}));
}

TEST_F(CompareViewTest, ChoicesGoToTheModel) {
    const AssistSource a = text(u"A"_qs, u"1"_qs), b = text(u"B"_qs, u"2"_qs),
                       c = text(u"C"_qs, u"3"_qs);
    setSources({a, b, c});
    // With three texts and no choice made, the last two are compared, so A is free to be picked
    // below.
    EXPECT_EQ(view->originalPopUp()->currentText(), u"B"_qs);
    EXPECT_EQ(view->changedPopUp()->currentText(), u"C"_qs);
    view->originalPopUp()->setCurrentIndex(0);
    // Setting the index only moves the menu; the signal sent by hand stands for the user's pick
    // and is what reaches the model.
    Q_EMIT view->originalPopUp()->activated(0);
    EXPECT_EQ(model->originalChoice(), a.id);
    EXPECT_EQ(view->originalPopUp()->currentText(), u"A"_qs);

    // Granularity: the tag of the options and the options of a tag.
    const struct {
        int tag;
        C::Options options;
    } rows[] = {{0, {C::Granularity::lines, false}},
                {1, {C::Granularity::lines, true}},
                {2, {C::Granularity::words, false}}};
    for (const auto& row : rows) {
        EXPECT_EQ(AssistCompareView::granularityTag(row.options), row.tag);
        EXPECT_EQ(AssistCompareView::optionsOfTag(row.tag), row.options);
    }
    // Kept out of the table because it does not survive the trip back: tag 2 gives {words, false}.
    EXPECT_EQ(AssistCompareView::granularityTag({C::Granularity::words, true}), 2);
    // One past the last tag of the menu.
    EXPECT_EQ(AssistCompareView::optionsOfTag(3), std::nullopt);

    view->granularityPopUp()->setCurrentIndex(1);
    Q_EMIT view->granularityPopUp()->activated(1);
    EXPECT_EQ(model->options(), (C::Options{C::Granularity::lines, true}));
    model->setOptions({C::Granularity::words, true});
    // Nothing calls refresh() here, so the new text shows that the view follows options set from
    // elsewhere.
    EXPECT_EQ(view->granularityPopUp()->currentText(), u"Words (ignore line breaks)"_qs);
}

TEST_F(CompareViewTest, NarrowFooterTakesTwoLines) {
    EXPECT_TRUE(view->footer()->inOneRow());
    view->resize(view->footer()->minimumWidth() + 24, 480);
    // A resize reaches the layouts through events; without this the footer would still report its
    // old arrangement.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->footer()->inOneRow());
    // The buttons keep their whole titles, at the right under the line.
    EXPECT_GE(view->copyButton()->width(), view->copyButton()->sizeHint().width());
    // The button's right edge, mapped into the view, must lie 12 pixels inside the view's own.
    EXPECT_EQ(view->copyButton()->mapTo(view.get(), QPoint(view->copyButton()->width(), 0)).x(),
              view->width() - 12);
    // Widening again shows that the footer also returns to one row.
    view->resize(900, 480);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->footer()->inOneRow());
}

// Arrowing through one text's menu never moves the other's: the other
// side's text is shown but passed over.
TEST_F(CompareViewTest, ArrowingThroughOneMenuNeverMovesTheOther) {
    const AssistSource a = text(u"A"_qs, u"1"_qs), b = text(u"B"_qs, u"2"_qs),
                       c = text(u"C"_qs, u"3"_qs), d = text(u"D"_qs, u"4"_qs);
    setSources({a, b, c, d});
    // Both sides are chosen so that the taken text, C, lies between entries the keys must reach.
    model->chooseOriginal(a.id);
    model->chooseChanged(c.id);
    view->refresh();
    AssistPopUpButton* original = view->originalPopUp();
    ASSERT_EQ(original->currentText(), u"A"_qs);
    ASSERT_EQ(view->changedPopUp()->currentText(), u"C"_qs);
    original->setFocus();
    // Down from A gives B, and Down again passes over C to D; Up from D passes over C again to B,
    // then reaches A.
    for (const auto& [key, shown] : {std::pair{Qt::Key_Down, u"B"_qs},
                                     {Qt::Key_Down, u"D"_qs},
                                     {Qt::Key_Up, u"B"_qs},
                                     {Qt::Key_Up, u"A"_qs}}) {
        QTest::keyClick(original, key);
        EXPECT_EQ(original->currentText(), shown);
        EXPECT_EQ(view->changedPopUp()->currentText(), u"C"_qs);
        // The model is checked as well as the menu, since a changed choice could be stored before
        // it is shown.
        EXPECT_EQ(model->changedChoice(), c.id);
    }
}

}  // namespace
}  // namespace tarnix::assist
