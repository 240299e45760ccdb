/*
 * Works out when a clipboard pause ends, one hour on or at the next local day start, and hands
 * that moment to one helper. The helper stores it, syncs the settings and then tells the history.
 * A null history skips just that last step.
 */
#include "settings/clipboard_pause.h"

#include <QDateTime>

namespace tarnix::settings {

namespace {

using Clock = std::chrono::system_clock;

// The defaults are written before the history is told.
void pauseUntil(Clock::time_point end, QSettings& defaults, ClipboardPauseControlling* history) {
    defaults.setValue(ClipboardPause::kPauseUntilKey,
                      std::chrono::duration<double>(end.time_since_epoch()).count());
    defaults.sync();
    if (history != nullptr) history->pause(end);
}

}  // namespace

void ClipboardPause::pauseForOneHour(Clock::time_point from, QSettings& defaults,
                                     ClipboardPauseControlling* history) {
    pauseUntil(from + std::chrono::hours(1), defaults, history);
}

void ClipboardPause::pauseUntilTomorrow(Clock::time_point from, const QTimeZone& zone,
                                        QSettings& defaults, ClipboardPauseControlling* history) {
    pauseUntil(nextDayStart(from, zone), defaults, history);
}

Clock::time_point ClipboardPause::nextDayStart(Clock::time_point from, const QTimeZone& zone) {
    // Floor rounds to the earlier millisecond on both sides of 1970; QDateTime holds nothing
    // finer.
    auto ms = std::chrono::floor<std::chrono::milliseconds>(from.time_since_epoch()).count();
    QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, zone);
    // startOfDay finds the day's first moment also where midnight is skipped.
    QDateTime next = local.date().addDays(1).startOfDay(zone);
    // An invalid zone gives no usable day start, so the pause lasts 24 hours.
    if (!zone.isValid() || !local.isValid() || !next.isValid())
        return from + std::chrono::hours(24);
    return Clock::time_point(std::chrono::milliseconds(next.toMSecsSinceEpoch()));
}

}  // namespace tarnix::settings
