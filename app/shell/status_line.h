// The one-line index status of the tray menu, e.g.
//   "Index: ready · 512 files · content 120 (35 pending) · updated 4s ago"
// Optional parts (changes pending in the index, content, offline volumes,
// repositories, the last change seen) appear only when their counter is not
// 0; the helper's own line (when it has one) comes last.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine_client/records.h"

namespace tarnix::shell {

inline constexpr std::string_view kStatusLineBeforeFirstPoll = "Index: starting…";

// `nowMs` is the wall clock in milliseconds since 1970; a last event stamp
// later than it reads as "updated 0s ago".
std::string statusLine(const engine_client::TarnixStatus& status,
                       std::optional<std::string_view> helperLine, std::uint64_t nowMs);
// The same at the current time.
std::string statusLine(const engine_client::TarnixStatus& status,
                       std::optional<std::string_view> helperLine);

}  // namespace tarnix::shell
