// AssistController: the owner of the assistant's pane. It keeps the
// conversation, the worksheet, the current pane and the Compare, Convert and
// Check models in step, builds the pane's views once, turns the keyboard
// into commands (one key table, assist_key_map.h), runs the focus ring and
// answers the panel through AssistLink.
//
// Feedback goes through one sink, `notify` (by default a spoken
// announcement); refusals are a beep (`beep`, by default the system's) and a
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
    AssistViewParts views;
};

// What the assistant's views call back into the controller with.
struct AssistViewActions {
    std::function<void()> chooseDocument;
    std::function<void()> pasteClipboard;
    std::function<void()> readSelection;
    std::function<void()> copyAnswer;
    std::function<void()> newSession;
    // The answer being given, else the documents being read.
    std::function<void()> stop;
    std::function<void()> openSettings;
    // Only web addresses (http, https) are opened; false for anything else.
    std::function<bool(const QUrl&)> openURL;
    std::function<void(const Uuid&)> retry;
    std::function<void(std::vector<QUrl>)> dropDocuments;
};

class AssistController final : public QObject, public panel::AssistLink {
    Q_OBJECT
  public:
    AssistController(AssistConversation& session, AssistControllerParts parts,
                     QObject* parent = nullptr);
    ~AssistController() override;

    // AssistLink.
    QWidget* view() override;
    QWidget* modeControl() override { return modeControl_; }
    void setHost(panel::AssistHost host) override;
    bool handleKey(QKeyEvent* event) override;
    bool handleEscape() override;
    void cycleFocus(bool backwards) override;
    void submitQuestion() override;
    void attach(std::vector<QUrl> urls) override;
    QString draftQuestion() const override;
    void setDraftQuestion(const QString& text) override;
    void setContextMessage(const QString& text) override;
    void advanceTranscriptVersion() override;
    // The active turn stops with "Stopped.", else the reading of documents.
    void stopAnswering() override;

    // Switches the pane and says which (Ctrl+1 … Ctrl+5, the switch).
    void show(AssistPane pane);
    void newSession();
    void copyAnswer();
    void retry(const Uuid& turnID);
    // The answer-source control was clicked.
    void modeChanged();
    bool openURL(const QUrl& url);
    AssistViewActions viewActions();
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

    // Feedback seams (tests record them).
    std::function<void(const QString&)> notify;
    std::function<void()> beep;

  private:
    void applyPaneRule(AssistPane pane);
    void applyWorksheetRule(bool shown);
    bool questionIsFocused() const;
    void scheduleAfterSourcesChange();
    bool runKey(int action);

    AssistConversation& session_;
    AssistControllerParts parts_;
    AssistPanes panes_;
    AssistFocusTargets focusTargets_;
    // Owned here until the host places them in its window, which then owns
    // them.
    QPointer<AssistSegmentedControl> modeControl_;
    QPointer<AssistRootView> rootView_;
    panel::AssistHost host_;
    bool syncingPanes_ = false;
    // The pane whose tool model is active, to tell a newly active one.
    std::optional<AssistPane> lastPane_;
};

}  // namespace tarnix::assist
