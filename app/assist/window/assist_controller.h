// AssistController: the owner of the assistant's pane. It keeps the
// conversation, the worksheet, the current pane and the Compare, Convert and
// Check models in step, builds the pane's views once, turns the keyboard
// into commands (one key table, assist_key_map.h), runs the focus ring and
// answers the panel through AssistLink and its views through
// AssistViewCommands.
//
// Feedback goes through one AssistFeedback: `notify` (by default a spoken
// announcement); refusals are a beep (by default the system's) and a
// message, never an error. Main thread only; the host owns the controller for
// the life of the process.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

#include "assist/ui/focus_targets.h"
#include "assist/ui/segmented_control.h"
#include "assist/window/assist_models.h"
#include "assist/window/assist_panes.h"
#include "assist/window/assist_root_view.h"
#include "assist/window/view_commands.h"
#include "panel/assist_link.h"

namespace tarnix::platform {
class Opener;
}

namespace tarnix::assist {

// The parts of the assistant the controller drives besides the
// conversation; each is absent until its part exists (its pane then shows
// nothing and its keys are not taken). Not owned.
struct AssistControllerParts {
    AssistWorksheet* worksheet = nullptr;
    AssistToolModel* compare = nullptr;
    AssistToolModel* convert = nullptr;
    AssistToolModel* check = nullptr;
    AssistToolCommands* tools = nullptr;
    AssistIntake* intake = nullptr;
    // Opens the web addresses of recovery buttons.
    platform::Opener* opener = nullptr;
    // Makes the views of the pane's parts; none: the pane is empty.
    AssistViewFactory* views = nullptr;
};

class AssistController final : public QObject, public panel::AssistLink, public AssistViewCommands {
    Q_OBJECT
  public:
    AssistController(AssistConversation& session, AssistControllerParts parts,
                     QObject* parent = nullptr);
    ~AssistController() override;

    // AssistLink.
    QWidget* view() override;
    QWidget* modeControl() override { return modeControl_; }
    void setHost(panel::AssistHost* host) override;
    bool handleKey(QKeyEvent* event) override;
    bool handleEscape() override;
    void cycleFocus(bool backwards) override;
    void submitQuestion() override;
    // Also the views' (a drop on the pane).
    void attach(std::vector<QUrl> urls) override;
    QString draftQuestion() const override;
    void setDraftQuestion(const QString& text) override;
    void setContextMessage(const QString& text) override;
    void advanceTranscriptVersion() override;
    // The active turn stops with "Stopped.", else the reading of documents.
    // Also the status bar's Stop.
    void stopAnswering() override;

    // AssistViewCommands.
    void chooseDocument() override;
    void pasteClipboard() override;
    void readSelection() override;
    std::optional<QString> previousApplicationName() const override;
    void copyAnswer() override;
    void newSession() override;
    void retry(const Uuid& turnID) override;
    void openAssistSettings() override;
    bool openURL(const QUrl& url) override;

    // Switches the pane and says which (Ctrl+1 … Ctrl+5, the switch).
    void show(AssistPane pane);
    // The answer-source control was clicked.
    void modeChanged();
    // The tool commands, made after the controller (they use its feedback).
    void setTools(AssistToolCommands* tools) { parts_.tools = tools; }
    void focusQuestion() const;
    // Before another pane shows: the focus leaves the pane being left.
    void moveFocusOutOfLeavingPane();
    QWidget* hostWindow() const;

    AssistConversation& session() const { return session_; }
    AssistPanes& panes() { return panes_; }
    AssistFocusTargets& focusTargets() { return focusTargets_; }
    AssistSegmentedControl* modeSegments() const { return modeControl_; }
    AssistRootView* rootView() const { return rootView_; }

    // Says a text (a spoken announcement from the panel's window) or beeps,
    // through the feedback set; none: the program's own.
    void notify(const QString& text) { feedback_->notify(text); }
    void beep() { feedback_->beep(); }
    void setFeedback(AssistFeedback* feedback);

  private:
    class SpokenFeedback;
    class ToolSurroundings;

    void applyPaneRule(AssistPane pane);
    void applyWorksheetRule(bool shown);
    bool questionIsFocused() const;
    void scheduleAfterSourcesChange();
    bool runKey(int action);

    AssistConversation& session_;
    AssistControllerParts parts_;
    AssistViewFactory noViews_;
    AssistPanes panes_;
    AssistFocusTargets focusTargets_;
    std::unique_ptr<SpokenFeedback> spoken_;
    AssistFeedback* feedback_;
    // What the tool models and the worksheet read and speak to.
    std::unique_ptr<ToolSurroundings> toolSurroundings_;
    // Owned here until the host places them in its window, which then owns
    // them.
    QPointer<AssistSegmentedControl> modeControl_;
    QPointer<AssistRootView> rootView_;
    panel::AssistHost* host_ = nullptr;
    bool syncingPanes_ = false;
    // The pane whose tool model is active, to tell a newly active one.
    std::optional<AssistPane> lastPane_;
};

}  // namespace tarnix::assist
