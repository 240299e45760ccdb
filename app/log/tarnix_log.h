// TarnixLog: the main program's one logging path.
//
// Every event has the paths in it reduced to their last component, then goes
// to standard error as "Tarnix: <text>" (the session's journal keeps it) and
// as one line "<ISO 8601 UTC time> <text>" to tarnix.log in the program's
// folder. The file is appended to (O_APPEND) and cut to its newest half
// (512 KiB, from a line boundary) only when a line would take it past 1 MiB.
//
// A text that comes again and again (a refused answer of the helper's for
// every file of a tree, a URL search a script repeats) is written a few
// times a minute and then summed up in one line (RepeatGate), so that the
// capped file keeps the events that matter.
//
// event() may be called from any thread; the file is written under one
// process-wide lock, so lines are whole and in lock order. Logging never
// reports a failure to its caller.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// Which lines of a stream of (redacted) texts are written. Within a minute
// from its first line, a text is written kBurst times; the lines of it after
// those are counted and, once its minute is over, said in one line:
// "<text> (<n> more times in <s> s)", written before the next line of any
// text. Not thread-safe: TarnixLog calls it under its lock.
class RepeatGate {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kBurst = 5;
    static constexpr std::chrono::seconds kWindow{60};
    // Texts followed at once; past it the counts of all are said and started again.
    static constexpr std::size_t kMaxTexts = 256;

    // The lines to write for `text` arriving at `now`: the summaries that
    // are due, then the text itself unless it is one too many.
    std::vector<std::string> pass(std::string_view text, Clock::time_point now);

  private:
    struct Seen {
        Clock::time_point first;
        int count = 0;
    };
    static std::string summary(const std::string& text, const Seen& seen, Clock::time_point now);
    std::unordered_map<std::string, Seen> seen_;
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
