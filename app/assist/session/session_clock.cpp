/*
 * Runs the session's timers and wall clock on Qt. Both timer requests build one kind of handle,
 * which sets up its QTimer and starts it on construction, so callers receive a timer that is
 * already counting. Destroying the handle destroys the QTimer and its connection, which is the way
 * to cancel it. Callbacks come from the event loop of the thread that created the timer, so that
 * thread must run one.
 */
#include "assist/session/session_clock.h"

#include <QDateTime>
#include <QTimer>

namespace tarnix::assist {
namespace {

class QtTimer final : public SessionTimer {
  public:
    QtTimer(std::chrono::milliseconds interval, bool repeating, std::function<void()> callback) {
        // Qt's default coarse timers may be off by about 5%, some 50 ms on a one-second tick; the
        // precise type aims at the millisecond.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setSingleShot(!repeating);
        timer_.setInterval(interval);
        // A copy runs, so the callback may destroy this timer.
        QObject::connect(&timer_, &QTimer::timeout, [callback = std::move(callback)] {
            const std::function<void()> run = callback;
            run();
        });
        timer_.start();
    }

  private:
    QTimer timer_;
};

class QtClock final : public SessionClock {
  public:
    std::chrono::milliseconds now() const override {
        return std::chrono::milliseconds(QDateTime::currentMSecsSinceEpoch());
    }
    std::unique_ptr<SessionTimer> repeat(std::chrono::milliseconds interval,
                                         std::function<void()> tick) override {
        return std::make_unique<QtTimer>(interval, true, std::move(tick));
    }
    std::unique_ptr<SessionTimer> once(std::chrono::milliseconds delay,
                                       std::function<void()> fire) override {
        return std::make_unique<QtTimer>(delay, false, std::move(fire));
    }
};

}  // namespace

std::shared_ptr<SessionClock> qtSessionClock() {
    return std::make_shared<QtClock>();
}

}  // namespace tarnix::assist
