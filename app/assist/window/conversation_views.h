// AssistSessionViews: the pane's views over the real session, as the
// program makes them: the context column, the transcript, the mode chooser,
// the recovery bar, the status bar and the four tool panes (over the tool
// bridges; none without them). Each calls back through the site's commands
// (the controller) and registers in its focus registry.
#pragma once

#include "assist/session/assist_session.h"
#include "assist/window/assist_root_view.h"

namespace tarnix::assist {

class AssistToolBridges;

class AssistSessionViews final : public AssistViewFactory {
  public:
    // `conversation` is the controller's side of `session`.
    AssistSessionViews(AssistSession& session, AssistConversation& conversation,
                       AssistToolBridges* tools = nullptr)
        : session_(session), conversation_(conversation), tools_(tools) {}

    QWidget* contextColumn(const AssistViewSite& site) override;
    QWidget* transcript(const AssistViewSite& site) override;
    QWidget* modeChooser(const AssistViewSite& site) override;
    QWidget* recoveryBar(const AssistViewSite& site) override;
    QWidget* statusBar(const AssistViewSite& site, bool inTool) override;
    QWidget* toolPane(AssistPane pane, const AssistViewSite& site) override;

  private:
    AssistSession& session_;
    AssistConversation& conversation_;
    AssistToolBridges* tools_;
};

}  // namespace tarnix::assist
