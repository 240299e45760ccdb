// tarnix::Engine: one engine per index folder.
//
// Created by Engine::create (through tarnix_engine_new, or directly by the
// indexing helper in attach mode) and shut down by its destructor. A writer
// engine holds `writer.lock` in the application-support folder, and runs a
// walk-job thread (only when creation needs a walk), the maintenance thread
// (250 ms tick: reindex, queued rescans, volume poll, compaction) and, through
// its seam, the watcher. An attached engine runs no thread of its own.
//
// Locks, in the order they may be nested:
//   writer mutex     one walk job at a time (walk-job and maintenance threads)
//   compaction lock  one compaction at a time
//   volume poll lock, then volume save lock (volumes::Table)
//   search lock      the name index and everything marked "search lock" below;
//                    every search holds it for its whole run
//   generation lock  (inside the index seam)
// The status lock (status message), the config lock (the installed Config
// pointer), the call gate and the process-wide log and embedder locks are
// leaves: held for a copy, never while taking another lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/seams.h"
#include "api/volume_host.h"
#include "core/engine_state.h"
#include "core/error.h"
#include "core/fsutil.h"
#include "core/job_pool.h"
#include "core/options.h"
#include "core/thread.h"
#include "ignore/ignorefile.h"
#include "index/gen.h"
#include "index/index.h"
#include "search/candidates.h"
#include "search/ext_tables.h"
#include "tarnix.h"
#include "usage/host.h"
#include "usage/opened.h"
#include "usage/repo.h"
#include "usage/tags.h"
#include "volumes/table.h"
#include "walk/host.h"

namespace tarnix {

inline constexpr std::size_t kRescansPerTick = 8;
inline constexpr std::uint64_t kCompactQuietMs = 60'000;
inline constexpr std::uint64_t kCompactMaxWaitMs = 300'000;
inline constexpr std::uint64_t kVolumePollMs = 2'000;
// A compaction the maintenance thread saw fail (a full disk) is tried again
// after 5 s, then after twice as long each time, at most 30 s apart.
inline constexpr std::uint64_t kCompactRetryFirstMs = 5'000;
inline constexpr std::uint64_t kCompactRetryMaxMs = 30'000;
inline constexpr std::size_t kSearchArenaKeep = 8u << 20;

class Engine final : public UsageHost, public walk::Host {
  public:
    static Result<std::unique_ptr<Engine>> create(const Options& options,
                                                  const Seams& seams = defaultSeams());
    // Runs the shutdown sequence: stops the threads, compacts pending changes,
    // closes the stores, releases writer.lock.
    ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Seams& seams() const noexcept { return seams_; }

    // ---- configuration ---------------------------------------------------
    std::string_view appSupport() const noexcept override { return app_support_; }
    bool onDisk() const noexcept override { return on_disk_; }
    bool attach() const noexcept override { return attach_; }
    bool contentWriter() const noexcept { return content_writer_; }
    // The indexing helper's rules for its content indexer; null elsewhere.
    HelperContentRules* helperRules() const noexcept { return helper_rules_; }
    bool helperPresent() const noexcept { return helper_present_.load(std::memory_order_acquire); }
    bool contentWanted() const noexcept { return content_wanted_.load(std::memory_order_acquire); }
    bool semanticWanted() const noexcept {
        return semantic_wanted_.load(std::memory_order_acquire);
    }
    bool wholeDisk() const noexcept { return whole_disk_.load(std::memory_order_acquire); }
    bool keepOfflineVolumes() const noexcept {
        return keep_offline_.load(std::memory_order_acquire);
    }
    std::uint32_t maxResults() const noexcept {
        return max_results_.load(std::memory_order_acquire);
    }
    // The hits the search under way asked for instead of maxResults() (0:
    // none asked). Set and cleared with the search lock held.
    std::uint32_t askedLimit() const noexcept {
        return asked_limit_.load(std::memory_order_relaxed);
    }
    void setAskedLimit(std::uint32_t limit) noexcept {
        asked_limit_.store(limit, std::memory_order_relaxed);
    }
    std::uint32_t candidateCap() const noexcept {
        return candidate_cap_.load(std::memory_order_acquire);
    }
    std::uint64_t bodyCap() const noexcept { return body_cap_.load(std::memory_order_acquire); }
    // The installed copies; a holder keeps them alive across a reload.
    std::shared_ptr<const Config> config() const override;
    // The search extras (user ignore rules, named scopes). Search lock.
    search::Extra* extras() const noexcept { return extras_.get(); }
    // The user's ignore rules from the extras; null when there are none. Search lock.
    const ignorefile::RuleSet* userIgnoreRules() const noexcept;

    // Installs the copies of `o` (buildConfig); when the roots changed on a
    // writer with its index on disk, deletes roots.scope first. At reload the
    // caller holds the search lock.
    Status applyConfig(const Options& o);
    // tarnix_engine_reload_config after the argument checks.
    Status reloadConfig(const Options& o);
    // The index folder, created for a writer when missing; invalid when absent.
    Fd snapshotDir() const;

    // ---- locks -----------------------------------------------------------
    std::mutex& searchLock() noexcept override { return search_lock_; }
    std::mutex& writerMutex() noexcept { return writer_mutex_; }
    std::mutex& compactionLock() noexcept { return compaction_lock_; }

    // ---- state and status --------------------------------------------------
    Counters& counters() noexcept override { return counters_; }
    const Counters& counters() const noexcept { return counters_; }
    State state() const noexcept override {
        return static_cast<State>(counters_.state.load(std::memory_order_acquire));
    }
    void setState(State s) noexcept override {
        counters_.state.store(static_cast<std::uint32_t>(s), std::memory_order_release);
    }
    void setLastError(std::uint32_t code) noexcept override {
        counters_.last_error.store(code, std::memory_order_release);
    }
    bool shuttingDown() const noexcept override {
        return counters_.shutdown.load(std::memory_order_acquire);
    }
    // The state and its status text in one step under the status lock, so
    // that a status read never pairs the new state with the old text.
    void setState(State s, std::string_view text) override;
    // The status text, cut after 159 bytes. Status lock.
    void setStatusMessage(std::string_view text) override;
    std::string statusMessage() const override;
    // Fills every field of `out`. Takes the locks one after the other, never
    // two at once; call without engine locks.
    void fillStatus(tarnix_status& out);
    // tarnix_engine_status: the same record as the status callback gets.
    void status(tarnix_status& out);
    // Calls the status callback, when there is one, with a fresh status.
    void reportStatus() override;

    // ---- walks and maintenance ---------------------------------------------
    // tarnix_engine_reindex: state 4, "reindex requested", served on the next tick.
    void requestReindex();
    // Queues a subtree rescan unless a queued entry covers it; drops queued
    // entries it covers. Search lock.
    Status enqueueRescan(std::string_view path) override;
    // Queues a reconcile of all roots (an empty entry, which covers every path). Search lock.
    Status enqueueReconcileAll() override;
    std::size_t rescansQueued() const noexcept { return rescans_.size(); }  // search lock
    PendingChanges& pending() noexcept override { return pending_; }        // search lock
    // One maintenance tick after its sleep: reindex, or up to 8 queued rescans;
    // then volume poll and compaction check. Called by the maintenance thread.
    void maintenanceTick();
    // Tests: the time before which the tick does not try a failed
    // compaction again (0: no failure waits).
    std::uint64_t& compactRetryAtMs() noexcept { return compact_retry_at_ms_; }

    // ---- stores --------------------------------------------------------------
    void setContentEnabled(bool on);
    void setSemanticEnabled(bool on);
    content::Content* contentStore() const noexcept { return content_.get(); }  // search lock
    semantic::Store* vectorStore() const noexcept { return vectors_.get(); }    // search lock
    // Change hooks of the delta layer; forwarded to the content store's seam.
    // (The first is a walk job's too.)
    void contentChanged(std::uint32_t recordId) override {
        seams_.content.changed(*this, recordId);
    }
    void contentRemoved(std::string_view path) { seams_.content.removed(*this, path); }

    // ---- usage -----------------------------------------------------------------
    // tarnix_engine_set_context: null or empty clears; otherwise resolved, trailing "/" removed.
    Status setContext(const char* path);
    const std::optional<std::string>& contextFolder() const noexcept override {
        return context_;
    }  // search lock
    // Event cursors written into the next snapshot. Search lock.
    std::string& cursorText() noexcept { return cursor_text_; }
    // tarnix_semantic_stats.
    void semanticStats(std::uint32_t* vectors, std::uint64_t* bytes);

    // ---- name index and usage tables (search lock) ---------------------------
    index::Index& index() noexcept override { return index_; }
    const index::Index& index() const noexcept { return index_; }
    repo::Table& repos() noexcept override { return repos_; }
    tags::Table& tags() noexcept { return tags_; }
    // Parked threads for the jobs a search splits its candidates into.
    JobPool& searchJobs() noexcept { return search_jobs_; }
    // The folded name lengths searches keep between them.
    search::NameLengths& nameLengths() noexcept { return name_lengths_; }
    // The base's name lengths are being made (prepareSearches): a search
    // meanwhile reads its candidates' names instead of making whole-index
    // lengths of its own beside them.
    bool baseNamesComing() const noexcept {
        return base_names_coming_.load(std::memory_order_acquire);
    }
    // The candidate lists searches keep between them (search lock).
    search::Lists& searchLists() noexcept { return search_lists_; }
    // The extension tables made for the index's base (search/ext_tables.h).
    const search::ExtTablesSlot& extTables() const noexcept { return ext_tables_; }
    // Makes the extension tables of the index's current base when the slot
    // holds none for it: the generation pinned, without the search lock,
    // given up at shutdown or once another base takes its place, and put in
    // the slot only while the index still stands on that base. Run by the
    // maintenance thread after each tick; an attached engine, which runs no
    // thread of its own, makes them only when its owner asks.
    void refreshExtTables();
    // For a base mapped at creation (its pages already in place: the hash
    // check read them): makes its name lengths (the first part of its
    // extension tables) side by side on jobs of its own and puts them in the
    // slot, and maps the memory of the searches' kept lists. Run by the
    // maintenance thread as it starts, so that creation and the first
    // searches do not wait for it: until it is done a search reads the names
    // it needs itself, with the same answers.
    void prepareSearches();
    // The removable-volume table (volumes/volumes.h); its poll and save locks
    // are taken before the search lock.
    volumes::Table& volumeTable() noexcept { return volumes_; }
    const volumes::Table& volumeTable() const noexcept { return volumes_; }
    // What the volumes functions (volumes/volumes.h) are handed.
    volumes::Host& volumeHost() noexcept { return volume_host_; }
    // The published snapshot generations; they take their own generation
    // lock (inside the search lock when both are held).
    gen::Table& generations() noexcept { return generations_; }
    // The frecency store and the opened list (usage/opened.h).
    UsageStores& usageStores() noexcept override { return usage_; }

    // ---- what the usage queries read (usage/host.h) ----------------------------
    std::uint64_t storeBodyCap() const noexcept override {  // search lock
        return content_ ? bodyCap() : 0;
    }
    std::uint32_t fileCount() const noexcept override {
        return counters_.file_count.load(std::memory_order_acquire);
    }
    std::uint32_t offlineVolumeCount() const noexcept override {
        return counters_.volumes_offline.load(std::memory_order_acquire);
    }
    Result<std::vector<std::string>> offlineVolumeRoots() override {
        return seams_.volumes.offlineRoots(*this);
    }
    history::History* renameHistory() override { return seams_.watcher.history(*this); }

    // ---- what a walk job asks of the engine (walk/host.h) -----------------------
    void requestContentScan() override {  // search lock
        if (content_) seams_.content.requestScan(content_.get());
    }
    Status compactNow() override { return seams_.snapshot.compactNow(*this, false); }

    // ---- C-interface gate ------------------------------------------------------
    // Every C call enters and leaves; once closing, entering fails (the call
    // returns "shutting down") and the close waits for the calls in flight.
    bool enterCall();
    void leaveCall();
    void closeGate();

  private:
    Engine(const Options& o, const Seams& seams);
    Status createSteps(const Options& o);
    Status lockIndexFolder();
    // An attached content writer fails with the store's error when a store
    // it must write cannot be opened; every other engine runs on without it.
    Status openStoresAtStart();
    void maintenanceLoop();
    void runWalkJob(const WalkJob& job);
    void installConfig(std::shared_ptr<const Config> next);
    void applySwitches(bool content, bool semantic);

    struct ContentCloser {
        void (*close)(content::Content*) = nullptr;
        void operator()(content::Content* p) const {
            if (p) close(p);
        }
    };
    struct VectorCloser {
        void (*close)(semantic::Store*) = nullptr;
        void operator()(semantic::Store* p) const {
            if (p) close(p);
        }
    };
    struct ExtraDeleter {
        void (*deinit)(search::Extra*) = nullptr;
        void operator()(search::Extra* p) const {
            if (p) deinit(p);
        }
    };
    using ContentPtr = std::unique_ptr<content::Content, ContentCloser>;
    using VectorPtr = std::unique_ptr<semantic::Store, VectorCloser>;
    using ExtraPtr = std::unique_ptr<search::Extra, ExtraDeleter>;

    ContentPtr takeContent();
    // Installs the content store (search lock held), also under the status lock.
    void setContent(content::Content* c);
    // Publishes rescans_.size() for the status; search lock held.
    void noteRescans() noexcept;
    VectorPtr takeVectors();
    Result<ExtraPtr> makeExtras(const Options& o);

    const Seams seams_;

    // Fixed at creation.
    std::string app_support_;
    bool on_disk_ = false;
    bool attach_ = false;
    bool content_writer_ = false;
    HelperContentRules* helper_rules_ = nullptr;
    tarnix_status_cb status_cb_ = nullptr;
    void* status_ctx_ = nullptr;

    // Replaced by a reload: plain stores read at the next use.
    std::atomic<bool> helper_present_{false};
    std::atomic<bool> content_wanted_{false};
    std::atomic<bool> semantic_wanted_{false};  // index_semantic and index_content
    std::atomic<bool> whole_disk_{false};
    std::atomic<bool> keep_offline_{false};
    std::atomic<std::uint32_t> max_results_{kDefaultMaxResults};
    std::atomic<std::uint32_t> asked_limit_{0};  // search lock
    std::atomic<std::uint32_t> candidate_cap_{kDefaultCandidateCap};
    std::atomic<std::uint64_t> body_cap_{0};

    mutable std::mutex config_lock_;  // leaf; guards the pointer only
    std::shared_ptr<const Config> config_;

    std::mutex writer_mutex_;
    std::mutex compaction_lock_;
    std::mutex search_lock_;
    // A short lock of the status's own, never held while taking another:
    // the message, and the content store pointer (changed under the search
    // lock and this one, so the status reads it holding this one alone).
    mutable std::mutex status_lock_;
    char message_[kStatusMessageMax + 1] = {};  // status lock

    Counters counters_;

    // Search lock.
    ExtraPtr extras_;
    std::deque<std::optional<std::string>> rescans_;  // empty entry: reconcile all roots
    std::atomic<std::uint32_t> rescans_queued_{0};    // rescans_.size(), for the status
    PendingChanges pending_;
    std::uint64_t last_volume_poll_ms_ = 0;
    // Maintenance thread only: when a failed compaction may be tried again.
    std::uint64_t compact_retry_at_ms_ = 0;
    std::uint32_t compact_failures_ = 0;
    ContentPtr content_;
    VectorPtr vectors_;
    std::optional<std::string> context_;
    std::string cursor_text_;
    gen::Table generations_;  // outlives index_, whose base points into it
    index::Index index_;
    repo::Table repos_;
    tags::Table tags_;
    volumes::Table volumes_;
    UsageStores usage_;
    JobPool search_jobs_{"tarnix-score", kSearchJobStack, kSearchJobGuard};
    // A base was mapped at creation: the maintenance thread prepares its
    // searches first (set before the thread starts).
    bool prepare_searches_ = false;
    std::atomic<bool> base_names_coming_{false};
    search::NameLengths name_lengths_;
    search::ExtTablesSlot ext_tables_;
    search::Lists search_lists_;  // search lock

    Fd lock_fd_;  // writer.lock, flock held until destruction

    // What creation got to, so the destructor undoes exactly that.
    bool started_ = false;
    bool frecency_opened_ = false;
    bool volumes_loaded_ = false;
    bool watcher_started_ = false;

    std::optional<Thread> walk_thread_;
    std::optional<Thread> maint_thread_;
    std::mutex tick_lock_;  // leaf; pairs with tick_cv_ to end the tick sleep at shutdown
    std::condition_variable tick_cv_;

    std::mutex gate_lock_;  // leaf
    std::condition_variable gate_cv_;
    unsigned calls_ = 0;
    bool closing_ = false;

    VolumeHost volume_host_{*this};
};

}  // namespace tarnix
