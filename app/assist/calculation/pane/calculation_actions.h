// AssistCalculationActions: what the Calculate pane asks of the assistant:
// its commands (add an amount, copy, use in the conversation, match a
// stated total), the passage of the selected row, and the feedback of its
// table (a sentence spoken, a refusal heard). The assistant's tool bridges
// implement it; it outlives the panes made over it. Main thread only.
#pragma once

#include <QString>

#include "assist/calculation/calculation_records.h"

namespace tarnix::assist {

class AssistCalculationActions {
  public:
    virtual ~AssistCalculationActions() = default;

    virtual void addAmount() = 0;
    virtual void copyCalculation() = 0;
    virtual void useCalculationInConversation() = 0;
    virtual void matchStatedTotal() = 0;
    // The selected row, or null when nothing is selected.
    virtual void showAmount(const AssistCalculationEntry* entry) = 0;
    // A sentence for the screen reader.
    virtual void announce(const QString& text) = 0;
    // A refusal the user should hear.
    virtual void beep() = 0;
};

}  // namespace tarnix::assist
