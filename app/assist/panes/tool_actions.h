// AssistToolActions: what the Compare and Convert panes ask of the
// assistant: copy a result, add it to the context, move between changes,
// show a change's passage, swap the texts, show where a conversion stopped
// reading. The assistant's tool bridges implement it; it outlives the panes
// made over it. Main thread only.
#pragma once

namespace tarnix::assist {

class AssistToolActions {
  public:
    virtual ~AssistToolActions() = default;

    // Compare.
    virtual void copyComparison() = 0;
    virtual void useComparisonInConversation() = 0;
    virtual void moveToChange(bool backwards) = 0;
    virtual void showChange(int changeID) = 0;
    virtual void swapComparedTexts() = 0;

    // Convert.
    virtual void copyConversion() = 0;
    virtual void addConversionToContext() = 0;
    virtual void showConversionError() = 0;
};

}  // namespace tarnix::assist
