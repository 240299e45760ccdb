// The assistant's keyboard: one table from a key with its modifiers, the
// current pane and the state of the question to a command, or to nothing
// (the key then goes on to the host and the focused view).
//
// Keys are matched by Qt::Key, never by the event's text; Ctrl stands for
// the design's Command. Plain Ctrl+C, Ctrl+V and Ctrl+A are never taken:
// the assistant's copy, paste and add commands all need Shift.
#pragma once

#include <Qt>

#include <optional>
#include <string_view>

#include "assist/window/assist_panes.h"

namespace tarnix::assist {

enum class AssistKeyAction {
    submit,
    beep,
    cycleForwards,
    cycleBackwards,
    stop,  // stops the answer, else the document loads
    chooseDocument,
    toggleCalculation,
    showConversation,
    showCalculate,
    showCompare,
    showConvert,
    showCheck,
    nextRequirement,
    previousRequirement,
    nextChange,
    previousChange,
    newSession,
    focusQuestion,
    openSettings,
    pasteClipboard,
    readSelection,
    copyAnswer,
    copyCalculation,
    copyComparison,
    copyConversion,
    copyCheck,
    addAmount,
    matchStatedTotal,
    showConversionError,
    useCalculation,
    useComparison,
    addConversion,
    useCheck,
    swapComparedTexts,
    swapCheckedTexts,
    showRequirementInBrief,
    showNextEvidence,
    togglePageView,
};

struct AssistKeyContext {
    AssistPane pane = AssistPane::conversation;
    bool questionFocused = false;
    bool draftIsBlank = true;  // empty after trimming white space and line breaks
};

// The command of a key press; none: not handled.
std::optional<AssistKeyAction> assistKeyAction(int key, Qt::KeyboardModifiers modifiers,
                                               const AssistKeyContext& context);

// The command's name, for tests and logs ("copyAnswer").
std::string_view assistKeyActionName(AssistKeyAction action);

}  // namespace tarnix::assist
