// TarnixLog: the main program's one logging path.
//
// Every event has the paths in it reduced to their last component, then goes
// to standard error as "Tarnix: <text>" (the session's journal keeps it) and
// as one line "<ISO 8601 UTC time> <text>" to tarnix.log in the program's
// folder. The file is appended to (O_APPEND) and cut to its newest half
// (512 KiB, from a line boundary) only when a line would take it past 1 MiB.
//
// event() may be called from any thread; the file is written under one
// process-wide lock, so lines are whole and in lock order. Logging never
// reports a failure to its caller.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace tarnix::shell {

class TarnixLog {
  public:
    // The program's categories.
    enum class Logger { overlay, engine, open };

    TarnixLog() = delete;

    static const char* category(Logger logger) noexcept;
    static void event(Logger logger, std::string_view message);
    // Every run of an optional "~", then "/" and the characters up to the
    // next white space, double quote or apostrophe, replaced by its last
    // path component.
    static std::string redactingPaths(std::string_view text);
    // Where the log file lives; set once at start-up (tests point it into a
    // temporary folder). Before it is set, events reach standard error only.
    static void setFilePath(std::string path);
    // The log file's path; empty before setFilePath.
    static std::string filePath();
};

// The file behind TarnixLog: appends lines and keeps the file under a cap.
class FileLog {
  public:
    static constexpr std::size_t kMaxBytes = 1'048'576;

    explicit FileLog(std::string path, std::size_t maxBytes = kMaxBytes);

    // Appends "<time> <message>\n"; the folder is created (0700) on first use,
    // the file is 0600. Failures are ignored.
    void append(std::string_view message);
    const std::string& path() const { return path_; }

    // The bytes after appending `line` to `existing` under the cap: when the
    // join passes maxBytes, its newest max(maxBytes / 2, line) bytes from the
    // first line boundary on, never more than maxBytes.
    static std::string cappedLog(std::string_view existing, std::string_view line,
                                 std::size_t maxBytes);
    // The time of a line: "2026-12-14T15:42:27Z".
    static std::string timestamp();

  private:
    void appendLocked(const std::string& line);

    std::mutex mutex_;
    std::string path_;
    std::size_t maxBytes_;
    bool folderMade_ = false;
};

}  // namespace tarnix::shell
