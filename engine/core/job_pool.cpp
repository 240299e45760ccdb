#include "core/job_pool.h"

#include <algorithm>
#include <new>

namespace tarnix {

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
            body = body_;
        }
        (*body)(k);
        bool last = false;
        {
            std::lock_guard lk(lock_);
            last = --pending_ == 0;
        }
        if (last) done_.notify_one();
    }
}

void JobPool::run(unsigned count, const std::function<void(unsigned)>& body) {
    count = std::min(count, kMaxJobs);
    if (count == 0) return;
    std::lock_guard running(runLock_);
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
            ++generation_;
        }
        wake_.notify_all();
    }
    body(0);
    // Jobs without a thread run here.
    for (unsigned k = pooled; k < count; ++k) body(k);
    if (pooled > 1) {
        std::unique_lock lk(lock_);
        done_.wait(lk, [&] { return pending_ == 0; });
        body_ = nullptr;
        jobs_ = 0;
    }
}

}  // namespace tarnix
