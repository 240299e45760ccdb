// The timers' end alerts while the program runs: one precise single-shot
// timer of the main thread's event loop per pending alert, which posts the
// desktop notification when it fires. The monotonic clock stops while the
// computer sleeps, so an alert may come late, as its text says.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QTimer>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "launcher/timers/timer_store.h"
#include "platform/notify/notifications.h"
#include "settings/system_log.h"

namespace tarnix::launcher {

class ScheduledTimerAlerts final : public TimerAlerts {
  public:
    explicit ScheduledTimerAlerts(platform::Notifications& notifications,
                                  settings::LogSink log = settings::systemLog);
    ~ScheduledTimerAlerts() override;

    // Arms the alert at the timer's end, at least one second from `now`.
    void submit(const TimerRecord& timer, TimerRecord::Clock::time_point now) override;
    void remove(const std::string& id) override;
    // Posts the notification of a timer that ended while the program was
    // not running, with its end in the local zone.
    void missed(const TimerRecord& timer) override;
    // Called with the timer's id after its alert was posted.
    void onFired(std::function<void(const std::string&)> fired) { fired_ = std::move(fired); }

    // The notification of a timer's end.
    static platform::Notification notification(const TimerRecord& timer);
    // The notification of a timer that ended while the program was closed:
    // the end's time (and its day when not the same as `now`'s) in the zone.
    static platform::Notification missedNotification(const TimerRecord& timer,
                                                     TimerRecord::Clock::time_point now,
                                                     const icu::TimeZone& zone,
                                                     const icu::Locale& locale);

    // Tests: the interval the pending alert was armed with, and firing it now.
    std::optional<std::chrono::milliseconds> armedInterval(const std::string& id) const;
    void fire(const std::string& id);

  private:
    struct Pending {
        TimerRecord record;
        std::unique_ptr<QTimer> clock;
    };

    void post(const platform::Notification& notification);

    platform::Notifications& notifications_;
    settings::LogSink log_;
    std::function<void(const std::string&)> fired_;
    std::map<std::string, Pending> pending_;
};

}  // namespace tarnix::launcher
