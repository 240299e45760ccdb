// AssistCompareView: the assistant's Compare pane. It lets the user pick the
// two texts of the context to compare and how (lines, lines ignoring
// spacing, or words), shows the comparison the Compare model computes, and
// offers the follow-ups: previous and next change, use in the conversation,
// copy. It computes nothing: choices and options go to the model, every
// other action to the controller through AssistToolActions.
//
// The pane keeps no state of its own: `refresh()` draws it from the model
// (called on each of the model's changes, and by the owner on each change of
// the context). Main thread only.
#pragma once

#include <QWidget>

#include "assist/compare_convert/compare_model.h"
#include "assist/panes/tool_actions.h"
#include "assist/ui/focus_targets.h"

class QLabel;
class QProgressBar;

namespace tarnix::assist {

class AssistButton;
class AssistComparisonSurface;
class AssistPaneFooter;
class AssistPopUpButton;

class AssistCompareView final : public QWidget {
    Q_OBJECT
  public:
    AssistCompareView(AssistCompareModel& model, AssistFocusTargets& focus,
                      AssistToolActions& actions, QWidget* parent = nullptr);

    void refresh();

    // The granularity menu's tag for options, and the options of a tag
    // (none for a tag outside the menu).
    static int granularityTag(const AssistComparison::Options& options);
    static std::optional<AssistComparison::Options> optionsOfTag(int tag);

    // Parts, for tests and the focus ring.
    AssistPopUpButton* originalPopUp() const { return original_; }
    AssistPopUpButton* changedPopUp() const { return changed_; }
    AssistPopUpButton* granularityPopUp() const { return granularity_; }
    AssistComparisonSurface* surface() const { return surface_; }
    AssistButton* swapButton() const { return swap_; }
    AssistButton* previousButton() const { return previous_; }
    AssistButton* nextButton() const { return next_; }
    AssistButton* useButton() const { return use_; }
    AssistButton* copyButton() const { return copy_; }
    QWidget* choiceRow() const { return choices_; }
    QWidget* card() const { return card_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* cardOverlay() const { return overlay_; }
    QProgressBar* progress() const { return progress_; }
    AssistPaneFooter* footer() const { return footer_; }

  private:
    AssistCompareModel& model_;
    AssistFocusTargets& focus_;
    AssistToolActions& actions_;
    QProgressBar* progress_;
    QWidget* choices_;
    AssistPopUpButton* original_;
    AssistPopUpButton* changed_;
    AssistPopUpButton* granularity_;
    AssistButton* swap_;
    QWidget* card_;
    AssistComparisonSurface* surface_;
    QLabel* overlay_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    AssistPaneFooter* footer_;
    AssistButton* previous_;
    AssistButton* next_;
    AssistButton* use_;
    AssistButton* copy_;
};

}  // namespace tarnix::assist
