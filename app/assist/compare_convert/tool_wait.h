// The short wait before a tool model recomputes after its inputs changed, so
// that a burst of edits leads to one computation. A seam: the program waits
// on a single-shot QTimer, tests fire the wait by hand and never sleep.
// Main thread only.
#pragma once

#include <QTimer>

#include <chrono>
#include <functional>

namespace tarnix::assist {

class AssistToolWait {
  public:
    virtual ~AssistToolWait() = default;
    // Calls `fire` once when the wait is over, unless `stop` or another
    // `start` comes first; starting again restarts the wait.
    virtual void start(std::function<void()> fire) = 0;
    virtual void stop() = 0;
};

class AssistTimerWait final : public AssistToolWait {
  public:
    explicit AssistTimerWait(std::chrono::milliseconds delay) {
        timer_.setSingleShot(true);
        timer_.setInterval(delay);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            std::function<void()> fire = std::move(fire_);
            fire_ = nullptr;
            if (fire) fire();
        });
    }

    void start(std::function<void()> fire) override {
        fire_ = std::move(fire);
        timer_.start();
    }
    void stop() override {
        timer_.stop();
        fire_ = nullptr;
    }

  private:
    QTimer timer_;
    std::function<void()> fire_;
};

}  // namespace tarnix::assist
