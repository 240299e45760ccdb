// The p-th percentile (0 to 1) of a list of timings: the nearest rank.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarnix::bench {

// Reorders `v`; 0 for an empty list.
inline double percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0;
    const std::size_t i =
        std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(i), v.end());
    return v[i];
}

}  // namespace tarnix::bench
