// The cancelled flag a task shares with the background read it started.
// Whoever cancels sets it once and replaces the object with a fresh one, so
// work started later is not cancelled; work already running keeps the old
// object and stops at its next poll. Shared by std::shared_ptr.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace tarnix::assist {

class ReadCancellation final {
  public:
    ReadCancellation() = default;
    ReadCancellation(const ReadCancellation&) = delete;
    ReadCancellation& operator=(const ReadCancellation&) = delete;

    static std::shared_ptr<ReadCancellation> make() { return std::make_shared<ReadCancellation>(); }

    // Any thread, any number of times; never reset.
    void cancel() {
        std::lock_guard guard(lock_);
        cancelled_ = true;
    }

    // Any thread.
    bool isCancelled() const {
        std::lock_guard guard(lock_);
        return cancelled_;
    }

    // The poll a background reader takes: keeps the object alive for as
    // long as the reader holds the function.
    static std::function<bool()> poll(std::shared_ptr<const ReadCancellation> cancellation) {
        if (!cancellation) return [] { return false; };
        return [cancellation = std::move(cancellation)] { return cancellation->isCancelled(); };
    }

  private:
    mutable std::mutex lock_;
    bool cancelled_ = false;
};

}  // namespace tarnix::assist
