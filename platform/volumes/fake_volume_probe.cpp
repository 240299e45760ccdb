/*
 * Answers probes from mounts kept in memory instead of the running system's. One mutex guards the
 * scripted state, and a probe uses it in a fixed order: hook, pending error, path check, removed
 * paths, then the mount that holds the path. Mount points and paths pass through trimSlashes on
 * the way in, so they are compared in one spelling.
 */
#include "platform/volumes/fake_volume_probe.h"

#include <algorithm>
#include <utility>

#include "core/fsutil.h"
#include "platform/volumes/mount_table.h"

namespace tarnix::platform {

// Goes through mount(), so "/" takes id 1 and the first mount a test adds gets 2.
FakeVolumeProbe::FakeVolumeProbe() {
    Mount root;
    root.mountPoint = "/";
    root.dev = 1;
    root.source = "/dev/root";
    mount(std::move(root));
}

std::uint64_t FakeVolumeProbe::mount(Mount m) {
    std::lock_guard lock(mu_);
    m.mountPoint = std::string(trimSlashes(m.mountPoint));
    std::uint64_t id = nextId_++;
    mounts_.push_back({std::move(m), id});
    return id;
}

bool FakeVolumeProbe::unmount(std::string_view mountPoint) {
    std::lock_guard lock(mu_);
    mountPoint = trimSlashes(mountPoint);
    for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) {
        if (it->m.mountPoint == mountPoint) {
            // A reverse iterator's base() is one past its element; the extra next() makes erase
            // hit the match itself.
            mounts_.erase(std::next(it).base());
            return true;
        }
    }
    return false;
}

void FakeVolumeProbe::removePath(std::string_view path) {
    std::lock_guard lock(mu_);
    removed_.emplace_back(trimSlashes(path));
}

void FakeVolumeProbe::restorePath(std::string_view path) {
    std::lock_guard lock(mu_);
    path = trimSlashes(path);
    // Drops exact entries only, duplicates included: after removePath("/media"), restoring
    // "/media/usb1" changes nothing.
    std::erase_if(removed_, [&](const std::string& r) { return r == path; });
}

void FakeVolumeProbe::failNext(tarnix::Error e) {
    std::lock_guard lock(mu_);
    failNext_ = e;
}

void FakeVolumeProbe::setHook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(mu_);
    hook_ = std::move(hook);
}

tarnix::Result<VolumeInfo> FakeVolumeProbe::probe(std::string_view path) const {
    path = trimSlashes(path);
    probes_.fetch_add(1);
    std::function<void(std::string_view)> hook;
    {
        std::lock_guard lock(mu_);
        hook = hook_;
    }
    if (hook) hook(path);

    // The state is read only after the hook returns, so changes made while it waited show in the
    // answer.
    std::lock_guard lock(mu_);
    if (failNext_) {
        tarnix::Error e = *failNext_;
        failNext_.reset();
        return e;
    }
    VolumeInfo v;
    if (path.empty() || path.size() > kProbePathMax || path.front() != '/') return v;
    for (const auto& r : removed_)
        if (pathWithin(path, r)) return v;
    // The topmost of the longest mount points that hold the path.
    const Stacked* best = nullptr;
    // For "/media/usb1/docs", "/" (length 1) gives way to "/media/usb1" (11); >= lets a later
    // mount at the same point win.
    for (const auto& s : mounts_)
        if (pathWithin(path, s.m.mountPoint) &&
            (!best || s.m.mountPoint.size() >= best->m.mountPoint.size()))
            best = &s;
    if (!best) return v;
    v.present = true;
    v.dev = best->m.dev;
    v.mountId = best->id;
    v.mountPoint = best->m.mountPoint;
    v.fsType = best->m.fsType;
    v.source = best->m.source;
    v.name = volumeName(best->m.label, best->m.mountPoint, path);
    v.uuid = best->m.uuid;
    v.kind = best->m.kind;
    return v;
}

}  // namespace tarnix::platform
