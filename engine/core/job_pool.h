// Threads kept parked between uses, for work split into a few jobs many
// times a second (each search splits its candidates several times): starting
// a thread costs tens of microseconds, waking a parked one a few, and on a
// busy or virtual machine sometimes hundreds.
//
//   tarnix::JobPool pool("tarnix-score", 256 << 10, 16 << 10);
//   pool.run(4, [&](unsigned k) { work(k); });  // k 0 here, 1..3 on the pool
//   pool.share(4, [&](unsigned k) { while (auto c = claim()) work(*c, k); });
//
// Threads are started on first need and live until the pool is destroyed.
// One run at a time: a second caller waits for the first to end.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/thread.h"

namespace tarnix {

// The search's scoring jobs: stack and guard of each thread.
inline constexpr std::size_t kSearchJobStack = 256u << 10;
inline constexpr std::size_t kSearchJobGuard = 16u << 10;

class JobPool {
  public:
    static constexpr unsigned kMaxJobs = 8;  // the caller and seven threads

    JobPool(const char* name, std::size_t stackBytes, std::size_t guardBytes) noexcept
        : name_(name), stack_(stackBytes), guard_(guardBytes) {}
    ~JobPool();
    JobPool(const JobPool&) = delete;
    JobPool& operator=(const JobPool&) = delete;

    // Runs body(k) for every k below `count` (at most kMaxJobs): k 0 on the
    // calling thread, the others on the pool's threads, and returns when all
    // have ended. A job whose thread cannot be started runs on the caller.
    void run(unsigned count, const std::function<void(unsigned)>& body);

    // Runs body(0) on the calling thread and body(k), 0 < k < count, on each
    // pool thread that takes it up before body(0) has returned; returns once
    // every body begun has ended. For work the bodies share out among
    // themselves (a counter of pieces, each taken by one body), which body(0)
    // alone would finish: a thread that wakes late then finds nothing left
    // instead of holding up the caller.
    void share(unsigned count, const std::function<void(unsigned)>& body);

  private:
    void workerMain(unsigned k);
    // Wakes the threads for the jobs 1..count-1; the number of jobs that
    // have a thread, the caller's included.
    unsigned begin(unsigned count, const std::function<void(unsigned)>& body);

    const char* name_;
    std::size_t stack_;
    std::size_t guard_;
    std::mutex runLock_;  // one run at a time; held over the whole run
    std::mutex lock_;     // the fields below
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    unsigned jobs_ = 0;     // of the current run, the caller's included
    unsigned pending_ = 0;  // pool jobs of the current run not yet ended
    bool open_ = false;     // threads may still take up a job of the current run
    // Pool jobs of the current run begun and not yet ended; changed under
    // lock_, read without it by a caller waiting for a closed run.
    std::atomic<unsigned> active_{0};
    bool stop_ = false;
    const std::function<void(unsigned)>* body_ = nullptr;
    std::vector<Thread> threads_;  // threads_[i] runs job i + 1
};

}  // namespace tarnix
