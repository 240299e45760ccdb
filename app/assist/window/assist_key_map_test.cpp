/*
 * Runs one table of key presses through assistKeyAction and compares the command, or the absence
 * of one, with what each row expects. A row fixes the full input: key, modifiers, current pane,
 * whether the question has the focus and whether its draft is blank. The function gets this
 * context as an argument, so the test needs no window, event loop or focused widget. Rows that
 * differ only in the pane or in one flag stand near each other, which shows what the outcome
 * depends on. A new or changed key binding needs its rows here, including the panes where it must
 * stay unhandled.
 */
#include "assist/window/assist_key_map.h"

#include <gtest/gtest.h>

namespace tarnix::assist {
namespace {

using A = AssistKeyAction;
using P = AssistPane;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;
constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
const Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

TEST(AssistKeyMap, OneTableOfKeys) {
    // Rows are filled by position, so the order of the fields matters. The two neighbouring
    // booleans are the easy ones to swap: the focus of the question comes first, the blank draft
    // second, the same order in which the loop passes them to AssistKeyContext.
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        P pane;
        bool questionFocused;
        // Decides only between the Ctrl+Return rows: in the focused question a draft with text
        // gives submit and a blank one gives beep. Plain Enter gives submit even with a blank
        // draft, as the keypad row shows.
        bool draftBlank;
        // An empty optional is a real expectation, not a missing one: the key must be left to the
        // host and the focused view.
        std::optional<A> expected;
    };
    // Some rows guard rules that are easy to break. Qt reports Shift+Tab as Key_Backtab with Shift
    // still set, so going back has a key of its own. Alt is ignored with Tab and with Ctrl+2, yet
    // Alt+Return is not taken. Ctrl+Shift+. stops just as Ctrl+. does, while adding Shift to
    // Ctrl+O or Ctrl+N gives nothing. Ctrl+G and Ctrl+Shift+G step through requirements in Check
    // and through changes in Compare, but Ctrl+G does nothing in Calculate.
    const Case cases[] = {
        // Return and Enter.
        {"Return in the question sends", Qt::Key_Return, kNone, P::compare, true, false, A::submit},
        {"keypad Enter in the question sends", Qt::Key_Enter, Qt::KeypadModifier, P::conversation,
         true, true, A::submit},
        {"Return in the transcript is the view's", Qt::Key_Return, kNone, P::conversation, false,
         false, std::nullopt},
        {"Shift+Return is not taken", Qt::Key_Return, Qt::ShiftModifier, P::conversation, true,
         false, std::nullopt},
        {"Alt+Return is not taken", Qt::Key_Return, Qt::AltModifier, P::conversation, true, false,
         std::nullopt},
        {"Ctrl+Return with a question sends", Qt::Key_Return, kCtrl, P::conversation, true, false,
         A::submit},
        {"Ctrl+Return with a blank question beeps", Qt::Key_Return, kCtrl, P::conversation, true,
         true, A::beep},
        {"Ctrl+Return outside the question beeps", Qt::Key_Return, kCtrl, P::conversation, false,
         false, A::beep},
        // Tab.
        {"Tab cycles", Qt::Key_Tab, kNone, P::conversation, false, true, A::cycleForwards},
        {"Shift+Tab cycles back", Qt::Key_Backtab, Qt::ShiftModifier, P::check, false, true,
         A::cycleBackwards},
        {"Alt+Tab cycles too", Qt::Key_Tab, Qt::AltModifier, P::check, false, true,
         A::cycleForwards},
        {"Ctrl+Tab is not taken", Qt::Key_Tab, kCtrl, P::conversation, false, true, std::nullopt},
        // Plain keys and text editing.
        {"a letter is typed", Qt::Key_C, kNone, P::conversation, true, true, std::nullopt},
        {"Ctrl+C copies text", Qt::Key_C, kCtrl, P::conversation, false, true, std::nullopt},
        {"Ctrl+V pastes text", Qt::Key_V, kCtrl, P::conversation, true, true, std::nullopt},
        {"Ctrl+A selects all", Qt::Key_A, kCtrl, P::calculate, true, true, std::nullopt},
        // Any pane.
        {"Ctrl+. stops", Qt::Key_Period, kCtrl, P::convert, true, true, A::stop},
        {"Ctrl+Shift+. stops", Qt::Key_Period, kCtrlShift, P::convert, true, true, A::stop},
        {"Ctrl+O chooses a document", Qt::Key_O, kCtrl, P::check, true, true, A::chooseDocument},
        {"Ctrl+K calculates", Qt::Key_K, kCtrl, P::conversation, true, true, A::toggleCalculation},
        {"Ctrl+1", Qt::Key_1, kCtrl, P::check, true, true, A::showConversation},
        {"Ctrl+2", Qt::Key_2, kCtrl, P::check, true, true, A::showCalculate},
        {"Ctrl+3", Qt::Key_3, kCtrl, P::check, true, true, A::showCompare},
        {"Ctrl+4", Qt::Key_4, kCtrl, P::check, true, true, A::showConvert},
        {"Ctrl+5", Qt::Key_5, kCtrl, P::conversation, true, true, A::showCheck},
        {"Ctrl+6 is nothing", Qt::Key_6, kCtrl, P::conversation, true, true, std::nullopt},
        {"Ctrl+Alt+2 ignores Alt", Qt::Key_2, kCtrl | Qt::AltModifier, P::check, true, true,
         A::showCalculate},
        {"Ctrl+N", Qt::Key_N, kCtrl, P::compare, true, true, A::newSession},
        {"Ctrl+L", Qt::Key_L, kCtrl, P::compare, false, true, A::focusQuestion},
        {"Ctrl+,", Qt::Key_Comma, kCtrl, P::compare, false, true, A::openSettings},
        {"Ctrl+Shift+V pastes the clipboard as a source", Qt::Key_V, kCtrlShift, P::conversation,
         true, true, A::pasteClipboard},
        {"Ctrl+Shift+S reads the selection", Qt::Key_S, kCtrlShift, P::compare, true, true,
         A::readSelection},
        {"Ctrl+Shift+A adds an amount", Qt::Key_A, kCtrlShift, P::conversation, true, true,
         A::addAmount},
        {"Ctrl+Shift+T toggles the page view", Qt::Key_T, kCtrlShift, P::check, true, true,
         A::togglePageView},
        {"Ctrl+Shift+N is nothing", Qt::Key_N, kCtrlShift, P::compare, true, true, std::nullopt},
        // By pane.
        {"copy the answer", Qt::Key_C, kCtrlShift, P::conversation, true, true, A::copyAnswer},
        {"copy the calculation", Qt::Key_C, kCtrlShift, P::calculate, true, true,
         A::copyCalculation},
        {"copy the comparison", Qt::Key_C, kCtrlShift, P::compare, true, true, A::copyComparison},
        {"copy the conversion", Qt::Key_C, kCtrlShift, P::convert, true, true, A::copyConversion},
        {"copy the check", Qt::Key_C, kCtrlShift, P::check, true, true, A::copyCheck},
        {"stated total", Qt::Key_I, kCtrlShift, P::calculate, true, true, A::matchStatedTotal},
        {"conversion error", Qt::Key_I, kCtrlShift, P::convert, true, true, A::showConversionError},
        {"Ctrl+Shift+I elsewhere", Qt::Key_I, kCtrlShift, P::compare, true, true, std::nullopt},
        {"use the calculation", Qt::Key_U, kCtrlShift, P::calculate, true, true, A::useCalculation},
        {"use the comparison", Qt::Key_U, kCtrlShift, P::compare, true, true, A::useComparison},
        {"add the conversion", Qt::Key_U, kCtrlShift, P::convert, true, true, A::addConversion},
        {"use the check", Qt::Key_U, kCtrlShift, P::check, true, true, A::useCheck},
        {"Ctrl+Shift+U in the conversation", Qt::Key_U, kCtrlShift, P::conversation, true, true,
         std::nullopt},
        {"next requirement", Qt::Key_G, kCtrl, P::check, true, true, A::nextRequirement},
        {"previous requirement", Qt::Key_G, kCtrlShift, P::check, true, true,
         A::previousRequirement},
        {"next change", Qt::Key_G, kCtrl, P::compare, true, true, A::nextChange},
        {"previous change", Qt::Key_G, kCtrlShift, P::compare, true, true, A::previousChange},
        {"Ctrl+G in Calculate", Qt::Key_G, kCtrl, P::calculate, true, true, std::nullopt},
        {"swap compared", Qt::Key_R, kCtrlShift, P::compare, true, true, A::swapComparedTexts},
        {"swap checked", Qt::Key_R, kCtrlShift, P::check, true, true, A::swapCheckedTexts},
        {"Ctrl+Shift+R in Convert", Qt::Key_R, kCtrlShift, P::convert, true, true, std::nullopt},
        {"requirement in the brief", Qt::Key_B, kCtrlShift, P::check, true, true,
         A::showRequirementInBrief},
        {"next evidence", Qt::Key_D, kCtrlShift, P::check, true, true, A::showNextEvidence},
        {"Ctrl+Shift+D in Compare", Qt::Key_D, kCtrlShift, P::compare, true, true, std::nullopt},
        {"Ctrl+Shift+O is nothing", Qt::Key_O, kCtrlShift, P::conversation, true, true,
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The keypad flag is masked off before the call, so the keypad row reaches the function as
        // Key_Enter with no modifiers and is matched like a plain Return. Other modifiers pass
        // through unchanged; Ctrl+Alt+2, for instance, still carries both flags.
        const std::optional<A> got =
            assistKeyAction(c.key, c.modifiers & ~Qt::KeypadModifier,
                            AssistKeyContext{c.pane, c.questionFocused, c.draftBlank});
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run lists all the
        // rows that fail. The row's name is needed in the message because every failure comes from
        // this same line. The result is dereferenced only when it holds a command.
        EXPECT_EQ(got, c.expected)
            << c.name << ": got " << (got ? assistKeyActionName(*got) : "not handled");
    }
}

}  // namespace
}  // namespace tarnix::assist
