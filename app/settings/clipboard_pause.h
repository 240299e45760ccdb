// Pausing the clipboard history for an hour or until the next day starts.
//
// The end of the pause is stored in the user defaults under
// "tarnix.clipboard.pauseUntil" (seconds since 1970 as a double, fraction
// kept), so it survives a restart, and then handed to the running clipboard
// history. Each call replaces the previous end; the history clears it once it
// has passed. Main thread only.
#pragma once

#include <QSettings>
#include <QTimeZone>
#include <chrono>

namespace tarnix::settings {

// What the clipboard history offers to be paused; it keeps the latest end.
class ClipboardPauseControlling {
  public:
    virtual ~ClipboardPauseControlling() = default;
    virtual void pause(std::chrono::system_clock::time_point until) = 0;
};

struct ClipboardPause {
    ClipboardPause() = delete;

    static constexpr const char* kPauseUntilKey = "tarnix.clipboard.pauseUntil";

    static void pauseForOneHour(std::chrono::system_clock::time_point from, QSettings& defaults,
                                ClipboardPauseControlling* history);
    // Until the start of the next day in `zone` (23 or 25 hours after this
    // day's start on the days the clocks change).
    static void pauseUntilTomorrow(std::chrono::system_clock::time_point from,
                                   const QTimeZone& zone, QSettings& defaults,
                                   ClipboardPauseControlling* history);

    // The start of the day after the one holding `from`, in `zone`; from + 24 h
    // when the zone cannot tell.
    static std::chrono::system_clock::time_point nextDayStart(
        std::chrono::system_clock::time_point from, const QTimeZone& zone);
};

}  // namespace tarnix::settings
