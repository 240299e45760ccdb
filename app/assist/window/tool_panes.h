// The Calculate, Compare, Convert and Check panes as the assistant's pane
// area hosts them: made anew each time their pane shows, over the one
// worksheet and check model of the assistant, with the controller's focus
// registry, and the tool bridges behind the panes' buttons and links (their
// feedback the controller's). The empty states and pickers follow the
// context of `conversation`.
#pragma once

#include <QWidget>

#include "assist/ui/focus_targets.h"
#include "assist/window/assist_models.h"
#include "assist/window/assist_panes.h"

namespace tarnix::assist {

class AssistToolBridges;

// The view of a tool pane over the bridges' models; null for the
// conversation and for a pane whose model is absent.
QWidget* makeAssistToolPane(AssistPane pane, QWidget* parent, AssistConversation& conversation,
                            AssistFocusTargets& focus, AssistToolBridges& bridges);

}  // namespace tarnix::assist
