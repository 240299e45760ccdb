/*
 * Tells which mount holds a path by joining a stat of the path with a freshly read mount table. A
 * probe trims and vets the path, stats it, and reads the table only when the path is present;
 * describePath then picks the mount entry, asks for the device's traits and fills in the answer.
 * The batch call runs the same steps in phases, so its paths share one table. The probe keeps only
 * its options, which the const calls never change.
 */
#include "platform/volumes/linux_volume_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <new>
#include <utility>

#include "core/fsutil.h"
#include "platform/volumes/udev_traits.h"

namespace tarnix::platform {
namespace {

// A NUL inside the path would make the kernel see a shorter, different path.
bool probeable(std::string_view p) noexcept {
    return !p.empty() && p.size() <= kProbePathMax && p.find('\0') == std::string_view::npos;
}

class LinuxVolumeProbe final : public VolumeProbe {
  public:
    explicit LinuxVolumeProbe(LinuxVolumeProbeOptions o) : opts_(std::move(o)) {
        // Filled in once here, so probes always hand describePath a callable; its own check for an
        // empty function matters to direct callers.
        if (!opts_.deviceTraits) opts_.deviceTraits = udevBlockDeviceTraits;
    }

    // An absent or unprobeable path is a successful, default VolumeInfo. Errors are kept for cases
    // where nothing could be determined.
    tarnix::Result<VolumeInfo> probe(std::string_view path) const override {
        try {
            std::string p(trimSlashes(path));
            if (!probeable(p)) return VolumeInfo{};
            auto st = statPath(p);
            if (!st) return st.error();
            // Returning before the table is read lets a missing path get its plain answer even
            // when the table is unreadable.
            if (!st->present) return VolumeInfo{};
            auto table = readTable();
            if (!table) return table.error();
            return describePath(p, *st, *table, opts_.deviceTraits);
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
    }

    // Results match the input by index, so unprobeable and absent paths still take a slot. A
    // single error fails the whole batch.
    tarnix::Result<std::vector<VolumeInfo>> probeMany(
        std::span<const std::string> paths) const override {
        try {
            std::vector<std::string> trimmed;
            std::vector<PathStat> stats;
            trimmed.reserve(paths.size());
            stats.reserve(paths.size());
            bool anyPresent = false;
            for (const auto& raw : paths) {
                trimmed.emplace_back(trimSlashes(raw));
                // Starts out absent and stays so when the path is not probeable, which keeps stats
                // aligned with trimmed.
                PathStat st;
                if (probeable(trimmed.back())) {
                    auto r = statPath(trimmed.back());
                    if (!r) return r.error();
                    st = *r;
                }
                anyPresent = anyPresent || st.present;
                stats.push_back(st);
            }
            MountTable table;
            // With nothing present the table stays empty and unused, because the loop below
            // consults it only for present paths.
            if (anyPresent) {
                auto t = readTable();
                if (!t) return t.error();
                table = std::move(*t);
            }
            std::vector<VolumeInfo> out;
            out.reserve(paths.size());
            for (std::size_t i = 0; i < paths.size(); ++i)
                out.push_back(stats[i].present
                                  ? describePath(trimmed[i], stats[i], table, opts_.deviceTraits)
                                  : VolumeInfo{});
            return out;
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
    }

  private:
    // Without the table nothing can be said about the volume; the caller must
    // not mistake that for "offline".
    tarnix::Result<MountTable> readTable() const {
        auto t = readMountTable(opts_.mountInfoPath.c_str());
        // OutOfMemory keeps its meaning; the other failures, such as FileNotFound for the table
        // itself, become Unavailable so they are not read as a statement about the probed path.
        if (!t && t.error() != tarnix::Error::OutOfMemory) return tarnix::Error::Unavailable;
        return t;
    }

    LinuxVolumeProbeOptions opts_;
};

}  // namespace

tarnix::Result<PathStat> statPath(const std::string& path) {
    struct statx stx {};
    // AT_NO_AUTOMOUNT matches stat(2); AT_STATX_DONT_SYNC lets a network file
    // system answer from its attribute cache instead of asking the server.
    if (statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_MNT_ID, &stx) != 0) {
        if (errno == ENOMEM) return tarnix::Error::OutOfMemory;
        return PathStat{};
    }
    PathStat st;
    st.present = true;
    // statx reports major and minor separately; they are joined into one number so it can be
    // compared with MountEntry::devno.
    st.dev = static_cast<std::uint64_t>(makedev(stx.stx_dev_major, stx.stx_dev_minor));
    // The kernel sets this mask bit only when it filled in the id. Otherwise mountId stays 0,
    // which sends describePath to the device and prefix lookup.
    if (stx.stx_mask & STATX_MNT_ID) st.mountId = stx.stx_mnt_id;
    return st;
}

VolumeInfo describePath(std::string_view path, const PathStat& st, const MountTable& table,
                        const DeviceTraitsFn& deviceTraits) {
    VolumeInfo v;
    if (!st.present) return v;
    v.present = true;
    v.dev = st.dev;
    v.mountId = st.mountId;
    // A mount id missing from the table means the mount went away after the
    // stat: the path is then on no mount we know, which counts as untracked.
    const MountEntry* m = st.mountId != 0 ? table.byId(st.mountId) : table.containing(path, st.dev);
    if (!m) {
        v.name = volumeName({}, {}, path);
        return v;
    }
    BlockDeviceTraits traits = deviceTraits ? deviceTraits(*m) : BlockDeviceTraits{};
    // Replaces the id from the stat, which is 0 when the entry was found through containing().
    v.mountId = m->id;
    v.mountPoint = m->mountPoint;
    v.fsType = m->fsType;
    v.source = m->source;
    v.kind = classifyMount(*m, traits);
    v.name = volumeName(traits.label, m->mountPoint, path);
    // The move comes last because classifyMount and volumeName still read traits above.
    v.uuid = std::move(traits.uuid);
    return v;
}

std::unique_ptr<VolumeProbe> makeLinuxVolumeProbe(LinuxVolumeProbeOptions options) {
    return std::make_unique<LinuxVolumeProbe>(std::move(options));
}

std::unique_ptr<VolumeProbe> makeLinuxVolumeProbe() {
    return makeLinuxVolumeProbe(LinuxVolumeProbeOptions{});
}

}  // namespace tarnix::platform
