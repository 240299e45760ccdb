/*
 * Turns a key press into an action without carrying it out: the same key, modifiers and context
 * give the same answer, and nothing is stored. Enter and Tab are decided first by code of their
 * own, because they depend on the question field or work without Ctrl; other keys need Ctrl and
 * are looked up in one table by key, Shift and pane. An empty result means that the key is not
 * taken and stays with the focused view.
 */
#include "assist/window/assist_key_map.h"

#include <array>

namespace tarnix::assist {

namespace {

using A = AssistKeyAction;
using P = AssistPane;

// What a row demands of Shift. `without` is a demand too: Ctrl+Shift+O does not match the row for
// Ctrl+O.
enum class ShiftRule { without, with, either };

// A pane set; `any` matches every pane.
struct Panes {
    // One bit per pane, at the position of its enumerator value; 0x1F sets bits 0 to 4. A pane
    // with value 5 would give 1u << 5 = 0x20, and 0x1F & 0x20 is 0, so the mask has to grow with
    // the enum or the new pane loses the shared commands.
    unsigned bits = 0x1F;
    static constexpr Panes any() { return {}; }
    static constexpr Panes only(P p) { return {1u << unsigned(p)}; }
    bool has(P p) const { return bits & (1u << unsigned(p)); }
};

// An empty action still ends the search, because the loop returns the first matching row as it is.
// A row like that placed above a broader one would switch a key off for certain panes.
struct Row {
    int key;
    ShiftRule shift;
    Panes panes;
    std::optional<A> action;  // none: explicitly not handled
};

// The Ctrl commands in the order they are tested: ".", then with Shift v,
// s, c, a, i, u, or without Shift o, k, the digits; then g; then without
// Shift n, l, ","; with Shift r, b, d, t. The first row that matches the
// key, the Shift rule and the pane decides.
constexpr std::array kRows = {
    Row{Qt::Key_Period, ShiftRule::either, Panes::any(), A::stop},
    Row{Qt::Key_V, ShiftRule::with, Panes::any(), A::pasteClipboard},
    Row{Qt::Key_S, ShiftRule::with, Panes::any(), A::readSelection},
    Row{Qt::Key_C, ShiftRule::with, Panes::only(P::conversation), A::copyAnswer},
    Row{Qt::Key_C, ShiftRule::with, Panes::only(P::calculate), A::copyCalculation},
    Row{Qt::Key_C, ShiftRule::with, Panes::only(P::compare), A::copyComparison},
    Row{Qt::Key_C, ShiftRule::with, Panes::only(P::convert), A::copyConversion},
    Row{Qt::Key_C, ShiftRule::with, Panes::only(P::check), A::copyCheck},
    Row{Qt::Key_A, ShiftRule::with, Panes::any(), A::addAmount},
    Row{Qt::Key_I, ShiftRule::with, Panes::only(P::calculate), A::matchStatedTotal},
    Row{Qt::Key_I, ShiftRule::with, Panes::only(P::convert), A::showConversionError},
    Row{Qt::Key_U, ShiftRule::with, Panes::only(P::calculate), A::useCalculation},
    Row{Qt::Key_U, ShiftRule::with, Panes::only(P::compare), A::useComparison},
    Row{Qt::Key_U, ShiftRule::with, Panes::only(P::convert), A::addConversion},
    Row{Qt::Key_U, ShiftRule::with, Panes::only(P::check), A::useCheck},
    Row{Qt::Key_O, ShiftRule::without, Panes::any(), A::chooseDocument},
    Row{Qt::Key_K, ShiftRule::without, Panes::any(), A::toggleCalculation},
    Row{Qt::Key_1, ShiftRule::without, Panes::any(), A::showConversation},
    Row{Qt::Key_2, ShiftRule::without, Panes::any(), A::showCalculate},
    Row{Qt::Key_3, ShiftRule::without, Panes::any(), A::showCompare},
    Row{Qt::Key_4, ShiftRule::without, Panes::any(), A::showConvert},
    Row{Qt::Key_5, ShiftRule::without, Panes::any(), A::showCheck},
    Row{Qt::Key_G, ShiftRule::without, Panes::only(P::check), A::nextRequirement},
    Row{Qt::Key_G, ShiftRule::with, Panes::only(P::check), A::previousRequirement},
    Row{Qt::Key_G, ShiftRule::without, Panes::only(P::compare), A::nextChange},
    Row{Qt::Key_G, ShiftRule::with, Panes::only(P::compare), A::previousChange},
    Row{Qt::Key_N, ShiftRule::without, Panes::any(), A::newSession},
    Row{Qt::Key_L, ShiftRule::without, Panes::any(), A::focusQuestion},
    Row{Qt::Key_Comma, ShiftRule::without, Panes::any(), A::openSettings},
    Row{Qt::Key_R, ShiftRule::with, Panes::only(P::compare), A::swapComparedTexts},
    Row{Qt::Key_R, ShiftRule::with, Panes::only(P::check), A::swapCheckedTexts},
    Row{Qt::Key_B, ShiftRule::with, Panes::only(P::check), A::showRequirementInBrief},
    Row{Qt::Key_D, ShiftRule::with, Panes::only(P::check), A::showNextEvidence},
    Row{Qt::Key_T, ShiftRule::with, Panes::any(), A::togglePageView},
};

bool shiftMatches(ShiftRule rule, bool shift) {
    switch (rule) {
        case ShiftRule::without:
            return !shift;
        case ShiftRule::with:
            return shift;
        case ShiftRule::either:
            return true;
    }
    // Reached just for a value outside the enumerators; such a row then matches nothing.
    return false;
}

}  // namespace

std::optional<AssistKeyAction> assistKeyAction(int key, Qt::KeyboardModifiers modifiers,
                                               const AssistKeyContext& context) {
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool alt = modifiers & Qt::AltModifier;

    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Ctrl+Enter is taken in both outcomes: it submits with the question field focused and
        // some text in the draft, and beeps otherwise.
        if (ctrl) return context.questionFocused && !context.draftIsBlank ? A::submit : A::beep;
        // Left to the focused view.
        if (shift || alt) return std::nullopt;
        // The draft is not looked at here, so a blank one is submitted too and refused later by
        // the submission.
        if (context.questionFocused) return A::submit;
        return std::nullopt;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        // Ctrl+Tab belongs to the focused view (and Ctrl+Shift+Tab).
        if (ctrl || (modifiers & Qt::MetaModifier)) return std::nullopt;
        // Shift+Tab normally arrives as Key_Backtab, but Key_Tab with Shift held is accepted as
        // well. The condition groups as (shift || Backtab) before the choice.
        return shift || key == Qt::Key_Backtab ? A::cycleBackwards : A::cycleForwards;
    }
    // The rows do not mention Ctrl, so this test must come before the search; without it a plain
    // "o" typed into the question would open the document chooser.
    if (!ctrl) return std::nullopt;
    // For Ctrl+G in Compare, the two Check rows fail on the pane and the next one gives
    // nextChange; in Conversation no row fits and the key is not taken. Ctrl+V without Shift fails
    // as well, which leaves ordinary pasting to the focused view.
    for (const Row& row : kRows)
        if (row.key == key && shiftMatches(row.shift, shift) && row.panes.has(context.pane))
            return row.action;
    return std::nullopt;
}

// The names stand in the order of the enumerators, not of the table, and the value is the index: 4
// gives "stop". A new action needs its name at the same position and a larger array size. The
// index is not checked, so a value of 38 or more would read past the end. The returned views point
// to string literals and stay valid.
std::string_view assistKeyActionName(AssistKeyAction action) {
    static constexpr std::array<std::string_view, 38> names = {
        "submit",
        "beep",
        "cycleForwards",
        "cycleBackwards",
        "stop",
        "chooseDocument",
        "toggleCalculation",
        "showConversation",
        "showCalculate",
        "showCompare",
        "showConvert",
        "showCheck",
        "nextRequirement",
        "previousRequirement",
        "nextChange",
        "previousChange",
        "newSession",
        "focusQuestion",
        "openSettings",
        "pasteClipboard",
        "readSelection",
        "copyAnswer",
        "copyCalculation",
        "copyComparison",
        "copyConversion",
        "copyCheck",
        "addAmount",
        "matchStatedTotal",
        "showConversionError",
        "useCalculation",
        "useComparison",
        "addConversion",
        "useCheck",
        "swapComparedTexts",
        "swapCheckedTexts",
        "showRequirementInBrief",
        "showNextEvidence",
        "togglePageView",
    };
    return names[std::size_t(action)];
}

}  // namespace tarnix::assist
