/*
 * Makes the program's files and folders private, and narrows those that already exist. Things are
 * opened first and then checked and changed through the descriptor, so the mode change lands on
 * what was checked even if the name is replaced meanwhile. makePrivateFile builds on
 * makePrivateFolder, both end in tighten, and tightenPrivateFiles applies the same steps at start,
 * passing over what fails.
 */
#include "settings/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/fsutil.h"
#include "settings/user_defaults.h"

namespace tarnix::settings {

namespace {

// Takes group and others' access from what `fd` is, when it has any.
Status tighten(int fd, mode_t mode) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errorFromErrno(errno);
    // Another user's file is left alone and counts as success.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return {};
    // The masks only take bits away: 0755 with 0700 gives 0700, and 0444 with 0600 gives 0400.
    if (::fchmod(fd, st.st_mode & mode & 07777) != 0) return errorFromErrno(errno);
    return {};
}

}  // namespace

Status makePrivateFolder(const std::string& folder) {
    if (Status s = makeDirs(folder, 0700); !s) return s;
    // makeDirs may have found the folder already there with a wider mode, so it is opened and
    // tightened as well.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return errorFromErrno(errno);
    return tighten(dir.get(), 0700);
}

Status makePrivateFile(const std::string& file) {
    const PathParts where = splitPath(file);
    if (Status s = makePrivateFolder(where.dir); !s) return s;
    const Fd dir(::open(where.dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return errorFromErrno(errno);
    // O_EXCL makes creation fail when anything has the name, even a dangling link, so a file made
    // here is new and has its mode from the start.
    Fd fd(::openat(dir.get(), where.name.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd) return {};
    if (errno != EEXIST) return errorFromErrno(errno);
    // O_NONBLOCK keeps a FIFO under this name from holding up the open; the check for a regular
    // file then turns it away.
    fd.reset(::openat(dir.get(), where.name.c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return errorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return Error::AccessDenied;
    return tighten(fd.get(), 0600);
}

void tightenPrivateFiles(const UserPaths& paths) {
    if (!paths.configHome.empty()) (void)makePrivateFile(userDefaultsPath(paths));
    const Fd dir(
        ::open(paths.appSupportDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return;  // nothing yet: it is made private when made
    (void)tighten(dir.get(), 0700);
    // fdopendir takes over the descriptor it is given and closedir closes it, while `dir` is still
    // needed for openat.
    const int listed = ::dup(dir.get());
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0) ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Never through a link, and never blocking on what is no file.
        const Fd fd(::openat(dir.get(), entry->d_name,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd) continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0) continue;
        // Subfolders are narrowed but not entered.
        if (S_ISDIR(st.st_mode))
            (void)tighten(fd.get(), 0700);
        else if (S_ISREG(st.st_mode))
            (void)tighten(fd.get(), 0600);
    }
    ::closedir(entries);
}

}  // namespace tarnix::settings
