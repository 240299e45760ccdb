// File helpers for the ignore, walk and usage tests, over the engine's test
// support (a fresh temporary folder, a log capture).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "core/fsutil.h"
#include "core/test_support.h"

namespace tarnix::testutil {

using enginetest::LogCapture;
using enginetest::TempDir;

inline void mkdirs(const std::string& path) {
    (void)tarnix::makeDirs(path, 0755);
}

// Writes `text` to `path`, creating its folders.
inline void writeFile(const std::string& path, std::string_view text) {
    if (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0) {
        mkdirs(path.substr(0, slash));
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t w = ::write(fd, text.data() + done, text.size() - done);
        if (w <= 0) break;
        done += static_cast<std::size_t>(w);
    }
    ::close(fd);
}

}  // namespace tarnix::testutil
