/*
 * Passes each request from the volumes code straight to the engine, so that code depends on
 * volumes::Host and not on Engine. Tables, counters and pending changes come back as mutable
 * references, so a change made through them is a change to the engine's own state.
 */
#include "api/volume_host.h"

#include "api/engine.h"

namespace tarnix {

bool VolumeHost::onDisk() const noexcept {
    return e_.onDisk();
}
bool VolumeHost::attach() const noexcept {
    return e_.attach();
}
Fd VolumeHost::snapshotDir() const {
    return e_.snapshotDir();
}
std::shared_ptr<const Config> VolumeHost::config() const {
    return e_.config();
}
bool VolumeHost::keepOfflineVolumes() const noexcept {
    return e_.keepOfflineVolumes();
}
bool VolumeHost::shuttingDown() const noexcept {
    return e_.shuttingDown();
}
Counters& VolumeHost::counters() noexcept {
    return e_.counters();
}
std::mutex& VolumeHost::searchLock() noexcept {
    // Hands out the engine's mutex without locking it; taking and releasing it is up to the
    // caller.
    return e_.searchLock();
}
volumes::Table& VolumeHost::volumeTable() noexcept {
    return e_.volumeTable();
}
index::Index& VolumeHost::index() noexcept {
    return e_.index();
}
tags::Table& VolumeHost::tags() noexcept {
    return e_.tags();
}
PendingChanges& VolumeHost::pending() noexcept {
    return e_.pending();
}
Status VolumeHost::enqueueRescan(std::string_view path) {
    return e_.enqueueRescan(path);
}
Status VolumeHost::enqueueReconcileAll() {
    return e_.enqueueReconcileAll();
}

}  // namespace tarnix
