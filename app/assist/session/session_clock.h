// Time as the assistant session sees it: the present moment, a repeating
// timer (the waiting clock) and a one-shot delay (the pause in typing before
// a fit estimate). The program runs on Qt's timers; tests and benchmarks
// move a manual clock by hand, so nothing waits for real time.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tarnix::assist {

// A running timer; destroying it stops it, and its callback is not called
// after the destructor returns.
class SessionTimer {
  public:
    virtual ~SessionTimer() = default;
};

class SessionClock {
  public:
    virtual ~SessionClock() = default;
    // Wall-clock time; it may go back when the system clock is set.
    virtual std::chrono::milliseconds now() const = 0;
    // `tick` on the main thread every `interval`, until the timer is destroyed.
    virtual std::unique_ptr<SessionTimer> repeat(std::chrono::milliseconds interval,
                                                 std::function<void()> tick) = 0;
    // `fire` once on the main thread after `delay`, unless destroyed before.
    virtual std::unique_ptr<SessionTimer> once(std::chrono::milliseconds delay,
                                               std::function<void()> fire) = 0;
};

// Qt's timers on the thread that calls; the system's wall clock.
std::shared_ptr<SessionClock> qtSessionClock();

}  // namespace tarnix::assist
