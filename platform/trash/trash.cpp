/*
 * Moves items into freedesktop trash folders, moves them back, and empties those folders for good.
 * Trashing picks a folder by comparing device numbers, opens it with its two subfolders, claims a
 * name by creating the info file and only then renames the item; restoring walks the same numbered
 * names in the former folder and drops the info file last. Trashing and emptying share one check
 * of the shared ".Trash", so they agree on when it counts. Failures are collected per item as
 * errno values, which have to be read before a later call changes them.
 */
#include "platform/trash/trash.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/fsutil.h"

namespace tarnix::platform {
namespace {

// More candidates than this means something is wrong with the folder.
constexpr unsigned kMaxCandidates = 100000;

// "/a/b" gives "/a", "/b" gives "/" and "b" gives ".". A trailing slash would count as an empty
// last name, so trash() trims the path first.
std::string parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

std::string baseOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// An empty `dir` acts as the root: both "" and "/" joined with "x" give "/x".
std::string join(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

// Percent-encodes everything but unreserved characters and "/", as the
// info file's Path key wants.
std::string percentEncode(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would give `c >> 4` a negative index into `hex`.
    // A space (0x20) becomes "%20", and a multi-byte UTF-8 character is encoded byte by byte.
    for (const unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~' ||
                           c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string infoText(std::string_view pathKey) {
    char date[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    // The date is local time without a zone, 19 characters for a four-digit year, which fits the
    // buffer with its terminator.
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + percentEncode(pathKey) + "\nDeletionDate=" + date + "\n";
}

// A folder made (when missing) with mode 0700 and opened without following
// a symbolic link; an existing one must be a folder of ours.
int openOwnDir(int at, const char* name, uid_t uid) {
    // EEXIST is no failure here; the open and the owner check below decide whether what already
    // stands there will do.
    if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST) return -1;
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != uid) {
        ::close(fd);
        // Set after close(), which may change errno itself; the callers report errno as the item's
        // failure.
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The top folder of the file system that holds `dir` (a resolved path).
std::string topOf(const std::string& dir, dev_t dev) {
    // Climbs while the parent is on the same device. With a mount at "/mnt/usb", "/mnt/usb/a/b"
    // climbs to "/mnt/usb" and stops there, because "/mnt" has another device number.
    std::string top = dir;
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        top = up;
    }
    return top;
}

// A trash folder chosen for one item: its path and what its info file says
// the item's path was (absolute in the home trash, relative to the top
// folder in a per-mount trash).
struct Target {
    std::string dir;
    std::string pathKey;
};

}  // namespace

std::string numberedName(std::string_view name, unsigned n) {
    if (n <= 1) return std::string(name);
    const auto dot = name.rfind('.');
    // A dot that leads or ends the name starts no extension: ".bashrc" becomes ".bashrc 2", while
    // "a.tar.gz" with n = 3 becomes "a.tar 3.gz".
    const bool hasExt = dot != std::string_view::npos && dot != 0 && dot + 1 < name.size();
    std::string out(hasExt ? name.substr(0, dot) : name);
    out += ' ';
    out += std::to_string(n);
    if (hasExt) out += name.substr(dot);
    return out;
}

FreedesktopTrash::FreedesktopTrash(std::string homeTrash, uid_t uid)
    : homeTrash_(std::move(homeTrash)), uid_(uid) {}

std::string FreedesktopTrash::defaultHomeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as the base directory rules ask, and the folder under HOME is
    // used instead.
    if (data != nullptr && data[0] == '/') return join(data, "Trash");
    const char* home = std::getenv("HOME");
    return join(home != nullptr ? home : "", ".local/share/Trash");
}

TrashOutcome FreedesktopTrash::trash(std::span<const std::string> paths) {
    TrashOutcome out;
    for (const std::string& path : paths) {
        const auto fail = [&](int err) { out.failed.push_back({path, err}); };
        const std::string base = baseOf(tarnix::trimSlashes(path));
        // Such a path has no name of its own that could be used inside "files".
        if (base.empty() || base == "." || base == "..") {
            fail(EINVAL);
            continue;
        }
        struct stat item {};
        // lstat looks at a link itself, so a dangling link can be trashed too, and the device
        // compared below is the link's, not its target's.
        if (::lstat(path.c_str(), &item) != 0) {
            fail(errno);
            continue;
        }
        // Only the parent is resolved. Resolving the whole path would turn a link into its target
        // and trash the target instead.
        char* resolved = ::realpath(parentOf(tarnix::trimSlashes(path)).c_str(), nullptr);
        if (resolved == nullptr) {
            fail(errno);
            continue;
        }
        const std::string parent(resolved);
        std::free(resolved);
        const std::string full = join(parent, base);

        // The home trash serves its own file system; any other file system
        // has a trash of its own at its top folder.
        Target target;
        struct stat home {};
        // The folder has to exist before its device can be compared, so it is made first. When
        // that fails, the item takes the per-mount branch as well.
        if (tarnix::makeDirs(homeTrash_, 0700).ok() && ::stat(homeTrash_.c_str(), &home) == 0 &&
            home.st_dev == item.st_dev) {
            target = {homeTrash_, full};
        } else {
            const std::string top = topOf(parent, item.st_dev);
            const std::string uid = std::to_string(uid_);
            target.dir = isSharedTrashFolder(top) ? join(join(top, ".Trash"), uid)
                                                  : join(top, ".Trash-" + uid);
            // Cuts off the top folder and its slash: with top "/mnt", "/mnt/sub/x.txt" gives
            // "sub/x.txt". The root is itself the slash, so only one character goes.
            target.pathKey = full.substr(top == "/" ? 1 : top.size() + 1);
        }

        // Only the last folder of the path is made here. For ".Trash/$uid" the shared parent was
        // found to exist just before.
        tarnix::Fd trashDir(openOwnDir(AT_FDCWD, target.dir.c_str(), uid_));
        if (!trashDir) {
            fail(errno);
            continue;
        }
        tarnix::Fd files(openOwnDir(trashDir.get(), "files", uid_));
        // "info" is not tried when "files" failed, so errno still tells of the first failure.
        tarnix::Fd info(files ? openOwnDir(trashDir.get(), "info", uid_) : -1);
        if (!files || !info) {
            fail(errno);
            continue;
        }
        const std::string text = infoText(target.pathKey);
        // Starting with EEXIST lets the loop begin, and only EEXIST keeps it going: any other
        // error ends it at the next check, and running out of candidates reports EEXIST.
        int err = EEXIST;
        for (unsigned n = 1; n < kMaxCandidates && err == EEXIST; ++n) {
            const std::string name = numberedName(base, n);
            const std::string infoName = name + ".trashinfo";
            // Reserving the info file first claims the name against any other
            // program trashing at the same time.
            tarnix::Fd reserved(::openat(info.get(), infoName.c_str(),
                                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                         0600));
            if (!reserved) {
                err = errno;
                continue;
            }
            // The half-written info file is taken away again, since it would describe an item that
            // never arrived.
            if (!tarnix::writeAll(reserved.get(), text).ok()) {
                err = EIO;
                ::unlinkat(info.get(), infoName.c_str(), 0);
                break;
            }
            reserved.reset();
            // The name can still be taken in "files" by an item without an info file. The rename
            // then fails with EEXIST, the reservation is given back and the next number is tried.
            if (::renameat2(AT_FDCWD, full.c_str(), files.get(), name.c_str(), RENAME_NOREPLACE) !=
                0) {
                // Saved before unlinkat(), which may overwrite errno.
                err = errno;
                ::unlinkat(info.get(), infoName.c_str(), 0);
                continue;
            }
            err = 0;
            const std::string dir = target.dir;
            out.moved.push_back(
                {path, join(join(dir, "files"), name), join(join(dir, "info"), infoName)});
        }
        if (err != 0) fail(err);
    }
    return out;
}

TrashOutcome FreedesktopTrash::restore(std::span<const TrashedItem> items) {
    TrashOutcome out;
    for (const TrashedItem& item : items) {
        const std::string parent = parentOf(item.from);
        const std::string base = baseOf(item.from);
        // Cleared so that a stale value is not reported; a failure that sets no errno falls back
        // to ENOTDIR.
        errno = 0;
        // makeDirs stops at the first failing call, so errno still names it.
        if (!tarnix::makeDirs(parent, 0777).ok()) {
            out.failed.push_back({item.from, errno != 0 ? errno : ENOTDIR});
            continue;
        }
        int err = EEXIST;
        std::string dest;
        for (unsigned n = 1; n < kMaxCandidates && err == EEXIST; ++n) {
            dest = join(parent, numberedName(base, n));
            // Nothing at the destination is replaced: if "c.txt" exists again, the item comes back
            // as "c 2.txt". A missing source gives ENOENT and ends the loop.
            err = ::renameat2(AT_FDCWD, item.trashed.c_str(), AT_FDCWD, dest.c_str(),
                              RENAME_NOREPLACE) == 0
                      ? 0
                      : errno;
        }
        // The info file stays after a failure, so an item still in the trash keeps the record of
        // where it came from.
        if (err != 0) {
            out.failed.push_back({item.from, err});
            continue;
        }
        ::unlink(item.info.c_str());
        out.moved.push_back({dest, item.trashed, item.info});
    }
    return out;
}

}  // namespace tarnix::platform

namespace tarnix::platform {

namespace {

bool isRealFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void emptyFolder(const std::string& folder, std::vector<TrashFailure>& failures) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        failures.push_back({folder, ec.value()});
        return;
    }
    for (const std::filesystem::directory_entry& entry : it) {
        // Each entry gets its own error code, so one that cannot be removed is noted and the rest
        // are still tried. remove_all deletes a link itself, not what it points to.
        std::error_code removeError;
        std::filesystem::remove_all(entry.path(), removeError);
        if (removeError) failures.push_back({entry.path().string(), removeError.value()});
    }
}

}  // namespace

bool isSharedTrashFolder(const std::string& top) {
    const std::string shared = join(top.empty() ? "/" : top, ".Trash");
    struct stat st {};
    // The sticky bit keeps users from removing or renaming each other's folders in a directory
    // that all may write to.
    return ::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
}

std::vector<std::string> userTrashFolders(const std::string& homeTrash,
                                          std::span<const std::string> tops, uid_t uid) {
    std::vector<std::string> folders{homeTrash};
    const std::string id = std::to_string(uid);
    for (const std::string& top : tops) {
        // Plain concatenation is why the root must come as the empty string: "" gives
        // "/.Trash/1000", where "/" would give a doubled slash. The folder below is listed even
        // beside a shared one, since items may have gone there before the shared one was made.
        if (isSharedTrashFolder(top)) folders.push_back(top + "/.Trash/" + id);
        folders.push_back(top + "/.Trash-" + id);
    }
    return folders;
}

std::vector<TrashFailure> emptyTrashFolders(std::span<const std::string> trashFolders) {
    std::vector<TrashFailure> failures;
    for (const std::string& trash : trashFolders) {
        if (!isRealFolder(trash)) continue;
        for (const char* part : {"/files", "/info"}) {
            const std::string folder = trash + part;
            if (isRealFolder(folder)) emptyFolder(folder, failures);
        }
        const std::string sizes = trash + "/directorysizes";
        // The cache need not exist, so ENOENT is no failure.
        if (::unlink(sizes.c_str()) != 0 && errno != ENOENT) failures.push_back({sizes, errno});
    }
    return failures;
}

}  // namespace tarnix::platform
