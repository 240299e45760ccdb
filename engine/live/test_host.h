// Tests only: live::Host around a name index and tables of the test's own,
// with hooks that write every content, history and rescan call down. A test
// reaches the tables with the names the engine gives them (index(),
// tags(), ...), so that what it checks reads the same as on an engine.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/fsutil.h"
#include "core/options.h"
#include "ignore/ignorefile.h"
#include "index/gen.h"
#include "index/index.h"
#include "live/host.h"
#include "usage/history.h"
#include "usage/repo.h"
#include "usage/tags.h"

namespace tarnix::livetest {

class FakeHost final : public live::Host {
  public:
    FakeHost() : config_(std::make_shared<const Config>()) {}

    // Installs the configuration built from `o` (roots resolved, default
    // exclusions, `appSupport` excluded); OutOfMemory only.
    Status applyConfig(const Options& o, std::string_view appSupport = {}) {
        Result<Config> built = buildConfig(o, appSupport);
        if (!built) return built.error();
        std::lock_guard lk(config_lock_);
        config_ = std::make_shared<const Config>(std::move(*built));
        return {};
    }

    // ---- what the hooks were told ---------------------------------------------
    // In order: "changed <id>", "removed <path>", "history <kind> <first> <second>".
    std::vector<std::string> calls;
    // Rescans asked for, in order, trailing "/" removed; "*" for a reconcile
    // of all roots.
    std::vector<std::string> rescans;
    // Where the history hook records besides `calls`; null: nowhere.
    history::History* history = nullptr;
    // Volume roots that are offline: a vanished path at or below one stays.
    std::vector<std::string> offlineRoots;
    // The wroteFile argument of each compacted() call.
    std::vector<bool> compactions;
    int renumberings = 0;  // renumbered() calls
    // The index folder; empty: the index stays in memory.
    std::string indexDir;
    bool attached = false;
    std::string message;

    // ---- live::Host ----------------------------------------------------------------
    std::shared_ptr<const Config> config() const override {
        std::lock_guard lk(config_lock_);
        return config_;
    }
    const ignorefile::RuleSet* userIgnoreRules() const noexcept override { return nullptr; }
    bool onDisk() const noexcept override { return !indexDir.empty(); }
    bool attach() const noexcept override { return attached; }
    Fd snapshotDir() const override {
        if (indexDir.empty() || !makeDirs(indexDir)) return {};
        Result<Fd> dir = openDir(indexDir);
        return dir ? std::move(*dir) : Fd{};
    }

    std::mutex& searchLock() noexcept override { return search_lock_; }
    std::mutex& compactionLock() noexcept override { return compaction_lock_; }
    std::mutex& writerLock() noexcept override { return writer_lock_; }

    index::Index& index() noexcept override { return index_; }
    PendingChanges& pending() noexcept override { return pending_; }
    tags::Table& tags() noexcept override { return tags_; }
    repo::Table& repos() noexcept override { return repos_; }
    std::string& cursorText() noexcept override { return cursor_; }
    gen::Table& generations() noexcept override { return generations_; }

    Counters& counters() noexcept override { return counters_; }
    State state() const noexcept { return static_cast<State>(counters_.state.load()); }
    void setState(State s) noexcept override {
        counters_.state.store(static_cast<std::uint32_t>(s));
    }
    void setLastError(std::uint32_t code) noexcept override { counters_.last_error.store(code); }
    void setStatusMessage(std::string_view text) override { message = text; }

    void recordHistory(HistoryKind k, std::string_view a, std::string_view b) override {
        static constexpr const char* kWords[] = {"create", "rename", "delete"};
        calls.push_back(std::string("history ") + kWords[static_cast<int>(k)] + " " +
                        std::string(a) + " " + std::string(b));
        if (history) (void)history->record(static_cast<history::Kind>(k), a, b);
    }
    void contentChanged(std::uint32_t id) override {
        calls.push_back("changed " + std::to_string(id));
    }
    void contentRemoved(std::string_view path) override {
        calls.push_back("removed " + std::string(path));
    }
    bool missingPathIsOffline(std::string_view path) override {
        for (const std::string& r : offlineRoots)
            if (trimSlashes(r) == trimSlashes(path) || pathCovers(trimSlashes(r), path))
                return true;
        return false;
    }
    Status enqueueRescan(std::string_view path) override {
        rescans.emplace_back(trimSlashes(path));
        return {};
    }
    Status enqueueReconcileAll() override {
        rescans.emplace_back("*");
        return {};
    }
    void compacted(bool wroteFile) override { compactions.push_back(wroteFile); }
    void renumbered() override { ++renumberings; }

  private:
    mutable std::mutex config_lock_;
    std::shared_ptr<const Config> config_;
    std::mutex search_lock_;
    std::mutex compaction_lock_;
    std::mutex writer_lock_;
    Counters counters_;
    PendingChanges pending_;
    std::string cursor_;
    gen::Table generations_;  // outlives index_, whose base points into it
    index::Index index_;
    tags::Table tags_;
    repo::Table repos_;
};

}  // namespace tarnix::livetest
