#include "core/job_pool.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarnix {

namespace {

// How long a caller looks for its run's last jobs to end before sleeping:
// they are busy with their last pieces, which take tens of microseconds.
constexpr std::chrono::microseconds kEndSpin{50};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
                  std::atomic<std::uint32_t>::is_always_lock_free,
              "a futex word is a plain 32-bit word");

std::uint32_t* futexWord(std::atomic<std::uint32_t>& word) noexcept {
    return reinterpret_cast<std::uint32_t*>(&word);
}

// Sleeps while `word` holds `seen` (a wake, a signal or a changed word ends it).
void futexWait(std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept {
    ::syscall(SYS_futex, futexWord(word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void futexWake(std::atomic<std::uint32_t>& word, int count) noexcept {
    ::syscall(SYS_futex, futexWord(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    for (int i = 0; i < 16; ++i) _mm_pause();
#endif
}

}  // namespace

JobPool::~JobPool() {
    stop_.store(true, std::memory_order_release);
    for (std::size_t k = 1; k <= threads_.size(); ++k) {
        seats_[k].call.fetch_add(1, std::memory_order_release);
        futexWake(seats_[k].call, 1);
    }
    threads_.clear();  // joins each
}

void JobPool::workerMain(unsigned k) {
    Seat& seat = seats_[k];
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t call = seat.call.load(std::memory_order_acquire);
        while (call == seen && !stop_.load(std::memory_order_acquire)) {
            futexWait(seat.call, seen);
            call = seat.call.load(std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_acquire)) return;
        seen = call;
        // A shared run that ended before this thread woke: not its job.
        if (!enter(call)) continue;
        const bool every = every_.load(std::memory_order_relaxed);
        handOn(k, jobs_.load(std::memory_order_relaxed), call);
        (*body_.load(std::memory_order_relaxed))(k);
        leave(every);
    }
}

bool JobPool::enter(std::uint32_t gen) noexcept {
    std::uint64_t gate = gate_.load(std::memory_order_acquire);
    for (;;) {
        if (gate >> 32 != gen || (gate & kOpen) == 0) return false;
        if (gate_.compare_exchange_weak(gate, gate + 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
            return true;
    }
}

void JobPool::leave(bool every) noexcept {
    // Release: the caller that sees the job ended sees its work.
    const std::uint64_t gate = gate_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    const bool last = every ? pending_.fetch_sub(1, std::memory_order_acq_rel) == 1
                            : (gate & (kOpen | kActive)) == 0;
    if (last) {
        ended_.fetch_add(1, std::memory_order_release);
        futexWake(ended_, 1);
    }
}

void JobPool::handOn(unsigned k, unsigned jobs, std::uint32_t gen) noexcept {
    for (unsigned next = k == 0 ? 1 : 2 * k + 1; next <= 2 * k + 2 && next < jobs; ++next) {
        seats_[next].call.store(gen, std::memory_order_release);
        futexWake(seats_[next].call, 1);
    }
}

template <typename Ended>
void JobPool::waitFor(Ended ended) noexcept {
    const auto until = std::chrono::steady_clock::now() + kEndSpin;
    while (!ended() && std::chrono::steady_clock::now() < until) pause();
    for (;;) {
        const std::uint32_t seen = ended_.load(std::memory_order_acquire);
        if (ended()) return;
        futexWait(ended_, seen);
    }
}

unsigned JobPool::begin(unsigned count, const std::function<void(unsigned)>& body, bool every) {
    // Threads for the jobs this run needs beyond those already started. The
    // list holds every thread the pool may have, so adding one never fails.
    bool room = true;
    try {
        threads_.reserve(kMaxJobs - 1);
    } catch (const std::bad_alloc&) {
        room = false;
    }
    while (room && threads_.size() + 1 < count) {
        const auto k = static_cast<unsigned>(threads_.size() + 1);
        Result<Thread> t = Thread::start(name_, stack_, guard_, [this, k] { workerMain(k); });
        if (!t) break;
        threads_.push_back(std::move(*t));
    }
    const unsigned pooled = std::min(count, static_cast<unsigned>(threads_.size() + 1));
    if (pooled > 1) {
        const std::uint32_t gen = ++generation_;
        body_.store(&body, std::memory_order_relaxed);
        jobs_.store(pooled, std::memory_order_relaxed);
        every_.store(every, std::memory_order_relaxed);
        pending_.store(pooled - 1, std::memory_order_relaxed);
        gate_.store(std::uint64_t{gen} << 32 | kOpen, std::memory_order_release);
        handOn(0, pooled, gen);
    }
    return pooled;
}

void JobPool::run(unsigned count, const std::function<void(unsigned)>& body) {
    count = std::min(count, kMaxJobs);
    if (count == 0) return;
    std::lock_guard running(runLock_);
    const unsigned pooled = begin(count, body, true);
    body(0);
    // Jobs without a thread run here.
    for (unsigned k = pooled; k < count; ++k) body(k);
    if (pooled <= 1) return;
    waitFor([&] { return pending_.load(std::memory_order_acquire) == 0; });
    gate_.fetch_and(~kOpen, std::memory_order_acq_rel);
}

void JobPool::share(unsigned count, const std::function<void(unsigned)>& body) {
    count = std::min(count, kMaxJobs);
    if (count == 0) return;
    std::lock_guard running(runLock_);
    const unsigned pooled = begin(count, body, false);
    body(0);
    if (pooled <= 1) return;
    // From here on the count of jobs begun only falls.
    const std::uint64_t gate = gate_.fetch_and(~kOpen, std::memory_order_acq_rel);
    if ((gate & kActive) == 0) return;
    waitFor([&] { return (gate_.load(std::memory_order_acquire) & kActive) == 0; });
}

}  // namespace tarnix
