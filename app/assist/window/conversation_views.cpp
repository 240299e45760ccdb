#include "assist/window/conversation_views.h"

#include "assist/window/mode_chooser.h"
#include "assist/window/recovery_bar.h"
#include "assist/window/status_bar.h"

namespace tarnix::assist {

AssistViewParts conversationViews(AssistSession& session,
                                  std::function<AssistViewActions()> actions) {
    AssistViewParts views;
    views.modeChooser = [&session](QWidget* parent) -> QWidget* {
        return new AssistModeChooser(session, parent);
    };
    views.recoveryBar = [&session, actions](QWidget* parent) -> QWidget* {
        return new AssistRecoveryBar(session, actions(), parent);
    };
    views.statusBar = [&session, actions](QWidget* parent, bool inTool) -> QWidget* {
        return new AssistStatusBar(session, actions(), inTool, parent);
    };
    return views;
}

}  // namespace tarnix::assist
