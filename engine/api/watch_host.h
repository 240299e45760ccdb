// The engine as its file-system watcher sees it (watcher::Host), and the
// entries of the engine's `watcher` seam group: the watcher table keyed by
// the engine, its status and rename history as the engine reports them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/seams.h"
#include "watch/host.h"
#include "watch/watcher.h"

namespace tarnix {

class Engine;

class WatchHost : public watcher::Host {
  public:
    explicit WatchHost(Engine& e) : e_(e) {}

    std::shared_ptr<const Config> config() const override;
    bool onDisk() const noexcept override;
    std::string_view appSupport() const noexcept override;
    State state() const noexcept override;
    const Counters& counters() const noexcept override;
    std::mutex& searchLock() noexcept override;
    std::string& cursorText() noexcept override;
    // The volume table's offline roots, through the engine's `volumes` seam.
    Result<std::vector<std::string>> offlineRoots() override;
    std::uint64_t indexSerial(std::string_view path) override;
    void pollVolumes() override;
    // The engine's event applier, through its `watcher.apply` seam.
    Status apply(std::span<const delta::FsEvent> events) override;

  protected:
    Engine& engine() noexcept { return e_; }

  private:
    Engine& e_;
};

}  // namespace tarnix

namespace tarnix::watcher {

// Starts the engine's watcher over a WatchHost with the inotify backend; logs
// its outcome and leaves the engine without live updates on failure. Without
// an event applier in the engine's seams nothing starts (live updates off).
void start(Engine& e);
// The same over `host` (tests put a recorder in front of the applier) with
// the given backend and probe; an engine without an event applier logs that
// the watcher did not start.
void startWith(Engine& e, std::shared_ptr<Host> host, Setup setup = {});
void stop(Engine& e);
void flushSync(Engine& e);
WatcherStatus status(Engine& e);
// The engine's history hook; without a watcher it does nothing.
void recordHistory(Engine& e, HistoryKind kind, std::string_view first, std::string_view second);
// The rename history of the engine's watcher, null without one. Valid until
// the watcher stops (engine shutdown).
history::History* historyLog(Engine& e);
Status registerDirectory(Engine& e, std::string_view dir);
std::shared_ptr<Watcher> watcherFor(const Engine& e);

}  // namespace tarnix::watcher
