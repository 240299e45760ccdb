// A scripted volume probe for tests of the volume table: mounts are declared,
// unmounted and replaced by hand, paths can be made to vanish, probes can be
// made to fail or to wait on the test.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes/volume_probe.h"

namespace tarnix::platform {

class FakeVolumeProbe final : public VolumeProbe {
  public:
    struct Mount {
        std::string mountPoint;  // absolute, without trailing "/"
        std::uint64_t dev = 0;
        VolumeKind kind = VolumeKind::None;  // None: an untracked mount
        std::string fsType = "ext4";
        std::string source;
        std::string label;  // becomes the name when not empty
        std::string uuid;
    };

    // Starts with "/" mounted: dev 1, ext4, untracked.
    FakeVolumeProbe();

    // Mounts `m` on top of whatever is mounted at its mount point; returns the
    // mount id it got (ids are never reused by the fake).
    std::uint64_t mount(Mount m);
    // Removes the topmost mount at `mountPoint`; false when there is none.
    bool unmount(std::string_view mountPoint);
    // `path` and everything below it probe absent until restorePath(path).
    void removePath(std::string_view path);
    void restorePath(std::string_view path);
    // The next probe (or probeMany) fails with `e` instead of answering.
    void failNext(tarnix::Error e);
    // Called with the trimmed path at the start of every probe, outside the
    // fake's own lock: a test can block here to hold a probe in flight.
    void setHook(std::function<void(std::string_view)> hook);
    // Number of paths probed so far.
    std::size_t probeCount() const noexcept { return probes_.load(); }

    tarnix::Result<VolumeInfo> probe(std::string_view path) const override;

  private:
    struct Stacked {
        Mount m;
        std::uint64_t id;
    };

    mutable std::mutex mu_;
    std::vector<Stacked> mounts_;       // in mount order; later ones on top
    std::vector<std::string> removed_;  // vanished path prefixes
    mutable std::optional<tarnix::Error> failNext_;
    std::function<void(std::string_view)> hook_;
    std::uint64_t nextId_ = 1;
    mutable std::atomic<std::size_t> probes_{0};
};

}  // namespace tarnix::platform
