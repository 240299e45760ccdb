// AssistCheckView: the Check pane. Which text is the brief and which the
// draft (two choice menus and a swap button), the checklist in a card, and
// a footer with the provenance line, the requirement steps, Use in
// Conversation and Copy Report. It keeps no state: it follows the check
// model and hands commands to the model (the menus) or to the controller's
// actions (the buttons). Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "assist/check/check_model.h"
#include "assist/check/pane/check_actions.h"
#include "assist/ui/focus_targets.h"

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace tarnix::assist {

class AssistButton;
class AssistCheckSurface;
class AssistPaneFooter;
class AssistPopUpButton;

class AssistCheckView final : public QWidget {
    Q_OBJECT
  public:
    AssistCheckView(AssistCheckModel& model, AssistFocusTargets& focus, AssistCheckActions& actions,
                    QWidget* parent = nullptr);

    // Follows the model as it is now (its changes call it).
    void refresh();

    AssistCheckSurface* checklist() const { return checklist_; }
    AssistPopUpButton* briefPicker() const { return brief_; }
    AssistPopUpButton* draftPicker() const { return draft_; }
    QLabel* draftHint() const { return draftHint_; }
    QLabel* overlay() const { return overlay_; }
    QProgressBar* checkingIndicator() const { return checking_; }
    AssistButton* swapButton() const { return swap_; }
    AssistButton* previousButton() const { return previous_; }
    AssistButton* nextButton() const { return next_; }
    AssistButton* useButton() const { return use_; }
    AssistButton* copyButton() const { return copy_; }
    bool showsEmptyState() const;
    // The footer stands in two lines (the pane is too narrow for one).
    bool footerIsNarrow() const;

  private:
    QPointer<AssistCheckModel> model_;
    QPointer<AssistFocusTargets> focus_;
    AssistCheckActions& actions_;
    QProgressBar* checking_;
    QStackedWidget* body_;
    QWidget* empty_;
    QWidget* filled_;
    AssistPopUpButton* brief_;
    AssistButton* swap_;
    AssistPopUpButton* draft_;
    QLabel* draftHint_;
    AssistCheckSurface* checklist_;
    QLabel* overlay_;
    AssistPaneFooter* footer_;
    AssistButton* previous_;
    AssistButton* next_;
    AssistButton* use_;
    AssistButton* copy_;
};

}  // namespace tarnix::assist
