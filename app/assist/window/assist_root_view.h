// The assistant's pane: the context column on the left (at least 260 wide,
// else 38 % of the pane), a one-pixel separator, and the conversation
// column: the pane switch, the current pane, the recovery bar and the
// status bar. The views of other parts of the assistant (the context
// column's content, the transcript, the mode chooser, the bars and the four
// tool panes) come from an AssistViewFactory; a part it does not make leaves
// its place empty.
//
// Views hold no state of their own: they follow the conversation and the
// pane holder. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "assist/ui/focus_targets.h"
#include "assist/ui/segmented_control.h"
#include "assist/window/assist_models.h"
#include "assist/window/assist_panes.h"
#include "assist/window/view_commands.h"

class QVBoxLayout;

namespace tarnix::assist {

// Where a view of the pane goes: its parent, what it calls back into, and
// the registry its focusable views join.
struct AssistViewSite {
    QWidget* parent;
    AssistViewCommands& commands;
    AssistFocusTargets& focus;
};

// Makes the views of the pane's parts; each view it does not make (null,
// as by default) leaves its place empty.
class AssistViewFactory {
  public:
    virtual ~AssistViewFactory() = default;

    virtual QWidget* contextColumn(const AssistViewSite&) { return nullptr; }
    virtual QWidget* transcript(const AssistViewSite&) { return nullptr; }
    virtual QWidget* modeChooser(const AssistViewSite&) { return nullptr; }
    // Shown by itself while the latest turn failed with recoveries (its own
    // margins, 12 at the sides and 8 below).
    virtual QWidget* recoveryBar(const AssistViewSite&) { return nullptr; }
    virtual QWidget* statusBar(const AssistViewSite&, bool /*inTool*/) { return nullptr; }
    // The Calculate, Compare, Convert and Check panes.
    virtual QWidget* toolPane(AssistPane, const AssistViewSite&) { return nullptr; }
};

// The context column's width in a pane `paneWidth` wide.
int contextColumnWidth(int paneWidth);

class AssistConversationColumn final : public QWidget {
    Q_OBJECT
  public:
    AssistConversationColumn(AssistConversation& session, AssistPanes& panes,
                             AssistFocusTargets& focus, AssistViewFactory& views,
                             AssistViewCommands& commands, QWidget* parent = nullptr);

    AssistSegmentedControl* paneSwitch() const { return paneSwitch_; }
    QWidget* paneArea() const { return paneArea_; }
    // The start card while the conversation has no turns (else null).
    QWidget* startCard() const { return startCard_; }
    // Builds the pane area and the bars again from the current state.
    void rebuild();

  private:
    QWidget* buildConversation(QWidget* parent);
    AssistConversation& session_;
    AssistPanes& panes_;
    AssistFocusTargets& focus_;
    AssistViewFactory& views_;
    AssistViewCommands& commands_;
    AssistViewSite site(QWidget* parent) const { return {parent, commands_, focus_}; }
    AssistSegmentedControl* paneSwitch_;
    QWidget* paneArea_ = nullptr;
    QVBoxLayout* areaLayout_;
    QWidget* bars_ = nullptr;
    QVBoxLayout* barsLayout_;
    QPointer<QWidget> startCard_;
    bool builtWithTurns_ = false;
};

class AssistRootView final : public QWidget {
    Q_OBJECT
  public:
    // Dropped files go to `commands`.
    AssistRootView(AssistConversation& session, AssistPanes& panes, AssistFocusTargets& focus,
                   AssistViewFactory& views, AssistViewCommands& commands,
                   QWidget* parent = nullptr);

    QWidget* contextColumn() const { return context_; }
    AssistConversationColumn* conversationColumn() const { return conversation_; }

    // The local files of a drop, in their order; none for anything else.
    static std::vector<QUrl> droppedFiles(const QMimeData* data);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Qt's own move of the focus, when a focused view is hidden or goes
    // away (a new source shown in the inspector, a row removed, a bar
    // gone), goes round the assistant's ring instead of to whatever view
    // Qt's chain names next.
    bool focusNextPrevChild(bool next) override;

  private:
    QPointer<AssistFocusTargets> focus_;
    QWidget* context_;
    AssistConversationColumn* conversation_;
    AssistViewCommands& commands_;
};

}  // namespace tarnix::assist
