// What the kernel tells of a running process that helps say which installed
// application it is: the program it runs and the desktop entry GIO launched
// it from. Reads /proc, so callers run it off the main thread.
#pragma once

#include <cstdint>
#include <string>

namespace tarnix::platform {

struct ProcessFacts {
    // Base name of the running program (/proc/PID/exe); empty when unknown.
    std::string executable;
    // The desktop entry GIO started this very process from
    // (GIO_LAUNCHED_DESKTOP_FILE, taken only when GIO_LAUNCHED_DESKTOP_FILE_PID
    // names the process itself, not an ancestor it inherited them from).
    std::string launchedDesktopFile;
    bool operator==(const ProcessFacts&) const = default;
};

// Nothing for a process that is gone or not the user's to read.
ProcessFacts readProcessFacts(std::int64_t pid, const std::string& procRoot = "/proc");

}  // namespace tarnix::platform
