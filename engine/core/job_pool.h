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

#include <array>
#include <atomic>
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
    // One pool thread's word: the generation of the run it is called to,
    // which it sleeps on (a futex of its own, so that a run wakes exactly
    // the threads it hands jobs to and they do not queue on a lock).
    struct alignas(64) Seat {
        std::atomic<std::uint32_t> call{0};
    };
    // The gate of the current run: its generation (high half), whether
    // threads may still take it up, and the pool jobs begun and not ended.
    static constexpr std::uint64_t kOpen = std::uint64_t{1} << 31;
    static constexpr std::uint64_t kActive = kOpen - 1;

    void workerMain(unsigned k);
    // Starts the threads jobs 1..count-1 need, opens a run of `body` and
    // calls its first threads; the number of jobs that have a thread, the
    // caller's included.
    unsigned begin(unsigned count, const std::function<void(unsigned)>& body, bool every);
    // Calls the threads that job `k` hands the run of generation `gen` on
    // to: the caller (job 0) the first two, job k the jobs 2k+1 and 2k+2, so
    // that no one thread spends long waking the others.
    void handOn(unsigned k, unsigned jobs, std::uint32_t gen) noexcept;
    bool enter(std::uint32_t gen) noexcept;
    void leave(bool every) noexcept;
    // Waits until `ended()`, looking for it a while before sleeping.
    template <typename Ended>
    void waitFor(Ended ended) noexcept;

    const char* name_;
    std::size_t stack_;
    std::size_t guard_;
    std::mutex runLock_;                  // one run at a time; held over the whole run
    std::array<Seat, kMaxJobs> seats_{};  // seats_[k] for job k (0 is the caller's)
    std::uint32_t generation_ = 0;        // of the last run; the caller's alone
    // Of the current run, written before its gate opens and read by a
    // thread once it has entered.
    std::atomic<const std::function<void(unsigned)>*> body_{nullptr};
    std::atomic<unsigned> jobs_{0};
    std::atomic<bool> every_{false};  // run(): every job runs; share(): those taken up
    std::atomic<std::uint64_t> gate_{0};
    std::atomic<std::uint32_t> pending_{0};  // run(): pool jobs not yet ended
    std::atomic<std::uint32_t> ended_{0};    // bumped when the caller's wait may be over
    std::atomic<bool> stop_{false};
    std::vector<Thread> threads_;  // threads_[i] runs job i + 1
};

}  // namespace tarnix
