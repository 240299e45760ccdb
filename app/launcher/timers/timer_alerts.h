// The timers' end alerts while the program runs: one precise single-shot
// timer of the main thread's event loop per pending alert, which posts the
// desktop notification when it fires. The monotonic clock stops while the
// computer sleeps, so an alert may come late, as its text says.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QTimer>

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

    // The notification of a timer's end.
    static platform::Notification notification(const TimerRecord& timer);

    // Tests: the interval the pending alert was armed with, and firing it now.
    std::optional<std::chrono::milliseconds> armedInterval(const std::string& id) const;
    void fire(const std::string& id);

  private:
    struct Pending {
        TimerRecord record;
        std::unique_ptr<QTimer> clock;
    };

    platform::Notifications& notifications_;
    settings::LogSink log_;
    std::map<std::string, Pending> pending_;
};

}  // namespace tarnix::launcher
