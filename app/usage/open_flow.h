// OpenFlow: opening things from the panel and remembering every open.
//
// recordOpen(path) is the one place an opened path is reported, in this
// order: the engine's usage history (when there is an engine), the recents,
// the activity history, the open counts. No step waits for another or
// reports back. openHistoryEntry() opens an entry of the history sidebar
// again, by its kind; the panel turns the outcome into its messages.
//
// Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "usage/activity_history.h"

namespace tarnix::platform {
class Opener;
}
namespace tarnix::engine_client {
class EngineClient;
}

namespace tarnix::actions {

class RecentsStore;

// The four records of an open, made in this order.
class OpenRecords {
  public:
    virtual ~OpenRecords() = default;
    virtual void recordEngineOpen(const std::string& path) = 0;
    virtual void recordRecent(const std::string& path) = 0;
    virtual void recordActivity(const std::string& path,
                                std::chrono::system_clock::time_point date) = 0;
    virtual void countOpen(const std::string& path) = 0;
};

// The program's records: the engine client's engine (none without one: the
// others still record), the recents, the activity history and `countOpen`.
class StandardOpenRecords final : public OpenRecords {
  public:
    StandardOpenRecords(engine_client::EngineClient* engine, RecentsStore& recents,
                        ActivityHistory& activity,
                        std::function<void(const std::string&)> countOpen)
        : engine_(engine),
          recents_(recents),
          activity_(activity),
          countOpen_(std::move(countOpen)) {}

    void recordEngineOpen(const std::string& path) override;
    void recordRecent(const std::string& path) override;
    void recordActivity(const std::string& path,
                        std::chrono::system_clock::time_point date) override;
    void countOpen(const std::string& path) override;

  private:
    engine_client::EngineClient* engine_;
    RecentsStore& recents_;
    ActivityHistory& activity_;
    std::function<void(const std::string&)> countOpen_;
};

class OpenFlow {
  public:
    using Clock = std::chrono::system_clock;

    struct Links {
        platform::Opener* opener = nullptr;   // required
        ActivityHistory* activity = nullptr;  // required
        OpenRecords* records = nullptr;       // required
        std::function<Clock::time_point()> now = Clock::now;
    };

    explicit OpenFlow(Links links);

    // The desktop's default application; the opener's real answer.
    bool openPath(const std::string& path);
    // `countOpen` false leaves the open counts alone.
    void recordOpen(const std::string& path, bool countOpen = true);
    // A path shown in the file manager: the activity history alone learns of
    // it (a reveal is no open for the engine, the recents or the counts).
    void recordReveal(const std::string& path);
    // Opens a path and records it only when it was opened.
    bool openAndRecord(const std::string& path);

    enum class Outcome {
        finished,          // opened: the panel finishes its action
        gone,              // the file is not there: say so and forget the entry
        photoUnavailable,  // a library photo could not be had: say so, keep the entry
        nothing,           // nothing to do (a window, a bad link or action name)
    };
    struct EntryResult {
        Outcome outcome = Outcome::nothing;
        std::optional<std::string> launchError;  // an application that failed to start
    };
    // Takes a copy: the entry may live in the history this changes.
    EntryResult openHistoryEntry(ActivityEntry entry);

    ActivityHistory& activity() const { return *links_.activity; }

  private:
    Links links_;
};

}  // namespace tarnix::actions
