// Environment look-ups.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tarnix::env {

// The value of the environment entry named exactly `name`, or nothing.
inline std::optional<std::string> get(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace tarnix::env
