/*
 * Splits a path into folder and final name, opens the folder, and does the file work relative to
 * that descriptor. Reading sorts its outcome into three states and moves nothing itself: a caller
 * that gets a refusal passes the reason to setAside. Writing and setting aside return nothing, so
 * their failures show only in the log. No state is kept between calls.
 */
#include "photos/photo_cache_files.h"

#include "core/corrupt_file.h"
#include "core/fsutil.h"
#include "log/tarnix_log.h"
#include "settings/user_paths.h"

namespace tarnix::photos {

std::string PhotoCacheFiles::url(std::string_view name) {
    return url(settings::UserPaths::current().appSupportDir, name);
}

std::string PhotoCacheFiles::url(std::string_view folder, std::string_view name) {
    std::string out(folder);
    out += '/';
    out += name;
    return out;
}

namespace {

struct Where {
    std::string folder;
    std::string name;
};

Where splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    // A bare "a.json" belongs to the current folder, giving {".", "a.json"}.
    if (slash == std::string::npos) return {".", path};
    // The slash is dropped from the folder unless it is the root: "/x/a.json" gives "/x", while
    // "/a.json" gives "/" rather than an empty folder name.
    return {path.substr(0, slash == 0 ? 1 : slash), path.substr(slash + 1)};
}

}  // namespace

PhotoCacheFiles::Contents PhotoCacheFiles::read(const std::string& path) {
    using State = Contents::State;
    const Where where = splitPath(path);
    const Result<Fd> dir = openDir(where.folder);
    // The default Contents is `missing`, so a folder that cannot be opened, for whatever reason,
    // is never reported as a refusal.
    if (!dir) return {};
    Result<std::string> bytes = readFileAt(dir->get(), where.name.c_str(), kMaxFileBytes);
    // The shift turns the byte limit back into MiB for the message: 64 << 20 bytes reads as 64.
    if (bytes && bytes->size() > kMaxFileBytes)
        return {State::refused, {}, "larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB"};
    if (bytes) return {State::read, std::move(*bytes), {}};
    switch (bytes.error()) {
        case Error::FileNotFound:
            return {};
        case Error::SymLinkLoop:
            return {State::refused, {}, "a symbolic link"};
        case Error::IsDir:
            return {State::refused, {}, "a folder"};
        case Error::AccessDenied:
            // A FIFO, socket or device; a file we may not read is the same
            // to the cache, and moving it aside lets the next save succeed.
            return {State::refused, {}, "not a regular file we can read"};
        default:
            return {State::refused, {}, std::string(errorName(bytes.error()))};
    }
}

void PhotoCacheFiles::setAside(const std::string& path, std::string_view reason) {
    const Where where = splitPath(path);
    std::string line = where.name + " could not be read (" + std::string(reason) + ")";
    const Result<Fd> dir = openDir(where.folder);
    // A folder that fails to open puts its error in the same Result as a failed move, so the log
    // line below covers both.
    const Result<std::string> aside =
        dir ? setEntryAside(dir->get(), where.name) : Result<std::string>(dir.error());
    line += aside ? "; kept as " + *aside
                  : "; could not be set aside: " + std::string(errorName(aside.error()));
    shell::TarnixLog::event(shell::TarnixLog::Logger::open, line);
}

void PhotoCacheFiles::logNotSaved(std::string_view what, std::string_view reason) {
    std::string line(what);
    line += " not saved: ";
    line += reason;
    shell::TarnixLog::event(shell::TarnixLog::Logger::open, line);
}

void PhotoCacheFiles::write(std::string_view bytes, const std::string& path,
                            std::string_view what) {
    const Where where = splitPath(path);
    Status st = makeDirs(where.folder, 0700);
    // The folder is opened only once it exists; otherwise the error from makeDirs stays in `st`
    // and is the one logged.
    if (st) {
        auto dir = openDir(where.folder);
        st = dir ? writeFileAtomic(dir->get(), where.name, bytes, true) : Status(dir.error());
    }
    if (!st) logNotSaved(what, errorName(st.error()));
}

}  // namespace tarnix::photos
