// Paths given to the benchmark tools on their command lines.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// `path` as the engine takes it: absolute, a relative one read from the
// working folder, without "." and ".." steps.
inline std::string fromWorkingFolder(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
}

}  // namespace bench
