#include "core/corrupt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "core/clock.h"
#include "core/fsutil.h"

namespace tarnix {

Result<std::string> setCorruptAside(int dirfd, std::string_view name) {
    std::string from, aside, wal, shm;
    try {
        from.assign(name);
        aside = from + ".corrupt-" + std::to_string(realtimeMs() / 1000);
        wal = from + "-wal";
        shm = from + "-shm";
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    {
        // The copy may hold what the user indexed: private, whatever mode
        // the damaged file had.
        const Fd fd(::openat(dirfd, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!fd) return errno == ELOOP ? Error::AccessDenied : errorFromErrno(errno);
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
        if (!S_ISREG(st.st_mode)) return Error::AccessDenied;
        if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0)
            return errorFromErrno(errno);
    }
    if (::renameat(dirfd, from.c_str(), dirfd, aside.c_str()) != 0) return errorFromErrno(errno);
    // A journal left behind is no danger: SQLite drops the journal of a
    // database without pages, which is what the new file starts as.
    (void)removeAt(dirfd, wal.c_str());
    (void)removeAt(dirfd, shm.c_str());
    return aside;
}

}  // namespace tarnix
