#include "assist/window/conversation_views.h"

#include "assist/window/mode_chooser.h"
#include "assist/window/recovery_bar.h"
#include "assist/window/status_bar.h"
#include "assist/window/transcript_surface.h"

namespace tarnix::assist {

AssistViewParts conversationViews(AssistSession& session,
                                  std::function<AssistController&()> controller) {
    AssistViewParts views;
    views.transcript = [&session, controller](QWidget* parent) -> QWidget* {
        AssistController& c = controller();
        return new AssistTranscriptSurface(session, &c.focusTargets(), c.viewActions().openURL,
                                           parent);
    };
    views.modeChooser = [&session](QWidget* parent) -> QWidget* {
        return new AssistModeChooser(session, parent);
    };
    views.recoveryBar = [&session, controller](QWidget* parent) -> QWidget* {
        return new AssistRecoveryBar(session, controller().viewActions(), parent);
    };
    views.statusBar = [&session, controller](QWidget* parent, bool inTool) -> QWidget* {
        return new AssistStatusBar(session, controller().viewActions(), inTool, parent);
    };
    return views;
}

}  // namespace tarnix::assist
