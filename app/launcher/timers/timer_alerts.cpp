#include "launcher/timers/timer_alerts.h"

#include <algorithm>

namespace tarnix::launcher {

ScheduledTimerAlerts::ScheduledTimerAlerts(platform::Notifications& notifications,
                                           settings::LogSink log)
    : notifications_(notifications), log_(std::move(log)) {}

ScheduledTimerAlerts::~ScheduledTimerAlerts() = default;

platform::Notification ScheduledTimerAlerts::notification(const TimerRecord& timer) {
    return {"Timer", timer.label + " is up. A sleeping computer may deliver this late.",
            "alarm-symbolic"};
}

void ScheduledTimerAlerts::submit(const TimerRecord& timer, TimerRecord::Clock::time_point now) {
    using namespace std::chrono;
    // At least a second; a timer lasts at most a day, far inside an int of
    // milliseconds, but a hand-edited file may say more.
    const milliseconds left = ceil<milliseconds>(timer.fireDate - now);
    const milliseconds interval = std::clamp(left, milliseconds(1000), milliseconds(INT32_MAX));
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
    return std::chrono::milliseconds(it->second.clock->interval());
}

void ScheduledTimerAlerts::fire(const std::string& id) {
    const auto it = pending_.find(id);
    if (it == pending_.end()) return;
    const TimerRecord record = it->second.record;
    // The QTimer whose signal runs this is destroyed later, outside its emission.
    it->second.clock.release()->deleteLater();
    pending_.erase(it);
    notifications_.post(notification(record), [log = log_](const std::string& reason) {
        if (log) log("Tarnix: timer notification failed: " + reason);
    });
}

}  // namespace tarnix::launcher
