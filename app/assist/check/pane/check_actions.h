// AssistCheckActions: what the Check pane and its checklist ask of the
// assistant: copy the check, use it in the conversation, step through the
// requirements, show a requirement or one of its evidence lines, swap the
// brief and the draft. The assistant's tool bridges implement it; it
// outlives the panes made over it. Main thread only.
#pragma once

namespace tarnix::assist {

class AssistCheckActions {
  public:
    virtual ~AssistCheckActions() = default;

    virtual void copyCheck() = 0;
    virtual void useCheckInConversation() = 0;
    virtual void moveToRequirement(bool backwards) = 0;
    virtual void showRequirement(int requirementID) = 0;
    virtual void showEvidence(int requirementID, int evidenceIndex) = 0;
    virtual void swapCheckedTexts() = 0;
};

}  // namespace tarnix::assist
