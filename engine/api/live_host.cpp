/*
 * Passes the live-update layer's calls on to the engine, mostly one to one, and keeps no state
 * beyond a reference to it. The tables, counters and cursor text are handed out by reference, so
 * the layer changes the engine's own data, and no function here takes a lock itself. History,
 * content scans and volume files go through the engine's seams table instead. The free functions
 * at the end run the other way: they wrap an engine in a host and call the layer.
 */
#include "api/live_host.h"

#include "api/engine.h"
#include "api/seams.h"
#include "live/apply.h"
#include "usage/opened.h"
#include "volumes/volumes.h"

namespace tarnix {

// The shared pointer keeps this configuration alive for as long as the caller holds it.
std::shared_ptr<const Config> LiveHost::config() const {
    return e_.config();
}
const ignorefile::RuleSet* LiveHost::userIgnoreRules() const noexcept {
    return e_.userIgnoreRules();
}
bool LiveHost::onDisk() const noexcept {
    return e_.onDisk();
}
bool LiveHost::attach() const noexcept {
    return e_.attach();
}
Fd LiveHost::snapshotDir() const {
    return e_.snapshotDir();
}

// The three locks are the engine's own mutexes, not copies, so holding one here also shuts out the
// engine's other users of it.
std::mutex& LiveHost::searchLock() noexcept {
    return e_.searchLock();
}
std::mutex& LiveHost::writerLock() noexcept {
    return e_.writerMutex();
}
std::mutex& LiveHost::compactionLock() noexcept {
    return e_.compactionLock();
}

index::Index& LiveHost::index() noexcept {
    return e_.index();
}
PendingChanges& LiveHost::pending() noexcept {
    return e_.pending();
}
tags::Table& LiveHost::tags() noexcept {
    return e_.tags();
}
repo::Table& LiveHost::repos() noexcept {
    return e_.repos();
}
std::string& LiveHost::cursorText() noexcept {
    return e_.cursorText();
}
gen::Table& LiveHost::generations() noexcept {
    return e_.generations();
}

Counters& LiveHost::counters() noexcept {
    return e_.counters();
}
void LiveHost::setState(State s) noexcept {
    e_.setState(s);
}
void LiveHost::setLastError(std::uint32_t code) noexcept {
    e_.setLastError(code);
}
void LiveHost::setStatusMessage(std::string_view text) {
    e_.setStatusMessage(text);
}

void LiveHost::recordHistory(HistoryKind kind, std::string_view first, std::string_view second) {
    e_.seams().watcher.recordHistory(e_, kind, first, second);
}
void LiveHost::contentChanged(std::uint32_t recordId) {
    e_.contentChanged(recordId);
}
void LiveHost::contentRemoved(std::string_view path) {
    e_.contentRemoved(path);
}
bool LiveHost::missingPathIsOffline(std::string_view path) {
    return volumes::missingPathIsOfflineLocked(e_.volumeHost(), path);
}
Status LiveHost::enqueueRescan(std::string_view path) {
    return e_.enqueueRescan(path);
}
Status LiveHost::enqueueReconcileAll() {
    return e_.enqueueReconcileAll();
}

// With no content store, or with a helper present, no scan is requested.
void LiveHost::renumbered() {
    e_.usageStores().forgetIds();  // found again through their paths
    // A store this engine fills itself queues record ids: a scan finds
    // again what they named.
    if (content::Content* c = e_.contentStore(); c != nullptr && !e_.helperPresent())
        e_.seams().content.requestScan(c);
}

// The save stands outside the condition, so a compaction that wrote no file still saves a changed
// table. It comes last, so it also covers whatever the export may have changed there.
void LiveHost::compacted(bool wroteFile) {
    if (wroteFile && e_.keepOfflineVolumes()) e_.seams().volumes.exportOnline(e_);
    e_.seams().volumes.saveIfDirty(e_);
}

namespace live {

SnapshotLoad loadSnapshot(Engine& e) {
    LiveHost h(e);
    return compact::loadSnapshot(h);
}

Status compactNow(Engine& e, bool dropDead) {
    LiveHost h(e);
    return compact::compactNow(h, dropDead);
}

// The span only views the caller's events, which must stay in place until this returns.
Status applyFsEvents(Engine& e, std::span<const delta::FsEvent> events) {
    LiveHost h(e);
    return delta::applyFsEvents(h, events);
}

}  // namespace live

}  // namespace tarnix
