// The closures through which the Calculate pane hands commands to the
// assistant's controller. Each does nothing by default, so a pane built
// without a controller is inert but safe.
#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "assist/calculation/calculation_records.h"

namespace tarnix::assist {

struct AssistCalculationActions {
    std::function<void()> addAmount = [] {};
    std::function<void()> copy = [] {};
    std::function<void()> useInConversation = [] {};
    std::function<void()> matchStatedTotal = [] {};
    // The selected row, or none when nothing is selected.
    std::function<void(const std::optional<AssistCalculationEntry>&)> show =
        [](const std::optional<AssistCalculationEntry>&) {};
    // A sentence for the screen reader.
    std::function<void(const QString&)> announce = [](const QString&) {};
    // A refusal the user should hear.
    std::function<void()> beep = [] {};
};

}  // namespace tarnix::assist
