// The Calculate, Compare, Convert and Check panes as the assistant's pane area hosts them:
// made anew each time their pane shows, over the one worksheet and check
// model of the assistant, with the controller's focus registry, its
// feedback, and the commands behind the panes' buttons and links.
#pragma once

#include <QWidget>

#include <functional>

#include "assist/calculation/pane/calculation_actions.h"
#include "assist/check/pane/check_actions.h"
#include "assist/panes/tool_actions.h"
#include "assist/window/assist_panes.h"

namespace tarnix::assist {

class AssistCalculationWorksheet;
class AssistCheckModel;
class AssistCompareModel;
class AssistConvertModel;
class AssistController;
class AssistToolBridges;

struct AssistToolPaneParts {
    AssistCalculationWorksheet* worksheet = nullptr;
    AssistCheckModel* check = nullptr;
    AssistCompareModel* compare = nullptr;
    AssistConvertModel* convert = nullptr;
    // The tool commands behind the buttons and links (the calculation's
    // `announce` and `beep` are always the controller's `notify` and `beep`).
    std::function<AssistCalculationActions()> calculationActions;
    std::function<AssistCheckActions()> checkActions;
    // The Compare and Convert panes' commands.
    std::function<AssistToolActions()> toolActions;
};

// The parts over the bridges' models, every button and link of the panes
// running the bridges' operation.
AssistToolPaneParts assistToolPaneParts(AssistToolBridges& bridges);

// The view of a tool pane; null for the conversation and
// for a pane whose model is absent.
QWidget* makeAssistToolPane(AssistPane pane, QWidget* parent, AssistController& controller,
                            const AssistToolPaneParts& parts);

}  // namespace tarnix::assist
