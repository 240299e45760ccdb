// The Calculate, Compare, Convert and Check panes as the assistant's pane
// area hosts them: made anew each time their pane shows, over the one
// worksheet and check model of the assistant, with the controller's focus
// registry, and the tool bridges behind the panes' buttons and links (their
// feedback the controller's).
#pragma once

#include <QWidget>

#include "assist/window/assist_panes.h"

namespace tarnix::assist {

class AssistController;
class AssistToolBridges;

// The view of a tool pane over the bridges' models; null for the
// conversation and for a pane whose model is absent.
QWidget* makeAssistToolPane(AssistPane pane, QWidget* parent, AssistController& controller,
                            AssistToolBridges& bridges);

}  // namespace tarnix::assist
