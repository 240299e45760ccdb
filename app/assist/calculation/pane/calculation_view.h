// AssistCalculationView: the Calculate pane. The amounts read from the
// context in a table, the people and share fields, the notice line, the
// calculation text and the buttons that match a stated total, clear the
// ticks, use the calculation in the conversation and copy it. It keeps no
// state: it follows the worksheet (and, for the empty state, the context's
// sources) and hands commands to the worksheet or to the controller's
// actions. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "assist/calculation/calculation_worksheet.h"
#include "assist/calculation/pane/calculation_actions.h"
#include "assist/ui/focus_targets.h"

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace tarnix::assist {

class AssistAmountTable;
class AssistButton;
class AssistShareSpecField;
class AssistSplitField;
class AssistTextSurface;

// The result text: the plain-text calculation when something is ticked,
// else "No amounts ticked yet." with the periods the documents state and
// the sources whose amounts were cut short.
QString calculationResultText(AssistCalculationWorksheet& worksheet);
// The empty state's first line when the worksheet has no rows.
QString calculationEmptyText(const AssistCalculationWorksheet& worksheet,
                             const std::vector<AssistSource>& sources);

class AssistCalculationView final : public QWidget {
    Q_OBJECT
  public:
    AssistCalculationView(AssistCalculationWorksheet& worksheet,
                          std::function<std::vector<AssistSource>()> sources,
                          AssistFocusTargets& focus, AssistCalculationActions& actions,
                          QWidget* parent = nullptr);

    // Follows the worksheet and the sources as they are now (the owner
    // calls it when the sources change; the worksheet's changes call it).
    void refresh();

    AssistAmountTable* table() const { return table_; }
    AssistSplitField* splitField() const { return split_; }
    AssistShareSpecField* shareField() const { return share_; }
    AssistTextSurface* result() const { return result_; }
    QLabel* notice() const { return notice_; }
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyDetail() const { return emptyDetail_; }
    QLabel* peopleWord() const { return peopleWord_; }
    QProgressBar* readingIndicator() const { return reading_; }
    AssistButton* addButton() const { return add_; }
    AssistButton* matchButton() const { return match_; }
    AssistButton* clearButton() const { return clear_; }
    AssistButton* useButton() const { return use_; }
    AssistButton* copyButton() const { return copy_; }
    bool showsRows() const;

  private:
    QPointer<AssistCalculationWorksheet> worksheet_;
    std::function<std::vector<AssistSource>()> sources_;
    QPointer<AssistFocusTargets> focus_;
    AssistCalculationActions& actions_;
    QProgressBar* reading_;
    AssistButton* add_;
    QStackedWidget* rowsOrEmpty_;
    QWidget* rowsCard_;
    QWidget* resultCard_;
    AssistAmountTable* table_;
    QWidget* empty_;
    QLabel* emptyTitle_;
    QLabel* emptyDetail_;
    QLabel* notice_;
    AssistSplitField* split_;
    QLabel* peopleWord_;
    AssistButton* match_;
    AssistButton* clear_;
    AssistShareSpecField* share_;
    AssistTextSurface* result_;
    AssistButton* use_;
    AssistButton* copy_;
};

}  // namespace tarnix::assist
