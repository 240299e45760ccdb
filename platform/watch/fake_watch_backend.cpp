/*
 * Keeps streams, queued events and timers under one mutex and hands the work out through passOn,
 * which pump, run and an inline flushSync share. Calls that add work set `pending_` and notify,
 * which ends the wait in run. passOn moves the work out of the shared state, drops the lock for
 * the callbacks and takes it again afterwards, so a callback may call back into this object.
 */
#include "platform/watch/fake_watch_backend.h"

#include <algorithm>
#include <utility>

#include "core/fsutil.h"
#include "platform/watch/paths.h"

namespace tarnix::platform::watch {
namespace {

// How long flushSync from another thread waits for a loop that is not running.
constexpr std::chrono::seconds kFlushWait{2};

}  // namespace

std::uint64_t FakeWatchBackend::nextIdLocked() {
    // 0 and kSinceNow are skipped because both have a meaning of their own: 0 asks queueLocked for
    // the next id and is what push returns for a dropped event.
    if (next_ == 0 || next_ == kSinceNow) next_ = 1;
    return next_++;
}

void FakeWatchBackend::queueLocked(StreamId id, std::string path, std::uint32_t flags,
                                   std::uint64_t fileId, std::uint64_t eventId) {
    // With next_ at 103, an explicit 500 makes the following id 501, while an explicit 50 leaves
    // the counter alone. current_ takes the last queued id in both cases, so it can also go down.
    if (eventId == 0) {
        eventId = nextIdLocked();
    } else if (eventId != kSinceNow && eventId >= next_) {
        next_ = eventId + 1;
    }
    current_ = eventId;
    queue_.push_back({id, std::move(path), eventId, fileId, flags});
    pending_ = true;
    cv_.notify_all();
}

std::uint64_t FakeWatchBackend::push(StreamId id, std::string path, std::uint32_t flags,
                                     std::uint64_t fileId, std::uint64_t eventId) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end() || !it->second.info.started) return 0;
    queueLocked(id, std::move(path), flags, fileId, eventId);
    return queue_.back().id;
}

void FakeWatchBackend::setNextEventId(std::uint64_t next) {
    std::lock_guard lock(mu_);
    next_ = next;
}

void FakeWatchBackend::advance(std::chrono::milliseconds d) {
    std::lock_guard lock(mu_);
    now_ += d;
    pending_ = true;
    cv_.notify_all();
}

std::chrono::milliseconds FakeWatchBackend::now() const {
    std::lock_guard lock(mu_);
    return now_;
}

void FakeWatchBackend::setAcceptSavedIds(bool accept) {
    std::lock_guard lock(mu_);
    acceptSavedIds_ = accept;
}

void FakeWatchBackend::failStart(std::string path, tarnix::Error e) {
    std::lock_guard lock(mu_);
    failStart_[std::move(path)] = e;
}

void FakeWatchBackend::failRegister(std::string path, tarnix::Error e) {
    std::lock_guard lock(mu_);
    failRegister_[std::move(path)] = e;
}

bool FakeWatchBackend::pump() {
    std::unique_lock lock(mu_);
    ++inRun_;
    // Marks the caller as the loop thread, so that a flushSync made from a callback delivers
    // inline instead of waiting for itself. The former id is put back afterwards, which keeps a
    // pump nested in run() from clearing it.
    std::thread::id before = std::exchange(loopThread_, std::this_thread::get_id());
    bool ran = passOn(lock, std::nullopt);
    loopThread_ = before;
    --inRun_;
    return ran;
}

// Enters and returns with `lock` held, but releases it while callbacks run, so callers must not
// rely on state they read before the call.
bool FakeWatchBackend::passOn(std::unique_lock<std::mutex>& lock, std::optional<StreamId> only) {
    // One callback per stream, streams in the order of their first event.
    std::vector<std::pair<StreamId, std::vector<Queued>>> batches;
    // Events queued for streams a, b, a become two batches, a with its two events and then b with
    // one. Order holds within a stream, not across streams. With `only` set, events of other
    // streams stay queued.
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (only && it->stream != *only) {
            ++it;
            continue;
        }
        auto b = std::find_if(batches.begin(), batches.end(),
                              [&](auto& x) { return x.first == it->stream; });
        if (b == batches.end()) {
            batches.emplace_back(it->stream, std::vector<Queued>{});
            b = batches.end() - 1;
        }
        b->second.push_back(std::move(*it));
        it = queue_.erase(it);
    }
    std::vector<std::pair<TimerId, TimerCallback>> due;
    // An inline flush leaves the timers and `pending_` alone, so the loop still makes its full
    // pass later. A full pass clears `pending_` even when nothing was due; otherwise run() would
    // spin instead of sleeping.
    if (!only) {
        std::vector<std::pair<std::chrono::milliseconds, TimerId>> order;
        for (auto& [id, t] : timers_) {
            if (t.at <= now_) order.emplace_back(t.at, id);
        }
        // Sorts by due time and then by id, so timers due at the same moment fire in the order
        // they were armed.
        std::sort(order.begin(), order.end());
        for (auto& [at, id] : order) {
            // A due timer leaves the map before its callback runs. Cancelling it from an earlier
            // callback of the same pass no longer has an effect.
            due.emplace_back(id, std::move(timers_.at(id).cb));
            timers_.erase(id);
        }
        pending_ = false;
    }
    if (batches.empty() && due.empty()) return false;
    std::vector<std::shared_ptr<StreamCallback>> callbacks;
    // The shared pointers are copied under the lock, so the callbacks can be called without it.
    // at() finds each id because streams are never erased here, only marked invalidated.
    for (auto& [id, events] : batches) callbacks.push_back(streams_.at(id).callback);
    ++delivering_;
    lock.unlock();
    std::vector<Event> events;
    for (std::size_t i = 0; i < batches.size(); ++i) {
        events.clear();
        for (const Queued& q : batches[i].second)
            events.push_back({q.path, q.id, q.fileId, q.flags});
        (*callbacks[i])(batches[i].first, std::span<const Event>(events));
    }
    for (auto& [id, cb] : due) cb(id);
    lock.lock();
    --delivering_;
    cv_.notify_all();
    return true;
}

std::optional<FakeWatchBackend::StreamInfo> FakeWatchBackend::stream(StreamId id) const {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end()) return std::nullopt;
    return it->second.info;
}

std::vector<StreamId> FakeWatchBackend::streamIds() const {
    std::lock_guard lock(mu_);
    std::vector<StreamId> ids;
    for (auto& [id, s] : streams_) ids.push_back(id);
    return ids;
}

std::vector<std::string> FakeWatchBackend::registered() const {
    std::lock_guard lock(mu_);
    return registered_;
}

int FakeWatchBackend::flushSyncCalls() const {
    std::lock_guard lock(mu_);
    return flushSyncCalls_;
}

std::size_t FakeWatchBackend::armedTimers() const {
    std::lock_guard lock(mu_);
    return timers_.size();
}

std::size_t FakeWatchBackend::queued() const {
    std::lock_guard lock(mu_);
    return queue_.size();
}

tarnix::Result<StreamId> FakeWatchBackend::createStream(StreamParams params) {
    if (params.path.empty() || !params.callback) return tarnix::Error::InvalidArg;
    std::lock_guard lock(mu_);
    StreamId id = nextStream_++;
    Stream& s = streams_[id];
    // startStream looks up failStart_ with this trimmed path, so failStart needs the path without
    // a trailing slash: "/bad", not "/bad/".
    s.info.path = std::string(tarnix::trimSlashes(params.path));
    s.info.since = params.since;
    s.info.latency = params.latency;
    s.callback = std::make_shared<StreamCallback>(std::move(params.callback));
    return id;
}

tarnix::Status FakeWatchBackend::startStream(StreamId id) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end() || it->second.info.invalidated) return tarnix::Error::InvalidArg;
    StreamInfo& info = it->second.info;
    if (info.started) return {};
    if (auto f = failStart_.find(info.path); f != failStart_.end()) return f->second;
    if (info.since != kSinceNow && !acceptSavedIds_) {
        historyRefused_.insert(info.path);
        return tarnix::Error::Unavailable;
    }
    info.started = true;
    ++info.starts;
    // The erase stands first so that a remembered refusal is used up even when the saved id alone
    // would queue the event. Otherwise a later start from now would report kHistoryDone once more.
    if (historyRefused_.erase(info.path) != 0 || info.since != kSinceNow) {
        queueLocked(id, info.path, flag::kHistoryDone, 0, 0);
    }
    return {};
}

void FakeWatchBackend::stopStream(StreamId id) {
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it == streams_.end() || !it->second.info.started) return;
    it->second.info.started = false;
    ++it->second.info.stops;
    // Drops what is still queued; events that a running pass has already taken are still
    // delivered. The notify lets a flushSync waiting for these events finish.
    std::erase_if(queue_, [&](const Queued& q) { return q.stream == id; });
    cv_.notify_all();
}

void FakeWatchBackend::invalidateStream(StreamId id) {
    // stopStream locks `mu_` itself, and the mutex is not recursive, so it has to run before the
    // guard below.
    stopStream(id);
    std::lock_guard lock(mu_);
    auto it = streams_.find(id);
    if (it != streams_.end()) it->second.info.invalidated = true;
}

void FakeWatchBackend::flushSync(StreamId id) {
    std::unique_lock lock(mu_);
    ++flushSyncCalls_;
    if (stopped_) return;
    // Waiting here would never end when called from a callback: `delivering_` cannot drop to 0
    // until this very thread returns from it.
    if (inRun_ > 0 && loopThread_ == std::this_thread::get_id()) {
        passOn(lock, id);
        return;
    }
    pending_ = true;
    cv_.notify_all();
    // An empty queue is not enough, since passOn removes events before it runs their callbacks.
    // `delivering_` covers that gap, for passes of any stream.
    auto done = [&] {
        return stopped_ ||
               (delivering_ == 0 && std::none_of(queue_.begin(), queue_.end(),
                                                 [&](auto& q) { return q.stream == id; }));
    };
    // After each 2 seconds without success it gives up if no thread is in run() or pump(), and
    // otherwise waits another round.
    while (!cv_.wait_for(lock, kFlushWait, done)) {
        if (inRun_ == 0) return;
    }
}

std::uint64_t FakeWatchBackend::currentEventId() const {
    std::lock_guard lock(mu_);
    return current_;
}

bool FakeWatchBackend::watchLimitReached() const {
    std::lock_guard lock(mu_);
    return limitReached_;
}

tarnix::Status FakeWatchBackend::registerDirectory(std::string_view path) {
    std::lock_guard lock(mu_);
    path = tarnix::trimSlashes(path);
    // Scripted failures come before the check for a started root, so they apply even where no
    // stream covers the path. Nothing resets `limitReached_` once it is set.
    if (auto f = failRegister_.find(std::string(path)); f != failRegister_.end()) {
        if (f->second == tarnix::Error::NoSpaceLeft) limitReached_ = true;
        return f->second;
    }
    for (auto& [id, s] : streams_) {
        if (s.info.started && under(path, s.info.path)) {
            registered_.emplace_back(path);
            return {};
        }
    }
    return tarnix::Error::NotFound;
}

TimerId FakeWatchBackend::armTimer(std::chrono::milliseconds delay, TimerCallback cb) {
    std::lock_guard lock(mu_);
    TimerId id = nextTimer_++;
    // The due time counts from the fake clock: 50ms armed at 49ms is due at 99ms, and a delay of 0
    // is due in the next pass without any advance().
    timers_.emplace(id, Timer{now_ + delay, std::move(cb)});
    pending_ = true;
    cv_.notify_all();
    return id;
}

void FakeWatchBackend::cancelTimer(TimerId id) {
    std::lock_guard lock(mu_);
    timers_.erase(id);
}

RunResult FakeWatchBackend::run(std::chrono::milliseconds slice) {
    std::unique_lock lock(mu_);
    if (stopped_) return RunResult::Stopped;
    ++inRun_;
    loopThread_ = std::this_thread::get_id();
    const auto end = std::chrono::steady_clock::now() + slice;
    RunResult result = RunResult::TimedOut;
    for (;;) {
        if (stopped_) {
            result = RunResult::Stopped;
            break;
        }
        if (wakeRequested_) {
            wakeRequested_ = false;
            result = RunResult::Woken;
            break;
        }
        // The slice runs on real time, not on the fake clock, and its end is only looked at after
        // a pass that found nothing. Work queued by callbacks is therefore delivered even when the
        // slice is already over.
        if (passOn(lock, std::nullopt)) continue;
        if (!cv_.wait_until(lock, end, [&] { return pending_ || stopped_ || wakeRequested_; })) {
            break;
        }
    }
    --inRun_;
    loopThread_ = {};
    cv_.notify_all();
    return result;
}

void FakeWatchBackend::stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    cv_.notify_all();
}

void FakeWatchBackend::wake() {
    std::lock_guard lock(mu_);
    wakeRequested_ = true;
    cv_.notify_all();
}

}  // namespace tarnix::platform::watch
