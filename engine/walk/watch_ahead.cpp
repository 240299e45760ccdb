#include "walk/watch_ahead.h"

#include <new>

#include "core/log.h"

namespace tarnix::walk {
namespace {

constexpr std::size_t kStack = 256u << 10;
constexpr std::size_t kGuard = 16u << 10;
constexpr std::uint64_t kAllDone = UINT64_MAX;

}  // namespace

void WatchAhead::start(Watch watch, const std::atomic<bool>* stopFlag) {
    watch_ = std::move(watch);
    stop_ = stopFlag;
    if (!watch_) return;
    tarnix::Result<tarnix::Thread> t =
        tarnix::Thread::start("tarnix-walkwtch", kStack, kGuard, [this] { run(); });
    if (!t) {
        tlog::warn("walk: no thread for the watches (", t.error(),
                   "); the workers place them themselves");
        return;
    }
    thread_ = std::move(*t);
    threaded_ = true;
}

void WatchAhead::watchNow(const FolderList& folders) noexcept {
    folders.forEach([&](std::string_view dir) {
        if (!stopped()) watch_(dir);
    });
}

std::uint64_t WatchAhead::add(FolderList&& folders) noexcept {
    if (!watch_ || folders.empty()) return 0;
    Item item{std::move(folders), 0};
    if (threaded_) {
        std::unique_lock lk(m_);
        if (!closing_) {
            try {
                const std::uint64_t ticket = lastTicket_ + 1;
                item.ticket = ticket;
                items_.push_back(std::move(item));  // on failure `item` is left as it was
                lastTicket_ = ticket;
                lk.unlock();
                queued_.notify_one();
                return ticket;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    watchNow(item.folders);
    return 0;
}

void WatchAhead::wait(std::uint64_t ticket) noexcept {
    if (ticket == 0 || doneTicket_.load(std::memory_order_acquire) >= ticket) return;
    std::unique_lock lk(m_);
    done_.wait(lk, [&] { return doneTicket_.load(std::memory_order_acquire) >= ticket; });
}

void WatchAhead::run() noexcept {
    for (;;) {
        Item item;
        {
            std::unique_lock lk(m_);
            queued_.wait(lk, [&] { return closing_ || !items_.empty(); });
            if (closing_) break;
            item = std::move(items_.front());
            items_.pop_front();
        }
        watchNow(item.folders);
        {
            std::lock_guard lk(m_);
            // A stopped walk places no more watches; nobody may wait for them.
            if (doneTicket_.load(std::memory_order_relaxed) != kAllDone)
                doneTicket_.store(stopped() ? kAllDone : item.ticket, std::memory_order_release);
        }
        done_.notify_all();
    }
    {
        std::lock_guard lk(m_);
        doneTicket_.store(kAllDone, std::memory_order_release);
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
