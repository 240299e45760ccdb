// How often each path was opened from the search panel, and when last.
// Every open is recorded here beside the engine, the recents and the
// activity history; the ranking explanations read a path's record. Writes
// are debounced: a burst of opens is written once, `writeDelay` after the
// last; quitting flushes a pending write.
//
// Persistent form: user defaults key "TarnixOpenMetricsV1", a byte value
// holding compact JSON: {path: {"opens": integer, "lastOpen": seconds since
// 2001-01-01 00:00:00 UTC, with fraction}}. At most 2000 paths are kept,
// the most recently opened.
//
// Main thread only; the delayed write runs on the main thread too.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "actions/delayed_call.h"

class QSettings;

namespace tarnix::actions {

class OpenMetricsStore {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    struct Record {
        std::int64_t opens = 0;
        std::chrono::system_clock::time_point lastOpen;
        bool operator==(const Record&) const = default;
    };

    static constexpr const char* kKey = "TarnixOpenMetricsV1";
    static constexpr std::size_t kCapacity = 2000;
    static constexpr std::chrono::nanoseconds kWriteDelay{500'000'000};

    // Reads the stored records; missing or undecodable data starts empty.
    OpenMetricsStore(QSettings& defaults, std::unique_ptr<DelayedCall> writer,
                     std::chrono::nanoseconds writeDelay = kWriteDelay,
                     Clock now = std::chrono::system_clock::now);
    OpenMetricsStore(const OpenMetricsStore&) = delete;
    OpenMetricsStore& operator=(const OpenMetricsStore&) = delete;

    // The store on the standard user defaults.
    static OpenMetricsStore& shared();
    // Tests: the next shared() makes a new one (one handed out before must
    // no longer be used).
    static void resetShared();

    // Counts one open of the path (any string, the empty one included) and
    // restarts the delayed write.
    void record(const std::string& path);
    std::optional<Record> recordFor(const std::string& path) const;
    // Writes now; a pending write is cancelled.
    void flush();
    // Forgets everything, in memory and in the defaults; no write follows.
    void clear();

    int persistenceCount() const { return persistenceCount_; }
    std::size_t size() const { return records_.size(); }

  private:
    void trim();

    QSettings& defaults_;
    std::unique_ptr<DelayedCall> writer_;
    std::chrono::nanoseconds writeDelay_;
    Clock now_;
    int persistenceCount_ = 0;
    std::map<std::string, Record> records_;
};

}  // namespace tarnix::actions
