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
    // The chooser and the recovery bar ask for an action: the focus ring
    // visits them first.
    views.modeChooser = [&session, controller](QWidget* parent) -> QWidget* {
        auto* chooser = new AssistModeChooser(session, parent);
        controller().focusTargets().modeChooser = chooser;
        return chooser;
    };
    views.recoveryBar = [&session, controller](QWidget* parent) -> QWidget* {
        AssistController& c = controller();
        auto* bar = new AssistRecoveryBar(session, c.viewActions(), parent);
        c.focusTargets().recoveryBar = bar;
        return bar;
    };
    views.statusBar = [&session, controller](QWidget* parent, bool inTool) -> QWidget* {
        return new AssistStatusBar(session, controller().viewActions(), inTool, parent);
    };
    return views;
}

}  // namespace tarnix::assist
