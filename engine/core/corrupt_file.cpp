#include "core/corrupt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/clock.h"
#include "core/fsutil.h"

namespace tarnix {

namespace {

// "<name>.corrupt-<seconds since 1970>".
Result<std::string> asideName(std::string_view name) {
    try {
        return std::string(name) + ".corrupt-" + std::to_string(realtimeMs() / 1000);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

// Makes the regular file `from` private, whatever mode it had: the copy may
// hold what the user indexed. Anything else is left as it is (refused when
// `regularOnly`).
Status makePrivate(int dirfd, const std::string& from, bool regularOnly) {
    const Fd fd(::openat(dirfd, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (!regularOnly && (errno == ELOOP || errno == ENXIO)) return {};
        return errno == ELOOP ? Error::AccessDenied : errorFromErrno(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return regularOnly ? Status(Error::AccessDenied) : Status();
    if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return errorFromErrno(errno);
    return {};
}

Result<std::string> renameAside(int dirfd, std::string_view name, bool regularOnly) {
    std::string from;
    try {
        from.assign(name);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    Result<std::string> aside = asideName(name);
    if (!aside) return aside;
    if (Status s = makePrivate(dirfd, from, regularOnly); !s) return s.error();
    if (::renameat(dirfd, from.c_str(), dirfd, aside->c_str()) != 0) return errorFromErrno(errno);
    return aside;
}

}  // namespace

Result<std::string> setCorruptAside(int dirfd, std::string_view name) {
    std::string wal, shm;
    try {
        wal = std::string(name) + "-wal";
        shm = std::string(name) + "-shm";
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    Result<std::string> aside = renameAside(dirfd, name, true);
    if (!aside) return aside;
    // A journal left behind is no danger: SQLite drops the journal of a
    // database without pages, which is what the new file starts as.
    (void)removeAt(dirfd, wal.c_str());
    (void)removeAt(dirfd, shm.c_str());
    return aside;
}

Result<std::string> setEntryAside(int dirfd, std::string_view name) {
    return renameAside(dirfd, name, false);
}

}  // namespace tarnix
