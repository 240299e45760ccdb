/*
 * Implements the stream, timer and loop calls of a watch backend on Linux inotify.
 * makeInotifyBackend opens the inotify, epoll, eventfd and timerfd descriptors, and epoll waits on
 * the other three. Calls that leave work for the loop change state under `mu_` and then poke() it,
 * while run() repeats pass() until a stop, a wake or the end of its slice. Callbacks of an inline
 * flush run after the lock is released.
 */
#include "platform/watch/inotify_backend.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/watch/inotify_backend_impl.h"

namespace tarnix::platform::watch::detail {

// EMFILE is a per-process or per-user limit and ENFILE the system-wide one; callers see both as
// the same error.
tarnix::Error errorOf(int err) {
    if (err == EMFILE || err == ENFILE) return tarnix::Error::SystemResources;
    return tarnix::errorFromErrno(err);
}

InotifyBackend::InotifyBackend(InotifyOptions opt, tarnix::Fd in, tarnix::Fd ep, tarnix::Fd wake,
                               tarnix::Fd timer)
    : opt_(std::move(opt)),
      inotify_(std::move(in)),
      epoll_(std::move(ep)),
      wakeFd_(std::move(wake)),
      timerFd_(std::move(timer)),
      counter_(opt_.eventIdFile) {
    excluded_ = std::string(tarnix::trimSlashes(opt_.excludedPrefix));
    // The options may replace the two system calls; filling in the real ones here means later code
    // need not test for an empty function.
    if (!opt_.addWatch)
        opt_.addWatch = [](int fd, const char* p, std::uint32_t m) {
            return ::inotify_add_watch(fd, p, m);
        };
    if (!opt_.readEvents)
        opt_.readEvents = [](int fd, void* b, std::size_t n) { return ::read(fd, b, n); };
    if (!opt_.mountInfoPath.empty()) openMountTable();
}

tarnix::Status InotifyBackend::addToEpoll() {
    for (int fd : {inotify_.get(), wakeFd_.get(), timerFd_.get()}) {
        epoll_event ev{};
        // Without EPOLLET the descriptors are level-triggered: one that still has unread data is
        // reported again by the next wait.
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &ev) != 0) return errorOf(errno);
    }
    return {};
}

tarnix::Result<StreamId> InotifyBackend::createStream(StreamParams params) {
    if (params.path.empty() || !params.callback) return tarnix::Error::InvalidArg;
    Stream s;
    // realpath resolves symbolic links but fails for a path that does not exist. Such a root keeps
    // the given text without trailing slashes, so a stream can be created before its root appears.
    // This runs ahead of the lock because it touches the file system.
    char* real = ::realpath(params.path.c_str(), nullptr);
    s.path = real ? std::string(real) : std::string(tarnix::trimSlashes(params.path));
    std::free(real);
    s.since = params.since;
    s.latency = params.latency;
    s.callback = std::make_shared<StreamCallback>(std::move(params.callback));
    std::lock_guard lock(mu_);
    StreamId id = nextStream_++;
    streams_.emplace(id, std::move(s));
    return id;
}

tarnix::Status InotifyBackend::startStream(StreamId id) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return tarnix::Error::InvalidArg;
    Stream& s = it->second;
    if (s.started) return {};
    if (s.since != kSinceNow) {
        // No journal to replay from: the caller starts again from now and
        // rescans the root; that start reports the history as done.
        historyRefused_.insert(s.path);
        // `since` stays as it was, so starting this same stream again is refused again; the caller
        // needs a new stream created with kSinceNow.
        return tarnix::Error::Unavailable;
    }
    // The way to the root first: a root that appears in between is then
    // either found by the attach or reported by its parent.
    watchChainLocked(id, s);
    if (auto st = attachRootLocked(s); !st) {
        // Undoes the watches on the way to the root, so that a failed start leaves none behind for
        // a stream that is not started.
        unchainLocked(id, s);
        return st;
    }
    s.started = true;
    if (historyRefused_.erase(s.path) != 0) {
        stageToLocked(s, s.path, flag::kHistoryDone, 0, nextIdLocked(), false);
    }
    poke();
    return {};
}

void InotifyBackend::stopStream(StreamId id) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it != streams_.end()) stopLocked(id, it->second);
}

void InotifyBackend::invalidateStream(StreamId id) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return;
    // Has to come before the erase, as it works on the stream that the erase destroys. Afterwards
    // the id is unknown and startStream answers InvalidArg.
    stopLocked(id, it->second);
    streams_.erase(it);
}

void InotifyBackend::flushSync(StreamId id) {
    std::unique_lock lock(mu_);
    if (stopped_.load(std::memory_order_acquire)) return;
    // On the loop thread, waiting would block the very loop that has to do the work. This branch
    // reads and takes the stream's events itself, then unlocks before delivering so that the
    // callback can call the backend again.
    if (inRun_ && loopThread_ == std::this_thread::get_id()) {
        std::vector<Delivery> out;
        readAllLocked();
        resolveSourcesLocked();
        auto it = streams_.find(id);
        if (it != streams_.end()) takeLocked(id, it->second, Clock::now(), out);
        lock.unlock();
        deliver(out);
        return;
    }
    // Each waiting flush draws a number. With two waiting as 1 and 2, a `flushDone_` of 2 releases
    // both.
    std::uint64_t seq = ++flushSeq_;
    flushWanted_.insert(id);
    poke();
    auto done = [&] { return flushDone_ >= seq || stopped_.load(std::memory_order_acquire); };
    // Waits as long as a thread runs the loop; gives up when none does.
    while (!flushCv_.wait_for(lock, kFlushWait, done)) {
        if (!inRun_) return;
    }
}

tarnix::Status InotifyBackend::registerDirectory(std::string_view path) {
    std::lock_guard lock(mu_);
    // Staging an event draws an id, so a counter that moved, say from 7 to 8, shows that something
    // is waiting for delivery.
    const std::uint64_t before = counter_.current();
    auto st = registerLocked(tarnix::trimSlashes(path));
    // A folder newly left unwatched staged its parent's rescan: deliver it.
    // One already known staged nothing and wakes nobody.
    if (counter_.current() != before) poke();
    return st;
}

TimerId InotifyBackend::armTimer(std::chrono::milliseconds delay, TimerCallback cb) {
    std::lock_guard lock(mu_);
    TimerId id = nextTimer_++;
    timers_.emplace(id, Timer{Clock::now() + delay, std::move(cb)});
    // A loop already asleep may have planned for a later deadline, so it is woken to take the new
    // timer into account.
    poke();
    return id;
}

void InotifyBackend::cancelTimer(TimerId id) {
    std::lock_guard lock(mu_);
    timers_.erase(id);
}

RunResult InotifyBackend::run(std::chrono::milliseconds slice) {
    if (stopped_.load(std::memory_order_acquire)) return RunResult::Stopped;
    {
        std::lock_guard lock(mu_);
        inRun_ = true;
        loopThread_ = std::this_thread::get_id();
    }
    const TimePoint end = Clock::now() + slice;
    RunResult result = RunResult::TimedOut;
    for (;;) {
        if (stopped_.load(std::memory_order_acquire)) {
            result = RunResult::Stopped;
            break;
        }
        // The exchange clears the request, so several wakes before this point end one run only. It
        // is tested before the deadline, so even a slice of 0 reports a pending wake, though it
        // makes no pass.
        if (wakeRequested_.exchange(false, std::memory_order_acq_rel)) {
            result = RunResult::Woken;
            break;
        }
        TimePoint now = Clock::now();
        if (now >= end) break;
        pass(end - now);
    }
    {
        std::lock_guard lock(mu_);
        inRun_ = false;
        loopThread_ = {};
    }
    flushCv_.notify_all();
    return result;
}

void InotifyBackend::stop() {
    {
        // The flag is atomic, yet it is set under the lock: a flushSync between testing its
        // condition and going to sleep would otherwise miss the notification and sleep out its
        // wait.
        std::lock_guard lock(mu_);
        stopped_.store(true, std::memory_order_release);
    }
    poke();
    flushCv_.notify_all();
}

void InotifyBackend::wake() {
    // The flag is set before the poke, so a loop roused by it finds the request.
    wakeRequested_.store(true, std::memory_order_release);
    poke();
}

}  // namespace tarnix::platform::watch::detail

namespace tarnix::platform::watch {

tarnix::Result<std::unique_ptr<WatchBackend>> makeInotifyBackend(InotifyOptions options) {
    using detail::errorOf;
    // Non-blocking, so that a read with no events left returns EAGAIN instead of stalling the
    // loop.
    tarnix::Fd in(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (in.get() < 0) return errorOf(errno);
    tarnix::Fd ep(::epoll_create1(EPOLL_CLOEXEC));
    if (ep.get() < 0) return errorOf(errno);
    tarnix::Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (wake.get() < 0) return errorOf(errno);
    tarnix::Fd timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
    if (timer.get() < 0) return errorOf(errno);
    auto backend = std::make_unique<detail::InotifyBackend>(
        std::move(options), std::move(in), std::move(ep), std::move(wake), std::move(timer));
    // Kept out of the constructor because it can fail, and a constructor has no status to return.
    if (auto st = backend->addToEpoll(); !st) return st.error();
    return std::unique_ptr<WatchBackend>(std::move(backend));
}

}  // namespace tarnix::platform::watch
