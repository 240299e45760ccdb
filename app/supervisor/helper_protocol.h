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
    explicit DeltaLogReader(std::string file) : file_(std::move(file)) {}
    // "CHANGED <path>" for "+<path>", "REMOVED <path>" for "-<path>", in order.
    std::vector<std::string> readNewLines();
    std::uint64_t offset() const noexcept { return offset_; }

  private:
    std::string file_;
    std::uint64_t offset_ = 0;
};

}  // namespace tarnix::shell
