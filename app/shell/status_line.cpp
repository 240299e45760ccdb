/*
 * Turns one engine status into the single line of text the tray menu shows. The line grows from
 * left to right, and each part after the state brings its own separator, so a part left out leaves
 * no gap. The overload without a time reads the clock and passes it on; the other depends only on
 * its arguments.
 */
#include "shell/status_line.h"

#include <chrono>

namespace tarnix::shell {

namespace {

// "1 file", "512 files".
std::string counted(std::uint64_t n, std::string_view noun) {
    // Zero takes the plural: "0 files".
    return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace

std::string statusLine(const engine_client::TarnixStatus& status,
                       std::optional<std::string_view> helperLine, std::uint64_t nowMs) {
    constexpr std::string_view sep = " \u00B7 ";
    std::string line = "Index: ";
    line += engine_client::rawValue(status.state);
    line += sep;
    // An error without a message goes on to the counts, as in "Index: error · 0 files".
    if (status.state == engine_client::TarnixIndexState::error && !status.message.empty()) {
        // No engine runs: what to do instead of counts that are all zero.
        line += status.message;
        // This early return skips the end of the function, so the helper's line is added here too.
        if (helperLine) line += std::string(sep) + std::string(*helperLine);
        return line;
    }
    line += counted(status.fileCount, "file");
    // Changes the index holds apart until its next compaction; none is the
    // usual state and says nothing.
    if (status.deltaOps != 0) {
        line += sep;
        line += counted(status.deltaOps, "change") + " pending";
    }
    // Either number brings in both: 0 indexed and 5 waiting give "content 0 (5 pending)".
    if (status.contentFiles != 0 || status.contentPending != 0) {
        line += sep;
        line += "content " + std::to_string(status.contentFiles) + " (" +
                std::to_string(status.contentPending) + " pending)";
    }
    if (status.volumesOffline != 0) {
        line += sep;
        line += counted(status.volumesOffline, "offline volume");
    }
    if (status.repoCount != 0) {
        line += sep;
        line += std::to_string(status.repoCount) + " repos";
    }
    if (status.lastFSEventMs != 0) {
        // The comparison keeps the unsigned subtraction from wrapping when the stamp is later than
        // now. Division drops the fraction, so 4999 ms reads as 4s.
        const std::uint64_t ageSeconds =
            nowMs > status.lastFSEventMs ? (nowMs - status.lastFSEventMs) / 1000 : 0;
        line += sep;
        line += "updated " + std::to_string(ageSeconds) + "s ago";
    }
    if (helperLine) {
        line += sep;
        line += *helperLine;
    }
    return line;
}

std::string statusLine(const engine_client::TarnixStatus& status,
                       std::optional<std::string_view> helperLine) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return statusLine(status, helperLine,
                      static_cast<std::uint64_t>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
}

}  // namespace tarnix::shell
