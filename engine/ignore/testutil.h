// File helpers for the ignore, walk and usage tests, over the engine's test
// support (a fresh temporary folder, a log capture).
#pragma once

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

using enginetest::writeFile;

}  // namespace tarnix::testutil
