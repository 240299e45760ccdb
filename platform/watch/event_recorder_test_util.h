// Test helper: a stream callback that records what it receives, and a wait
// for what a test expects to arrive.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/watch/watch_backend.h"

namespace tarnix::platform::watch::testing {

struct Got {
    StreamId stream;
    std::string path;
    std::uint64_t id;
    std::uint64_t fileId;
    std::uint32_t flags;
    bool operator==(const Got&) const = default;
};

class Recorder {
  public:
    StreamCallback callback() {
        return [this](StreamId id, std::span<const Event> events) {
            std::lock_guard lock(mu_);
            for (const Event& e : events)
                got_.push_back({id, std::string(e.path), e.id, e.fileId, e.flags});
            cv_.notify_all();
        };
    }

    std::vector<Got> events() const {
        std::lock_guard lock(mu_);
        return got_;
    }

    void clear() {
        std::lock_guard lock(mu_);
        got_.clear();
    }

    // Waits up to a generous deadline until `pred` holds; prints what came
    // when it does not.
    bool waitFor(const std::function<bool(const std::vector<Got>&)>& pred,
                 std::chrono::seconds deadline = std::chrono::seconds(5)) {
        std::unique_lock lock(mu_);
        bool ok = cv_.wait_for(lock, deadline, [&] { return pred(got_); });
        if (!ok) {
            for (const Got& e : got_) {
                std::fprintf(stderr, "  stream %u %s id=%llu file=%llu flags=%x\n", e.stream,
                             e.path.c_str(), static_cast<unsigned long long>(e.id),
                             static_cast<unsigned long long>(e.fileId), e.flags);
            }
        }
        return ok;
    }

  private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Got> got_;
};

}  // namespace tarnix::platform::watch::testing
