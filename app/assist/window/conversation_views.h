// The conversation column's views over the real session: the transcript,
// the mode chooser, the recovery bar and the status bar, each calling back
// through the controller (asked for when a view is made, so the controller
// may be made after these factories).
#pragma once

#include <functional>

#include "assist/session/assist_session.h"
#include "assist/window/assist_controller.h"

namespace tarnix::assist {

AssistViewParts conversationViews(AssistSession& session,
                                  std::function<AssistController&()> controller);

}  // namespace tarnix::assist
