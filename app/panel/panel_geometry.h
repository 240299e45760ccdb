// Geometry rules of the panel's results / preview split.
#pragma once

#include <algorithm>

namespace tarnix::panel {

// The results column's share of the split when nothing else is stored.
inline constexpr double kDefaultSplitFraction = 0.42;

// Where the divider goes for an available width: the results' share, but
// the results column at least 280 wide and the preview at least 320 wide
// unless that would push the results below 280.
inline int splitPosition(int available, double fraction) {
    if (available <= 1) return 280;
    const double wanted = std::max(available * fraction, 280.0);
    return int(std::min(wanted, std::max(available - 320.0, 280.0)));
}

}  // namespace tarnix::panel
