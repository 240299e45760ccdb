#include "walk/watch_ahead.h"

#include <algorithm>
#include <new>

#include "core/log.h"
#include "walk/workers.h"

namespace tarnix::walk {
namespace {

constexpr std::size_t kStack = 256u << 10;
constexpr std::size_t kGuard = 16u << 10;
constexpr std::uint64_t kAllDone = UINT64_MAX;
// How many queued lists the thread may take beyond the last one a worker
// asked for.
constexpr std::uint64_t kLead = 512;
// Folders a queued list holds at most (one ticket each list).
constexpr std::size_t kItemTasks = 64;

// The queued list of `ticket` in `items` (by ticket, ascending), or end.
template <class Items>
auto findTicket(Items& items, std::uint64_t ticket) noexcept {
    const auto it = std::lower_bound(items.begin(), items.end(), ticket,
                                     [](const auto& i, std::uint64_t t) { return i.ticket < t; });
    return it != items.end() && it->ticket == ticket ? it : items.end();
}

}  // namespace

void WatchAhead::start(Watch watch, const std::atomic<bool>* stopFlag) {
    watch_ = std::move(watch);
    stop_ = stopFlag;
    if (!watch_) return;
    tarnix::Result<tarnix::Thread> t =
        tarnix::Thread::start("tarnix-walkwtch", kStack, kGuard, [this] { run(); });
    if (!t) {
        tlog::warn("walk: no thread for the watches (", t.error(),
                   "); the job thread places them itself");
        return;
    }
    thread_ = std::move(*t);
    threaded_ = true;
}

void WatchAhead::watchTask(const DirTask& t) noexcept {
    if (!t.parentPath) {
        watch_(t.path);
        return;
    }
    try {
        watch_(t.fullPath());
    } catch (const std::bad_alloc&) {
        tlog::err("walk: folder not watched: ", tarnix::Error::OutOfMemory);
    }
}

void WatchAhead::watchNow(std::span<const DirTask* const> tasks) noexcept {
    for (const DirTask* t : tasks) {
        if (!stopped()) watchTask(*t);
    }
}

void WatchAhead::add(std::span<const std::unique_ptr<DirTask>> tasks) noexcept {
    if (!watch_ || tasks.empty()) return;
    if (threaded_) {
        std::unique_lock lk(m_);
        if (!closing_) {
            // A wide folder's subfolders go in parts: a worker that comes to
            // one of them while the thread is watching its part waits for
            // that part only, not for every sibling (one folder of 97,000
            // subfolders held every worker for most of a second).
            std::size_t from = 0;
            try {
                for (; from < tasks.size(); from += kItemTasks) {
                    const auto part =
                        tasks.subspan(from, std::min(kItemTasks, tasks.size() - from));
                    Item item;
                    item.tasks.reserve(part.size());
                    for (const auto& t : part) item.tasks.push_back(t.get());
                    const std::uint64_t ticket = lastTicket_ + 1;
                    item.ticket = ticket;
                    items_.push_back(std::move(item));  // on failure nothing was queued
                    lastTicket_ = ticket;
                    for (const auto& t : part) t->watchTicket = ticket;
                }
            } catch (const std::bad_alloc&) {
            }
            const bool wake = from != 0 && idle_;
            lk.unlock();
            if (wake) queued_.notify_one();
            tasks = tasks.subspan(std::min(from, tasks.size()));
        }
    }
    // No thread, or no memory to queue them: watched here.
    for (const auto& t : tasks) {
        t->watchTicket = 0;
        if (!stopped()) watchTask(*t);
    }
}

bool WatchAhead::pendingLocked(std::uint64_t ticket) const noexcept {
    if (firstPending_.load(std::memory_order_relaxed) > ticket) return false;
    const auto flying = std::span(inFlight_).first(inFlightCount_);
    if (std::find(flying.begin(), flying.end(), ticket) != flying.end()) return true;
    return findTicket(items_, ticket) != items_.end();
}

bool WatchAhead::takeLocked(std::uint64_t ticket) noexcept {
    if (inFlightCount_ == inFlight_.size()) return false;
    inFlight_[inFlightCount_++] = ticket;
    return true;
}

void WatchAhead::finishLocked(std::uint64_t ticket) noexcept {
    const auto flying = std::span(inFlight_).first(inFlightCount_);
    *std::find(flying.begin(), flying.end(), ticket) = flying.back();
    --inFlightCount_;
    // A stopped walk places no more watches; nobody may wait for them.
    if (firstPending_.load(std::memory_order_relaxed) == kAllDone) return;
    if (stopped()) {
        firstPending_.store(kAllDone, std::memory_order_release);
        return;
    }
    std::uint64_t first = lastTicket_ + 1;
    if (!items_.empty()) first = std::min(first, items_.front().ticket);
    for (const std::uint64_t t : std::span(inFlight_).first(inFlightCount_))
        first = std::min(first, t);
    firstPending_.store(first, std::memory_order_release);
}

void WatchAhead::wait(std::uint64_t ticket) noexcept {
    if (ticket == 0) return;
    std::uint64_t asked = wanted_.load(std::memory_order_relaxed);
    while (asked < ticket && !wanted_.compare_exchange_weak(asked, ticket)) {
    }
    const bool ready = firstPending_.load(std::memory_order_acquire) > ticket;
    // Wake the thread when it waits for the listing to catch up and may now
    // go on: at once when this worker must wait for it, otherwise once it
    // can take half its lead again (one wake-up per half lead, not per task).
    const std::uint64_t held = heldAt_.load();
    if (held != 0 && (!ready || held + kLead / 2 <= ticket + kLead)) {
        { std::lock_guard lk(m_); }  // it is asleep now, or it will see `wanted_`
        queued_.notify_one();
    }
    if (ready) return;
    std::unique_lock lk(m_);
    for (;;) {
        if (!pendingLocked(ticket)) return;
        // Not taken by the thread yet: its folders are watched here, not
        // after every list queued before it (their parents are watched).
        const auto it = findTicket(items_, ticket);
        if (it == items_.end()) {
            done_.wait(lk);
            continue;
        }
        if (!takeLocked(ticket)) {
            done_.wait(lk);  // the thread watches it in turn
            continue;
        }
        Item item = std::move(*it);
        items_.erase(it);
        lk.unlock();
        watchNow(item.tasks);
        lk.lock();
        finishLocked(ticket);
        lk.unlock();
        done_.notify_all();
        return;
    }
}

void WatchAhead::run() noexcept {
    for (;;) {
        Item item;
        {
            std::unique_lock lk(m_);
            idle_ = true;
            queued_.wait(lk, [&] { return closing_ || !items_.empty(); });
            idle_ = false;
            if (closing_) break;
            // Watches placed far ahead of the listing only hold memory longer
            // (the watcher's table would run ahead by every waiting folder).
            const auto mayGo = [&] {
                return closing_ ||
                       (!items_.empty() && items_.front().ticket <= wanted_.load() + kLead);
            };
            if (!mayGo()) {
                heldAt_.store(items_.front().ticket);
                queued_.wait(lk, [&] { return mayGo() || items_.empty(); });
                heldAt_.store(0);
                if (closing_) break;
                if (items_.empty()) continue;  // the workers took the rest
            }
            if (!takeLocked(items_.front().ticket)) {
                done_.wait(lk);  // every slot is a waiter's, each soon done
                continue;
            }
            item = std::move(items_.front());
            items_.pop_front();
        }
        watchNow(item.tasks);
        {
            std::lock_guard lk(m_);
            finishLocked(item.ticket);
        }
        done_.notify_all();
    }
    {
        std::lock_guard lk(m_);
        firstPending_.store(kAllDone, std::memory_order_release);
    }
    done_.notify_all();
}

void WatchAhead::stop() noexcept {
    if (!threaded_) return;
    {
        std::lock_guard lk(m_);
        closing_ = true;
        items_.clear();
    }
    queued_.notify_all();
    thread_.join();
    threaded_ = false;
}

}  // namespace tarnix::walk
