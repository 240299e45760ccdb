// One pending call on the main thread after a delay, restartable and
// cancellable: the debounce of the usage stores' writes. Tests use
// FakeDelayedCall and fire it themselves.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace tarnix::actions {

class DelayedCall {
  public:
    virtual ~DelayedCall() = default;
    // Replaces any pending call: `call` runs once, `delay` from now.
    virtual void start(std::chrono::nanoseconds delay, std::function<void()> call) = 0;
    virtual void cancel() = 0;
    virtual bool pending() const = 0;
};

// A single-shot QTimer of the calling (main) thread.
class TimerDelayedCall final : public DelayedCall {
  public:
    TimerDelayedCall();
    ~TimerDelayedCall() override;
    void start(std::chrono::nanoseconds delay, std::function<void()> call) override;
    void cancel() override;
    bool pending() const override;

  private:
    std::unique_ptr<QTimer> timer_;
    std::function<void()> call_;
};

class FakeDelayedCall final : public DelayedCall {
  public:
    void start(std::chrono::nanoseconds delay, std::function<void()> call) override {
        delay_ = delay;
        call_ = std::move(call);
        ++starts_;
    }
    void cancel() override { call_ = nullptr; }
    bool pending() const override { return static_cast<bool>(call_); }
    // Runs the pending call as the delay's end would.
    void fire() {
        auto call = std::move(call_);
        call_ = nullptr;
        if (call) call();
    }
    std::optional<std::chrono::nanoseconds> lastDelay() const { return delay_; }
    int starts() const { return starts_; }

  private:
    std::function<void()> call_;
    std::optional<std::chrono::nanoseconds> delay_;
    int starts_ = 0;
};

}  // namespace tarnix::actions
