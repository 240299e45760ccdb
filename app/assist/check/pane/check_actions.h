// The closures through which the Check pane and its checklist hand commands
// to the assistant's controller. Each does nothing by default.
#pragma once

#include <functional>

namespace tarnix::assist {

struct AssistCheckActions {
    std::function<void()> copy = [] {};
    std::function<void()> useInConversation = [] {};
    std::function<void(bool backwards)> moveToRequirement = [](bool) {};
    std::function<void(int requirementID)> showRequirement = [](int) {};
    std::function<void(int requirementID, int evidenceIndex)> showEvidence = [](int, int) {};
    std::function<void()> swapSides = [] {};
};

}  // namespace tarnix::assist
