/*
 * Gathers two facts from a process's folder under procRoot: the base name of the exe link's target
 * and the desktop entry named in its environment block. The two are read independently, so one
 * that can't be read stays empty without losing the other. The entry is accepted only after the
 * whole block is scanned, since its two variables may come in either order.
 */
#include "platform/apps/process_facts.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace tarnix::platform {

namespace {

// An environment block is small; a larger one is cut, never read whole.
constexpr std::size_t kEnvironLimit = 256 * 1024;

std::string readLimited(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    std::array<char, 16384> buffer;
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried; any other error or the end of the file keeps what was
        // read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The last read can pass the limit by less than one buffer, so the excess is cut here.
    if (out.size() > limit) out.resize(limit);
    return out;
}

std::string baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

ProcessFacts readProcessFacts(std::int64_t pid, const std::string& procRoot) {
    ProcessFacts facts;
    if (pid <= 0) return facts;
    const std::string dir = procRoot + "/" + std::to_string(pid);

    std::array<char, 4096> target;
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target.data(), target.size());
    // readlink cuts a long target silently, so a result that fills the buffer may be incomplete
    // and is dropped.
    if (n > 0 && static_cast<std::size_t>(n) < target.size()) {
        std::string_view exe(target.data(), static_cast<std::size_t>(n));
        // A program replaced on disk while it runs (an upgrade) is still that program.
        constexpr std::string_view deleted = " (deleted)";
        if (exe.ends_with(deleted)) exe.remove_suffix(deleted.size());
        facts.executable = baseName(exe);
    }

    const std::string environ = readLimited(dir + "/environ", kEnvironLimit);
    std::string file, launcherPid;
    for (std::size_t start = 0; start < environ.size();) {
        std::size_t end = environ.find('\0', start);
        if (end == std::string::npos) end = environ.size();
        const std::string_view var(environ.data() + start, end - start);
        constexpr std::string_view fileKey = "GIO_LAUNCHED_DESKTOP_FILE=";
        constexpr std::string_view pidKey = "GIO_LAUNCHED_DESKTOP_FILE_PID=";
        // The "=" in the key keeps this from matching the PID variable, which has "_" at that
        // position.
        if (var.starts_with(fileKey))
            file = std::string(var.substr(fileKey.size()));
        else if (var.starts_with(pidKey))
            launcherPid = std::string(var.substr(pidKey.size()));
        start = end + 1;
    }
    if (!file.empty() && launcherPid == std::to_string(pid)) facts.launchedDesktopFile = file;
    return facts;
}

}  // namespace tarnix::platform
