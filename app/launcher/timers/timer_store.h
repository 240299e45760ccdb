// TimerStore: the countdown timers the launcher's timer command starts. The
// list is kept in "timers.json" in the program's folder so that running
// timers survive a restart, and each timer is handed to `TimerAlerts`, which
// raises the end alert while the program runs. Expired timers leave the list
// when the store notices them (at load and in activeTimers).
//
// The file: a compact UTF-8 JSON array in creation order, one object per
// timer with the keys "id" (string), "fireDate" (number: seconds since
// 2001-01-01 00:00:00 UTC, with fraction), "seconds" (integer) and "label"
// (string), written in that order; the reader takes them in any order, needs
// all four and ignores others. A file that cannot be decoded is set aside as
// "timers.json.corrupt-<seconds>" before an empty list is used, so the next
// change never overwrites what could not be read.
//
// Main thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_actions.h"
#include "settings/system_log.h"

namespace tarnix::launcher {

struct TimerRecord {
    using Clock = std::chrono::system_clock;

    std::string id;  // upper-case UUID text; also the identifier of the timer's alert
    Clock::time_point fireDate;
    std::int64_t seconds = 0;  // the requested length, 1 to 86,400
    std::string label;         // TimerFormatting::label(seconds), fixed at creation

    bool operator==(const TimerRecord&) const = default;
};

struct TimerFormatting {
    // "1 second", "45 seconds", "1 minute", "90 minutes", "1 hour", "24 hours":
    // the largest unit that divides the length evenly.
    static std::string label(std::int64_t seconds);
};

// What raises a timer's end alert. `submit` replaces a pending alert of the
// same id; `remove` withdraws a pending one (a delivered alert stays);
// `missed` tells at once of a timer that ended while the program was not
// running, with the time it ended.
class TimerAlerts {
  public:
    virtual ~TimerAlerts() = default;
    virtual void submit(const TimerRecord& timer, TimerRecord::Clock::time_point now) = 0;
    virtual void remove(const std::string& id) = 0;
    virtual void missed(const TimerRecord& timer) = 0;
};

class TimerStore {
  public:
    using Clock = TimerRecord::Clock;
    static constexpr std::int64_t kMaxSeconds = 86'400;

    struct Options {
        settings::LogSink log = settings::systemLog;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        std::function<std::string()> newId;  // empty: a random UUID
    };

    // Loads the file (absent: fileURL()), tells `alerts` of each timer that
    // ended while the program was not running and drops it, and hands the
    // running ones to `alerts`; with no alerts, timers are kept and listed
    // but nothing is announced.
    TimerStore(std::optional<std::string> file, TimerAlerts* alerts, Options options);
    explicit TimerStore(std::optional<std::string> file = std::nullopt,
                        TimerAlerts* alerts = nullptr)
        : TimerStore(std::move(file), alerts, Options()) {}
    TimerStore(const TimerStore&) = delete;
    TimerStore& operator=(const TimerStore&) = delete;

    // The app support folder's "timers.json".
    static std::string fileURL();

    // The process's store of fileURL(), with its end alerts raised as desktop
    // notifications; created (and so loaded) on first use.
    static TimerStore& shared();
    // Tests: the store shared() hands out from now on (none: the next shared()
    // makes the standard one); one handed out before must no longer be used.
    static void resetShared(std::unique_ptr<TimerStore> next = nullptr);

    // The timers that end strictly after `now`, earliest first (creation
    // order among equal ends); the ended ones are dropped and the file rewritten.
    std::vector<TimerRecord> activeTimers(Clock::time_point now);
    // A new timer ending `seconds` after `now`; none when outside 1 to 86,400.
    std::optional<TimerRecord> start(std::int64_t seconds, Clock::time_point now);
    // Removes the timer (an unknown id is no error), rewrites the file and
    // withdraws its alert.
    void cancel(const std::string& id);

    const std::vector<TimerRecord>& timers() const { return timers_; }
    const std::string& storageURL() const { return storageURL_; }
    bool notificationsEnabled() const { return alerts_ != nullptr; }

    static std::string encode(const std::vector<TimerRecord>& timers);
    // None when the bytes are not such an array (any element wrong included).
    static std::optional<std::vector<TimerRecord>> decode(std::string_view bytes);

  private:
    void load();
    void persist();

    std::vector<TimerRecord> timers_;
    std::string storageURL_;
    TimerAlerts* alerts_;
    Options options_;
};

// Return on the timer rows: starts and cancels timers of the shared store.
class SharedTimerControl final : public TimerControl {
  public:
    std::optional<std::string> start(std::int64_t seconds) override;
    void cancel(const std::string& id) override;
};

}  // namespace tarnix::launcher
