// AssistConvertView: the assistant's Convert pane. It shows which text of
// the context is converted and with which conversion (chosen, or suggested
// from the look of the text), the state of the run, the result as read-only
// monospaced text, and the commands that use it: add it to the context as a
// new text, copy it. When reading failed, "Show Where" shows the line where
// it stopped. The source text itself is never changed.
//
// The pane keeps no state: `refresh()` draws it from the convert model
// (called on each of the model's changes, and by the owner on each change of
// the context); the pickers change the model, every other command goes to
// the controller through AssistToolActions. Main thread only.
#pragma once

#include <QWidget>

#include <limits>
#include <vector>

#include "assist/compare_convert/convert_model.h"
#include "assist/panes/tool_actions.h"
#include "assist/ui/focus_targets.h"
#include "assist/ui/pop_up.h"
#include "style/glass.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tarnix::assist {

class AssistButton;
class AssistPaneFooter;
class AssistTextSurface;

class AssistConvertView final : public QWidget {
    Q_OBJECT
  public:
    AssistConvertView(AssistConvertModel& model, AssistFocusTargets& focus,
                      AssistToolActions& actions, QWidget* parent = nullptr);

    void refresh();

    // The conversion menu for a choice and a suggestion: the placeholder
    // while there is neither, the five groups between separators, the
    // suggestion marked.
    static std::vector<AssistPopUp::Item> conversionItems(
        std::optional<AssistConversion> choice, std::optional<AssistConversion> suggested);
    // The tag of a separator (no conversion's).
    static constexpr int kSeparatorTag = std::numeric_limits<int>::min();

    // Parts, for tests and the focus ring.
    AssistPopUpButton* sourcePopUp() const { return source_; }
    AssistPopUpButton* conversionPopUp() const { return conversion_; }
    QWidget* choiceRow() const { return choices_; }
    QWidget* emptyState() const { return empty_; }
    QLabel* summary() const { return summary_; }
    QLabel* hint() const { return hint_; }
    std::vector<QLabel*> noteLabels() const { return notes_; }
    AssistButton* showWhereButton() const { return showWhere_; }
    AssistTextSurface* resultSurface() const { return result_; }
    QWidget* card() const { return card_; }
    AssistButton* addButton() const { return add_; }
    AssistButton* copyButton() const { return copy_; }
    QProgressBar* progress() const { return progress_; }

  private:
    void showStatus();

    AssistConvertModel& model_;
    AssistFocusTargets& focus_;
    AssistToolActions& actions_;
    QProgressBar* progress_;
    QWidget* choices_;
    AssistPopUpButton* source_;
    AssistPopUpButton* conversion_;
    QWidget* status_;
    panel::GlassLabel* summary_;
    AssistButton* showWhere_;
    QVBoxLayout* notesLayout_;
    std::vector<QLabel*> notes_;
    std::vector<QString> shownNotes_;
    QLabel* hint_;
    QWidget* card_;
    AssistTextSurface* result_;
    QWidget* empty_;
    AssistPaneFooter* footer_;
    AssistButton* add_;
    AssistButton* copy_;
};

}  // namespace tarnix::assist
