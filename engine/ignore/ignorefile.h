// Gitignore-style rule files: the line syntax, each rule's glob automaton
// (ignore/glob.h) under a step budget per path, reading a rule file safely,
// and the process-wide cache of the rules of git repositories.
//
// One syntax serves every rule file: ".tarnixignore" in any directory below a
// root, ".gitignore" at the top of a git repository, and the user's ignore
// file. A RuleSet is immutable once parsed, so any number of threads may match
// one set at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ignore/glob.h"

namespace tarnix::ignorefile {

// Largest rule file read, in bytes; a larger one fails with FileTooBig.
inline constexpr std::size_t kMaxFileBytes = 1048576;
// Steps (automaton state words moved, Glob::matches) all rules of one set may
// spend together on one path. Each rule costs at most the path's length in
// steps per state word, so only a hostile file (a megabyte of rules, none
// ruled out by its fixed bytes) comes near it; once this is spent, the
// remaining rules count as not matching.
inline constexpr std::uint64_t kSetBudget = 1000000;

// One line of a rule file.
struct Rule {
    std::string pattern;    // the glob after the line transformations; never empty
    bool negated = false;   // the line began with "!"
    bool dirOnly = false;   // the line ended with "/"
    bool anchored = false;  // matched against the whole relative path, not the basename
    Glob glob;              // `pattern` compiled; matches nothing when it did not compile
};

class RuleSet {
  public:
    // Appends the rules of `text`. Fails only with OutOfMemory; rules appended
    // before the failure stay.
    tarnix::Status parse(std::string_view text) noexcept;

    // Reads the file at `path` and parses it into the set. A missing file, a
    // refused open, a path through a non-directory and a directory give
    // success with no rules; so does a file that is not a regular file (a
    // FIFO, socket, device or symbolic link), which is never opened for
    // blocking reads and is logged. A file above kMaxFileBytes fails with
    // FileTooBig; other open and read errors are returned.
    //
    // When this thread's known-absent path (setAbsentHint) is exactly `path`,
    // the call succeeds with no rules without touching the disk. Every call
    // consumes the hint, whatever path it reads.
    tarnix::Status loadFile(std::string_view path) noexcept;

    // Whether `relPath` (relative to the rule file's directory, no leading or
    // trailing "/") is ignored. The last matching rule decides; a negated rule
    // only undoes matches of this same set. All rules together spend at most
    // about kSetBudget steps.
    bool isIgnored(std::string_view relPath, bool isDirectory) const noexcept;

    bool empty() const noexcept { return rules_.empty(); }
    std::size_t size() const noexcept { return rules_.size(); }
    std::span<const Rule> rules() const noexcept { return rules_; }

  private:
    std::vector<Rule> rules_;
};

// A bracket expression starting at pattern[i] == '['. Sets `end` to the index
// just after its closing ']' and returns whether `c` is in the set; `end` is 0
// when the bracket is never closed.
bool bracketMatches(std::string_view p, std::size_t i, unsigned char c, std::size_t& end) noexcept;

// Reads a rule file whole without ever blocking on it: the file is opened
// non-blocking and without following a final symbolic link, and must be a
// regular file. A FIFO, socket, device or symbolic link reads as empty text
// and logs one warn line naming `shownPath`. Errors: FileNotFound,
// AccessDenied, NotDir (opening), IsDir, FileTooBig (above kMaxFileBytes),
// NameTooLong, OutOfMemory, or the error of a failed read.
//
// `readRuleFileAt` opens `name` relative to the open directory `dirfd`;
// `shownPath` is what the log line names.
tarnix::Result<std::string> readRuleFile(std::string_view path) noexcept;
tarnix::Result<std::string> readRuleFileAt(int dirfd, std::string_view name,
                                           std::string_view shownPath) noexcept;

// This thread's known-absent path: a walk worker that has just listed a root
// without a ".tarnixignore" records "<root>/.tarnixignore" here, so that the
// reload that follows on the same thread does not open it. A path longer than
// tarnix::kPathMax records nothing (and clears an earlier hint).
void setAbsentHint(std::string_view path) noexcept;

// True for the five directory names that count as generated inside a git
// repository: ".venv", "venv", "dist", ".next", "coverage" (exact bytes).
bool isGitGeneratedDir(std::string_view name) noexcept;

// ---- git rules (process-wide, guarded by the git-rules lock) ----------------
//
// Each function below takes the git-rules lock itself and holds it for the
// whole call; nothing else is locked inside it.

// Parses `text` and stores it as the rules of the repository at `root`
// (exact bytes, no trailing "/"), replacing earlier rules. On OutOfMemory the
// cache is left as it was.
tarnix::Status storeGit(std::string_view root, std::string_view text) noexcept;

// Whether `relPath` (relative to `root`) is ignored by the repository's
// ".gitignore". On a cache miss the file "<root>/.gitignore" is read and
// stored; a file that cannot be read for a reason other than its absence or
// refusal (FileTooBig, for example) ignores nothing and is not cached, so the
// next call tries again.
bool gitPathIgnored(std::string_view root, std::string_view relPath, bool isDirectory) noexcept;

// Drops the cached rules of the repository at `root`, so that the next lookup
// reads its ".gitignore" again. Returns whether an entry was dropped.
bool forgetGit(std::string_view root) noexcept;

}  // namespace tarnix::ignorefile
