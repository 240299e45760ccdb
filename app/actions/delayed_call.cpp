/*
 * Holds one call and runs it when a single-shot QTimer fires; start() replaces both the call and
 * the delay.
 */
#include "actions/delayed_call.h"

#include <QTimer>

namespace tarnix::actions {

TimerDelayedCall::TimerDelayedCall() : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
        // The member is emptied before the call runs, so a call that uses start() again keeps the
        // new one it stored.
        auto call = std::move(call_);
        call_ = nullptr;
        if (call) call();
    });
}

TimerDelayedCall::~TimerDelayedCall() = default;

void TimerDelayedCall::start(std::chrono::nanoseconds delay, std::function<void()> call) {
    call_ = std::move(call);
    timer_->start(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
}

void TimerDelayedCall::cancel() {
    timer_->stop();
    call_ = nullptr;
}

bool TimerDelayedCall::pending() const {
    return timer_->isActive();
}

}  // namespace tarnix::actions
