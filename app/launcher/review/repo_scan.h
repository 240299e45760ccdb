// The to-do markers and definitions of a project folder, for the "todos"
// and "symbols" commands. A project is read on a worker, bounded in files,
// bytes and time, and kept for its revision and the state of its files
// (work not yet committed counts); the rows show what is ready.
//
// The walk keeps to the folder: symbolic links are never followed, the
// dependency and build folders are skipped, and so is what the project's
// .gitignore leaves out.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tarnix::launcher {

struct TodoItem {
    std::string path;
    std::int64_t line = 0;
    std::string tag;   // "TODO", "FIXME", "HACK" or "XXX" as written
    std::string text;  // the whole line without its leading and trailing spaces and tabs
    bool operator==(const TodoItem&) const = default;
};

struct RepoSymbol {
    std::string path;
    std::int64_t line = 0;
    std::string name;
    bool operator==(const RepoSymbol&) const = default;
};

struct RepoScanLimits {
    std::size_t files = 20000;
    std::uint64_t fileBytes = 2 << 20;     // a larger file is not read
    std::uint64_t totalBytes = 128 << 20;  // the scan stops reading after this much
    std::chrono::milliseconds duration{5000};
    std::size_t symbols = 20000;
};

struct RepoIndex {
    std::vector<TodoItem> todos;      // the first 20, at most 20 of one file
    std::vector<RepoSymbol> symbols;  // every definition, in file and line order
    bool complete = true;             // false: a limit ended the scan early
};

// The source files below `root` ("swift", "zig", "py", "go", "rs", "ts",
// "js", any case), sorted by path; at most `limits.files`.
std::vector<std::string> repoSourceFiles(const std::string& root,
                                         const RepoScanLimits& limits = {});
RepoIndex scanRepository(const std::string& root, const RepoScanLimits& limits = {},
                         std::stop_token stop = {});
// What identifies the state of the source files below `root`: their paths,
// sizes and modification times, walked as the scan walks them.
std::uint64_t repoFingerprint(const std::string& root, const RepoScanLimits& limits = {});
// The first 50 definitions whose name begins with the query (any case).
std::vector<RepoSymbol> matchingSymbols(const RepoIndex& index, std::string_view query);

// Scans on a worker and keeps one index per project, revision and state of
// its files. Asked again while the revision is the same, the worker first
// compares the files' state (a walk of stats, no reading) and reads the
// project again only when that changed.
class RepoScanner final : public QObject {
    Q_OBJECT
  public:
    explicit RepoScanner(RepoScanLimits limits = {}, QObject* parent = nullptr);
    ~RepoScanner() override;

    // The index of the project as it is now, or none while it is being read
    // (a read is started when none runs for it).
    const RepoIndex* index(const std::string& root);

  Q_SIGNALS:
    void scanned();

  private:
    struct Kept {
        std::string revision;
        std::uint64_t fingerprint = 0;
        RepoIndex index;
    };
    // A pass (a check of the files' state, then a read when it changed) ended.
    void passEnded();

    RepoScanLimits limits_;
    std::map<std::string, Kept> kept_;
    std::optional<std::string> scanning_;
    std::optional<std::string> followUp_;  // the project asked for while a pass ran
    std::jthread worker_;
};

// What identifies a state of the project: the commit its HEAD names, or
// nothing outside a git repository.
std::string repoRevision(const std::string& root);

}  // namespace tarnix::launcher
