// What the fuzz targets that read files share: a folder of the run's own
// and files written into it from the input's bytes.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace tarnix::fuzz {

// The run's folder, "tarnix-fuzz.<pid>": under TMPDIR when it is set, else
// in memory (/dev/shm) where there is such a folder, else under /tmp.
// Readers that write (SQLite, QSettings) then cost no disk flushes. It goes
// at exit; a run that stopped on a fault leaves it, so each run first
// removes the folders of runs no longer alive.
inline const std::string& scratchFolder() {
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string parent = tmp && *tmp                       ? tmp
                                   : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                     : "/tmp";
        constexpr std::string_view kPrefix = "tarnix-fuzz.";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(parent, ec)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with(kPrefix)) continue;
            const long pid = std::strtol(name.c_str() + kPrefix.size(), nullptr, 10);
            if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(entry.path(), ec);
        }
        const std::string path = parent + "/" + std::string(kPrefix) + std::to_string(::getpid());
        std::filesystem::remove_all(path, ec);
        require(std::filesystem::create_directory(path, ec));
        static std::string removed;
        removed = path;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return path;
    }();
    return folder;
}

// Writes `bytes` as the file at `path`, replacing what was there.
inline void writeFileAt(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr);
    require(bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    require(std::fclose(f) == 0);
}

// Writes `bytes` as the file `name` of `folder` (the run's own by default)
// and returns its path.
inline std::string writeScratchFile(std::string_view name, std::span<const std::uint8_t> bytes,
                                    const std::string& folder = scratchFolder()) {
    const std::string path = folder + "/" + std::string(name);
    writeFileAt(path, bytes);
    return path;
}

// An empty folder `name` in the run's folder, emptied again on every call,
// for readers that write beside what they read (a file set aside).
inline std::string freshScratchFolder(std::string_view name) {
    const std::string path = scratchFolder() + "/" + std::string(name);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    require(std::filesystem::create_directory(path, ec));
    return path;
}

}  // namespace tarnix::fuzz
