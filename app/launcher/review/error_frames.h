// Source locations read out of free text: interpreter tracebacks
// (`File "x.py", line 7`), compiler arrows (`--> src/lib.rs:12:5`) and the
// common `path:line:column` form. Relative paths are resolved against the
// project folder the caller hands in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::launcher {

struct ErrorFrame {
    std::string path;
    std::int64_t line = 1;
    std::optional<std::int64_t> column;
    bool operator==(const ErrorFrame&) const = default;
};

struct ErrorFrames {
    ErrorFrames() = delete;

    // Every frame of the text, line by line, each line's frames in order of
    // position and without repeats within the line. With `requireExisting`
    // only frames whose path exists are kept.
    static std::vector<ErrorFrame> parse(std::string_view text,
                                         const std::optional<std::string>& repoRoot,
                                         bool requireExisting);
    static std::vector<ErrorFrame> existingFrames(std::vector<ErrorFrame> frames);

    // Exposed for the tests.
    static bool looksLikePath(std::u16string_view text);
    static std::string resolve(std::string_view raw, const std::optional<std::string>& repoRoot);
};

}  // namespace tarnix::launcher
