// AssistToolBridges: what the assistant's tool results can do. They copy a
// tool's result to the clipboard, put it into the context as a source that
// questions can cite, step through the changes of a comparison and the
// requirements of a check while showing the matching passage in the context
// column, swap the compared texts or the brief and the draft, and show where
// a failed conversion stopped reading.
//
// Every bridge that uses a result first checks that it still belongs to the
// present context; a stale or missing result is never copied, sent or
// stepped through, and the controller's beep and notify say why. The
// panes reach them through the interfaces of their own layers
// (AssistToolActions for Compare and Convert, AssistCalculationActions,
// AssistCheckActions), the key table through AssistToolCommands; the
// bridges outlive every pane made over them. Main thread only; no state of
// their own but an announcement that waits for the amounts to be read.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include <optional>

#include "assist/calculation/pane/calculation_actions.h"
#include "assist/check/pane/check_actions.h"
#include "assist/compare_convert/converter.h"
#include "assist/panes/tool_actions.h"
#include "assist/window/assist_models.h"

namespace tarnix::assist {

class AssistCalculationWorksheet;
class AssistCheckModel;
struct AssistCalculationEntry;
class AssistCompareModel;
class AssistController;
class AssistConvertModel;
class AssistComparison;
class AssistCheckReport;

// The tool models the bridges read; an absent one leaves its bridges
// refusing as for an empty context. Not owned.
struct AssistToolBridgeParts {
    AssistCalculationWorksheet* worksheet = nullptr;
    AssistCompareModel* compare = nullptr;
    AssistCheckModel* check = nullptr;
    AssistConvertModel* convert = nullptr;
};

class AssistToolBridges final : public QObject,
                                public AssistToolCommands,
                                public AssistToolActions,
                                public AssistCalculationActions,
                                public AssistCheckActions {
    Q_OBJECT
  public:
    // `controller` gives the feedback, the panes, the focus and the question
    // field; `context` is the session's side.
    AssistToolBridges(AssistController& controller, AssistToolContext& context,
                      AssistToolBridgeParts parts, QObject* parent = nullptr);

    // The tool models the bridges read.
    const AssistToolBridgeParts& models() const { return parts_; }

    // Compare.
    void copyComparison() override;
    void useComparisonInConversation() override;
    void moveToChange(bool backwards) override;
    // A change header followed in the comparison: silent.
    void showChange(int changeID) override;
    void swapComparedTexts() override;

    // Convert.
    void copyConversion() override;
    void addConversionToContext() override;
    void showConversionError() override;

    // Check.
    void copyCheck() override;
    void useCheckInConversation() override;
    void moveToRequirement(bool backwards) override;
    // A requirement or one of its evidence lines followed in the checklist: silent.
    void showRequirement(int requirementID) override;
    void showEvidence(int requirementID, int index) override;
    void swapCheckedTexts() override;
    void showCurrentRequirementInBrief() override;
    void showNextEvidence() override;

    // Calculate.
    void toggleCalculation() override;
    void copyCalculation() override;
    void addAmount() override;
    void matchStatedTotal() override;
    void useCalculationInConversation() override;
    void endAmountEdit() override;
    // A row selected in the amounts table: its line shown, or (none, or a
    // typed row) the inspector closed.
    void showAmount(const AssistCalculationEntry* entry) override;
    // The Calculate pane's feedback: the controller's.
    void announce(const QString& text) override;
    void beep() override;

    // Shows a passage in the context column when its source is still there
    // with the revision it was cut from; otherwise changes nothing.
    void reveal(const AssistPassage& passage);

  private:
    // A current conversion result with its output, what made it and from what.
    struct Conversion {
        QString output;
        AssistConversion conversion;
        AssistSource source;
    };

    bool calculationIsCurrent();
    // Says what the Calculate pane holds, once the context's amounts are read.
    void announceCalculatePane();
    std::optional<Conversion> conversionIsCurrent();
    const AssistComparison* comparisonIsCurrent();
    const AssistCheckReport* checkIsCurrent();
    QLineEdit* amountEditor() const;
    void copyText(const QString& text);
    void refuse(const QString& reason);

    AssistController& controller_;
    AssistToolContext& context_;
    AssistToolBridgeParts parts_;
    QMetaObject::Connection calculateAnnouncement_;
};

}  // namespace tarnix::assist
