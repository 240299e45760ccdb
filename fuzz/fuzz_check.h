// The check every fuzz target makes of what must hold: a failure names its
// file and line and stops the run, so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tarnix::fuzz {

inline void require(bool condition, const char* file = __builtin_FILE(),
                    int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "fuzz: a check failed at %s:%d\n", file, line);
    std::abort();
}

}  // namespace tarnix::fuzz
