// The full-text store: "content.sqlite" in the index folder, one row per
// stored file body, searched through an FTS5 table with the trigram tokenizer.
//
//   auto store = content::Content::open(appSupport, /*persistent=*/true, bodyCap);
//   std::vector<std::uint32_t> ids;
//   store.value()->matchIds(index, terms, /*all=*/true, 200, &pred, ids);
//
// Two modes. Writable (open): the engine that indexes bodies; the file is
// created with its schema when needed (0600 in a 0700 "index" folder), and
// the stamps of all stored bodies are loaded into memory. When the file
// cannot be opened the store works on an in-memory database for that run.
// Read-only (openReadOnly): the main program while the indexing helper
// writes the file; it only answers matches and never changes the file.
//
// Schema (user_version 1; any other version is dropped and rebuilt empty):
//   meta(rowid, path TEXT PRIMARY KEY, mtime_ns, size, indexed_ms)
//   unread(path TEXT PRIMARY KEY, mtime_ns, size): files that give no text
//         for that stamp (a PDF the main program could not read, binary
//         bytes where text was expected), so that they are not read again
//         until they change, in this run or the next. Added within version
//         1: a store without it gets it at its next writable open.
//   body  FTS5(path UNINDEXED, text), trigram, contentless with delete;
//         its rowid is the meta rowid of the same path, its text the body
//         after redactSecrets and foldBody (body.h). A body row is deleted
//         before a row with the same rowid is inserted again.
//
// Every SQL text runs through exec() or prepare(); values are always bound,
// never spliced into SQL. The connection is opened without SQLite's own
// mutex: the database lock serialises every use of it and its statements.
// open, openReadOnly and the destructor run on the engine's calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/body.h"
#include "content/indexer.h"
#include "content/known.h"
#include "core/error.h"
#include "core/thread.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnix::index {
class Index;
}
namespace tarnix::semantic {
class Store;
}

namespace tarnix::content {

// The statements a writable store prepares, in this order; a read-only
// store prepares only the match statements (kMatch and after).
namespace sql {
inline constexpr const char* kUpsertMeta =
    "INSERT INTO meta(path, mtime_ns, size, indexed_ms) VALUES (?1, ?2, ?3, ?4)\n"
    "ON CONFLICT(path) DO UPDATE SET mtime_ns = excluded.mtime_ns, size = excluded.size, "
    "indexed_ms = excluded.indexed_ms\n"
    "RETURNING rowid";
inline constexpr const char* kDeleteBody = "DELETE FROM body WHERE rowid = ?1";
inline constexpr const char* kInsertBody =
    "INSERT INTO body(rowid, path, text) VALUES (?1, ?2, ?3)";
// A path and every path below it: ?2 is the path with "/" appended, ?3 the
// path with "0" appended, the first byte after "/": the paths between them
// are those that begin with ?2, found through the primary key's index
// instead of a pass over every row.
inline constexpr const char* kSelectPrefix =
    "SELECT rowid, path FROM meta WHERE path = ?1 OR (path > ?2 AND path < ?3)";
inline constexpr const char* kDeleteMeta = "DELETE FROM meta WHERE rowid = ?1";
// Files that gave no text for their stamp (unread), bound as kSelectPrefix.
inline constexpr const char* kUpsertUnread =
    "INSERT INTO unread(path, mtime_ns, size) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(path) DO UPDATE SET mtime_ns = excluded.mtime_ns, size = excluded.size";
inline constexpr const char* kDeleteUnread =
    "DELETE FROM unread WHERE path = ?1 OR (path > ?2 AND path < ?3) RETURNING path";
inline constexpr const char* kMatch =
    "SELECT meta.path FROM body JOIN meta ON meta.rowid = body.rowid WHERE body MATCH ?1 "
    "ORDER BY rank LIMIT ?2";
// The matches newest first (rowid order, no ranking).
inline constexpr const char* kNewestMatches =
    "SELECT meta.path FROM body JOIN meta ON meta.rowid = body.rowid WHERE body MATCH ?1 "
    "ORDER BY body.rowid DESC LIMIT ?2";
// The same rows as their rowids only: the count that decides whether a
// match is ranked, and the newest matches when it is not. Every body row
// has its meta row (both are written and deleted in one transaction), so
// these are the rows of kNewestMatches; a path is read (kPathOf) only for
// the rows a capped match hands out.
inline constexpr const char* kNewestRowids =
    "SELECT rowid FROM body WHERE body MATCH ?1 ORDER BY rowid DESC LIMIT ?2";
inline constexpr const char* kPathOf = "SELECT path FROM meta WHERE rowid = ?1";
// Up to ?2 matches, to count them.
inline constexpr const char* kSomeMatches = "SELECT rowid FROM body WHERE body MATCH ?1 LIMIT ?2";
}  // namespace sql

// Items one batch takes from the queue at most. A batch commits what it
// gathered at its end, and before that whenever it holds kBatchTextBytes of
// text or has read for kBatchAge since its last commit: a bulk run commits
// a thousand small files at a time, few enough that a kill loses little
// (the next scan reads them again), and a body read is searchable within
// seconds. Each commit costs FTS5 a segment written and merged later, and
// the vector store a transaction.
inline constexpr std::size_t kBatchItems = 1024;
// Text a batch gathers before it commits what it has.
inline constexpr std::size_t kBatchTextBytes = 4u << 20;
// Time a batch reads before it commits what it has.
inline constexpr std::chrono::milliseconds kBatchAge{2000};
// Items whose records a batch resolves per hold of the index lock, so a
// search waits for at most this many.
inline constexpr std::size_t kResolveSlice = 64;

// How FTS5 builds the body index. It keeps the terms of the bodies a
// transaction writes in memory up to 1 MiB (its `hashsize`) and then writes
// them out as a new segment; once `automerge` segments lie on one level it
// merges them into one segment of the next level, its work spread over
// later writes, and at `crisismerge` it merges them at once. Each merge
// rewrites what it merges, about as costly as writing it the first time, so
// the fewer levels a store's bodies pass through, the less work; the fewer
// segments, the fewer a match looks into.
struct MergeSettings {
    int automerge = 0;
    int crisismerge = 0;
    bool operator==(const MergeSettings&) const = default;
};
// FTS5's own defaults, kept while files change a few at a time.
inline constexpr MergeSettings kSteadyMerge{.automerge = 4, .crisismerge = 16};
// While a bulk run fills the store: segments merged 32 at a time, so a body
// passes through half as many levels (5,000 files of 8 KiB: 12 to 20% less
// CPU in all). Saved in the file like every FTS5 setting; the run ends by
// restoring kSteadyMerge and merging to its shape, and an open restores
// them after a run that was killed. (A larger `hashsize` writes fewer,
// larger segments but makes FTS5's term table outgrow the processor's
// caches: slower, not faster.)
inline constexpr MergeSettings kBulkMerge{.automerge = 32, .crisismerge = 64};
// Items still queued behind a batch that make the indexer treat what
// follows as a bulk run.
inline constexpr std::size_t kBulkBacklog = kBatchItems;
// Leaf pages (about 4 KB each) one step of the merge after a bulk run
// writes at most, so a match waits for at most one step.
inline constexpr int kMergeStepPages = 50;
// Longest path the indexer stores or deletes (Linux paths).
inline constexpr std::size_t kStorePathMax = 4096;

// Rows a match walk steps through at most, counted whether or not their
// path is in the name index.
inline constexpr std::size_t kMatchRowCap = 200'000;

// Bodies a match ranks at most. Ranking is what a match costs: FTS5 scores
// every matching body before the first row comes back, and its score (bm25)
// first counts, for each term, every body in the store that holds it,
// checking the term's trigrams' positions in each; a common word in a large
// store costs a hundred milliseconds and more whatever the limit, and
// ranking only part of the matches still pays for those counts. So a query
// that matches at most this many bodies, each of its terms alone too, gets
// every match ranked, as designed; any other gets its newest this many
// matches, newest first, unranked, and the match says it was capped. Newest
// is the order the index yields without ranking (rowid order: the bodies
// stored last; a file keeps its rowid when it is stored again, so these are
// the files that first got a body most recently), stable from one search to
// the next, and it favours the recent files a user is likeliest to look for.
inline constexpr std::size_t kRankedBodies = 2'000;

// Decides per record id whether a matched body counts. It must not use the
// store (the database lock is held while it runs).
struct MatchPredicate {
    void* ctx = nullptr;
    bool (*fn)(void* ctx, std::uint32_t id) = nullptr;
};

class Content {
  public:
    // A writable store. `persistent` with a non-empty `appSupport`: the file
    // "<appSupport>/index/content.sqlite" (folder created when missing); when
    // that fails, warns "content: cannot open ... ; using in-memory index" and
    // runs in memory. Otherwise in memory. `bodyCap` 0 means kDefaultBodyCap.
    // With a `host` (owned by the store from then on) the store indexes: a
    // scan is requested, and unless `startThread` is false the indexer
    // thread starts (background priority, idle I/O). Without a host the
    // store only holds and matches bodies.
    // Errors: SqliteOpen, SqliteExec, SqlitePrepare, SqliteStep, OutOfMemory;
    // SystemResources or Unexpected when the thread cannot start.
    static Result<std::unique_ptr<Content>> open(std::string_view appSupport, bool persistent,
                                                 std::uint64_t bodyCap,
                                                 std::unique_ptr<Host> host = nullptr,
                                                 bool startThread = true);

    // The store another process writes. FileNotFound (nothing logged) while
    // the file does not exist; Unavailable (nothing logged) while its writer
    // is still making it (the file locked, or its tables not all there);
    // SqliteOpen, SqlitePrepare, NoSpaceLeft (path too long) otherwise.
    // Nothing is verified, created or changed.
    static Result<std::unique_ptr<Content>> openReadOnly(std::string_view appSupport);

    // Stops the indexer thread (a batch in progress finishes with its
    // commits; a scan stops after its current page or chunk), frees what is
    // still queued, and closes the database.
    ~Content();
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

    // ---- the indexer (writable store with a host) --------------------------
    // Any thread; none of these blocks for longer than an append under the
    // queue lock, and none reports an error: work that cannot be queued is
    // dropped and found again by the next scan.

    // Queues `item` at the end and wakes the thread. Ignored on a read-only
    // store, one without a host, and once the store has begun to stop.
    void push(Item item);
    // Whether push() would queue work now; callers check it before they
    // build a costly item. Stopping can begin right after it answered.
    bool accepting() const noexcept {
        return !readOnly_ && host_ != nullptr && !stop_.load(std::memory_order_acquire);
    }
    // Asks for a scan: prune stored paths that no longer qualify, then queue
    // every file whose body is missing, outdated or lacks vectors.
    void requestScan();
    // The next scan first forgets which PDFs were already asked for.
    void forgetPdfRequests() noexcept;

    // Items queued and not yet taken into a batch, and those of batches the
    // store refused since it last took one (a full disk, an I/O error): work
    // not done is never reported as done.
    std::uint32_t pending() const noexcept {
        const std::uint64_t n = std::uint64_t{pending_.load(std::memory_order_acquire)} +
                                unstored_.load(std::memory_order_acquire);
        return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
    }
    // A scan or batch is running, or the merge after a bulk run is not done.
    bool busy() const noexcept {
        return busy_.load(std::memory_order_acquire) || settling_.load(std::memory_order_acquire);
    }
    bool scanRequested() const noexcept { return scanRequested_.load(std::memory_order_acquire); }

    // Blocks until the thread has nothing queued, no scan requested, no
    // batch running and no merge left after a bulk run (or is stopping).
    // For tools and tests.
    void waitQuiet();

    // The thread's steps. Public so that tests and tools drive a store
    // opened with startThread = false; never call them while the thread runs.
    // scan: one scan (prune pass, then the index scan), queueing items.
    void scan();
    // workOnce: one turn of the queue's work. A batch of queued items
    // (process); when a backlog of kBulkBacklog items waits behind it, the
    // bulk merge settings first; when the queue is empty after a bulk run,
    // the steady settings again. With nothing queued after a bulk run, one
    // step of the merge to the steady shape. False when there was nothing
    // to do; the write-ahead log is then cut back to nothing when anything
    // was written since it last was.
    bool workOnce();
    // process: one batch of items. The first error (a failed commit); items
    // after it are dropped, commits made before it stay.
    Status process(std::vector<Item> items);
    // Takes up to kBatchItems queued items in queue order.
    std::vector<Item> takeBatch();

    // Stamps of files that are not read again while unchanged (indexer
    // thread only): data that is not on this disk, and the unread files
    // (PDFs without text, binary files), which the store keeps from one run
    // to the next.
    const KnownMap& skipped() const noexcept { return skipped_; }
    const KnownMap& pdfRequested() const noexcept { return pdfRequested_; }

    // ---- the delta log (read-only store) ------------------------------------
    // Appends a '+' or '-' line for `path` to deltaPath() (hooks.h).
    void appendDelta(char marker, std::string_view path) const noexcept;

    // Appends, best-ranked first, the live record ids of `index` whose stored
    // body holds every term (`all`) or any term, each term matched as one
    // literal string (no term text acts as FTS5 syntax), at most `limit` of
    // them counting only records `pred` accepts. When more than kRankedBodies
    // bodies match every term, the newest kRankedBodies of them are walked
    // instead, newest first. Any term (`all` false: the bodies a query
    // excludes): every match, unranked, newest first. Stops after kMatchRowCap rows; walkCut() then
    // says whether either cap left matches out. The caller holds the index steady (search lock,
    // generation pinned). BadQuery: SQLite refused the query text. SqliteStep: the store failed
    // while stepping (busy, corrupt, I/O). OutOfMemory. Ids appended before a
    // failure stay in `out`.
    Status matchIds(const index::Index& index, std::span<const std::string_view> terms, bool all,
                    std::size_t limit, const MatchPredicate* pred, std::vector<std::uint32_t>& out);

    // Whether the last matchIds left matches out: it walked only the newest
    // bodies, or stopped at its row cap before `limit`.
    bool walkCut() const noexcept { return walkCut_.load(std::memory_order_acquire); }
    // Tests lower the row cap (kMatchRowCap) and the ranked bodies
    // (kRankedBodies, at least 1) to reach them with a few rows.
    void setRowCap(std::size_t rows) noexcept { rowCap_ = rows; }
    void setRankedBodies(std::size_t bodies) noexcept { rankedBodies_ = bodies; }
    // Tests shorten the time a batch reads before it commits (kBatchAge),
    // and make batches and the backlog of a bulk run (kBatchItems,
    // kBulkBacklog) a few items.
    void setBatchAge(std::chrono::nanoseconds age) noexcept { batchAge_ = age; }
    void setBatchItems(std::size_t items) noexcept {
        batchItems_ = bulkBacklog_ = std::max<std::size_t>(items, 1);
    }
    // The merge settings the store's FTS5 table holds now.
    Result<MergeSettings> mergeSettings();

    // The text of the file at `path` as the store keeps it (body.h readBody
    // with this store's cap).
    Result<ReadOutcome> readBody(std::string_view path, std::string& body, bool sniff) const {
        return content::readBody(path, bodyCap_, body, sniff);
    }

    // The MATCH text for `terms`: each term in double quotes with every
    // double quote doubled, joined by " AND " (`all`) or " OR ".
    static std::string matchText(std::span<const std::string_view> terms, bool all);

    std::uint64_t bodyCap() const noexcept { return bodyCap_; }
    // Bodies stored: the count at open (read-only) or the stamps held (writable).
    std::uint32_t files() const noexcept { return files_.load(std::memory_order_acquire); }
    std::uint64_t revision() const noexcept { return revision_.load(std::memory_order_acquire); }
    bool readOnly() const noexcept { return readOnly_; }
    bool inMemory() const noexcept { return inMemory_; }
    // Why a persistent writable store runs in memory (none otherwise).
    std::optional<Error> diskError() const noexcept { return diskError_; }
    // "<app support>/index/content-delta.log" of a read-only store, else empty.
    const std::string& deltaPath() const noexcept { return deltaPath_; }
    // Stamps of the stored bodies by path hash (writable store only). The
    // writer changes them under the database lock.
    const KnownMap& known() const noexcept { return known_; }

  private:
    Content() = default;

    // What one batch gathers before a commit; commit.cpp.
    struct Body {
        std::string_view path;   // borrowed from an item or a resolved record
        std::size_t offset = 0;  // of its text in Batch::text
        std::size_t length = 0;
        Known stamp;
        std::uint32_t recordId = 0;  // 0: not in the name index
        bool replace = false;        // a body is stored for the path already
    };
    // A file that gave no text for its stamp.
    struct Unread {
        std::string_view path;  // borrowed, as Body::path
        Known stamp;
    };
    struct Batch {
        std::vector<std::string> deletes;  // trailing '/' removed
        std::vector<Body> bodies;
        std::vector<Unread> unread;
        std::string text;  // the bodies' texts, one after another
        bool empty() const noexcept { return deletes.empty() && bodies.empty() && unread.empty(); }
        void clear() noexcept {
            deletes.clear();
            bodies.clear();
            unread.clear();
            text.clear();
        }
    };
    struct Resolved;

    // Writes the batch in one transaction; on success empties it. Map
    // changes are applied only once COMMIT succeeded. A body or deletion
    // that SQLite refuses on its own is logged and skipped; a failure of the
    // database as a whole (busy, I/O, full, corrupt, out of memory) rolls
    // the transaction back and is returned, the batch left as it was.
    Status commitBatch(Batch& batch);
    // Brings the vector rows of one stored body up to date: its first
    // kEmbedBytes folded, cut into chunks, embedded and written with their
    // snippets (chunks.h). False when this stamp gives no vectors: nothing
    // to embed (the rows are removed), no embedder registered, or an
    // embedding that fails (the rows are kept as they are).
    bool writeVectors(semantic::Store& vec, std::uint64_t hash, std::uint32_t recordId,
                      std::string_view text);
    // Whether the file needs no (new) vectors: no vector store, rows
    // present, or nothing to embed for this stamp.
    bool vectorsPresent(std::uint64_t hash, const Known& stamp);
    void pruneStored();
    // The prune pass over one table's paths (a page query of kPrunePageSql's form).
    void prunePaths(const char* pageSql);
    void scanIndex();
    void threadMain();
    Status startThread();
    // Sets stop_, wakes the thread and joins it. Idempotent.
    void stopThread() noexcept;
    // Wakes waitQuiet() callers when nothing is left to do.
    void noteQuiet();
    // With nothing left to do: the write-ahead log checkpointed into the
    // database and truncated, once per run of writes.
    void truncateLogWhenQuiet();
    // The merge settings of the FTS5 table, and writing `want` into them
    // where they differ (one transaction). Database lock held.
    Result<MergeSettings> mergeSettingsLocked();
    Status useMergeSettings(const MergeSettings& want);
    // Bulk settings on or off (logged once on failure, which costs only speed).
    void setBulk(bool on);
    // One step of the merge after a bulk run; false once there is nothing
    // left to merge (or the step failed, logged).
    bool mergeStep();
    // After each batch of `items`: a failure is logged once per cause and
    // its items stay counted as pending; the first batch that commits again
    // clears both and asks for a scan, which finds the refused files.
    void noteBatch(const Status& outcome, std::size_t items, bool committed);

    // Opens the connection of a writable store and brings the schema to version 1.
    Status openDb(const std::string& path);
    // The file of a persistent writable store: its folder, the file (0600)
    // and openDb.
    Status openFile(std::string_view appSupport);
    // When the last failure was SQLite finding the file corrupt: closes it,
    // renames it "content.sqlite.corrupt-<seconds>" and says so in the log.
    // False when it was no corruption or could not be moved.
    bool setCorruptStoreAside(std::string_view appSupport);
    // Closes the connection and forgets what it loaded.
    void closeDb() noexcept;
    Status exec(const char* sqlText);
    Result<sqlite3_stmt*> prepare(const char* sqlText);
    Status prepareAll();
    // The stamps of known bodies and of unread files.
    Status loadKnown();
    Status loadStamps(const char* countSql, const char* loadSql, KnownMap& into);
    void finalizeAll() noexcept;
    // Prepares the match statements (both modes).
    Status prepareMatch();
    // Appends to `rowids` the newest matches of `text`, newest first, at
    // most rankedBodies_; true when more bodies match. Database lock held.
    Result<bool> newestMatches(const std::string& text, std::vector<std::int64_t>& rowids);
    // The stored path of body `rowid` into `path`; false when no meta row
    // has it. Database lock held.
    Result<bool> pathOf(std::int64_t rowid, std::string& path);
    // The matches of `text`, counted up to `most`. Database lock held.
    Result<std::size_t> countMatches(const std::string& text, std::size_t most);

    sqlite3* db_ = nullptr;
    // Guards db_, the statements and known_.
    std::mutex dbLock_;
    sqlite3_stmt* upsertMeta_ = nullptr;
    sqlite3_stmt* deleteBody_ = nullptr;
    sqlite3_stmt* insertBody_ = nullptr;
    sqlite3_stmt* selectPrefix_ = nullptr;
    sqlite3_stmt* deleteMeta_ = nullptr;
    sqlite3_stmt* upsertUnread_ = nullptr;
    sqlite3_stmt* deleteUnread_ = nullptr;
    sqlite3_stmt* matchStmt_ = nullptr;
    sqlite3_stmt* newestStmt_ = nullptr;
    sqlite3_stmt* newestRowidsStmt_ = nullptr;
    sqlite3_stmt* pathOfStmt_ = nullptr;
    sqlite3_stmt* someStmt_ = nullptr;
    KnownMap known_;
    std::string deltaPath_;

    // Indexer state. The maps below are used by the indexer thread only.
    std::unique_ptr<Host> host_;
    KnownMap skipped_;
    KnownMap pdfRequested_;
    // Stamps of stored bodies that give no vectors (white space only, no
    // chunk, no embedder, an embedding that failed), so an unchanged one is
    // not read again for vectors. Memory only: a reopen, as after an
    // embedder change, retries.
    KnownMap noVectors_;
    std::mutex queueLock_;
    std::condition_variable wake_;   // queueLock_
    std::condition_variable quiet_;  // queueLock_
    std::vector<Item> queue_;        // queueLock_
    Thread thread_;
    std::atomic<std::uint32_t> pending_{0};
    std::atomic<std::uint32_t> unstored_{0};  // items of refused batches
    std::optional<Error> failure_;            // the cause last logged (thread only)
    std::atomic<bool> busy_{false};
    std::atomic<bool> scanRequested_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> forgetPdf_{false};
    std::uint64_t bodyCap_ = kDefaultBodyCap;
    std::size_t rowCap_ = kMatchRowCap;
    std::size_t rankedBodies_ = kRankedBodies;
    std::chrono::nanoseconds batchAge_ = kBatchAge;
    std::size_t batchItems_ = kBatchItems;
    std::size_t bulkBacklog_ = kBulkBacklog;
    bool bulk_ = false;  // the bulk merge settings are in use (indexer thread only)
    // A bulk run ended and its segments are not merged to the steady shape yet.
    std::atomic<bool> settling_{false};
    std::atomic<std::uint64_t> revision_{0};
    std::atomic<std::uint32_t> files_{0};
    std::atomic<bool> walkCut_{false};
    bool readOnly_ = false;
    bool inMemory_ = false;
    std::optional<Error> diskError_;
    // The SQLite result of the last failed call (open, exec, prepare, step).
    int lastRc_ = 0;
    // sqlite3_total_changes at the last truncation of the log (indexer thread).
    int checkpointedChanges_ = 0;
};

}  // namespace tarnix::content
