/*
 * Turns timers into desktop notifications. submit() arms one QTimer per timer id in pending_, and
 * its timeout leads to fire(), which drops the entry, posts the text and then tells the onFired
 * callback. missed() bypasses pending_ and posts at once, for a timer whose end has already
 * passed. Both ways share post(), where a refused notification ends as a log line.
 */
#include "launcher/timers/timer_alerts.h"

#include <algorithm>

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>

#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

// Only a reference to `notifications` is kept, so it must outlive this object.
ScheduledTimerAlerts::ScheduledTimerAlerts(platform::Notifications& notifications,
                                           settings::LogSink log)
    : notifications_(notifications), log_(std::move(log)) {}

ScheduledTimerAlerts::~ScheduledTimerAlerts() = default;

namespace {

// The desktop's sound for a finished task.
constexpr const char* kSound = "complete";

// "1 minute is up", "90 seconds are up": the verb agrees with the label.
std::string isUp(const std::string& label) {
    // The space in "1 " matters: "1 hour" takes "is", while "10 minutes" takes "are".
    return label + (label.starts_with("1 ") ? " is up." : " are up.");
}

}  // namespace

platform::Notification ScheduledTimerAlerts::notification(const TimerRecord& timer) {
    return {"Timer", isUp(timer.label) + " A sleeping computer may deliver this late.",
            "alarm-symbolic", kSound};
}

platform::Notification ScheduledTimerAlerts::missedNotification(const TimerRecord& timer,
                                                                TimerRecord::Clock::time_point now,
                                                                const icu::TimeZone& zone,
                                                                const icu::Locale& locale) {
    // The day too when it ended on another day than today.
    UErrorCode status = U_ZERO_ERROR;
    // Days are compared in the given zone, since the same two instants can share a date in one
    // zone and not in another. If ICU reports an error, sameDay is false and the longer form with
    // the date is used.
    icu::GregorianCalendar calendar(zone, locale, status);
    const std::optional<UDate> endDay = quick::startOfDay(calendar, quick::toUDate(timer.fireDate));
    const std::optional<UDate> today = quick::startOfDay(calendar, quick::toUDate(now));
    const bool sameDay = U_SUCCESS(status) && endDay && today && *endDay == *today;
    std::unique_ptr<icu::DateFormat> format(
        sameDay ? icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)
                : icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                          icu::DateFormat::kShort, locale));
    icu::UnicodeString at;
    if (format) {
        format->setTimeZone(zone);
        format->format(quick::toUDate(timer.fireDate), at);
    }
    return {
        "Timer",
        isUp(timer.label) + " It ended at " + quick::toUtf8(at) + ", while Tarnix was not running.",
        "alarm-symbolic", kSound};
}

void ScheduledTimerAlerts::missed(const TimerRecord& timer) {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    post(missedNotification(timer, TimerRecord::Clock::now(), *zone, icu::Locale::getDefault()));
}

void ScheduledTimerAlerts::post(const platform::Notification& notification) {
    // The callback holds its own copy of the sink, so it does not depend on this object when a
    // failure is reported.
    notifications_.post(notification, [log = log_](const std::string& reason) {
        if (log) log("Tarnix: timer notification failed: " + reason);
    });
}

void ScheduledTimerAlerts::submit(const TimerRecord& timer, TimerRecord::Clock::time_point now) {
    using namespace std::chrono;
    // At least a second; a timer lasts at most a day, far inside an int of
    // milliseconds, but a hand-edited file may say more.
    const milliseconds left = ceil<milliseconds>(timer.fireDate - now);
    // An end 400 ms away, or already past, arms 1000 ms. The upper bound keeps the cast to int
    // below from overflowing.
    const milliseconds interval = std::clamp(left, milliseconds(1000), milliseconds(INT32_MAX));
    // A known id reuses its entry and QTimer, and start() restarts the countdown, so an id never
    // has two alerts pending.
    Pending& p = pending_[timer.id];
    p.record = timer;
    if (!p.clock) {
        p.clock = std::make_unique<QTimer>();
        p.clock->setSingleShot(true);
        p.clock->setTimerType(Qt::PreciseTimer);
        QObject::connect(p.clock.get(), &QTimer::timeout, p.clock.get(),
                         [this, id = timer.id] { fire(id); });
    }
    p.clock->start(static_cast<int>(interval.count()));
}

void ScheduledTimerAlerts::remove(const std::string& id) {
    pending_.erase(id);
}

std::optional<std::chrono::milliseconds> ScheduledTimerAlerts::armedInterval(
    const std::string& id) const {
    const auto it = pending_.find(id);
    if (it == pending_.end() || !it->second.clock->isActive()) return std::nullopt;
    // This is the full interval set by submit(), not the time still left.
    return std::chrono::milliseconds(it->second.clock->interval());
}

void ScheduledTimerAlerts::fire(const std::string& id) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // A copy, because the entry is erased before the record is used. Erasing first also makes a
    // repeated fire() do nothing, and lets the callback call remove() for the same id harmlessly.
    const TimerRecord record = it->second.record;
    // The QTimer whose signal runs this is destroyed later, outside its emission.
    it->second.clock.release()->deleteLater();
    pending_.erase(it);
    post(notification(record));
    if (fired_) fired_(record.id);
}

}  // namespace tarnix::launcher
