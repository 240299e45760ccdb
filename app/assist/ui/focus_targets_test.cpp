/*
 * Checks the key routing from the command function alone up to real key clicks on a text editor,
 * and that a registry slot empties with its view. A small recorder is connected to the registry's
 * two signals, so a test can compare which requests came out, in which direction and how many.
 */
#include "assist/ui/focus_targets.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>
#include <vector>

#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// Notes each cycle request by its direction (true is backwards) and counts the escapes. The
// connected lambdas hold `this`, so a Hooks has to stay where it was built.
struct Hooks {
    AssistFocusTargets focus;
    std::vector<bool> cycles;
    int escapes = 0;
    Hooks() {
        QObject::connect(&focus, &AssistFocusTargets::cycleRequested,
                         [this](bool backwards) { cycles.push_back(backwards); });
        QObject::connect(&focus, &AssistFocusTargets::escapeRequested, [this] { ++escapes; });
    }
};

TEST(AssistTextCommands, RoutesTabBacktabAndEscapeToTheHooks) {
    panel::panelTestApp();
    struct Case {
        const char* name;
        AssistTextCommand command;
        bool taken;
        std::vector<bool> cycles;
        int escapes;
    };
    const Case cases[] = {
        {"tab", AssistTextCommand::insertTab, true, {false}, 0},
        {"back-tab", AssistTextCommand::insertBacktab, true, {true}, 0},
        {"cancel", AssistTextCommand::cancel, true, {}, 1},
        {"complete", AssistTextCommand::complete, true, {}, 1},
        {"other commands stay the view's", AssistTextCommand::other, false, {}, 0},
    };
    for (const Case& c : cases) {
        // A fresh recorder for each case, so the expected cycles and escapes count from zero.
        Hooks hooks;
        EXPECT_EQ(handleAssistTextCommand(c.command, &hooks.focus), c.taken) << c.name;
        EXPECT_EQ(hooks.cycles, c.cycles) << c.name;
        EXPECT_EQ(hooks.escapes, c.escapes) << c.name;
    }
}

TEST(AssistTextCommands, TabIsTakenWithoutRegistryOrHook) {
    panel::panelTestApp();
    EXPECT_TRUE(handleAssistTextCommand(AssistTextCommand::insertTab, nullptr));
    // A registry with nothing connected: the signals are emitted to nobody, yet the command still
    // counts as taken.
    AssistFocusTargets bare;
    EXPECT_TRUE(handleAssistTextCommand(AssistTextCommand::insertBacktab, &bare));
    EXPECT_TRUE(handleAssistTextCommand(AssistTextCommand::cancel, &bare));
}

TEST(AssistTextCommands, KeysOfATextView) {
    panel::panelTestApp();
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<bool> cycles;
        int escapes;
        // Read below for the Tab cases, where it decides whether the text must stay as it was.
        bool reachesView;  // the text view itself gets the key
    };
    const Case cases[] = {
        {"Tab cycles forwards", Qt::Key_Tab, Qt::NoModifier, {false}, 0, false},
        {"Shift+Tab cycles backwards", Qt::Key_Backtab, Qt::ShiftModifier, {true}, 0, false},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, {}, 1, false},
        {"Ctrl+Tab is the view's", Qt::Key_Tab, Qt::ControlModifier, {}, 0, true},
        {"Ctrl+Escape is the view's", Qt::Key_Escape, Qt::ControlModifier, {}, 0, true},
        {"a letter is typed", Qt::Key_A, Qt::NoModifier, {}, 0, true},
    };
    for (const Case& c : cases) {
        Hooks hooks;
        QPlainTextEdit view;
        // Otherwise the editor would itself use Tab to change focus. With this off, a Tab that got
        // past the filter would be typed into the text and show up in the comparison below.
        view.setTabChangesFocus(false);
        routeAssistTextKeys(&view, &hooks.focus);
        const QString before = view.toPlainText();
        // Sends a press and a release. The filter does not act on the release, so one click gives
        // one cycle or one escape.
        QTest::keyClick(&view, c.key, c.modifiers);
        EXPECT_EQ(hooks.cycles, c.cycles) << c.name;
        EXPECT_EQ(hooks.escapes, c.escapes) << c.name;
        if (c.key == Qt::Key_Tab && !c.reachesView) {
            EXPECT_EQ(view.toPlainText(), before) << c.name << ": no tab typed";
        }
        if (c.key == Qt::Key_A) {
            // Shows that the filter lets ordinary typing through, beyond sending no request for
            // it.
            EXPECT_EQ(view.toPlainText(), QStringLiteral("a")) << c.name;
        }
    }
}

TEST(AssistTextCommands, RegistrySlotsEmptyWhenTheViewGoes) {
    panel::panelTestApp();
    AssistFocusTargets focus;
    auto view = std::make_unique<QPlainTextEdit>();
    focus.transcript = view.get();
    EXPECT_EQ(focus.transcript.data(), view.get());
    // Destroys the editor while the registry lives on; the slot has to turn null by itself, with
    // no call to clear it.
    view.reset();
    EXPECT_TRUE(focus.transcript.isNull());
}

}  // namespace
}  // namespace tarnix::assist
