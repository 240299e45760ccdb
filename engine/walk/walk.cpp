#include "walk/walk.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "core/thread.h"
#include "index/path_hash.h"
#include "tarnix.h"
#include "walk/workers.h"

namespace tarnix::walk {

namespace ix = tarnix::index;
using tarnix::Error;
using tarnix::State;
using tarnix::Status;

namespace {

constexpr std::size_t kWorkerStack = 1u << 20;
constexpr std::size_t kWorkerGuard = 16u << 10;
// Progress: checked every this many applied entries, reported at most this often.
constexpr std::uint64_t kProgressEvery = 4096;
constexpr std::uint64_t kProgressMs = 200;
// Ids looked at per hold of the search lock while removing unseen records.
constexpr std::uint32_t kRemovalSlice = 65536;
// Allocations from this size up get a mapping of their own, given back
// whole when freed. Lower, the batches of the many middle-sized folders
// would each be mapped and faulted in afresh (a quarter more system time).
constexpr int kMmapThreshold = 4 << 20;
// A heap's free top beyond this goes back to the system; between walks a
// search's buffers of a few megabytes stay on the heap rather than going
// back and being faulted in afresh by every query.
constexpr int kTrimThreshold = 16 << 20;
// The same while a walk and its compaction run. For the heaps of the walk's
// threads (every one but the main thread's) this is the only way their top
// goes back: malloc_trim gives back the free pages inside a heap, never a
// thread heap's top. With 16 MiB, the free tops of the workers' and the job
// thread's heaps held about 11 MiB at the end of a walk of three million
// entries, all of it resident and unused. Much lower, a heap would shrink and
// grow again with every large batch.
constexpr int kWalkTrimThreshold = 1 << 20;
// Longest parent chain followed to find a record's root.
constexpr int kMaxChainSteps = 255;
// Vanished folders remembered per job; beyond this a reconcile of all roots.
constexpr std::size_t kMaxVanished = 1024;

std::uint32_t fileCount(const ix::Index& index) noexcept {
    const ix::KindCounts c = index.counts();
    const std::uint64_t n = std::uint64_t{c.files} + c.directories + c.packages + c.symlinks;
    return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

template <class K>
void sortUnique(std::vector<K>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
    v.shrink_to_fit();
}

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One bit per record id that existed when the job started.
class SeenSet {
  public:
    // Empty when the bits cannot be allocated: the job then removes nothing.
    void size(std::uint32_t lastId) noexcept {
        try {
            words_.assign(std::size_t{lastId} / 64 + 1, 0);
            last_ = lastId;
        } catch (const std::bad_alloc&) {
            words_.clear();
            last_ = 0;
        }
    }
    bool empty() const noexcept { return words_.empty(); }
    std::uint32_t last() const noexcept { return last_; }
    void mark(std::uint32_t id) noexcept {
        if (id <= last_ && !words_.empty()) words_[id / 64] |= std::uint64_t{1} << (id % 64);
    }
    bool test(std::uint32_t id) const noexcept {
        return id <= last_ && !words_.empty() && (words_[id / 64] >> (id % 64) & 1) != 0;
    }

  private:
    std::vector<std::uint64_t> words_;
    std::uint32_t last_ = 0;
};

class Job {
  public:
    Job(Host& e, const Stores& s, const Hooks& h, const tarnix::WalkJob& job)
        : e_(e), s_(s), h_(h), job_(job), ix_(*s.index) {}
    // Also on an early exit: no worker may be left waiting on a queue.
    ~Job() {
        ctx_.dirs.close();
        ctx_.batches.close();
        threads_.clear();
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    void run();

  private:
    bool reconcile() const noexcept { return job_.kind == tarnix::WalkJob::Reconcile || job_.path; }
    bool stopped() const noexcept { return e_.shuttingDown(); }

    bool startRoots(std::span<const std::string> roots);
    bool startRoot(const std::string& root);
    bool startSubtree(std::string_view path);
    bool queueStart(std::unique_ptr<DirTask> task);
    unsigned startWorkers();
    void listLoop();
    void apply(Batch& b);
    Status applySlice(const Batch& b, std::size_t from, std::size_t to, std::uint32_t repoId);
    Status applyEntry(const Batch& b, const BatchEntry& en, std::uint32_t dir, std::uint32_t repoId,
                      std::uint64_t now);
    Status addPostings(const Batch& b);
    void pushChildren(Batch& b, std::uint32_t repoId);
    void publishCounts() noexcept;
    void progress() noexcept;
    void removeUnseen();
    void finish(bool queued, unsigned workers, State startState);
    void noteVanished(std::string_view path);
    void reportLimits() const;
    void rescanVanished();
    void touch(std::uint32_t n = 1) noexcept { e_.pending().touch(tarnix::realtimeMs(), n); }

    Host& e_;
    const Stores& s_;
    const Hooks& h_;
    const tarnix::WalkJob& job_;
    ix::Index& ix_;
    std::shared_ptr<const tarnix::Config> cfg_;
    Context ctx_;
    std::vector<tarnix::Thread> threads_;

    std::uint64_t startNs_ = 0;
    std::string startMessage_;  // put back with the state by a rescan that queued nothing
    SeenSet seen_;
    std::vector<std::uint32_t> roots_;
    std::uint64_t changed_ = 0;
    std::uint64_t removed_ = 0;
    std::uint64_t dirs_ = 0;

    // Applying: entries applied by this job, the ones not yet added to the
    // engine's counter, the directory entries that become child tasks (index
    // in the batch, record id), and the progress clock.
    std::uint64_t applied_ = 0;
    std::uint64_t appliedUnpublished_ = 0;
    struct Child {
        std::uint32_t task;  // in Batch::children
        std::uint32_t id;
        bool fresh;
    };
    std::vector<Child> children_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> added_;  // this slice's new records
    std::vector<std::uint32_t> addedIds_;                         // their ids, kept between slices
    std::vector<ix::Index::NewPosting> newPostings_;              // their own keys, likewise
    std::vector<std::unique_ptr<DirTask>> childTasks_;
    std::uint64_t lastReportMs_ = 0;
    bool reportDue_ = false;
    bool contentReported_ = false;  // this slice handed a file to the content store
    ix::KeyScratch keyScratch_;
    // Folders that were gone when a worker came to list them; their subtree
    // is walked again from the nearest folder still there once the job ends.
    std::vector<std::string> vanished_;
    bool tooManyVanished_ = false;
    tarnix::platform::KernelFsCheck kernelFs_;
};

void Job::run() {
    startNs_ = tarnix::monotonicNs();
    const State startState = e_.state();
    startMessage_ = e_.statusMessage();
    e_.setState(reconcile() ? State::Refreshing : State::Walking,
                reconcile() ? "reconciling" : "walking");

    cfg_ = e_.config();
    ctx_.policy = policyFor(*cfg_, s_.userRules.get(), s_.rootCache);
    ctx_.readTags = cfg_->index_tags && s_.tags;
    ctx_.fullWalk = !reconcile();
    ctx_.stop = &e_.counters().shutdown;
    ctx_.listed = &e_.counters().walk_entries;
    ctx_.onDirectory = h_.onDirectory;
    if (h_.batchEntries) ctx_.batchEntries = h_.batchEntries;
    ctx_.dirs.setNewestFrom(
        h_.dirQueueNewestFromBytes ? h_.dirQueueNewestFromBytes : kDirQueueNewestFromBytes,
        &DirTask::heldBytes);
    ctx_.watchAhead.start(h_.watchFolder, ctx_.stop);
    ctx_.kernelFs = &kernelFs_;
    if (h_.onBatchQueueFull) {
        ctx_.batches.setWaitHook([full = h_.onBatchQueueFull](Queue<Batch>::Wait w) {
            if (w == Queue<Batch>::Wait::Full) full();
        });
    }

    if (reconcile()) {
        std::lock_guard lk(e_.searchLock());
        seen_.size(ix_.lastId());
    }

    const bool queued = job_.path ? startSubtree(*job_.path) : startRoots(cfg_->roots);
    const unsigned workers = queued ? startWorkers() : 0;
    if (workers > 0) listLoop();

    ctx_.dirs.close();
    ctx_.batches.close();
    threads_.clear();  // joins
    ctx_.watchAhead.stop();
    ctx_.dirs.drain();
    ctx_.batches.drain();

    if (reconcile() && queued && workers > 0 && !stopped()) removeUnseen();
    reportLimits();
    finish(queued, workers, startState);
    if (!stopped()) rescanVanished();
}

// ---- start ---------------------------------------------------------------------

bool Job::startRoots(std::span<const std::string> roots) {
    bool queued = false;
    for (const std::string& root : roots) {
        if (stopped()) break;
        if (startRoot(root)) queued = true;
    }
    return queued;
}

bool Job::startRoot(const std::string& root) {
    tarnix::Fd fd;
    Error err = Error::NameTooLong;
    if (root.size() <= tarnix::kPathMax) {
        fd.reset(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd) err = tarnix::errorFromErrno(errno);
    }
    if (!fd) {
        if (h_.refreshVolume && h_.refreshVolume(root)) {
            tlog::info("root ", tlog::Path{root}, " is an offline volume; skipped");
        } else {
            tlog::err("cannot open root ", tlog::Path{root}, ": ", err);
            e_.setLastError(TARNIX_LAST_ERROR_FAILURE);
            std::string msg =
                "cannot open root " + root + ": " + std::string(tarnix::errorName(err));
            e_.setStatusMessage(msg);
        }
        return false;
    }
    if (const std::string fs = kernelFs_.ofFolderAt(fd.get(), ""); !fs.empty()) {
        tlog::err("root ", tlog::Path{root}, " is on the kernel file system ", fs,
                  ", which holds no files to index; not walked");
        e_.setLastError(TARNIX_LAST_ERROR_FAILURE);
        e_.setStatusMessage("root " + root + " is on the kernel file system " + fs +
                            "; not walked");
        return false;
    }
    struct stat st {};
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
    std::uint64_t dev = 0;
    if (::fstat(fd.get(), &st) == 0) {
        dev = st.st_dev;
        size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
        mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    std::string canonical = root;
    if (char* real = ::realpath(root.c_str(), nullptr)) {
        canonical = real;
        std::free(real);
    }
    canonical = std::string(ix::trimTrailingSlashes(canonical));
    fd.reset();

    if (h_.refreshVolume) (void)h_.refreshVolume(canonical);  // registers a removable volume
    auto task = std::make_unique<DirTask>();
    std::uint32_t id = 0;
    {
        std::lock_guard lk(e_.searchLock());
        id = ix_.lookupPath(canonical);
        task->fresh = id == 0;
        if (id == 0) {
            tarnix::Result<std::uint32_t> added = ix_.addRecordFull(
                0, canonical, ix::Kind::directory, 0, size, mtime, 0, ix::pathHash(canonical));
            if (!added) {
                e_.setLastError(TARNIX_LAST_ERROR_NO_MEMORY);
                return false;
            }
            id = *added;
        }
        seen_.mark(id);
        roots_.push_back(id);
        e_.counters().file_count.store(fileCount(ix_), std::memory_order_release);
    }
    try {
        auto keys = std::make_shared<AncestorKeys>();
        if (!childKeys(keyScratch_, {}, {}, ix::lastComponent(canonical), keys->trigrams,
                       keys->bigrams)) {
            return false;
        }
        task->keys = std::move(keys);
    } catch (const std::bad_alloc&) {
        return false;
    }
    task->path = std::move(canonical);
    task->recordId = id;
    task->dev = dev;
    task->rootLen = static_cast<std::uint32_t>(task->path.size());
    return queueStart(std::move(task));
}

bool Job::startSubtree(std::string_view rawPath) {
    const std::string path(ix::trimTrailingSlashes(rawPath));
    std::string root;
    auto task = std::make_unique<DirTask>();
    if (h_.isOfflinePath && h_.isOfflinePath(path)) {
        tlog::info("subtree rescan: ", tlog::Path{path}, " is on an offline volume; skipped");
        return false;
    }
    if (const std::string fs = kernelFs_.ofFolderAt(AT_FDCWD, path.c_str()); !fs.empty()) {
        tlog::info("subtree rescan: ", tlog::Path{path}, " is on the kernel file system ", fs,
                   "; skipped");
        return false;
    }
    if (struct stat st{}; ::lstat(path.c_str(), &st) == 0) task->dev = st.st_dev;
    {
        std::lock_guard lk(e_.searchLock());
        const std::uint32_t id = ix_.lookupPath(path);
        if (id == 0) {
            tlog::warn("subtree rescan: ", tlog::Path{path}, " is not indexed");
            return false;
        }
        const ix::Record* rec = ix_.getRaw(id);
        if (!ix_.isLive(id) || rec->kind != ix::Kind::directory) return false;
        seen_.mark(id);
        roots_.push_back(id);
        task->recordId = id;
        task->repoId = rec->repo_id;

        ix_.clearScratch();
        Status keys = ix_.emitAncestorTokenKeys(id);
        if (keys) {
            try {
                const ix::KeyScratch& sc = ix_.scratch();
                auto own = std::make_shared<AncestorKeys>();
                own->trigrams.assign(sc.trigrams.begin(), sc.trigrams.end());
                own->bigrams.assign(sc.bigrams.begin(), sc.bigrams.end());
                sortUnique(own->trigrams);
                sortUnique(own->bigrams);
                task->keys = std::move(own);
            } catch (const std::bad_alloc&) {
                keys = Error::OutOfMemory;
            }
        }
        ix_.clearScratch();
        if (!keys) return false;

        std::uint32_t top = id;
        for (int steps = 0; steps < kMaxChainSteps; ++steps) {
            const ix::Record* r = ix_.getRaw(top);
            if (!r || r->parent == 0) break;
            top = r->parent;
        }
        std::array<char, ix::kPathMax> buf;
        const auto rootPath = ix_.writePath(top, buf);
        if (!rootPath) return false;
        root.assign(*rootPath);
    }
    if (s_.rootCache) s_.rootCache->reload(root);
    if (const auto git = findGitRoot(path, root))
        task->gitRoot = std::make_shared<const std::string>(*git);
    task->chain = loadAncestorIgnores(ctx_, path, root);
    task->path = path;
    task->rootLen = static_cast<std::uint32_t>(ix::trimTrailingSlashes(root).size());
    return queueStart(std::move(task));
}

bool Job::queueStart(std::unique_ptr<DirTask> task) {
    ctx_.watchAhead.add(std::span(&task, 1));
    ctx_.pending.fetch_add(1, std::memory_order_acq_rel);
    if (!ctx_.dirs.push(task)) {
        ctx_.pending.fetch_sub(1, std::memory_order_acq_rel);
        ctx_.watchAhead.wait(task->watchTicket);  // before the task goes
        return false;
    }
    return true;
}

unsigned Job::startWorkers() {
    const unsigned want = workerCount(std::getenv(kWorkersEnv), defaultWorkerCount());
    try {
        threads_.reserve(want);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    for (unsigned i = 0; i < want; ++i) {
        tarnix::Result<tarnix::Thread> t = tarnix::Thread::start(
            "tarnix-walker", kWorkerStack, kWorkerGuard, [this] { workerLoop(ctx_); });
        if (!t) break;
        threads_.push_back(std::move(*t));
    }
    return static_cast<unsigned>(threads_.size());
}

// ---- applying batches ----------------------------------------------------------

void Job::listLoop() {
    while (ctx_.pending.load(std::memory_order_acquire) != 0 && !stopped()) {
        std::unique_ptr<Batch> b = ctx_.batches.pop();
        if (!b) break;
        if (!b->continued) ++dirs_;
        apply(*b);
        b.reset();
        ctx_.dropTask();
        if (reportDue_) progress();
    }
}

void Job::apply(Batch& b) {
    namespace flag = ix::flag;
    const DirTask& t = *b.task;
    const std::uint32_t dir = t.recordId;
    std::uint32_t repoId = t.repoId;
    children_.clear();
    {
        std::unique_lock lk(e_.searchLock());
        const bool live = ix_.isLive(dir);
        const ix::Record* rec = live ? ix_.getRaw(dir) : nullptr;
        // A directory that cannot be listed keeps its record, marked no_stat;
        // in a reconcile what lay below it is not seen and goes.
        const bool noStat = rec && (rec->flags & flag::no_stat) != 0;
        if (rec && b.failed != noStat) {
            if (auto m = ix_.getMut(dir); m && *m) {
                (*m)->flags = static_cast<std::uint8_t>(b.failed ? (*m)->flags | flag::no_stat
                                                                 : (*m)->flags & ~flag::no_stat);
                touch();
            }
        }
        if (b.failed) {
            if (b.vanished) noteVanished(t.path);
            return;
        }
        if (b.hasGit && s_.repos) {
            if (tarnix::Result<std::uint32_t> r = s_.repos->registerRoot(dir); r) {
                repoId = *r;
                e_.counters().repo_count.store(s_.repos->count(), std::memory_order_release);
                if (rec && rec->repo_id != repoId) {
                    if (auto m = ix_.getMut(dir); m && *m) (*m)->repo_id = repoId;
                }
            }
        }
        for (std::size_t from = 0; from < b.entries.size(); from += kApplySlice) {
            if (from != 0) {
                // Let searches and file events in between slices.
                publishCounts();
                lk.unlock();
                pushChildren(b, repoId);
                if (reportDue_) progress();
                lk.lock();
                if (stopped() || !ix_.isLive(dir)) break;
            }
            const std::size_t to = std::min(b.entries.size(), from + kApplySlice);
            if (Status s = applySlice(b, from, to, repoId); !s) {
                tlog::err("index append failed: ", s.error());
                e_.setLastError(TARNIX_LAST_ERROR_NO_MEMORY);
                break;
            }
        }
        publishCounts();
    }
    pushChildren(b, repoId);
}

Status Job::applySlice(const Batch& b, std::size_t from, std::size_t to, std::uint32_t repoId) {
    const std::uint64_t now = tarnix::realtimeMs();
    added_.clear();
    Status st;
    for (std::size_t i = from; i < to && st; ++i)
        st = applyEntry(b, b.entries[i], b.task->recordId, repoId, now);
    // The records added so far get their keys even when the slice failed.
    if (Status keys = addPostings(b); st) st = keys;
    // The stamp the main program's helper supervisor follows to forward the
    // content store's changes.
    if (std::exchange(contentReported_, false))
        e_.counters().last_event_ms.store(tarnix::realtimeMs(), std::memory_order_release);
    return st;
}

Status Job::applyEntry(const Batch& b, const BatchEntry& en, std::uint32_t dir,
                       std::uint32_t repoId, std::uint64_t now) {
    const std::string_view name = b.name(en);
    const auto kind = static_cast<ix::Kind>(en.kind);
    // A folder this full walk has just added has no records below it yet
    // (during a reconcile, file events may have added some).
    std::uint32_t id = b.task->fresh && !reconcile() ? 0 : findChild(ix_, en.pathHash, dir, name);
    if (id != 0 && ix_.getRaw(id)->kind != kind) {
        if (Status s = ix_.tombstone(id); !s) return s;
        ++changed_;
        touch();
        id = 0;
    }
    const bool isNew = id == 0;
    bool statChanged = false;
    if (id != 0) {
        seen_.mark(id);
        const ix::Record* rec = ix_.getRaw(id);
        if (rec->size != en.size || rec->mtime_ns != en.mtime || rec->flags != en.flags ||
            rec->ino != en.ino) {
            tarnix::Result<ix::Record*> m = ix_.getMut(id);
            if (!m) return m.error();
            (*m)->size = en.size;
            (*m)->mtime_ns = en.mtime;
            (*m)->flags = en.flags;
            (*m)->ino = en.ino;
            if (kind == ix::Kind::file || kind == ix::Kind::package) ix_.pushRecent(id, en.mtime);
            ++changed_;
            touch();
            rec = *m;
            statChanged = true;
        }
        if (rec->repo_id != repoId) {
            tarnix::Result<ix::Record*> m = ix_.getMut(id);
            if (!m) return m.error();
            (*m)->repo_id = repoId;
            touch();
        }
    } else {
        tarnix::Result<std::uint32_t> added =
            ix_.addRecordFull(dir, name, kind, en.flags, en.size, en.mtime, en.ino, en.pathHash);
        if (!added) return added.error();
        id = *added;
        try {
            added_.emplace_back(static_cast<std::uint32_t>(&en - b.entries.data()), id);
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        if (repoId != 0) {
            tarnix::Result<ix::Record*> m = ix_.getMut(id);
            if (!m) return m.error();
            (*m)->repo_id = repoId;
        }
        if (reconcile()) {
            ++changed_;
            touch();
        }
    }

    // A file a reconcile finds new or changed reaches the content store now,
    // as a file event would, not at the next compaction: a folder just added
    // is found by its words seconds after its names. A full walk leaves the
    // store to scan the index it builds.
    if (reconcile() && kind == ix::Kind::file && (isNew || statChanged)) {
        e_.contentChanged(id);
        contentReported_ = true;
    }

    if (b.tagsRead && s_.tags && !en.tagsUnknown) {
        static const tags::RawTags kNone{};
        if (Status s =
                s_.tags->put(id, en.tagsAt == BatchEntry::kNoTags ? kNone : b.tags[en.tagsAt]);
            !s) {
            return s;
        }
    }
    if (repoId != 0 && s_.repos && kind == ix::Kind::file && en.mtime > 0)
        s_.repos->noteFileTime(repoId, static_cast<std::uint64_t>(en.mtime) / 1'000'000, now);

    if (en.childTask != BatchEntry::kNoTask) {
        try {
            children_.push_back(Child{en.childTask, id, isNew});
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
    }
    ++appliedUnpublished_;
    if (++applied_ % kProgressEvery == 0) {
        const std::uint64_t nowMs = tarnix::realtimeMs();
        if (lastReportMs_ == 0 || nowMs - lastReportMs_ >= kProgressMs) {
            lastReportMs_ = nowMs;
            reportDue_ = true;
        }
    }
    return {};
}

// The keys of the slice's new records: the folder's ancestor keys first, each
// list looked up and grown once for all the records, then each record's own
// keys that are not among those. Every list receives ascending ids, each
// once; new ids lie above every listed one, so they append.
Status Job::addPostings(const Batch& b) {
    if (added_.empty()) return {};
    const DirTask& t = *b.task;
    try {
        addedIds_.clear();
        for (const auto& a : added_) addedIds_.push_back(a.second);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    for (std::uint32_t k : t.trigrams()) {
        if (Status s = ix_.addTrigramPostings(k, addedIds_); !s) return s;
    }
    for (std::uint16_t k : t.bigrams()) {
        if (Status s = ix_.addBigramPostings(k, addedIds_); !s) return s;
    }
    // Each record's own keys, but for those of the folder's.
    using NewPosting = ix::Index::NewPosting;
    try {
        newPostings_.clear();
        for (const auto& [at, id] : added_) {
            const BatchEntry& en = b.entries[at];
            const std::uint32_t ownId = id;  // a plain variable for the lambdas
            const auto addTri = [&](std::uint32_t k) {
                newPostings_.push_back(NewPosting{k, ownId});
            };
            const auto addBi = [&](std::uint16_t k) {
                newPostings_.push_back(NewPosting{NewPosting::kBigram | k, ownId});
            };
            if (b.ownKeys) {  // the worker left the folder's keys out
                for (const std::uint32_t k :
                     std::span(b.trigrams).subspan(en.triStart, en.triCount))
                    addTri(k);
                for (const std::uint16_t k : std::span(b.bigrams).subspan(en.biStart, en.biCount))
                    addBi(k);
                continue;
            }
            keyScratch_.clear();
            if (Status s = ix::appendOwnKeys(keyScratch_, b.name(en)); !s) return s;
            keyScratch_.sortUnique();
            forEachMissing<std::uint32_t>(keyScratch_.trigrams, t.trigrams(), addTri);
            forEachMissing<std::uint16_t>(keyScratch_.bigrams, t.bigrams(), addBi);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return ix_.addNewPostings(newPostings_);
}

void Job::pushChildren(Batch& b, std::uint32_t repoId) {
    childTasks_.clear();
    for (const Child& ch : children_) {
        std::unique_ptr<DirTask>& c = b.children[ch.task];
        if (!c) continue;
        c->recordId = ch.id;
        c->repoId = repoId;
        c->fresh = ch.fresh;
        childTasks_.push_back(std::move(c));
    }
    children_.clear();
    // Each folder is watched before a worker may list it.
    ctx_.watchAhead.add(childTasks_);
    // Counted before the push, so that the count never reaches 0 while a
    // child waits to be listed.
    const auto n = static_cast<std::int64_t>(childTasks_.size());
    ctx_.pending.fetch_add(n, std::memory_order_acq_rel);
    const auto pushed = static_cast<std::int64_t>(ctx_.dirs.pushAll(childTasks_));
    ctx_.pending.fetch_sub(n - pushed, std::memory_order_acq_rel);
    // The watch thread may still read those left.
    for (const auto& c : childTasks_)
        if (c) ctx_.watchAhead.wait(c->watchTicket);
    childTasks_.clear();
}

void Job::publishCounts() noexcept {
    e_.counters().file_count.store(fileCount(ix_), std::memory_order_release);
    e_.counters().walk_records.fetch_add(appliedUnpublished_, std::memory_order_acq_rel);
    appliedUnpublished_ = 0;
}

void Job::progress() noexcept {
    reportDue_ = false;
    e_.reportStatus();
}

// ---- removal ---------------------------------------------------------------------

void Job::removeUnseen() {
    std::vector<std::uint32_t> liveRoots;
    try {
        std::vector<std::pair<std::uint32_t, std::string>> paths;
        {
            std::lock_guard lk(e_.searchLock());
            std::array<char, ix::kPathMax> buf;
            for (std::uint32_t r : roots_) {
                const auto path = ix_.writePath(r, buf);
                paths.emplace_back(r, path ? std::string(*path) : std::string());
            }
        }
        for (const auto& [r, path] : paths) {
            if (!path.empty() && h_.isOfflinePath && h_.isOfflinePath(path)) continue;
            liveRoots.push_back(r);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    if (liveRoots.empty() || seen_.empty()) return;
    std::sort(liveRoots.begin(), liveRoots.end());

    const auto underLiveRoot = [&](std::uint32_t id) {
        for (int steps = 0; steps <= kMaxChainSteps && id != 0; ++steps) {
            if (std::binary_search(liveRoots.begin(), liveRoots.end(), id)) return true;
            const ix::Record* r = ix_.getRaw(id);
            if (!r) return false;
            id = r->parent;
        }
        return false;
    };
    // One ascending pass, as a tombstone of each unseen record would do, but
    // without a pass over the ids above every removed folder: a record whose
    // parent was just removed goes with it and is not counted. In slices, so
    // that searches and file events get the lock in between.
    const std::uint32_t last = seen_.last();
    bool folderGone = false;
    bool failed = false;
    for (std::uint32_t from = 1; from <= last && from != 0 && !failed;) {
        std::lock_guard lk(e_.searchLock());
        const std::uint32_t to = last - from < kRemovalSlice ? last : from + kRemovalSlice - 1;
        std::uint32_t n = 0;
        for (std::uint32_t id = from; id <= to && id != 0; ++id) {
            if (seen_.test(id) || !ix_.isLive(id) || !underLiveRoot(id)) continue;
            const ix::Record* r = ix_.getRaw(id);
            const bool top = !ix_.isDead(r->parent);
            folderGone |= r->kind == ix::Kind::directory || r->kind == ix::Kind::package;
            if (Status s = ix_.markDead(id); !s) {
                failed = true;
                break;
            }
            if (top) ++n;
        }
        removed_ += n;
        if (n != 0) touch(n);
        e_.counters().file_count.store(fileCount(ix_), std::memory_order_release);
        if (to == last) break;
        from = to + 1;
    }
    if (!folderGone || failed) return;
    // Records added during the job (file events) inside a removed folder.
    std::lock_guard lk(e_.searchLock());
    for (std::uint32_t id = last + 1; id <= ix_.lastId() && id != 0; ++id) {
        const ix::Record* r = ix_.getRaw(id);
        if (!ix_.isLive(id) || !ix_.isDead(r->parent)) continue;
        if (!ix_.markDead(id)) break;
    }
    e_.counters().file_count.store(fileCount(ix_), std::memory_order_release);
}

// ---- limits ----------------------------------------------------------------------------

void Job::reportLimits() const {
    if (const std::uint64_t n = ctx_.tooDeep.load(std::memory_order_relaxed)) {
        tlog::warn("walk: ", n, " folders deeper than ", kMaxDepth,
                   " levels below the walk's start were recorded but not listed");
    }
    if (const std::uint64_t n = ctx_.pathTooLong.load(std::memory_order_relaxed)) {
        tlog::warn("walk: ", n, " folders with paths longer than ", tarnix::kPathMax,
                   " bytes were recorded but not listed");
    }
}

// ---- folders moved away under the walk -----------------------------------------------

void Job::noteVanished(std::string_view path) {
    if (tooManyVanished_) return;
    if (vanished_.size() == kMaxVanished) {
        tooManyVanished_ = true;
        vanished_.clear();
        return;
    }
    try {
        vanished_.emplace_back(path);
    } catch (const std::bad_alloc&) {
        tooManyVanished_ = true;
    }
}

// A folder renamed while the walk ran leaves its old path behind in the
// listing queue: the tasks below it fail, and nothing under its new name is
// walked or watched. Its subtree is walked again from the nearest indexed
// folder that still exists (a rescan equals a fresh walk there: the new name
// is listed in full and the old one removed).
void Job::rescanVanished() {
    if (vanished_.empty() && !tooManyVanished_) return;
    std::lock_guard lk(e_.searchLock());
    if (tooManyVanished_) {
        tlog::info("walk: more than ", kMaxVanished,
                   " folders vanished while being walked; queuing a reconcile");
        (void)e_.enqueueReconcileAll();
        return;
    }
    for (const std::string& gone : vanished_) {
        std::string_view dir = ix::trimTrailingSlashes(gone);
        for (;;) {
            const std::size_t slash = dir.rfind('/');
            if (slash == std::string_view::npos) break;
            dir = slash == 0 ? dir.substr(0, 1) : dir.substr(0, slash);
            const std::uint32_t id = ix_.lookupPath(dir);
            const ix::Record* r = id != 0 && ix_.isLive(id) ? ix_.getRaw(id) : nullptr;
            struct stat st {};
            const std::string p(dir);
            if (r && r->kind == ix::Kind::directory && ::lstat(p.c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode)) {
                tlog::info("walk: ", tlog::Path{gone}, " vanished while being walked; rescanning ",
                           tlog::Path{dir});
                (void)e_.enqueueRescan(dir);
                break;
            }
            if (r && r->parent == 0) break;  // the root itself is gone: the watcher reports it
            if (dir == "/") break;
        }
    }
    vanished_.clear();
}

// ---- completion --------------------------------------------------------------------

void Job::finish(bool queued, unsigned workers, State startState) {
    const std::uint64_t ms = tarnix::elapsedSince(tarnix::monotonicNs(), startNs_) / 1'000'000;
    const bool stop = stopped();
    {
        std::lock_guard lk(e_.searchLock());
        if (h_.resolveOpened) h_.resolveOpened();
        if (!stop) {
            ix_.releaseScratch();
        }
    }
    keyScratch_.release();
    // Every end state is set together with its message: a caller that sees
    // Ready must also see the job's summary, never "walking".
    if (stop) {
        e_.setState(queued ? State::Ready : State::Error, "walk stopped");
        return;
    }
    if (!queued) {
        if (job_.path) {
            e_.setState(startState, startMessage_);
        } else {
            e_.setState(State::Error);
        }
        return;
    }
    const std::uint32_t n = e_.counters().file_count.load(std::memory_order_acquire);
    if (!reconcile()) {
        e_.setState(State::Ready, "indexed " + std::to_string(n) + " entries (" +
                                      std::to_string(dirs_) + " dirs) in " + std::to_string(ms) +
                                      " ms");
        tlog::info("walk done: ", n, " entries, ", dirs_, " dirs, ", ms, " ms, ", workers,
                   " workers");
    } else {
        e_.setState(State::Ready, "reconciled " + std::to_string(n) +
                                      " entries: " + std::to_string(changed_) + " changed, " +
                                      std::to_string(removed_) + " removed in " +
                                      std::to_string(ms) + " ms");
        tlog::info("reconcile done: ", dirs_, " dirs, ", changed_, " changed, ", removed_,
                   " removed, ", ms, " ms");
        std::lock_guard lk(e_.searchLock());
        e_.pending().last_change_ms = tarnix::realtimeMs();
    }
    if (!reconcile() && h_.reimportOffline) h_.reimportOffline();
    if (!reconcile() && e_.onDisk()) {
        if (Status s = e_.compactNow(); !s) tlog::err("compact after walk failed: ", s.error());
    }
    {
        std::lock_guard lk(e_.searchLock());
        e_.requestContentScan();
    }
    e_.reportStatus();
}

}  // namespace

// ---- public helpers ------------------------------------------------------------------

unsigned workerCount(const char* envValue, unsigned defaultCount) noexcept {
    if (!envValue) return defaultCount;
    std::string_view v(envValue);
    while (!v.empty() && isSpace(v.front())) v.remove_prefix(1);
    while (!v.empty() && isSpace(v.back())) v.remove_suffix(1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return defaultCount;
    std::uint64_t n = 0;
    bool lastDigit = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const char c = v[i];
        if (c >= '0' && c <= '9') {
            if (n < 1000) n = n * 10 + static_cast<unsigned>(c - '0');
            lastDigit = true;
        } else if (c == '_' && lastDigit && i + 1 < v.size()) {
            lastDigit = false;
        } else {
            return defaultCount;
        }
    }
    if (!lastDigit || n == 0) return defaultCount;
    return n > kMaxWorkers ? kMaxWorkers : static_cast<unsigned>(n);
}

unsigned defaultWorkerCount() noexcept {
    return std::clamp(Thread::usableCpus(), 2u, 4u);
}

std::uint32_t findChild(const ix::Index& index, std::uint64_t hash, std::uint32_t parent,
                        std::string_view name) noexcept {
    const auto check = [&](std::uint32_t id) {
        if (id == 0) return false;
        const ix::Record* r = index.getRaw(id);
        return r && r->parent == parent && r->kind != ix::Kind::free && !index.isDead(id) &&
               index.name(*r) == name;
    };
    if (const std::uint32_t id = index.delta().paths.find(hash, check)) return id;
    if (const ix::Index* frozen = index.frozen()) {
        if (const std::uint32_t id = frozen->delta().paths.find(hash, check)) return id;
    }
    const auto& hashes = index.base().pathHashes;
    const auto& ids = index.base().pathIds;
    const std::size_t n = std::min(hashes.size(), ids.size());
    const auto first =
        std::lower_bound(hashes.begin(), hashes.begin() + static_cast<long>(n), hash);
    for (auto i = static_cast<std::size_t>(first - hashes.begin()); i < n && hashes[i] == hash;
         ++i) {
        if (check(ids[i])) return ids[i];
    }
    return 0;
}

// A walk frees buffers of tens of megabytes (the batch of a folder of a
// hundred thousand entries, the compaction's sorted tables). Left to itself,
// glibc then raises its mapping threshold to the largest of them and the
// trim threshold to twice that: every later allocation below it stays on the
// heaps, and a thread's heap gives nothing back until its free top exceeds
// up to 64 MiB, so the walked layer's lists and the workers' batches stay
// resident long after they were freed. Fixed thresholds hold for the
// whole process.
void keepMallocThresholds() noexcept {
    static std::once_flag once;
    std::call_once(once, [] {
        (void)::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
        (void)::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    });
}

// kWalkTrimThreshold for the life of a walk job. The setting is the
// process's: two engines walking at once in one process (tests) only mix the
// two values.
class WalkTrimThreshold {
  public:
    WalkTrimThreshold() noexcept { (void)::mallopt(M_TRIM_THRESHOLD, kWalkTrimThreshold); }
    ~WalkTrimThreshold() { (void)::mallopt(M_TRIM_THRESHOLD, kTrimThreshold); }
    WalkTrimThreshold(const WalkTrimThreshold&) = delete;
    WalkTrimThreshold& operator=(const WalkTrimThreshold&) = delete;
};

void run(Host& e, const Stores& stores, const Hooks& hooks, const tarnix::WalkJob& job) {
    if (!stores.index) return;
    keepMallocThresholds();
    const WalkTrimThreshold trim;
    try {
        Job(e, stores, hooks, job).run();
    } catch (const std::bad_alloc&) {
        tlog::err("walk failed: ", Error::OutOfMemory);
        e.setLastError(TARNIX_LAST_ERROR_NO_MEMORY);
        e.setState(State::Error);
    }
}

}  // namespace tarnix::walk
