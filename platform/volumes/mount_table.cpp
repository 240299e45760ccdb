/*
 * Turns mountinfo text into MountEntry values through libmount, and holds the rules that classify
 * and name a mount. Both readers create a table with an error callback, parse into it, and pass it
 * to collect, which copies the fields out so the result does not depend on libmount's memory.
 * Lookups then go by mount id, or by device number and path prefix. The classification and naming
 * functions work only on their arguments and need no table.
 */
#include "platform/volumes/mount_table.h"

#include <libmount/libmount.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>
#include <new>

#include "core/fsutil.h"

namespace tarnix::platform {
namespace {

struct TableDeleter {
    void operator()(libmnt_table* t) const noexcept { mnt_unref_table(t); }
};
struct IterDeleter {
    void operator()(libmnt_iter* i) const noexcept { mnt_free_iter(i); }
};

// Skips an unreadable line and counts it instead of failing the whole table.
int countBadLine(libmnt_table* tb, const char* /*filename*/, int /*line*/) {
    // The counter is the badLines field that newTable registered. The positive return value tells
    // libmount to drop the line and go on.
    if (auto* bad = static_cast<std::size_t*>(mnt_table_get_userdata(tb))) ++*bad;
    return 1;
}

// libmount returns null for a field it does not have, and building a std::string from null is
// undefined.
std::string copyOrEmpty(const char* s) {
    return s ? std::string(s) : std::string();
}

bool isUtf8Continuation(char c) noexcept {
    // Continuation bytes have the form 10xxxxxx. In "é", bytes C3 A9, the mask gives C0 for the
    // first and 80 for the second, so only the second matches.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// "/media/stick/" gives "stick". The root is returned as it is, since cutting after its only slash
// would leave an empty name.
std::string_view lastComponent(std::string_view path) noexcept {
    path = trimSlashes(path);
    if (path == "/") return path;
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// The pointer refers into `entries`, so it is valid only while the table lives and its vector is
// not changed.
const MountEntry* MountTable::byId(std::uint64_t id) const noexcept {
    for (const auto& e : entries)
        if (e.id == id) return &e;
    return nullptr;
}

const MountEntry* MountTable::containing(std::string_view path,
                                         std::uint64_t devno) const noexcept {
    const MountEntry* best = nullptr;
    const MountEntry* lastWithDev = nullptr;
    for (const auto& e : entries) {
        if (e.devno != devno) continue;
        // Recorded before the prefix test, so the fallback also covers entries whose mount point
        // does not contain the path.
        lastWithDev = &e;
        if (!pathWithin(path, e.mountPoint)) continue;
        // With one device mounted at "/" and "/mnt/a", the path "/mnt/a/x" matches both and the
        // longer mount point wins. Equality also replaces the earlier entry, because a later mount
        // on the same point covers it.
        if (!best || e.mountPoint.size() >= best->mountPoint.size()) best = &e;
    }
    return best ? best : lastWithDev;
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// A parsed libmount table into our entries; `out` already counts its bad lines.
tarnix::Result<MountTable> collect(libmnt_table* tb, MountTable out) {
    std::unique_ptr<libmnt_iter, IterDeleter> it(mnt_new_iter(MNT_ITER_FORWARD));
    if (!it) return tarnix::Error::OutOfMemory;
    try {
        // A negative count would turn into a huge size when cast, hence the clamp.
        out.entries.reserve(static_cast<std::size_t>(std::max(0, mnt_table_get_nents(tb))));
        libmnt_fs* fs = nullptr;
        // `fs` belongs to the table, so its strings are copied before the table is released. The
        // loop ends on any nonzero result, which includes the normal end of the list.
        while (mnt_table_next_fs(tb, it.get(), &fs) == 0) {
            MountEntry e;
            // libmount ids are signed; a negative one becomes 0, a value describePath never passes
            // to byId.
            e.id = static_cast<std::uint64_t>(std::max(0, mnt_fs_get_id(fs)));
            e.parentId = static_cast<std::uint64_t>(std::max(0, mnt_fs_get_parent_id(fs)));
            e.devno = mnt_fs_get_devno(fs);
            e.root = copyOrEmpty(mnt_fs_get_root(fs));
            e.mountPoint = copyOrEmpty(mnt_fs_get_target(fs));
            e.fsType = copyOrEmpty(mnt_fs_get_fstype(fs));
            e.source = copyOrEmpty(mnt_fs_get_source(fs));
            e.pseudo = mnt_fs_is_pseudofs(fs) != 0;
            out.entries.push_back(std::move(e));
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

// A new table that skips and counts the lines it cannot read.
std::unique_ptr<libmnt_table, TableDeleter> newTable(MountTable& out) {
    std::unique_ptr<libmnt_table, TableDeleter> tb(mnt_new_table());
    if (!tb) return tb;
    // The table keeps this address, so `out` must stay where it is until parsing is done. Callers
    // move it into collect only afterwards.
    mnt_table_set_userdata(tb.get(), &out.badLines);
    mnt_table_set_parser_errcb(tb.get(), countBadLine);
    return tb;
}

}  // namespace

tarnix::Result<MountTable> readMountTable(const char* path) {
    MountTable out;
    std::unique_ptr<libmnt_table, TableDeleter> tb = newTable(out);
    if (!tb) return tarnix::Error::OutOfMemory;
    // libmount returns -errno from fopen and read failures.
    int rc = mnt_table_parse_file(tb.get(), path);
    if (rc != 0) {
        // rc is a negated errno value, so -ENOENT arrives here as ENOENT.
        switch (-rc) {
            case ENOENT:
                return tarnix::Error::FileNotFound;
            case EACCES:
            case EPERM:
                return tarnix::Error::AccessDenied;
            case ENOMEM:
                return tarnix::Error::OutOfMemory;
            default:
                return tarnix::Error::Unavailable;
        }
    }
    return collect(tb.get(), std::move(out));
}

tarnix::Result<MountTable> parseMountTable(std::string_view text) {
    MountTable out;
    // Answered early because fmemopen may refuse a buffer of size zero, which would turn an empty
    // table into an error.
    if (text.empty()) return out;
    std::unique_ptr<libmnt_table, TableDeleter> tb = newTable(out);
    if (!tb) return tarnix::Error::OutOfMemory;
    // fmemopen reads the caller's bytes in place ("r" never writes them).
    std::unique_ptr<std::FILE, FileCloser> in(
        ::fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
    if (!in) return errno == ENOMEM ? tarnix::Error::OutOfMemory : tarnix::Error::Unavailable;
    const int rc = mnt_table_parse_stream(tb.get(), in.get(), "mountinfo");
    if (rc != 0) return -rc == ENOMEM ? tarnix::Error::OutOfMemory : tarnix::Error::Unavailable;
    return collect(tb.get(), std::move(out));
}

bool isNetworkFsType(std::string_view t) noexcept {
    // Types are compared whole, so variants such as nfs and nfs4 each need an entry. FUSE-based
    // network types are listed with their prefix so that classifyMount sees them as Network.
    static constexpr std::array<std::string_view, 16> kNet = {
        "nfs",  "nfs4", "cifs",      "smb3",  "smbfs", "ncpfs",      "9p",     "afs",
        "ceph", "coda", "glusterfs", "davfs", "sshfs", "fuse.sshfs", "lustre", "fuse.glusterfs",
    };
    return std::find(kNet.begin(), kNet.end(), t) != kNet.end();
}

bool isFuseFsType(std::string_view t) noexcept {
    // The dot in the prefix matters: "fuse.ntfs" matches, while "fusectl", the control file
    // system, does not.
    return t == "fuse" || t == "fuseblk" || t.starts_with("fuse.");
}

bool isUnderMediaDir(std::string_view mp) noexcept {
    for (std::string_view dir : {"/media", "/run/media", "/mnt"})
        if (pathWithin(mp, dir)) return true;
    return false;
}

// The first matching rule decides. A stick that is both usb and removable is Usb, but the same
// stick mounted as fuseblk is Fuse, and with no traits at /media/stick it is MediaPath.
VolumeKind classifyMount(const MountEntry& m, const BlockDeviceTraits& dev) noexcept {
    if (m.pseudo) return VolumeKind::None;
    if (m.root != "/") return VolumeKind::None;
    if (isNetworkFsType(m.fsType)) return VolumeKind::Network;
    if (isFuseFsType(m.fsType)) return VolumeKind::Fuse;
    if (dev.usb) return VolumeKind::Usb;
    if (dev.mmc) return VolumeKind::Mmc;
    if (dev.removable) return VolumeKind::Removable;
    if (isUnderMediaDir(m.mountPoint)) return VolumeKind::MediaPath;
    return VolumeKind::None;
}

std::string volumeName(std::string_view label, std::string_view mountPoint, std::string_view path) {
    std::string_view name = !label.empty()        ? label
                            : !mountPoint.empty() ? lastComponent(mountPoint)
                                                  : lastComponent(path);
    if (name.size() > kVolumeNameMax) {
        // name[cut] is the first byte to be dropped, and it exists because the name is longer than
        // the limit. If it is a continuation byte, the cut moves back to the start of that
        // character, so a two-byte "é" straddling the limit is dropped whole.
        std::size_t cut = kVolumeNameMax;
        while (cut > 0 && isUtf8Continuation(name[cut])) --cut;
        name = name.substr(0, cut);
    }
    return std::string(name);
}

std::string decodeUdevString(std::string_view enc) {
    std::string out;
    out.reserve(enc.size());
    for (std::size_t i = 0; i < enc.size(); ++i) {
        // Needs all four bytes of the sequence; a shorter one at the end of the text is copied as
        // it stands.
        if (enc[i] == '\\' && i + 3 < enc.size() && enc[i + 1] == 'x') {
            unsigned byte = 0;
            const char* digits = enc.data() + i + 2;
            auto [end, ec] = std::from_chars(digits, digits + 2, byte, 16);
            // Both digits must be used up: "\x2g" stops after the 2, so its backslash is kept and
            // scanning goes on with the next byte.
            if (ec == std::errc() && end == digits + 2) {
                char c = static_cast<char>(byte);
                if (c == '\0') break;
                out.push_back(c);
                // Together with the loop's own step this passes four bytes, so "MY\x20DISK" gives
                // "MY DISK". Decoded bytes are not scanned again: "\x5cx41" yields the text
                // "\x41", not "A".
                i += 3;
                continue;
            }
        }
        out.push_back(enc[i]);
    }
    return out;
}

}  // namespace tarnix::platform
