// The content indexer thread: scans, batches and their four phases.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "content/chunks.h"
#include "content/content.h"
#include "core/clock.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "core/redact.h"
#include "core/thread.h"
#include "index/index.h"
#include "semantic/store.h"

namespace tarnix::content {
namespace {

constexpr std::size_t kStackBytes = 4u << 20;
constexpr std::size_t kGuardBytes = 16u << 10;
// Ids looked at in one turn of scanIndex() under the index lock. The lock is given back between
// turns, so a larger value makes other users of the index wait longer.
constexpr std::uint32_t kScanChunkIds = 4096;
// Must equal the LIMIT in the statements below: prunePaths() takes a page with fewer rows for the
// last one. Were this larger than the LIMIT, pruning would end after the first page.
constexpr int kPrunePage = 64;
constexpr auto kIdleWait = std::chrono::milliseconds(250);
// The pause before the host is asked again whether it is idle, while a scan is waiting.
constexpr auto kBusyEngineWait = std::chrono::milliseconds(50);
// The stored paths a prune pass looks at, a page at a time: the bodies,
// then the files remembered as unread.
constexpr const char* kPrunePageSql[] = {
    "SELECT rowid,path FROM meta WHERE rowid>?1 ORDER BY rowid LIMIT 64",
    "SELECT rowid,path FROM unread WHERE rowid>?1 ORDER BY rowid LIMIT 64",
};

// A record the indexer reads: a live regular file whose data is on this disk.
const index::Record* liveFile(const index::Index& ix, std::uint32_t id) noexcept {
    const index::Record* r = ix.getRaw(id);
    if (r == nullptr || r->kind != index::Kind::file || ix.isDead(id) ||
        (r->flags & index::flag::dataless) != 0)
        return nullptr;
    return r;
}

// The path names something other than a regular file (a symbolic link, a
// folder): text from outside is not stored for it. A path that is gone keeps
// its text until a scan prunes it.
bool isLinkOrSpecial(const std::string& path) noexcept {
    struct stat st {};
    return path.size() <= kStorePathMax && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// Modification time and size together stand for one version of a file. Phase B of process() builds
// the same pair from lstat, so both must use nanoseconds and bytes.
Known stampOf(const index::Record& r) noexcept {
    return {r.mtime_ns, r.size};
}

// True only for the same version: with {100, 20} remembered, a file saved again as {200, 20}
// counts as not held and is looked at anew.
bool holds(const KnownMap& m, std::uint64_t h, const Known& k) noexcept {
    const Known* have = m.find(h);
    return have != nullptr && *have == k;
}

}  // namespace

// A record item resolved while the name index was locked.
struct Content::Resolved {
    // A copy, because the buffer the path was built in is used again for the next record, and the
    // file is read after the index lock is gone.
    std::string path;
    Known stamp;
    std::uint32_t id = 0;
    bool sniff = false;           // no text extension: the first bytes must be UTF-8
    bool missingVectors = false;  // a vector store exists and lacks the file
};

// ---- queue ------------------------------------------------------------------------

void Content::push(Item item) {
    if (readOnly_ || host_ == nullptr) return;
    {
        // stopThread() sets stop_ under this lock: nothing is queued after it.
        std::lock_guard lk(queueLock_);
        if (stop_.load(std::memory_order_acquire)) return;
        try {
            queue_.push_back(std::move(item));
        } catch (const std::bad_alloc&) {
            return;  // a later scan finds it again
        }
        // Changed under the same lock as the queue, here and in takeBatch(), so the count and the
        // queue move together.
        pending_.fetch_add(1, std::memory_order_acq_rel);
    }
    wake_.notify_one();
}

void Content::requestScan() {
    if (readOnly_ || host_ == nullptr) return;
    {
        // The thread tests the flag under this lock just before it sleeps. Setting it under the
        // lock keeps the wake-up from falling between that test and the sleep.
        std::lock_guard lk(queueLock_);
        scanRequested_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
}

// Only leaves a note: the next scan() clears the map on its own thread, so the map needs no lock
// here. No scan is asked for; the caller does that if it wants the files requested again soon.
void Content::forgetPdfRequests() noexcept {
    forgetPdf_.store(true, std::memory_order_release);
}

// Takes the oldest items first, batchItems_ at most. The space is reserved before anything is
// moved, so running out of memory gives an empty batch and leaves the queue whole.
std::vector<Item> Content::takeBatch() {
    std::lock_guard lk(queueLock_);
    const std::size_t n = std::min(queue_.size(), batchItems_);
    std::vector<Item> batch;
    try {
        batch.reserve(n);
    } catch (const std::bad_alloc&) {
        return batch;
    }
    for (std::size_t i = 0; i < n; ++i) batch.push_back(std::move(queue_[i]));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
    pending_.fetch_sub(static_cast<std::uint32_t>(n), std::memory_order_acq_rel);
    return batch;
}

// Tests the same conditions as waitQuiet(). Code that makes the last of them true has to call
// this, or a waiter sleeps on.
void Content::noteQuiet() {
    // queueLock_ held by the caller.
    if (queue_.empty() && !busy() && !scanRequested_.load(std::memory_order_acquire))
        quiet_.notify_all();
}

// Returns when there is no queued item, no running batch or scan and no scan asked for, or when
// the thread is told to stop. In the second case items may still be queued.
void Content::waitQuiet() {
    std::unique_lock lk(queueLock_);
    quiet_.wait(lk, [&] {
        return stop_.load(std::memory_order_acquire) ||
               (queue_.empty() && !busy() && !scanRequested_.load(std::memory_order_acquire));
    });
}

// Each turn does one thing: a requested scan comes first, then a batch or a merge step, then
// sleep. While a scan waits for the host to be idle, queued items wait with it.
void Content::threadMain() {
    Thread::lowerToBackground();
    while (!stop_.load(std::memory_order_acquire)) {
        if (scanRequested_.load(std::memory_order_acquire)) {
            if (host_->idle()) {
                scan();
                continue;
            }
            std::unique_lock lk(queueLock_);
            // Only stop_ ends this pause early; a push() does not, since the scan has to come
            // first anyway.
            wake_.wait_for(lk, kBusyEngineWait,
                           [&] { return stop_.load(std::memory_order_acquire); });
            continue;
        }
        if (workOnce()) continue;
        std::unique_lock lk(queueLock_);
        // Something may have been queued after workOnce() found nothing and before the lock was
        // taken. Its notify has already passed, so without this second look it would wait out the
        // whole idle pause.
        if (!queue_.empty() || stop_.load(std::memory_order_acquire) ||
            scanRequested_.load(std::memory_order_acquire))
            continue;
        noteQuiet();
        // The wait is timed, so even with no new work workOnce() runs again and can retry a log
        // truncation that found the log busy.
        wake_.wait_for(lk, kIdleWait);
    }
    // Releases those in waitQuiet() once the loop is over.
    std::lock_guard lk(queueLock_);
    quiet_.notify_all();
}

void Content::truncateLogWhenQuiet() {
    if (inMemory_ || db_ == nullptr) return;
    std::lock_guard db(dbLock_);
    // Counts the rows changed through this connection since it was opened. The same number as at
    // the last successful checkpoint means there is nothing new to move, so an idle thread does
    // not checkpoint on every turn.
    const int changes = sqlite3_total_changes(db_);
    if (changes == checkpointedChanges_) return;
    // Everything written goes into the database file and the log is cut to
    // nothing. A reader in the middle of a match keeps the log busy: the
    // next quiet turn tries again.
    if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) ==
        SQLITE_OK)
        checkpointedChanges_ = changes;
}

// Does one batch or, with an empty queue after a bulk run, one merge step. False means there was
// neither, and the caller may sleep. Merging goes one step per call, so new items or a stop are
// noticed between steps.
bool Content::workOnce() {
    bool took = false;
    bool backlog = false;
    {
        std::unique_lock lk(queueLock_);
        took = !queue_.empty();
        if (!took && !settling_.load(std::memory_order_acquire)) {
            lk.unlock();
            truncateLogWhenQuiet();
            return false;
        }
        // Set under the lock while the items are still in the queue. If it came after takeBatch(),
        // waitQuiet() could see an empty queue and no work while a batch is being processed.
        busy_.store(true, std::memory_order_release);
        // One full batch plus bulkBacklog_ items. With, say, 100 and 900, a queue of 1,000 starts
        // a bulk run and one of 999 does not.
        backlog = queue_.size() >= batchItems_ + bulkBacklog_;
    }
    if (took) {
        // A backlog behind this batch: a bulk run, indexed with larger
        // segments merged less often until the queue runs dry.
        if (backlog && !bulk_) {
            setBulk(true);
            settling_.store(false, std::memory_order_release);
        }
        std::vector<Item> batch = takeBatch();
        const std::size_t taken = batch.size();
        // A batch can succeed without writing anything, for example when its files are already
        // stored. Comparing the revision before and after tells noteBatch() which case it was.
        const std::uint64_t before = revision_.load(std::memory_order_acquire);
        const Status s = process(std::move(batch));
        noteBatch(s, taken, revision_.load(std::memory_order_acquire) != before);
        bool drained = false;
        {
            std::lock_guard lk(queueLock_);
            drained = queue_.empty();
        }
        if (bulk_ && drained) {
            setBulk(false);
            // Looked at again because setBulk() may leave the mode on; merging starts only once it
            // is really off. Otherwise the next drained batch tries again.
            if (!bulk_) settling_.store(true, std::memory_order_release);
        }
    } else if (!mergeStep()) {
        // No merge work is left, so the next call with an empty queue goes on to truncate the log.
        settling_.store(false, std::memory_order_release);
    }
    std::lock_guard lk(queueLock_);
    busy_.store(false, std::memory_order_release);
    noteQuiet();
    return true;
}

void Content::noteBatch(const Status& outcome, std::size_t items, bool committed) {
    if (outcome) {
        if (!committed) return;  // nothing written: says nothing about the store
        // Forgotten after a good commit, so that the same error is logged at error level again if
        // it comes back later.
        failure_.reset();
        // The store takes bodies again: the ones it refused are found by a scan.
        if (unstored_.exchange(0, std::memory_order_acq_rel) != 0) requestScan();
        return;
    }
    const std::uint32_t lost = static_cast<std::uint32_t>(std::min<std::size_t>(items, UINT32_MAX));
    // Counts all items of the failed batch, though a commit in the middle of process() may have
    // stored some of them. What matters is that it is not zero: the next good commit then asks for
    // a scan.
    unstored_.fetch_add(lost, std::memory_order_acq_rel);
    // Once per cause at error level, which the helper passes on to the
    // program's log; the rest of a full disk's failures only in a trace.
    if (failure_ != outcome.error()) {
        failure_ = outcome.error();
        tlog::err("content: batch failed: ", outcome.error(),
                  "; bodies are not stored until a commit succeeds");
    } else {
        tlog::debug("content: batch failed: ", outcome.error());
    }
}

Status Content::startThread() {
    auto t = Thread::start("tarnix-content", kStackBytes, kGuardBytes, [this] { threadMain(); });
    if (!t) return t.error();
    thread_ = std::move(*t);
    return {};
}

void Content::stopThread() noexcept {
    {
        // Taken so that a push() either finishes before the stop or sees it. process() does not
        // look at stop_, so the join below waits for the batch in hand.
        std::lock_guard lk(queueLock_);
        stop_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    quiet_.notify_all();
    thread_.join();
}

// ---- scans ----------------------------------------------------------------------

bool Content::vectorsPresent(std::uint64_t h, const Known& stamp) {
    semantic::Store* v = host_->vectors();
    if (v == nullptr) return true;
    if (holds(noVectors_, h, stamp)) return true;
    return v->contains(h);
}

// Compares the store with the index in both directions: stored paths that should go, then index
// records that should come in. It only queues items and requests PDFs; reading and writing happen
// later in process().
void Content::scan() {
    {
        std::lock_guard lk(queueLock_);
        busy_.store(true, std::memory_order_release);
        // Cleared before the work, so a request that comes in during the scan stays set and leads
        // to another one. Clearing it in the same locked block that sets busy_ leaves waitQuiet()
        // no quiet moment between.
        scanRequested_.store(false, std::memory_order_release);
    }
    // With the map empty, PDFs that were requested but never answered are requested again by
    // scanIndex().
    if (forgetPdf_.exchange(false, std::memory_order_acq_rel)) pdfRequested_.clear();
    if (!stop_.load(std::memory_order_acquire)) pruneStored();
    if (!stop_.load(std::memory_order_acquire)) scanIndex();
    std::lock_guard lk(queueLock_);
    busy_.store(false, std::memory_order_release);
    noteQuiet();
}

void Content::pruneStored() {
    for (const char* pageSql : kPrunePageSql) {
        if (stop_.load(std::memory_order_acquire)) return;
        prunePaths(pageSql);
    }
}

// Walks one table by rowid, a page at a time, and queues a removal for each path that no longer
// belongs in the store. Each page starts after the last rowid seen, so rows may come and go
// between pages while the locks are free.
void Content::prunePaths(const char* pageSql) {
    sqlite3_stmt* page = nullptr;
    {
        std::lock_guard db(dbLock_);
        auto p = prepare(pageSql);
        if (!p) {
            tlog::warn("content: prune failed: ", p.error());
            return;
        }
        page = *p;
    }
    std::int64_t last = 0;
    std::vector<std::string> gone;
    for (;;) {
        int rows = 0;
        gone.clear();
        {
            // The index lock is taken before dbLock_. Code that needs both must keep this order,
            // or the two can deadlock.
            auto lk = host_->lockIndex();
            const index::Index& ix = host_->index();
            std::lock_guard db(dbLock_);
            sqlite3_bind_int64(page, 1, last);
            while (sqlite3_step(page) == SQLITE_ROW) {
                // Counted before any row is passed over, since the count decides whether this was
                // the last page.
                ++rows;
                last = sqlite3_column_int64(page, 0);
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(page, 1));
                if (t == nullptr) continue;
                const std::string_view path =
                    trimSlashes({t, static_cast<std::size_t>(sqlite3_column_bytes(page, 1))});
                if (path.empty()) continue;
                const std::uint32_t id = ix.lookupHashed(index::pathHash(path), path);
                // A path stays only while the index has it as a live file with its data on disk
                // and the name and host rules still admit it. Changed rules thus remove old text
                // at the next scan.
                const bool stays = id != 0 && liveFile(ix, id) != nullptr && !isSecretName(path) &&
                                   host_->shouldIndex(path) && host_->contentAllowed(path);
                if (stays) continue;
                try {
                    // Copied, because SQLite's column text is valid only until the next step or
                    // reset.
                    gone.emplace_back(path);
                } catch (const std::bad_alloc&) {
                }
            }
            // Ends the read before the lock is given back; an open read would keep the log from
            // being truncated.
            sqlite3_reset(page);
        }
        for (std::string& p : gone) push(Item::removed(std::move(p)));
        // 130 rows come as 64, 64 and 2, and the 2 ends the loop. With 128 rows a third, empty
        // page does.
        if (rows < kPrunePage || stop_.load(std::memory_order_acquire)) break;
    }
    std::lock_guard db(dbLock_);
    sqlite3_finalize(page);
}

// Goes through all record ids in chunks and queues the text files whose stored version or vectors
// are missing. PDFs are not queued but collected and requested from the host.
void Content::scanIndex() {
    semantic::Store* const vec = host_->vectors();
    std::uint64_t queued = 0;
    std::vector<std::string> pdfs;
    char buf[index::kPathMax];
    for (std::uint32_t first = 1;; first += kScanChunkIds) {
        pdfs.clear();
        {
            auto lk = host_->lockIndex();
            const index::Index& ix = host_->index();
            // Read again for each chunk, as records may have been added while the lock was free.
            const std::uint32_t lastId = ix.lastId();
            if (first > lastId) break;
            // With lastId 5,000 the chunks are 1 to 4,096 and 4,097 to 5,000; the next start,
            // 8,193, ends the loop. Comparing the difference keeps first + kScanChunkIds from
            // overflowing near the top of the range.
            const std::uint32_t end =
                lastId - first < kScanChunkIds ? lastId + 1 : first + kScanChunkIds;
            for (std::uint32_t id = first; id < end; ++id) {
                const index::Record* r = liveFile(ix, id);
                if (r == nullptr) continue;
                auto p = ix.writePath(id, std::span<char>(buf, sizeof buf));
                if (!p || p->empty()) continue;
                const std::string_view path = *p;
                const std::uint64_t h = index::pathHash(path);
                const std::string_view name = ix.name(*r);
                if (isSecretName(name) || isSecretName(path) || !host_->contentAllowed(path)) {
                    // Only a path with stored text needs a removal, so excluded files do not fill
                    // the queue at every scan.
                    if (known_.find(h) != nullptr) {
                        try {
                            push(Item::removed(std::string(path)));
                        } catch (const std::bad_alloc&) {
                        }
                    }
                    continue;
                }
                const Known stamp = stampOf(*r);
                if (holds(skipped_, h, stamp)) continue;
                if (isPdfName(name)) {
                    if (holds(known_, h, stamp) || holds(pdfRequested_, h, stamp)) continue;
                    // Remembered before it is requested, so that one version is asked for once. If
                    // it cannot be remembered it is not requested, and a later scan tries again.
                    if (!pdfRequested_.put(h, stamp)) continue;
                    try {
                        pdfs.emplace_back(path);
                    } catch (const std::bad_alloc&) {
                        // Taken back, since the request will not go out; otherwise later scans
                        // would take it for pending.
                        pdfRequested_.erase(h);
                    }
                    continue;
                }
                if (!isTextCandidate(name)) continue;
                if (holds(known_, h, stamp) && (vec == nullptr || vectorsPresent(h, stamp)))
                    continue;
                // Only the id is queued. process() works out path and stamp when it gets there, so
                // a rename or save in between is taken into account.
                push(Item::record(id));
                ++queued;
            }
        }
        // Called after the index lock is released, so the host's work on the request does not hold
        // up the index.
        if (!pdfs.empty()) host_->requestPdfs(pdfs);
        if (stop_.load(std::memory_order_acquire)) break;
        // Another step would wrap `first` round to a small id and start the scan over.
        if (first > UINT32_MAX - kScanChunkIds) break;
    }
    if (queued > 0) tlog::info("content: scan queued ", queued, " bodies");
}

// ---- one batch ------------------------------------------------------------------

Status Content::process(std::vector<Item> items) {
    if (host_ == nullptr) return {};
    Batch batch;
    std::vector<std::string> paths;       // to check on disk
    std::vector<const Item*> pdfResults;  // texts from outside
    std::vector<Resolved> resolved;       // record items to read
    char buf[index::kPathMax];

    const auto deleteIfKnown = [&](std::string_view path, std::uint64_t h) {
        if (known_.find(h) == nullptr) return;
        try {
            batch.deletes.emplace_back(path);
        } catch (const std::bad_alloc&) {
        }
    };
    // A file that gave no text for `stamp`: stored with the batch, so that
    // neither this run nor the next reads that version again.
    const auto noteUnread = [&](std::string_view path, const Known& stamp) {
        try {
            batch.unread.push_back(Unread{.path = path, .stamp = stamp});
        } catch (const std::bad_alloc&) {
        }
    };
    // Unlike deleteIfKnown, this does not ask known_, which is looked up by the hash of one exact
    // path.
    const auto deletePath = [&](std::string_view path) {
        try {
            batch.deletes.emplace_back(path);
        } catch (const std::bad_alloc&) {
        }
    };
    const auto addBody = [&](std::string_view path, std::size_t from, const Known& stamp,
                             std::uint32_t id, bool replace) {
        try {
            batch.bodies.push_back(Body{.path = path,
                                        .offset = from,
                                        .length = batch.text.size() - from,
                                        .stamp = stamp,
                                        .recordId = id,
                                        .replace = replace});
        } catch (const std::bad_alloc&) {
            // Without its Body entry the text belongs to nothing, so it is cut off again.
            batch.text.resize(from);
        }
    };
    const auto lookupId = [&](std::string_view path) {
        auto lk = host_->lockIndex();
        return host_->index().lookupPath(path);
    };
    std::uint64_t since = monotonicNs();  // the batch's start or its last commit
    // Commits when the collected text is large enough or the last commit is long enough ago. This
    // limits both the memory a batch takes and the time finished bodies wait to be stored.
    const auto commitIfDue = [&]() -> Status {
        const std::uint64_t now = monotonicNs();
        if (batch.text.size() < kBatchTextBytes &&
            elapsedSince(now, since) < static_cast<std::uint64_t>(batchAge_.count()))
            return {};
        since = now;
        return commitBatch(batch);
    };

    // Phase A: sort the items while the name index is held steady, a slice
    // of them at a time.
    const auto sortItem = [&](const index::Index& ix, Item& it) {
        switch (it.kind) {
            case Item::Kind::record: {
                const index::Record* r = liveFile(ix, it.id);
                if (r == nullptr) break;
                auto p = ix.writePath(it.id, std::span<char>(buf, sizeof buf));
                if (!p || p->empty()) break;
                const std::uint64_t h = index::pathHash(*p);
                const std::string_view name = ix.name(*r);
                if (isSecretName(name) || isSecretName(*p) || !host_->contentAllowed(*p)) {
                    deleteIfKnown(*p, h);
                    break;
                }
                const Known stamp = stampOf(*r);
                if (holds(skipped_, h, stamp)) break;
                if (!host_->shouldIndex(*p)) {
                    deletePath(*p);
                } else if (isPdfName(name)) {
                    // PDFs take the way of changed paths: Phase B stamps them from the disk and
                    // requests them.
                    paths.emplace_back(*p);
                } else if (isTextCandidate(name)) {
                    resolved.push_back(Resolved{.path = std::string(*p),
                                                .stamp = stamp,
                                                .id = it.id,
                                                .sniff = !isTextExt(name),
                                                .missingVectors = !vectorsPresent(h, stamp)});
                }
                break;
            }
            case Item::Kind::removed:
                batch.deletes.push_back(std::move(it.path));
                break;
            case Item::Kind::changed:
                paths.push_back(std::move(it.path));
                break;
            case Item::Kind::pdfResult:
                // A pointer into `items`, which keeps its size from here on, so it stays valid
                // through Phase C.
                pdfResults.push_back(&it);
                break;
        }
    };
    try {
        // The lock is taken anew for each slice, so a large batch does not shut others out of the
        // index for its whole length.
        for (std::size_t first = 0; first < items.size(); first += kResolveSlice) {
            auto lk = host_->lockIndex();
            const std::size_t end = std::min(items.size(), first + kResolveSlice);
            for (std::size_t i = first; i < end; ++i) sortItem(host_->index(), items[i]);
        }
    } catch (const std::bad_alloc&) {
        // What was sorted is processed; the rest is found by a later scan.
    }

    // Phase B: paths to check on disk.
    for (const std::string& owned : paths) {
        const std::string_view path = trimSlashes(owned);
        const std::uint64_t h = index::pathHash(path);
        {
            auto lk = host_->lockIndex();
            if (!host_->shouldIndex(path)) {
                lk.unlock();
                deletePath(path);
                continue;
            }
        }
        if (isSecretName(path) || !host_->contentAllowed(path)) {
            deleteIfKnown(path, h);
            continue;
        }
        // The link itself, never its target: a symbolic link has no body.
        struct stat st {};
        if (path.size() > kStorePathMax || ::lstat(owned.c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode)) {
            deletePath(path);
            continue;
        }
        // Two seconds and 5 ns give 2,000,000,005. The stamp is taken before the file is read: if
        // the file changes meanwhile, the stored stamp is the older one and a later look sees the
        // difference.
        const Known stamp{
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
            st.st_size < 0 ? 0u : static_cast<std::uint64_t>(st.st_size)};
        const std::string_view base = baseName(path);
        if (isPdfName(base)) {
            if (holds(known_, h, stamp) || holds(pdfRequested_, h, stamp) ||
                holds(skipped_, h, stamp))
                continue;
            if (pdfRequested_.put(h, stamp)) host_->requestPdfs(std::span(&owned, 1));
            continue;
        }
        if (!isTextCandidate(base)) {
            deleteIfKnown(path, h);
            continue;
        }
        if (holds(skipped_, h, stamp)) continue;
        bool replace = false;
        if (known_.find(h) != nullptr) {
            if (holds(known_, h, stamp) && vectorsPresent(h, stamp)) continue;
            // A body is already stored under this path, in another version or without its vectors,
            // so the new one takes its place.
            replace = true;
        }
        const std::size_t from = batch.text.size();
        const auto out = readBody(path, batch.text, !isTextExt(base));
        if (out && *out == ReadOutcome::read) {
            addBody(path, from, stamp, lookupId(path), replace);
        } else {
            // A file without local data is remembered in skipped_, and one that is not text is
            // noted in the store. Other failures leave no mark, so the file is tried again when it
            // next comes up.
            if (out && *out == ReadOutcome::dataless) (void)skipped_.put(h, stamp);
            if (out && *out == ReadOutcome::notText) noteUnread(path, stamp);
            // Drops whatever the read may have appended, so the next body starts where this one
            // did.
            batch.text.resize(from);
            deleteIfKnown(path, h);
        }
        if (Status s = commitIfDue(); !s) return s;
    }

    // Phase C: PDF texts from outside.
    std::vector<std::string> recheck;
    for (const Item* r : pdfResults) {
        const std::string_view path = trimSlashes(r->path);
        const std::uint64_t h = index::pathHash(path);
        if (path.empty()) continue;
        // The file changed between the request and the read (a file and a
        // link swapped in its place, a save): the answer is for what was
        // read, and the file as it is now is looked at again, since the
        // events of that change went while the request was out.
        if (const Known* asked = pdfRequested_.find(h); asked != nullptr && !(*asked == r->stamp)) {
            try {
                recheck.emplace_back(path);
            } catch (const std::bad_alloc&) {
            }
        }
        if (isSecretName(path) || !host_->contentAllowed(path) || isLinkOrSpecial(r->path)) {
            deletePath(path);
            // The request is settled; a later regular file at this path can be requested afresh.
            pdfRequested_.erase(h);
            continue;
        }
        if (r->skip || isBlank(r->text)) {
            (void)skipped_.put(h, r->stamp);
            pdfRequested_.erase(h);
            noteUnread(path, r->stamp);
            deleteIfKnown(path, h);
            continue;
        }
        const std::size_t from = batch.text.size();
        try {
            batch.text.append(r->text, 0, std::min<std::uint64_t>(r->text.size(), bodyCap_));
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        // Runs on this body's bytes only, and before foldBody() changes the text it has to
        // recognize secrets in.
        redactSecrets(std::span<char>(batch.text.data() + from, batch.text.size() - from));
        if (Status s = foldBody(batch.text, from); !s) {
            batch.text.resize(from);
            return s;
        }
        addBody(path, from, r->stamp, lookupId(path), known_.find(h) != nullptr);
        if (Status s = commitIfDue(); !s) return s;
    }

    // Queued as changed paths, so a later batch takes them through Phase B, which stamps the file
    // as it is then.
    for (std::string& path : recheck) {
        try {
            push(Item::changed(std::move(path)));
        } catch (const std::bad_alloc&) {
        }
    }

    // Phase D: resolved records.
    for (const Resolved& r : resolved) {
        const std::uint64_t h = index::pathHash(r.path);
        bool replace = false;
        if (known_.find(h) != nullptr) {
            // The same version is left alone unless its vectors are missing; then it is read again
            // and replaces itself.
            if (holds(known_, h, r.stamp) && !r.missingVectors) continue;
            replace = true;
        }
        // Asked a second time after Phase A, because Phases B and C may have added this file
        // since.
        if (holds(skipped_, h, r.stamp)) continue;
        const std::size_t from = batch.text.size();
        const auto out = readBody(r.path, batch.text, r.sniff);
        if (out && *out == ReadOutcome::read) {
            // The stamp is the index's, not the disk's. If the file is already newer, the index's
            // next update of the record gives another stamp and it is read again.
            addBody(r.path, from, r.stamp, r.id, replace);
        } else {
            if (out && *out == ReadOutcome::dataless) (void)skipped_.put(h, r.stamp);
            if (out && *out == ReadOutcome::notText) noteUnread(r.path, r.stamp);
            batch.text.resize(from);
            deleteIfKnown(r.path, h);
        }
        // A failed commit gives up the rest of the batch. noteBatch() counts its items, and the
        // scan after the next good commit finds them.
        if (Status s = commitIfDue(); !s) return s;
    }

    // Writes what stayed below the limits of commitIfDue, including batches that hold only
    // deletes.
    if (!batch.empty()) return commitBatch(batch);
    return {};
}

}  // namespace tarnix::content
