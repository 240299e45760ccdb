/*
 * Translates index states between the enum, their stored text and the engine's number, and builds
 * the initial status.
 */
#include "engine_client/records.h"

#include <string_view>

namespace tarnix::engine_client {

namespace {
// Indexed by the enum's value, so the order must match TarnixIndexState; a new state also changes
// the limits 6 and 5 below.
constexpr const char* kStateNames[] = {"cold",    "loading",    "ready",
                                       "walking", "refreshing", "error"};
}

const char* rawValue(TarnixIndexState state) noexcept {
    return kStateNames[static_cast<int>(state)];
}

std::optional<TarnixIndexState> indexStateFromRaw(std::string_view raw) noexcept {
    for (int i = 0; i < 6; ++i) {
        if (raw == kStateNames[i]) return static_cast<TarnixIndexState>(i);
    }
    return std::nullopt;
}

TarnixIndexState indexStateFromEngine(std::uint32_t state) noexcept {
    return state <= 5 ? static_cast<TarnixIndexState>(state) : TarnixIndexState::cold;
}

TarnixStatus TarnixStatus::starting() {
    TarnixStatus s;
    s.message = "Starting…";
    return s;
}

}  // namespace tarnix::engine_client
