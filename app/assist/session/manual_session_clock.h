// A session clock moved by hand: `advance` fires every timer that falls due
// in order of its due time, each at its own moment. For tests and benchmarks.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "assist/session/session_clock.h"

namespace tarnix::assist {

// Holds a time that moves when told to, and a list of pending timers, both in a shared state.
// Repeating and one-shot timers go into the same list, and advance walks through them by due time,
// setting the clock to each due moment before calling back. The caller owns the returned handle,
// and destroying it cancels the timer. Handles refer to the state weakly, so they may outlive the
// clock.
class ManualSessionClock final : public SessionClock {
  public:
    explicit ManualSessionClock(std::chrono::milliseconds start = std::chrono::milliseconds(0))
        : state_(std::make_shared<State>()) {
        state_->now = start;
    }

    std::chrono::milliseconds now() const override { return state_->now; }

    std::unique_ptr<SessionTimer> repeat(std::chrono::milliseconds interval,
                                         std::function<void()> tick) override {
        return add(interval, interval, std::move(tick));
    }
    std::unique_ptr<SessionTimer> once(std::chrono::milliseconds delay,
                                       std::function<void()> fire) override {
        // An interval of zero marks a one-shot timer, which advance removes when it fires.
        return add(delay, std::chrono::milliseconds(0), std::move(fire));
    }

    // Moves time forward by `step`, firing what falls due on the way.
    void advance(std::chrono::milliseconds step) {
        const std::chrono::milliseconds target = state_->now + step;
        for (;;) {
            // Searched afresh each round, because a callback may add or cancel timers; one added
            // within the step still fires in this call. Among equal due times the one added first
            // wins.
            auto due =
                std::min_element(state_->timers.begin(), state_->timers.end(),
                                 [](const auto& a, const auto& b) { return a->due < b->due; });
            // A timer due exactly at the target fires. With a 100 ms repeat, advancing 250 from 0
            // fires at 100 and 200, ends at 250 and leaves the next due at 300.
            if (due == state_->timers.end() || (*due)->due > target) break;
            const std::shared_ptr<Entry> entry = *due;
            state_->now = entry->due;
            // Rescheduled or removed before the callback runs, since the callback may change the
            // list and invalidate the iterator.
            if (entry->interval.count() > 0) {
                entry->due += entry->interval;
            } else {
                state_->timers.erase(due);
            }
            const std::function<void()> callback = entry->callback;
            callback();
        }
        state_->now = target;
    }
    // Sets the wall clock, as when the system clock is set back.
    void set(std::chrono::milliseconds now) { state_->now = now; }
    std::size_t pendingTimers() const { return state_->timers.size(); }

  private:
    struct Entry {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        std::function<void()> callback;
    };
    struct State {
        std::chrono::milliseconds now{0};
        std::vector<std::shared_ptr<Entry>> timers;
    };
    class Timer final : public SessionTimer {
      public:
        Timer(std::weak_ptr<State> state, std::shared_ptr<Entry> entry)
            : state_(std::move(state)), entry_(std::move(entry)) {}
        ~Timer() override {
            // Does nothing if the clock is gone, or if a one-shot timer has already fired and left
            // the list.
            if (const auto state = state_.lock()) std::erase(state->timers, entry_);
        }

      private:
        std::weak_ptr<State> state_;
        std::shared_ptr<Entry> entry_;
    };

    std::unique_ptr<SessionTimer> add(std::chrono::milliseconds delay,
                                      std::chrono::milliseconds interval,
                                      std::function<void()> callback) {
        auto entry =
            std::make_shared<Entry>(Entry{state_->now + delay, interval, std::move(callback)});
        state_->timers.push_back(entry);
        return std::make_unique<Timer>(state_, std::move(entry));
    }

    std::shared_ptr<State> state_;
};

}  // namespace tarnix::assist
