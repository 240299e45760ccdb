// Dates as the small stores keep them (the clipboard history, the open
// counts): seconds since 1 January 2001 00:00:00 UTC, with a fraction.
// Reading one back refuses a number no time point holds: the clock counts
// nanoseconds, so it covers the years 1679 to 2261, and a damaged or foreign
// file may hold any number at all.
#pragma once

#include <chrono>
#include <optional>

namespace tarnix::settings {

using StoredClock = std::chrono::system_clock;

inline constexpr double kStoredDateEpoch = 978307200.0;  // 2001-01-01 in seconds since 1970

inline double storedDate(StoredClock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kStoredDateEpoch;
}

// The furthest a stored date may lie from 1970, a little inside the clock's
// range (about 9.22e9 seconds), so the conversion never rounds past it.
inline constexpr double kStoredDateLimit = 9.2e9;

// None for a number outside that range (or not a number).
inline std::optional<StoredClock::time_point> dateFromStored(double seconds) {
    const double sinceEpoch = seconds + kStoredDateEpoch;
    if (!(sinceEpoch < kStoredDateLimit && sinceEpoch > -kStoredDateLimit)) return std::nullopt;
    return StoredClock::time_point(std::chrono::duration_cast<StoredClock::duration>(
        std::chrono::duration<double>(sinceEpoch)));
}

}  // namespace tarnix::settings
