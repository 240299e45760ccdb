// The main program's half of the helper's line protocol: splitting the
// helper's output into lines, reading its status replies, and turning the
// engine's change log (content-delta.log) into CHANGED and REMOVED lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::shell {

// Output that reaches this size without a line feed ends the run.
inline constexpr std::size_t kHelperOutputMax = 1u << 20;

// Takes every complete line out of `buffer` (which keeps the unfinished
// rest), each decoded as UTF-8 with invalid sequences replaced by U+FFFD.
// The line feed is removed; a carriage return before it is kept.
std::vector<std::string> takeOutputLines(std::string& buffer);

// "STATUS files=<n> pending=<n> vectors=<n> revision=<n>": each piece that
// reads as a key and a decimal value of the right size; others are ignored.
struct StatusReply {
    std::optional<std::uint32_t> files;
    std::optional<std::uint32_t> pending;
    std::optional<std::uint64_t> revision;
};
StatusReply parseStatusReply(std::string_view line);

// Reads content-delta.log from where the last call ended. A line still being
// written waits for its line feed; a file that shrank is read again from the
// start. Lines that are not valid UTF-8 or lack a leading sign are skipped
// alone; the rest of their batch is forwarded.
class DeltaLogReader {
  public:
    // Where the reader stood; `starts` tells the files the writer started
    // anew apart.
    struct Mark {
        std::uint64_t offset = 0;
        std::uint64_t starts = 0;
        bool operator==(const Mark&) const = default;
    };

    explicit DeltaLogReader(std::string file) : file_(std::move(file)) {}
    // "CHANGED <path>" for "+<path>", "REMOVED <path>" for "-<path>", in order.
    std::vector<std::string> readNewLines();
    std::uint64_t offset() const noexcept { return offset_; }
    Mark mark() const noexcept { return {offset_, starts_}; }
    // The next read gives again the lines after `m`; when the file was
    // started anew since, every line of the new file.
    void rewindTo(Mark m) noexcept {
        if (m.starts != starts_) m.offset = 0;
        if (m.offset < offset_) offset_ = m.offset;
    }

  private:
    std::string file_;
    std::uint64_t offset_ = 0;
    std::uint64_t starts_ = 0;  // the times the file was found shorter than read
};

}  // namespace tarnix::shell
