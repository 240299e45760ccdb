// A scripted WatchBackend for deterministic tests of the watcher.
//
// Tests push events for a started stream and the loop delivers them, in push
// order and with the flags, ids and file ids given, on its next pass: run()
// on the watcher's thread, or pump() on the test's own. Time is a fake clock
// that only advance() moves, so timers fire exactly when a test says. Stream
// starts, registrations, flushes and timers are recorded for inspection.
//
// Like the inotify backend it refuses a start from a saved id unless told
// otherwise, and the next start of that root from now reports kHistoryDone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch/watch_backend.h"

namespace tarnix::platform::watch {

class FakeWatchBackend final : public WatchBackend {
  public:
    // --- the script ---

    // Queues an event for stream `id`; `eventId` 0 takes the next id (ids
    // given explicitly move the counter past them). Returns the id used.
    // Events for a stream that is not started are dropped (0 is returned).
    std::uint64_t push(StreamId id, std::string path, std::uint32_t flags, std::uint64_t fileId = 0,
                       std::uint64_t eventId = 0);
    // The id the next numbered event receives (never 0 nor kSinceNow).
    void setNextEventId(std::uint64_t next);
    // Moves the fake clock; timers that came due fire in the loop's next pass.
    void advance(std::chrono::milliseconds d);
    std::chrono::milliseconds now() const;
    // Accept starts from a saved id (they then report kHistoryDone at once).
    void setAcceptSavedIds(bool accept);
    // Makes every later startStream of a stream on `path` fail with `e`.
    void failStart(std::string path, tarnix::Error e);
    // Makes registerDirectory(`path`) fail with `e`.
    void failRegister(std::string path, tarnix::Error e);
    // One pass of the loop on the calling thread: delivers queued events and
    // fires due timers. True when anything ran.
    bool pump();

    // --- observations ---

    struct StreamInfo {
        std::string path;
        std::uint64_t since = kSinceNow;
        std::chrono::milliseconds latency{0};
        bool started = false;
        bool invalidated = false;
        int starts = 0;  // successful starts
        int stops = 0;
    };
    std::optional<StreamInfo> stream(StreamId id) const;
    std::vector<StreamId> streamIds() const;  // creation order, invalidated ones too
    std::vector<std::string> registered() const;
    int flushSyncCalls() const;
    std::size_t armedTimers() const;
    std::size_t queued() const;  // pushed and not yet delivered

    // --- WatchBackend ---

    tarnix::Result<StreamId> createStream(StreamParams params) override;
    tarnix::Status startStream(StreamId id) override;
    void stopStream(StreamId id) override;
    void invalidateStream(StreamId id) override;
    void flushSync(StreamId id) override;
    std::uint64_t currentEventId() const override;
    tarnix::Status registerDirectory(std::string_view path) override;
    // True once a registration failed with NoSpaceLeft (failRegister).
    bool watchLimitReached() const override;
    TimerId armTimer(std::chrono::milliseconds delay, TimerCallback cb) override;
    void cancelTimer(TimerId id) override;
    RunResult run(std::chrono::milliseconds slice) override;
    void stop() override;
    void wake() override;

  private:
    struct Queued {
        StreamId stream;
        std::string path;
        std::uint64_t id;
        std::uint64_t fileId;
        std::uint32_t flags;
    };
    struct Stream {
        StreamInfo info;
        std::shared_ptr<StreamCallback> callback;
    };
    struct Timer {
        std::chrono::milliseconds at;
        TimerCallback cb;
    };

    std::uint64_t nextIdLocked();
    void queueLocked(StreamId id, std::string path, std::uint32_t flags, std::uint64_t fileId,
                     std::uint64_t eventId);
    // Runs one pass; `only` limits delivery to one stream (flushSync inline).
    bool passOn(std::unique_lock<std::mutex>& lock, std::optional<StreamId> only);

    mutable std::mutex mu_;
    std::condition_variable cv_;  // pushes, clock moves, wake, stop, deliveries
    std::map<StreamId, Stream> streams_;
    StreamId nextStream_ = 1;
    std::deque<Queued> queue_;
    std::uint64_t next_ = 1;
    std::uint64_t current_ = 0;
    std::chrono::milliseconds now_{0};
    std::map<TimerId, Timer> timers_;
    TimerId nextTimer_ = 1;
    bool acceptSavedIds_ = false;
    std::set<std::string> historyRefused_;
    std::map<std::string, tarnix::Error> failStart_;
    std::map<std::string, tarnix::Error> failRegister_;
    bool limitReached_ = false;
    std::vector<std::string> registered_;
    int flushSyncCalls_ = 0;
    bool stopped_ = false;
    bool wakeRequested_ = false;
    bool pending_ = false;  // something arrived for the loop since its last pass
    int delivering_ = 0;    // passes running callbacks right now
    int inRun_ = 0;
    std::thread::id loopThread_;
};

}  // namespace tarnix::platform::watch
