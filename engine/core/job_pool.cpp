#include "core/job_pool.h"

#include <algorithm>
#include <chrono>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tarnix {

namespace {
constexpr std::chrono::microseconds kShareSpin{50};
}

JobPool::~JobPool() {
    {
        std::lock_guard lk(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    threads_.clear();  // joins each
}

void JobPool::workerMain(unsigned k) {
    std::uint64_t seen = 0;
    for (;;) {
        const std::function<void(unsigned)>* body = nullptr;
        {
            std::unique_lock lk(lock_);
            wake_.wait(lk, [&] { return stop_ || (generation_ != seen && k < jobs_); });
            if (stop_) return;
            seen = generation_;
            // A shared run that ended before this thread woke: not its job.
            if (!open_) continue;
            body = body_;
            active_.fetch_add(1, std::memory_order_relaxed);
        }
        (*body)(k);
        bool last = false;
        {
            std::lock_guard lk(lock_);
            // Release: the caller that sees no job active sees their work.
            const unsigned stillActive = active_.fetch_sub(1, std::memory_order_release) - 1;
            last = --pending_ == 0 || (stillActive == 0 && !open_);
        }
        if (last) done_.notify_one();
    }
}

unsigned JobPool::begin(unsigned count, const std::function<void(unsigned)>& body) {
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
        {
            std::lock_guard lk(lock_);
            body_ = &body;
            jobs_ = pooled;
            pending_ = pooled - 1;
            open_ = true;
            ++generation_;
        }
        wake_.notify_all();
    }
    return pooled;
}

void JobPool::run(unsigned count, const std::function<void(unsigned)>& body) {
    count = std::min(count, kMaxJobs);
    if (count == 0) return;
    std::lock_guard running(runLock_);
    const unsigned pooled = begin(count, body);
    body(0);
    // Jobs without a thread run here.
    for (unsigned k = pooled; k < count; ++k) body(k);
    if (pooled > 1) {
        std::unique_lock lk(lock_);
        done_.wait(lk, [&] { return pending_ == 0; });
        open_ = false;
        body_ = nullptr;
        jobs_ = 0;
    }
}

void JobPool::share(unsigned count, const std::function<void(unsigned)>& body) {
    count = std::min(count, kMaxJobs);
    if (count == 0) return;
    std::lock_guard running(runLock_);
    const unsigned pooled = begin(count, body);
    body(0);
    if (pooled <= 1) return;
    {
        std::lock_guard lk(lock_);
        open_ = false;  // from here on the count of active jobs only falls
    }
    // The jobs still active are busy with their last pieces, which take tens
    // of microseconds: look for their end that long before sleeping on it.
    const auto until = std::chrono::steady_clock::now() + kShareSpin;
    while (active_.load(std::memory_order_acquire) != 0 &&
           std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 16; ++i) {
#if defined(__x86_64__) || defined(__i386__)
            _mm_pause();
#endif
        }
    }
    std::unique_lock lk(lock_);
    done_.wait(lk, [&] { return active_.load(std::memory_order_acquire) == 0; });
    body_ = nullptr;
    jobs_ = 0;
}

}  // namespace tarnix
