/*
 * Checks the column in two layers: first the free functions, with plain values and hand-made
 * turns, then the widget on a real AssistSession. The widget tests change the session or click a
 * button and look at the column straight afterwards, relying on the session's signals reaching
 * rebuild() before the call returns. The last two show a real window, because row heights,
 * scrolling and keyboard focus mean something only there.
 */
#include "assist/window/context_column.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "assist/ui/button_styles.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/source_row.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// Each case gives the four inputs and the blocks expected from them. The first has an estimate but
// no sources, where the estimate must stay hidden.
TEST(ContextColumnBlocks, StateTable) {
    struct Case {
        bool sources, fit, loading, message;
        ContextColumnBlocks shown;
    };
    // The braces fill both structs by position, so the field order of ContextColumnBlocks matters
    // here: a field added in the middle would shift the expected values.
    const std::vector<Case> cases = {
        // empty, sources, fit, loading, message
        {false, true, false, false, {true, false, false, false, false}},
        {true, true, false, false, {false, true, true, false, false}},
        {true, false, false, false, {false, true, false, false, false}},
        {false, false, true, false, {true, false, false, true, false}},
        {true, true, true, true, {false, true, true, true, true}},
        {false, false, false, true, {true, false, false, false, true}},
    };
    // The inputs are printed on failure to tell which case it was; the first one reads 0100.
    for (const Case& c : cases)
        EXPECT_EQ(contextColumnBlocks(c.sources, c.fit, c.loading, c.message), c.shown)
            << c.sources << c.fit << c.loading << c.message;
}

TEST(SourceCoverage, OnlyTheNewestTurnWithAPromptCounts) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    // Builds a turn that covers the given sources. The passage numbers are arbitrary, as the
    // checks below ask only whether an entry is found.
    const auto covered = [](std::vector<Uuid> ids, bool prompted) {
        AssistTurn t;
        // An empty prompt is enough: what counts is that there is one.
        if (prompted) t.prompt = AssistPrompt{};
        for (const Uuid& id : ids) {
            AssistSourceCoverage c;
            c.sourceID = id;
            c.sentPassages = 2;
            c.totalPassages = 5;
            t.coverage.push_back(c);
        }
        return t;
    };
    // Older request covered both; the newest prompted one only `a`; the
    // newest turn of all has no prompt yet.
    const std::vector<AssistTurn> turns = {covered({a, b}, true), covered({a}, true),
                                           covered({}, false)};
    EXPECT_TRUE(sourceCoverage(turns, a));
    // The second turn has a prompt and lacks b, which settles it, although the first turn covered
    // b.
    EXPECT_FALSE(sourceCoverage(turns, b));
    // Coverage in a turn without a prompt is not taken into account.
    EXPECT_FALSE(sourceCoverage({covered({a}, false)}, a));
    EXPECT_FALSE(sourceCoverage({}, a));
}

TEST(SelectionButtonTip, NamesThePreviousProgramWhenKnown) {
    EXPECT_EQ(selectionButtonTip(std::nullopt),
              "Add the selected text from the previous app (Ctrl+Shift+S)");
    EXPECT_EQ(selectionButtonTip(QStringLiteral("XTerm")),
              "Add the selected text from XTerm (Ctrl+Shift+S)");
}

// GoogleTest makes a new fixture for each test, so every test starts with a session without
// sources.
class ContextColumnTest : public ::testing::Test {
  protected:
    // Qt needs its application object before the first widget, and the test bodies create widgets
    // at once.
    ContextColumnTest() { panel::panelTestApp(); }
    AssistSession& session() { return session_; }

  private:
    // The session's own logic runs for real; the backends, the stored mode and the clock passed to
    // it come from the test helpers.
    AssistSession session_{std::make_shared<ScriptedBackends>(std::make_shared<BackendScript>()),
                           std::make_shared<MemoryModeStore>(AssistMode::local),
                           std::make_shared<ManualSessionClock>()};
};

// Follows one column through a session: empty, one source, two, one removed, then a message that
// comes and goes.
TEST_F(ContextColumnTest, FollowsTheSession) {
    FakeViewCommands commands;
    commands.previousApp = QStringLiteral("XTerm");
    // No focus targets are passed, so the blank text button used below adds its text without
    // moving the keyboard.
    AssistContextColumn column(session(), commands);
    EXPECT_TRUE(column.emptyCard());
    EXPECT_TRUE(column.rows().empty());
    ASSERT_EQ(column.headerButtons().size(), 4u);
    EXPECT_EQ(column.headerButtons()[2]->accessibleName(),
              "Add the selected text from the previous app");
    // The previous program's name is asked for on the Show event; until then the tip is the
    // general one.
    column.show();
    EXPECT_EQ(column.headerButtons()[2]->toolTip(),
              "Add the selected text from XTerm (Ctrl+Shift+S)");

    const auto pasted = session().addText(QStringLiteral("some words"), AssistSourceKind::pasted());
    ASSERT_TRUE(pasted);
    EXPECT_FALSE(column.emptyCard());
    ASSERT_EQ(column.rows().size(), 1u);
    AssistSourceRow* row = column.rows()[0];
    // Nothing selected the new source explicitly: adding it did.
    EXPECT_TRUE(row->isSelected());
    // Reload is offered for files only.
    EXPECT_FALSE(row->reloadButton());
    // Clicks all four buttons in header order. The first three are recorded by the fake commands;
    // the fourth goes to the session, which is why there are two sources afterwards.
    for (AssistButton* button : column.headerButtons()) button->click();
    EXPECT_EQ(commands.calls,
              (std::vector<std::string>{"pasteClipboard", "chooseDocument", "readSelection"}))
        << "the blank text is the session's";
    ASSERT_EQ(session().sources().size(), 2u);
    EXPECT_TRUE(session().sources()[1].text.isEmpty());
    // The rows are fetched again because the clicks changed the list. Row 0 is the pasted text, so
    // the blank one must be what remains.
    column.rows()[0]->removeButton()->click();
    ASSERT_EQ(session().sources().size(), 1u);
    EXPECT_NE(session().sources()[0].id, pasted->id);

    session().setContextMessage(QStringLiteral("The clipboard has no text to add."));
    QWidget* message = column.body()->findChild<QWidget*>(QStringLiteral("contextMessage"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->accessibleName(), "Context: The clipboard has no text to add.");
    session().setContextMessage(std::nullopt);
    // The search covers all descendants of the body and runs without an event loop in between, so
    // the old label must have left the body by now, not merely be hidden or waiting for deletion.
    EXPECT_FALSE(column.body()->findChild<QWidget*>(QStringLiteral("contextMessage")));
}

// A change of the session changes the rows it concerns; the others stay the
// same widgets (a list of fifty is not built again for one keystroke).
TEST_F(ContextColumnTest, RowsFollowTheirSourcesAndOthersStay) {
    FakeViewCommands commands;
    AssistContextColumn column(session(), commands);
    const auto a =
        session().addText(QStringLiteral("alpha"), AssistSourceKind::pasted(), QStringLiteral("A"));
    const auto b =
        session().addText(QStringLiteral("beta"), AssistSourceKind::pasted(), QStringLiteral("B"));
    const auto c =
        session().addText(QStringLiteral("gamma"), AssistSourceKind::pasted(), QStringLiteral("C"));
    ASSERT_TRUE(a && b && c);
    // Keeps the pointers themselves: the comparisons below hold only if the same widgets are still
    // there in the same order.
    const std::vector<AssistSourceRow*> before = column.rows();
    ASSERT_EQ(before.size(), 3u);
    EXPECT_TRUE(before[2]->isSelected());

    // A change of selection concerns two rows, the old one and the new one, and both are updated
    // in place.
    session().select(a->id);
    EXPECT_EQ(column.rows(), before);
    EXPECT_TRUE(before[0]->isSelected());
    EXPECT_FALSE(before[2]->isSelected());

    session().updateText(b->id, QStringLiteral("beta, longer now"));
    EXPECT_EQ(column.rows(), before);
    // "beta, longer now" has 16 characters, counting the comma and the two spaces.
    EXPECT_EQ(before[1]->detail(), "16 characters");
    EXPECT_EQ(before[1]->accessibleName(), "B, 16 characters");

    session().removeSource(c->id);
    // Rows A and B keep their widgets when the row after them goes.
    EXPECT_EQ(column.rows(), (std::vector<AssistSourceRow*>{before[0], before[1]}));
    session().removeSource(a->id);
    session().removeSource(b->id);
    EXPECT_TRUE(column.rows().empty());
    EXPECT_TRUE(column.emptyCard());
}

// Seven sources in a short column: every row keeps its height, none lies
// over another, and the list scrolls instead.
TEST_F(ContextColumnTest, RowsKeepTheirHeightAndTheListScrolls) {
    AssistFocusTargets focus;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    FakeViewCommands commands;
    auto* column = new AssistContextColumn(session(), commands, &focus, &window);
    layout->addWidget(column);
    for (int i = 0; i < 7; ++i)
        session().addText(QStringLiteral("Line %1\nof text").arg(i), AssistSourceKind::pasted(),
                          QStringLiteral("contract %1.pdf").arg(i));
    // Too low for seven rows beside the header and the inspector, so the list has to give way.
    window.resize(320, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Lets pending layout requests run, so the heights read below are the final ones.
    QCoreApplication::processEvents();
    const std::vector<AssistSourceRow*> rows = column->rows();
    ASSERT_EQ(rows.size(), 7u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->height(), rows[i]->sizeHint().height()) << i;
        if (i > 0) {
            // QRect::bottom() is the top plus the height minus 1: a row at 0 with height 40 has
            // its bottom at 39, and a row right below it starts at 40.
            EXPECT_GE(rows[i]->y(), rows[i - 1]->geometry().bottom()) << i;
        }
    }
    // The list's parent is the scroll area's viewport, and the viewport's parent is the scroll
    // area, hence two steps up.
    auto* scroll = qobject_cast<QScrollArea*>(column->sourceList()->parentWidget()->parentWidget());
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the list scrolls";
    EXPECT_LT(scroll->height(), column->sourceList()->height());
}

// The ✎ button adds a blank text and the keyboard goes to it.
TEST_F(ContextColumnTest, TheBlankTextTakesTheKeyboard) {
    AssistFocusTargets focus;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    FakeViewCommands commands;
    auto* column = new AssistContextColumn(session(), commands, &focus, &window);
    layout->addWidget(column);
    window.resize(320, 520);
    window.show();
    // Being exposed would not do here: QApplication::focusWidget() reports a widget only while its
    // window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    column->headerButtons()[3]->click();
    ASSERT_EQ(session().sources().size(), 1u);
    // The inspector must have registered its text view during the click, as the button's handler
    // looks it up right after adding the text.
    ASSERT_TRUE(focus.contextText);
    EXPECT_EQ(QApplication::focusWidget(), focus.contextText.data());
    EXPECT_EQ(focus.contextText->accessibleName(), QStringLiteral("Context text, editable"));
}

}  // namespace
}  // namespace tarnix::assist
