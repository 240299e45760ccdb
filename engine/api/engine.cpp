#include "api/engine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "core/clock.h"
#include "core/log.h"
#include "core/thread.h"
#include "live/compact.h"
#include "search/extra.h"

namespace tarnix {
namespace {

constexpr std::size_t kMainThreadStack = 8u << 20;
constexpr std::size_t kThreadGuard = 16u << 10;

template <class T>
T acquire(const std::atomic<T>& a) {
    return a.load(std::memory_order_acquire);
}

std::uint32_t saturate32(std::uint64_t v) {
    return v > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(v);
}

// What the user can do when the watch limit leaves folders unwatched.
constexpr std::string_view kWatchLimitNote =
    "; watch limit reached: raise fs.inotify.max_user_watches (unwatched folders are rescanned "
    "periodically)";

// Appends `note` whole to the NUL-terminated text in `text` (room for
// `max` bytes and the NUL), cutting the text before it at a character
// boundary when both do not fit.
void appendNote(char* text, std::size_t max, std::string_view note) {
    if (note.size() > max) return;
    std::size_t len = std::strlen(text);
    if (len + note.size() > max) {
        len = max - note.size();
        while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80) --len;
    }
    note.copy(text + len, note.size());
    text[len + note.size()] = '\0';
}

}  // namespace

// ---- creation ------------------------------------------------------------------

Engine::Engine(const Options& o, const Seams& seams)
    : seams_(seams),
      app_support_(o.app_support),
      on_disk_(o.onDisk()),
      attach_(o.attach),
      content_writer_(o.content_writer),
      helper_rules_(o.helper_rules),
      status_cb_(o.status_callback),
      status_ctx_(o.status_context),
      extras_(nullptr, ExtraDeleter{seams.search.extraDeinit}),
      content_(nullptr, ContentCloser{seams.content.close}),
      vectors_(nullptr, VectorCloser{seams.semantic.close}) {
    helper_present_.store(o.helper_present);
    content_wanted_.store(o.index_content);
    semantic_wanted_.store(o.index_semantic && o.index_content);
    whole_disk_.store(o.index_entire_disk);
    keep_offline_.store(o.keep_offline_volumes);
    max_results_.store(o.max_results ? o.max_results : kDefaultMaxResults);
    candidate_cap_.store(o.candidate_cap ? o.candidate_cap : kDefaultCandidateCap);
    body_cap_.store(o.content_max_bytes);
}

Result<std::unique_ptr<Engine>> Engine::create(const Options& options, const Seams& seams) {
    if (Status s = validateOptions(options); !s) return s.error();
    std::unique_ptr<Engine> e;
    try {
        e.reset(new Engine(options, seams));
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // On failure the destructor releases what the steps acquired, in reverse.
    if (Status s = e->createSteps(options); !s) return s.error();
    return e;
}

Status Engine::lockIndexFolder() {
    if (app_support_.size() > kPathMax) return Error::NameTooLong;
    if (!attach_) {
        if (Status s = makeDirs(app_support_); !s) {
            tlog::err("cannot make app support folder ", tlog::Path{app_support_}, ": ", s.error());
            return s;
        }
    }
    Result<Fd> dir = openDir(app_support_);
    // An attached engine needs the writer's index; no folder means none yet.
    if (!dir) {
        if (attach_ && dir.error() == Error::FileNotFound) return Error::NoSnapshot;
        tlog::err("cannot open app support folder ", tlog::Path{app_support_}, ": ", dir.error());
        return dir.error();
    }
    if (Status s = checkPrivateDir(dir->get()); !s) {
        if (s.error() == Error::AccessDenied) {
            tlog::err(
                "app support folder ", tlog::Path{app_support_},
                " is owned by another user or writable by group or others; refusing to use it");
        }
        return s;
    }
    if (attach_) return {};  // the helper never takes the writer lock
    Fd fd(::openat(dir->get(), "writer.lock", O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
        const Error err = errorFromErrno(errno);
        tlog::err("cannot open writer.lock in ", tlog::Path{app_support_}, ": ", err);
        return err;
    }
    // flock locks belong to the open file description, so a second engine of
    // this very process is refused just like another process.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? Error::IndexInUse : errorFromErrno(errno);
    }
    lock_fd_ = std::move(fd);
    return {};
}

Result<Engine::ExtraPtr> Engine::makeExtras(const Options& o) {
    try {
        std::vector<std::string> names(o.scope_names.begin(), o.scope_names.end());
        std::vector<std::string> paths(o.scope_paths.begin(), o.scope_paths.end());
        Result<search::Extra*> x = seams_.search.extraInit(o.ignore_file, names, paths);
        if (!x) return x.error();
        return ExtraPtr(*x, ExtraDeleter{seams_.search.extraDeinit});
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

Status Engine::createSteps(const Options& o) {
    // Folder and writer lock.
    if (on_disk_) {
        if (Status s = lockIndexFolder(); !s) return s;
    }
    // Configuration copies and search extras.
    if (Status s = applyConfig(o); !s) return s;
    {
        Result<ExtraPtr> x = makeExtras(o);
        if (!x) return x.error();
        extras_ = std::move(*x);
    }
    // Usage stores and the volume table. The table keeps only the volumes of
    // configured roots: an attached engine without roots reads it once its
    // snapshot has named them.
    seams_.usage.frecencyOpen(*this);
    frecency_opened_ = true;
    const bool rootsFromSnapshot = attach_ && o.roots.empty();
    const auto loadVolumes = [this] {
        seams_.volumes.load(*this);
        volumes_loaded_ = true;
    };
    if (!rootsFromSnapshot) loadVolumes();

    // Root set and snapshot.
    SnapshotLoad loaded;
    if (on_disk_ && !attach_) {
        Fd dir = snapshotDir();
        if (!dir) return Error::AccessDenied;
        Result<bool> reset = checkRootSet(dir.get(), config()->roots);
        if (!reset) return reset.error();
        loaded = seams_.snapshot.load(*this);
    } else if (attach_) {
        if (on_disk_) loaded = seams_.snapshot.load(*this);
        if (!loaded.loaded) {
            return acquire(counters_.last_error) == TARNIX_LAST_ERROR_CORRUPT_SNAPSHOT
                       ? Error::CorruptSnapshot
                       : Error::NoSnapshot;
        }
        if (o.roots.empty()) {
            std::vector<std::string> tops;
            {
                std::lock_guard lk(search_lock_);
                tops = seams_.index.topLevelPaths(*this);
            }
            Options withRoots = o;
            withRoots.roots.assign(tops.begin(), tops.end());
            if (Status s = applyConfig(withRoots); !s) return s;
        }
    }
    if (rootsFromSnapshot) loadVolumes();

    // The cap's name lengths and the searches' memory are made by the
    // maintenance thread as it starts: the first
    // searches of a word that selects a whole root then soon rank its
    // candidates by the lengths instead of reading a million names while the
    // start-up walk runs, and fill lists already mapped.
    prepare_searches_ = loaded.loaded && !attach_;
    base_names_coming_.store(prepare_searches_, std::memory_order_release);

    if (attach_) {
        if (Status s = openStoresAtStart(); !s) return s;
        started_ = true;
        return {};
    }

    // The start-up walk.
    std::optional<WalkJob> job;
    if (!loaded.loaded) {
        job = WalkJob{std::nullopt, WalkJob::Full};
        setStatusMessage("starting full");
    } else if (!loaded.cursor_usable) {
        job = WalkJob{std::nullopt, WalkJob::Reconcile};
        setStatusMessage("starting reconcile");
    } else {
        std::string msg = "snapshot gen " + std::to_string(acquire(counters_.snapshot_generation)) +
                          " mapped; watcher catches up";
        setStatusMessage(msg);
    }
    // The watcher before the walk: inotify reports only the folders it
    // watches, and the walk registers each folder it lists with the running
    // watcher. Started after the walk, the watcher would have to rescan every
    // root the walk had just listed. The walk is counted before the watcher
    // starts, so the watcher knows a walk that has listed nothing yet will
    // cover every root. A walk thread that cannot start fails creation; the
    // destructor then stops the watcher.
    if (job) counters_.walk_counter.fetch_add(1, std::memory_order_acq_rel);
    seams_.watcher.start(*this);
    watcher_started_ = true;
    const auto threadError = [](Error e) {
        return e == Error::SystemResources ? Error::SystemResources : Error::Unexpected;
    };
    if (job) {
        Result<Thread> t = seams_.startThread("tarnix-walkjob", kMainThreadStack, kThreadGuard,
                                              [this, j = *job] { runWalkJob(j); });
        if (!t) {
            counters_.walk_counter.fetch_sub(1, std::memory_order_acq_rel);
            return threadError(t.error());
        }
        walk_thread_.emplace(std::move(*t));
    }
    // Without it no rescan, compaction or volume poll would ever run: an
    // engine that cannot have it is not created.
    Result<Thread> maint = seams_.startThread("tarnix-maint", kMainThreadStack, kThreadGuard,
                                              [this] { maintenanceLoop(); });
    if (!maint) {
        tlog::err("cannot start the maintenance thread: ", maint.error());
        return threadError(maint.error());
    }
    maint_thread_.emplace(std::move(*maint));
    started_ = true;  // from here nothing fails creation

    (void)openStoresAtStart();
    return {};
}

void Engine::runWalkJob(const WalkJob& job) {
    {
        std::lock_guard w(writer_mutex_);
        seams_.walk.runJob(*this, job);
    }
    counters_.walk_counter.fetch_sub(1, std::memory_order_acq_rel);
}

Status Engine::openStoresAtStart() {
    const bool content = contentWanted();
    const bool meaning = semanticWanted();
    if (attach_) {
        if (content_writer_ && content) {
            // The helper is the one writer of both stores: without them it
            // has nothing to do, and its status would claim what it cannot
            // keep.
            if (meaning) {
                if (std::optional<semantic::Embedder> emb = semantic::embedder()) {
                    Result<semantic::Store*> v =
                        seams_.semantic.open(app_support_, on_disk_, emb->dim);
                    if (!v) {
                        tlog::err("semantic: helper store unavailable: ", v.error());
                        return v.error();
                    }
                    std::lock_guard lk(search_lock_);
                    vectors_.reset(*v);
                }
            }
            Result<content::Content*> c =
                seams_.content.open(*this, app_support_, on_disk_, bodyCap());
            if (!c) {
                tlog::err("content: helper index unavailable: ", c.error());
                return c.error();
            }
            std::lock_guard lk(search_lock_);
            setContent(*c);
        } else if (content) {
            Result<content::Content*> c = seams_.content.openReadOnly(*this, app_support_);
            if (c) {
                std::lock_guard lk(search_lock_);
                setContent(*c);
            } else if (c.error() != Error::FileNotFound && c.error() != Error::Unavailable) {
                tlog::warn("content: read-only index unavailable: ", c.error());
            }
        }
        return {};
    }
    if (helperPresent()) {
        setSemanticEnabled(meaning);
        setContentEnabled(content);
        return {};
    }
    if (meaning) {
        if (std::optional<semantic::Embedder> emb = semantic::embedder()) {
            Result<semantic::Store*> v = seams_.semantic.open(app_support_, on_disk_, emb->dim);
            if (v) {
                std::lock_guard lk(search_lock_);
                vectors_.reset(*v);
            } else {
                tlog::warn("semantic: index unavailable: ", v.error());
            }
        } else {
            tlog::info("semantic: no embedder registered; sem: is unavailable");
        }
    }
    if (content) {
        Result<content::Content*> c = seams_.content.open(*this, app_support_, on_disk_, bodyCap());
        if (c) {
            std::lock_guard lk(search_lock_);
            setContent(*c);
        } else {
            tlog::warn("content: index unavailable: ", c.error());
        }
    }
    return {};
}

// ---- configuration -----------------------------------------------------------------

const ignorefile::RuleSet* Engine::userIgnoreRules() const noexcept {
    return extras_ && !extras_->ignore.empty() ? &extras_->ignore : nullptr;
}

std::shared_ptr<const Config> Engine::config() const {
    std::lock_guard lk(config_lock_);
    return config_;
}

void Engine::installConfig(std::shared_ptr<const Config> next) {
    std::shared_ptr<const Config> old;
    {
        std::lock_guard lk(config_lock_);
        old = std::exchange(config_, std::move(next));
    }
    // `old` is freed here, outside the lock, unless a reader still holds it.
}

Fd Engine::snapshotDir() const {
    if (app_support_.empty()) return {};
    std::string path = std::string(trimSlashes(app_support_)) + "/index";
    Error err = Error::NameTooLong;
    if (path.size() <= kPathMax) {
        Result<Fd> dir = openPrivateDir(path);
        if (!dir && !attach_ && dir.error() == Error::FileNotFound) {
            if (Status s = makeDirs(path); s) {
                dir = openPrivateDir(path);
            } else {
                dir = s.error();
            }
        }
        if (dir) return std::move(*dir);
        err = dir.error();
    }
    if (!attach_) {
        if (err == Error::AccessDenied || err == Error::NotDir) {
            tlog::err("snapshot dir ", tlog::Path{path},
                      " is a symbolic link, not a folder, owned by another user or writable by "
                      "group or others; refusing to use it");
        } else {
            tlog::err("cannot open snapshot dir ", tlog::Path{path}, ": ", err);
        }
    }
    return {};
}

Status Engine::applyConfig(const Options& o) {
    Result<Config> built = buildConfig(o, app_support_);
    if (!built) return built.error();
    std::shared_ptr<const Config> next;
    try {
        next = std::make_shared<const Config>(std::move(*built));
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    std::shared_ptr<const Config> cur = config();
    if (cur && !cur->roots.empty() && cur->roots != next->roots && on_disk_ && !attach_) {
        // The snapshot no longer matches the roots: the next start walks anew.
        Fd dir = snapshotDir();
        if (!dir) return Error::AccessDenied;
        if (Status s = removeAt(dir.get(), "roots.scope"); !s) return s;
    }
    installConfig(std::move(next));
    return {};
}

void Engine::applySwitches(bool content, bool semantic) {
    content_wanted_.store(content, std::memory_order_release);
    semantic_wanted_.store(semantic, std::memory_order_release);
    setSemanticEnabled(semantic);
    setContentEnabled(content);
}

Status Engine::reloadConfig(const Options& o) {
    if (Status s = validateOptions(o); !s) return s;
    if (o.roots.empty()) return Error::InvalidArg;
    const bool content = o.index_content;
    const bool meaning = o.index_semantic && o.index_content;
    // The index folder and its writer lock belong to this engine for life; a
    // config naming another folder needs another engine, and saying so beats
    // silently keeping the old one.
    if (trimSlashes(o.app_support) != trimSlashes(app_support_) || o.onDisk() != on_disk_) {
        tlog::err("reload refused: app_support and persistent cannot change in a running engine");
        return Error::InvalidArg;
    }

    // The ignore file is read before the search lock is taken.
    Result<ExtraPtr> extras = makeExtras(o);
    if (!extras) {
        applySwitches(content, meaning);
        return extras.error();
    }

    const bool helperChanged = o.helper_present != helperPresent();
    // A writable content store reads its body cap when it opens.
    const bool capChanged = o.content_max_bytes != bodyCap() && !helperPresent();
    Status queued;
    {
        std::unique_lock lk(search_lock_);
        if (Status s = applyConfig(o); !s) {
            lk.unlock();
            applySwitches(content, meaning);
            return s;
        }
        whole_disk_.store(o.index_entire_disk, std::memory_order_release);
        body_cap_.store(o.content_max_bytes, std::memory_order_release);
        max_results_.store(o.max_results ? o.max_results : kDefaultMaxResults,
                           std::memory_order_release);
        candidate_cap_.store(o.candidate_cap ? o.candidate_cap : kDefaultCandidateCap,
                             std::memory_order_release);
        extras_ = std::move(*extras);

        std::shared_ptr<const Config> cfg = config();
        if (Result<std::uint32_t> dropped = seams_.index.dropRootsNotIn(*this, cfg->roots);
            dropped && *dropped) {
            pending_.touch(realtimeMs(), *dropped);
        }
        keep_offline_.store(o.keep_offline_volumes, std::memory_order_release);
        seams_.volumes.retainRoots(*this, cfg->roots);
        queued = enqueueReconcileAll();
    }
    if (helperChanged) {
        // The stores are opened one way or the other depending on who writes
        // them: close them in the old mode, reopen in the new one.
        setContentEnabled(false);
        setSemanticEnabled(false);
        helper_present_.store(o.helper_present, std::memory_order_release);
    } else if (capChanged) {
        setContentEnabled(false);  // reopened below with the new cap
    }
    applySwitches(content, meaning);
    return queued;
}

// ---- status ----------------------------------------------------------------------

void Engine::setState(State s, std::string_view text) {
    std::lock_guard lk(status_lock_);
    message_[text.copy(message_, kStatusMessageMax)] = '\0';
    setState(s);
}

void Engine::setStatusMessage(std::string_view text) {
    std::lock_guard lk(status_lock_);
    message_[text.copy(message_, kStatusMessageMax)] = '\0';
}

std::string Engine::statusMessage() const {
    std::lock_guard lk(status_lock_);
    return std::string(message_);
}

void Engine::fillStatus(tarnix_status& out) {
    std::memset(&out, 0, sizeof out);
    out.last_error = acquire(counters_.last_error);
    out.snapshot_generation = acquire(counters_.snapshot_generation);
    out.file_count = acquire(counters_.file_count);
    out.snapshot_bytes = acquire(counters_.snapshot_bytes);
    out.walk_entries = acquire(counters_.walk_entries);
    out.walk_records = acquire(counters_.walk_records);
    out.compact_count = acquire(counters_.compact_count);
    out.launch_mmap_ns = acquire(counters_.launch_mmap_ns);
    out.repo_count = acquire(counters_.repo_count);
    // The status callback hands this record on as it is: a walk that runs
    // while a volume is away must not report it as back.
    out.volumes_offline = acquire(counters_.volumes_offline);

    out.readers = seams_.index.readers(*this);  // generation lock
    // Polled every second from the main program's main thread: nothing here
    // waits for a search (the search lock), only for the status's own lock.
    out.delta_ops = pending_.ops.get();
    out.rescans_queued = rescans_queued_.load(std::memory_order_acquire);
    {
        // The state with its text: setState(s, text) changes both under this
        // lock; the content store is installed and taken under it too.
        std::lock_guard lk(status_lock_);
        if (content_) {
            ContentCounts c = seams_.content.counts(content_.get());
            out.content_files = c.files;
            out.content_pending = c.pending == 0 && c.busy ? 1 : c.pending;
        }
        out.state = acquire(counters_.state);
        std::memcpy(out.message, message_, sizeof message_);
    }
    WatcherStatus w = seams_.watcher.status(*this);  // the watcher's history lock
    out.history_events = w.history_events;
    if (w.watch_limit) appendNote(out.message, kStatusMessageMax, kWatchLimitNote);
    out.last_event_ms = std::max(acquire(counters_.last_event_ms), w.last_activity_ms);
}

void Engine::status(tarnix_status& out) {
    fillStatus(out);
}

void Engine::reportStatus() {
    if (status_cb_ == nullptr) return;
    tarnix_status s;
    fillStatus(s);
    status_cb_(status_ctx_, &s);
}

// ---- walks and maintenance -------------------------------------------------------

void Engine::requestReindex() {
    setState(State::Refreshing, "reindex requested");
    counters_.reindex_requested.store(true, std::memory_order_release);
}

Status Engine::enqueueRescan(std::string_view path) {
    path = trimSlashes(path);
    try {
        std::string copy(path);
        for (auto it = rescans_.begin(); it != rescans_.end();) {
            if (!*it) return {};  // a reconcile of all roots covers everything
            std::string_view queued = trimSlashes(**it);
            if (queued == copy || pathCovers(queued, copy)) return {};
            if (pathCovers(copy, queued)) {
                it = rescans_.erase(it);
            } else {
                ++it;
            }
        }
        rescans_.emplace_back(std::move(copy));
    } catch (const std::bad_alloc&) {
        noteRescans();  // covered entries may have gone
        return Error::OutOfMemory;
    }
    noteRescans();
    return {};
}

void Engine::noteRescans() noexcept {
    rescans_queued_.store(saturate32(rescans_.size()), std::memory_order_release);
}

Status Engine::enqueueReconcileAll() {
    // An empty entry covers every path: queued paths would only walk again.
    for (const auto& entry : rescans_)
        if (!entry) return {};
    try {
        rescans_.clear();
        rescans_.emplace_back(std::nullopt);
    } catch (const std::bad_alloc&) {
        noteRescans();
        return Error::OutOfMemory;
    }
    noteRescans();
    return {};
}

void Engine::maintenanceLoop() {
    if (prepare_searches_) {
        prepareSearches();
        base_names_coming_.store(false, std::memory_order_release);
    }
    const auto tick = std::chrono::milliseconds(seams_.tick_ms);
    std::unique_lock lk(tick_lock_);
    for (;;) {
        // Only shutdown ends the sleep early; a spurious wake sleeps the rest.
        tick_cv_.wait_for(lk, tick, [this] { return shuttingDown(); });
        if (shuttingDown()) return;
        lk.unlock();
        maintenanceTick();
        lk.lock();
    }
}

void Engine::maintenanceTick() {
    // A reindex: one full walk of an emptied index, whatever else is queued.
    if (counters_.reindex_requested.exchange(false, std::memory_order_acq_rel)) {
        counters_.walk_counter.fetch_add(1, std::memory_order_acq_rel);
        {
            std::lock_guard w(writer_mutex_);
            seams_.watcher.flushSync(*this);
            {
                std::lock_guard lk(search_lock_);
                seams_.index.clearForReindex(*this);
                usage_.forgetIds();  // record ids start over with the emptied index
                counters_.repo_count.store(0, std::memory_order_release);
            }
            seams_.walk.runJob(*this, WalkJob{std::nullopt, WalkJob::Full});
        }
        counters_.walk_counter.fetch_sub(1, std::memory_order_acq_rel);
        return;
    }

    // Queued rescans, at most 8 so polls and compaction keep their pace.
    for (std::size_t served = 0; served < kRescansPerTick; ++served) {
        std::optional<std::string> entry;
        {
            std::lock_guard lk(search_lock_);
            if (rescans_.empty()) break;
            // Counter and queue change together, so shutdown sees one or the other.
            counters_.walk_counter.fetch_add(1, std::memory_order_acq_rel);
            entry = std::move(rescans_.front());
            rescans_.pop_front();
            noteRescans();
        }
        if (shuttingDown()) {
            counters_.walk_counter.fetch_sub(1, std::memory_order_acq_rel);
            break;
        }
        {
            std::lock_guard w(writer_mutex_);
            seams_.walk.runJob(*this, WalkJob{std::move(entry), WalkJob::Reconcile});
        }
        counters_.walk_counter.fetch_sub(1, std::memory_order_acq_rel);
    }

    // Volume poll, at most every 2 s.
    {
        const std::uint64_t now = realtimeMs();
        bool due = false;
        {
            std::lock_guard lk(search_lock_);
            if (elapsedSince(now, last_volume_poll_ms_) >= kVolumePollMs) {
                last_volume_poll_ms_ = now;
                due = true;
            }
        }
        if (due) seams_.volumes.poll(*this);
    }

    // Compaction: many changes, a quiet minute, or changes waiting five minutes.
    bool due = false;
    {
        std::lock_guard lk(search_lock_);
        const std::uint64_t now = realtimeMs();
        const PendingChanges& p = pending_;
        due = (p.ops > 0 && (p.ops >= kCompactAtPending ||
                             elapsedSince(now, p.last_change_ms) >= kCompactQuietMs ||
                             elapsedSince(now, p.first_change_ms) >= kCompactMaxWaitMs)) ||
              counters_.compact_requested.load(std::memory_order_acquire);
    }
    // A failed one (a full disk) waits: the changes that made it due are
    // still there at the next tick, and trying at every tick kept a core
    // busy and wrote a log line each time.
    const std::uint64_t now = realtimeMs();
    if (due && state() == State::Ready && now >= compact_retry_at_ms_) {
        if (Status s = seams_.snapshot.compactNow(*this, true); !s) {
            const std::uint64_t wait =
                std::min(kCompactRetryFirstMs << std::min<std::uint32_t>(compact_failures_, 8),
                         kCompactRetryMaxMs);
            if (compact_failures_++ == 0)
                tlog::err("compact failed: ", s.error(), "; trying again in ", wait / 1000,
                          " s and then at most every ", kCompactRetryMaxMs / 1000, " s");
            compact_retry_at_ms_ = now + wait;
        } else {
            compact_failures_ = 0;
            compact_retry_at_ms_ = 0;
        }
    }

    // The tables of extension searches, for the base just mapped.
    refreshExtTables();
}

void Engine::prepareSearches() {
    gen::Generation* pinned = nullptr;
    std::uint64_t serial = 0;
    {
        std::lock_guard lk(search_lock_);
        serial = index_.baseSerial();
        const std::span<const index::Record> records = index_.base().records;
        if (records.size() <= 1) return;
        pinned = generations_.pin();
        if (pinned == nullptr || pinned->view.records.data() != records.data()) {
            generations_.unpin(pinned);
            return;
        }
    }
    // Its pages are in place already: the hash check at load read them all
    // through the mapping.
    const std::uint64_t start = monotonicNs();
    if (shuttingDown() || index_.baseSerial() != serial) {
        generations_.unpin(pinned);
        return;
    }
    // Jobs of its own: the searches that run meanwhile keep the search jobs,
    // which serve one run at a time. Its threads end with it.
    JobPool jobsPool("tarnix-prepare", kSearchJobStack, kSearchJobGuard);
    const unsigned jobs = std::clamp<unsigned>(Thread::usableCpus(), 1, JobPool::kMaxJobs);
    const search::IndexSplit split{
        jobs, [&jobsPool, jobs](std::size_t n, const auto& body) {
            jobsPool.run(jobs, [&](unsigned k) { body(n * k / jobs, n * (k + 1) / jobs, k); });
        }};
    Result<std::shared_ptr<const search::ExtTables>> made =
        search::ExtTables::buildNames(pinned->view, serial, split);
    generations_.unpin(pinned);
    // The searches' lists and bitmaps, mapped now: a word that selects every
    // record fills two lists and a bitmap of each job as large as the index.
    {
        std::lock_guard lk(search_lock_);
        const std::size_t n = std::size_t{index_.lastId()} + 1;
        for (int i = 0; i < 2; ++i) {
            if (const auto ids = search_lists_.alloc(n); ids)
                std::fill(ids->begin(), ids->end(), 0);
        }
        (void)search_lists_.bitmap(n, 1);
        if (const auto map = search_lists_.bitmap(n, 0); map) {
            // A search that ran meanwhile left its own ways of sharing work
            // out, which call into that finished run: both are this
            // thread's while it marks, and neither is left behind.
            search_lists_.setSplit(split);
            search_lists_.setEachItem({}, 1, 0);
            search_lists_.markSideBySide(
                jobs, [](std::size_t, std::span<std::uint64_t>) {}, *map);
            search_lists_.setSplit({});
        }
        search_lists_.reset(search::keptListBytes(index_.lastId()));
    }
    if (!made) {
        tlog::warn("search: name lengths of the snapshot not made: ", made.error());
        return;
    }
    {
        std::lock_guard lk(search_lock_);
        if (index_.baseSerial() != serial) return;
        ext_tables_.put(std::move(*made));
    }
    tlog::info("search: name lengths of the snapshot made in ", (monotonicNs() - start) / 1'000'000,
               " ms");
}

void Engine::refreshExtTables() {
    if (shuttingDown()) return;
    // A compaction that has just published frees the layer it wrote and
    // then faults the new snapshot in: reading that snapshot here meanwhile
    // would hold its pages and the layer at once. The next tick builds.
    if (!compaction_lock_.try_lock()) return;
    compaction_lock_.unlock();
    gen::Generation* pinned = nullptr;
    std::uint64_t serial = 0;
    std::shared_ptr<const search::ExtTables> stale, names;
    {
        std::lock_guard lk(search_lock_);
        serial = index_.baseSerial();
        const std::shared_ptr<const search::ExtTables> kept = ext_tables_.get();
        if (kept && kept->serial() == serial && kept->complete()) return;
        // The name lengths made alone for this base stay in use and are
        // taken over; no search uses tables of another base: they go before
        // the new ones are made, not beside them.
        if (kept && kept->serial() == serial) {
            names = kept;
        } else if (kept) {
            stale = ext_tables_.put(nullptr);
        }
        const std::span<const index::Record> records = index_.base().records;
        if (records.size() <= 1) return;  // no base records to list
        pinned = generations_.pin();
        if (pinned == nullptr || pinned->view.records.data() != records.data()) {
            generations_.unpin(pinned);
            return;
        }
    }
    stale.reset();  // freed outside the search lock
    const std::uint64_t start = monotonicNs();
    const std::uint64_t number = pinned->number;
    Result<std::shared_ptr<const search::ExtTables>> made = search::ExtTables::build(
        pinned->view, serial, [&] { return shuttingDown() || index_.baseSerial() != serial; },
        names);
    names.reset();
    generations_.unpin(pinned);
    if (!made) {
        if (made.error() != Error::Unavailable)
            tlog::warn("search: extension tables not made: ", made.error());
        return;
    }
    std::shared_ptr<const search::ExtTables> replaced;
    {
        std::lock_guard lk(search_lock_);
        if (index_.baseSerial() != serial) return;  // another base took its place meanwhile
        replaced = ext_tables_.put(std::move(*made));
    }
    replaced.reset();  // freed outside the search lock
    tlog::info("search: extension tables of gen ", number, " made in ",
               (monotonicNs() - start) / 1'000'000, " ms");
}

// ---- stores ------------------------------------------------------------------------

Engine::ContentPtr Engine::takeContent() {
    std::lock_guard lk(search_lock_);
    std::lock_guard status(status_lock_);
    return std::move(content_);
}

void Engine::setContent(content::Content* c) {
    std::lock_guard status(status_lock_);
    content_.reset(c);
}

Engine::VectorPtr Engine::takeVectors() {
    std::lock_guard lk(search_lock_);
    return std::move(vectors_);
}

void Engine::setContentEnabled(bool on) {
    if (attach_ || shuttingDown()) return;
    bool open;
    {
        std::lock_guard lk(search_lock_);
        open = content_ != nullptr;
    }
    if (open == on) return;
    if (!on) {
        takeContent().reset();  // closing stops the indexer thread; no lock held
        tlog::info("content: indexer stopped (live toggle)");
        return;
    }
    Result<content::Content*> opened = Error::Unavailable;
    if (helperPresent()) {
        if (app_support_.empty()) return;
        opened = seams_.content.openReadOnly(*this, app_support_);
    } else {
        opened = seams_.content.open(*this, app_support_, on_disk_, bodyCap());
    }
    if (!opened) {
        // The helper has not made its store yet (its first start waits for
        // the first snapshot), or is making it right now: the designed way,
        // not a failure. Each search looks for it again.
        const bool notYet =
            opened.error() == Error::FileNotFound || opened.error() == Error::Unavailable;
        if (!(helperPresent() && notYet)) tlog::warn("content: enable failed: ", opened.error());
        return;
    }
    ContentPtr fresh(*opened, ContentCloser{seams_.content.close});
    {
        std::lock_guard lk(search_lock_);
        if (!content_) {
            setContent(fresh.release());
            seams_.content.requestScan(content_.get());
        }
    }
    if (fresh) return;  // another thread installed one meanwhile; ours closes here
    tlog::info("content: indexer started (live toggle)");
}

void Engine::setSemanticEnabled(bool on) {
    if (attach_ || shuttingDown()) return;
    bool open;
    bool contentOpen;
    {
        std::lock_guard lk(search_lock_);
        open = vectors_ != nullptr;
        contentOpen = content_ != nullptr;
    }
    if (open == on) return;
    // The content indexer writes the vector store: stop it while the store changes.
    const bool pauseContent = contentOpen && !helperPresent();
    if (pauseContent) setContentEnabled(false);
    std::optional<semantic::Embedder> emb = on ? semantic::embedder() : std::nullopt;
    const bool helper = helperPresent();
    if (!on) {
        takeVectors().reset();
    } else if (!emb) {
        tlog::info("semantic: no embedder registered; sem: is unavailable");
    } else if (helper && app_support_.empty()) {
        // The helper's store lives in the application-support folder; there is none.
    } else {
        Result<semantic::Store*> opened =
            helper ? seams_.semantic.openReadOnly(app_support_, *emb)
                   : seams_.semantic.open(app_support_, on_disk_, emb->dim);
        if (!opened) {
            tlog::warn("semantic: enable failed: ", opened.error());
        } else {
            VectorPtr fresh(*opened, VectorCloser{seams_.semantic.close});
            const std::uint32_t count = seams_.semantic.vectorCount(fresh.get());
            {
                std::lock_guard lk(search_lock_);
                if (!vectors_) vectors_ = std::move(fresh);
            }
            if (!fresh)
                tlog::info("semantic: vector store open (", emb->dim, " dims, ", count,
                           " vectors)");
        }
    }
    if (pauseContent) setContentEnabled(true);
}

// ---- usage ---------------------------------------------------------------------------

Status Engine::setContext(const char* path) {
    std::optional<std::string> next;
    if (path != nullptr && *path != '\0') {
        try {
            std::string trimmed(trimSlashes(path));
            std::unique_ptr<char, decltype(&std::free)> real(::realpath(trimmed.c_str(), nullptr),
                                                             &std::free);
            next = real ? std::string(trimSlashes(real.get())) : std::move(trimmed);
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
    }
    std::optional<std::string> old;
    {
        std::lock_guard lk(search_lock_);
        old = std::exchange(context_, std::move(next));
        seams_.usage.contextChanged(*this);
    }
    return {};
}

void Engine::semanticStats(std::uint32_t* vectors, std::uint64_t* bytes) {
    if (vectors != nullptr) {
        std::lock_guard lk(search_lock_);
        *vectors = vectors_ ? seams_.semantic.vectorCount(vectors_.get()) : 0;
    }
    if (bytes != nullptr) {
        *bytes = 0;
        if (app_support_.empty()) return;
        const std::string base = std::string(trimSlashes(app_support_)) + "/index/semantic.sqlite";
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::string p = base + suffix;
            struct stat st {};
            if (p.size() <= kPathMax && ::stat(p.c_str(), &st) == 0)
                *bytes += static_cast<std::uint64_t>(st.st_size);
        }
    }
}

// ---- C-interface gate and shutdown ------------------------------------------------------

bool Engine::enterCall() {
    std::lock_guard lk(gate_lock_);
    if (closing_) return false;
    ++calls_;
    return true;
}

void Engine::leaveCall() {
    std::lock_guard lk(gate_lock_);
    if (--calls_ == 0 && closing_) gate_cv_.notify_all();
}

void Engine::closeGate() {
    std::unique_lock lk(gate_lock_);
    closing_ = true;
    gate_cv_.wait(lk, [this] { return calls_ == 0; });
}

Engine::~Engine() {
    if (attach_) {
        takeContent().reset();
        takeVectors().reset();
    }
    if (watcher_started_ && on_disk_ && state() == State::Ready) seams_.watcher.flushSync(*this);

    bool interrupted;
    {
        std::lock_guard lk(search_lock_);
        interrupted = acquire(counters_.walk_counter) != 0 || !rescans_.empty() ||
                      acquire(counters_.reindex_requested);
        counters_.shutdown.store(true, std::memory_order_release);
    }
    {
        std::lock_guard lk(
            tick_lock_);  // a maintenance thread between its check and its wait sees the flag
    }
    tick_cv_.notify_all();

    if (watcher_started_) seams_.watcher.stop(*this);
    // A walk stops early on the shutdown flag, the maintenance thread at its wake.
    if (walk_thread_) walk_thread_->join();
    if (maint_thread_) maint_thread_->join();

    takeContent().reset();
    takeVectors().reset();

    bool pending;
    {
        std::lock_guard lk(search_lock_);
        // Events replayed from these cursors would miss what the interrupted work
        // never applied: the next start reconciles instead.
        if (interrupted) cursor_text_.clear();
        pending = pending_.ops > 0;
    }
    if (started_ && !attach_ && on_disk_ && (pending || interrupted)) {
        if (Status s = seams_.snapshot.compactNow(*this, false); !s)
            tlog::err("compact at shutdown failed: ", s.error());
    }
    if (volumes_loaded_ && !attach_) seams_.volumes.saveIfDirty(*this);
    if (frecency_opened_) seams_.usage.frecencyClose(*this);
    // Members go in reverse order: extras, config, and last writer.lock (lock_fd_).
}

}  // namespace tarnix
