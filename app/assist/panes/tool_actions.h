// AssistToolActions: the callbacks through which the Compare and Convert
// panes hand their results to the assistant's controller: copy, add to the
// context, move between changes, show a passage, swap the texts. The
// controller fills them, holding itself weakly; the panes only call them,
// and an unset callback does nothing. Main thread only.
#pragma once

#include <functional>

namespace tarnix::assist {

struct AssistToolActions {
    std::function<void()> copyComparison;
    std::function<void()> useComparison;
    std::function<void(bool backwards)> moveToChange;
    std::function<void(int changeID)> showChange;
    std::function<void()> swapSides;
    std::function<void()> copyConversion;
    std::function<void()> addConversion;
    std::function<void()> showConversionError;
};

}  // namespace tarnix::assist
