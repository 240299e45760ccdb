/*
 * Joins an engine to its file-system watcher in both directions. The watcher reads the engine's
 * state through WatchHost, which forwards to the engine or to its seams and keeps nothing but the
 * reference, so the engine must outlive it. The engine reaches its watcher through the free
 * functions, which look it up by the engine's address. Events come back through apply, so no
 * watcher starts without an applier.
 */
#include "api/watch_host.h"

#include <algorithm>
#include <limits>

#include "api/engine.h"
#include "core/log.h"
#include "index/index.h"

namespace tarnix {

std::shared_ptr<const Config> WatchHost::config() const {
    return e_.config();
}
bool WatchHost::onDisk() const noexcept {
    return e_.onDisk();
}
std::string_view WatchHost::appSupport() const noexcept {
    return e_.appSupport();
}
State WatchHost::state() const noexcept {
    return e_.state();
}
const Counters& WatchHost::counters() const noexcept {
    return e_.counters();
}
std::mutex& WatchHost::searchLock() noexcept {
    return e_.searchLock();
}
std::string& WatchHost::cursorText() noexcept {
    return e_.cursorText();
}
Result<std::vector<std::string>> WatchHost::offlineRoots() {
    return e_.seams().volumes.offlineRoots(e_);
}

// Takes no lock, so the caller holds searchLock(). Only a file's inode counts: a file with inode
// 42 gives 42, while a folder with inode 43 gives 0, as does an unknown path.
std::uint64_t WatchHost::indexSerial(std::string_view path) {
    const index::Index& ix = e_.index();
    const std::uint32_t id = ix.lookupPath(path);
    if (id == 0) return 0;
    const index::Record* r = ix.getRaw(id);
    return r != nullptr && r->kind == index::Kind::file ? r->ino : 0;
}

void WatchHost::pollVolumes() {
    e_.seams().volumes.poll(e_);
}

// The seam is called without a check because both start functions below refuse an engine that
// lacks it.
Status WatchHost::apply(std::span<const delta::FsEvent> events) {
    return e_.seams().watcher.apply(e_, events);
}

}  // namespace tarnix

namespace tarnix::watcher {

void start(Engine& e) {
    // Built without the event applier, the engine has no live updates, as
    // with any subsystem that is not built in.
    if (!e.seams().watcher.apply) return tlog::debug("watch: no event applier; live updates off");
    startWith(e, std::make_shared<WatchHost>(e));
}

void startWith(Engine& e, std::shared_ptr<Host> host, Setup setup) {
    if (!e.seams().watcher.apply) {
        return tlog::warn("watch: watcher not started: ", Error::Unavailable);
    }
    startWith(static_cast<const void*>(&e), std::move(host), std::move(setup));
}

void stop(Engine& e) {
    stop(static_cast<const void*>(&e));
}

void flushSync(Engine& e) {
    flushSync(static_cast<const void*>(&e));
}

// Without a watcher the default values are returned. The shared pointer keeps the watcher alive
// while it is read, even if it is stopped meanwhile.
WatcherStatus status(Engine& e) {
    WatcherStatus s;
    if (std::shared_ptr<Watcher> w = watcherFor(e)) {
        s.last_activity_ms = w->lastActivityMs();
        const std::uint64_t n = w->history().count();
        // Clamped rather than cut: a count of 4294967296 would otherwise wrap to 0.
        s.history_events = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
        s.watch_limit = w->backend().watchLimitReached();
    }
    return s;
}

void recordHistory(Engine& e, HistoryKind kind, std::string_view first, std::string_view second) {
    std::shared_ptr<Watcher> w = watcherFor(e);
    if (!w) return;
    history::Kind k = history::Kind::Create;
    switch (kind) {
        case HistoryKind::Create:
            k = history::Kind::Create;
            break;
        case HistoryKind::Rename:
            k = history::Kind::Rename;
            break;
        case HistoryKind::Delete:
            k = history::Kind::Delete;
            break;
    }
    (void)w->history().record(k, first, second);  // only OutOfMemory: the event is lost
}

// The local owner ends with this call, so the pointer does not keep the watcher alive.
history::History* historyLog(Engine& e) {
    std::shared_ptr<Watcher> w = watcherFor(e);
    return w ? &w->history() : nullptr;
}

// Gives Unavailable when the engine has no watcher.
Status registerDirectory(Engine& e, std::string_view dir) {
    return registerDirectory(static_cast<const void*>(&e), dir);
}

std::shared_ptr<Watcher> watcherFor(const Engine& e) {
    return watcherFor(static_cast<const void*>(&e));
}

}  // namespace tarnix::watcher
