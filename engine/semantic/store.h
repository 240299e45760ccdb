// The vector store: text embeddings of indexed files in semantic.sqlite
// (format in vec_format.h), up to eight unit vectors per file with a snippet
// each, bound to one embedding model and one dimension.
//
//   auto store = semantic::Store::open(appSupport, /*persistent=*/true, dim);
//   store.value()->writeChunks(hash, fileId, vectors, snippets);  // indexer
//   std::vector<semantic::Hit> hits;
//   store.value()->search(queryVector, hits);                     // sem:
//
// The writer is the content indexer (the helper's, or the main program's when
// there is no helper); the main program with a helper opens the same file
// read-only and sees the helper's commits through SQLite's WAL.
//
// Locks: one mutex per store guards the connection, its statements and the
// in-memory copy of the vectors; every member below takes it for its whole
// work except dim(), modelId(), readOnly(), inMemory() and, on a writable
// store, vectorCount(). No embedding callback ever runs under it. Lock order:
// the engine's locks and the content store's database lock before this one.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/job_pool.h"
#include "semantic/vec_table.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnix::semantic {

// One file found by a search: its path hash and the similarity of its best
// chunk with the query (at least kMinScore).
struct Hit {
    std::uint64_t path_hash = 0;
    float score = 0;
};

// The model id a store in `appSupport` binds itself to: the registered
// embedder's id when it names one, else the number in
// <appSupport>/models/semantic-model-id (1 to 255, at most 3 characters once
// trimmed; "_" allowed between digits), else 0.
std::uint16_t resolveModelId(std::string_view appSupport);

class Store {
  public:
    struct StmtFree {
        void operator()(sqlite3_stmt* s) const noexcept;
    };
    struct DbClose {
        void operator()(sqlite3* db) const noexcept;
    };
    using Stmt = std::unique_ptr<sqlite3_stmt, StmtFree>;
    using Db = std::unique_ptr<sqlite3, DbClose>;

    // Opens or creates the writable store for vectors of `dim` floats.
    // Without a folder, or not persistent, the store lives in memory; a file
    // SQLite calls corrupt is set aside as "semantic.sqlite.corrupt-<seconds>"
    // and made anew; a file that cannot be opened otherwise falls back to
    // memory with a warning. A file made
    // for another schema, model or dimension is emptied. Errors: BadDim (dim
    // outside 1..4096), SqliteOpen, SqliteExec, SqlitePrepare when even the
    // in-memory database fails.
    static Result<std::unique_ptr<Store>> open(std::string_view appSupport, bool persistent,
                                               std::uint64_t dim);
    // Opens the store another process writes, for reading only. FileNotFound
    // (or another access error) while it does not exist; DimMismatch when its
    // identity is not exactly this dimension and the resolved model; BadDim;
    // SqliteOpen; SqlitePrepare. Nothing is created or changed.
    static Result<std::unique_ptr<Store>> openReadOnly(std::string_view appSupport,
                                                       std::uint64_t dim);

    // Closes the connection and clears the active values it still holds.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    std::uint64_t dim() const noexcept { return dim_; }
    std::uint16_t modelId() const noexcept { return model_id_; }
    bool readOnly() const noexcept { return read_only_; }
    bool inMemory() const noexcept { return in_memory_; }
    // Why a persistent writable store runs in memory (none otherwise).
    std::optional<Error> diskError() const noexcept { return disk_error_; }

    // Rows in the store. A writable store answers from the count its own
    // writes keep current; a read-only store counts again only when the
    // other process committed since the last count.
    std::uint32_t vectorCount();
    // Deletes every row of one file; ignored on a read-only store.
    void forget(std::uint64_t pathHash);
    // Whether the file has at least one row.
    bool contains(std::uint64_t pathHash);

    // Replaces every row of one file with `vectors` (dim floats each, unit
    // length or zero) and their snippets (at most 800 bytes each), chunk i as
    // chunk_id i, in one transaction. Nothing happens on a read-only store,
    // with more than 8 vectors or a snippet count that differs. Failures are
    // logged and roll back, leaving the previous rows; a vector of the wrong
    // length rolls back silently. No vectors: the file's rows are removed.
    void writeChunks(std::uint64_t pathHash, std::uint32_t fileId,
                     std::span<const std::span<const float>> vectors,
                     std::span<const std::string_view> snippets);

    // Gathers the writes of several files into one transaction, so that a
    // commit of many files costs the file one commit rather than one each:
    // between the two calls, writeChunks writes each file under a savepoint
    // of its own (a failure rolls back that file only) and forget deletes
    // inside the same transaction; endBatch commits them all. A commit that
    // fails is logged and rolls them all back: every file keeps its
    // previous rows. When the transaction cannot begin (logged), the writes
    // commit one file at a time as without a batch. The lock is not held in
    // between: other calls on this store see the batch's writes.
    void beginBatch();
    void endBatch();

    // Appends the files whose best chunk reaches kMinScore against `query`
    // (a unit vector of dim floats), best first, ties by smaller path hash, at
    // most kMaxHits. Errors append nothing: DimMismatch (query length),
    // OutOfMemory, SqliteStep or SqlitePrepare (reading the vectors failed
    // part-way: never passed off as a shorter list). Stored vectors of the
    // wrong length are skipped with one warning per reading.
    Status search(std::span<const float> query, std::vector<Hit>& out);
    // Rows read from the file into the in-memory copy since the store was
    // opened (the cost of following another connection's commits).
    std::uint64_t rowsRead() const noexcept { return rows_read_.load(std::memory_order_relaxed); }

    // The two SQL primitives; failures are logged as "semantic: exec failed: "
    // or "semantic: prepare failed: " with SQLite's message.
    Status exec(const char* sql);
    Result<Stmt> prepare(const char* sql);

  private:
    Store(std::uint64_t dim, std::uint16_t modelId, bool readOnly);
    Status openWritableDb(const std::string& path);
    // The file of a persistent writable store: its folder, the file (0600)
    // and openWritableDb.
    Status openFile(std::string_view appSupport);
    // When the last failure was SQLite finding the file corrupt: closes it,
    // renames it "semantic.sqlite.corrupt-<seconds>" and says so in the log.
    // False when it was no corruption or could not be moved.
    bool setCorruptStoreAside(std::string_view appSupport);
    Status prepareStatements();
    // Counts the rows into count_; a failure (logged) keeps the last count.
    void recountLocked();
    // PRAGMA data_version: changes whenever another connection commits.
    Result<std::int64_t> dataVersionLocked();
    // Brings the in-memory copy up to the file's current state: the first
    // time by reading every row; afterwards by reading only the rows above
    // the last one read (a file written again replaces its rows in the copy),
    // and, when the row count says rows were deleted, the rowids of the
    // primary key's index to find them. The lock is held.
    Status refreshTableLocked();
    Status followLocked();
    // Adds the rows above table_rowid_; with `replaceFiles`, the older rows
    // of each file met are dropped first.
    Status readRowsLocked(bool replaceFiles);
    // Drops from the copy the rows the file no longer holds.
    Status dropDeletedRowsLocked();
    Result<std::uint64_t> countRowsLocked();
    void dropTableLocked() noexcept;
    void closeDb() noexcept;
    // The last steps of both opens: statements, the count, the active values.
    Status finishOpen();
    // Appends every row that reaches kMinScore against `query`. A large
    // table is shared out among up to kScanJobs threads: one thread reads
    // memory at a fraction of what the machine's memory gives several
    // (bench/README.md). The lock is held.
    Status scanShared(std::span<const float> query, std::vector<Hit>& rows);
    static constexpr unsigned kScanJobs = 4;
    // Blocks of 16 rows one job takes at a time (4,096 rows).
    static constexpr std::size_t kScanPieceBlocks = 256;
    // Rows a job gathers before it keeps only the best row of each of its
    // best kMaxHits files.
    static constexpr std::size_t kScanJobRows = 32768;

    std::mutex lock_;
    // The threads that share a scan out (started on first need).
    JobPool pool_{"tarnix-sem", kSearchJobStack, kSearchJobGuard};
    Db db_;
    std::uint64_t dim_;
    Stmt insert_;    // writer only
    Stmt delete_;    // writer only
    Stmt maxRowid_;  // writer only
    Stmt scan_;
    Stmt rowids_;
    Stmt version_;  // PRAGMA data_version
    std::atomic<std::uint32_t> count_{0};
    std::int64_t count_version_ = -1;  // data_version count_ was taken at (reader)
    std::uint16_t model_id_;
    bool in_memory_ = true;
    bool read_only_;
    std::optional<Error> disk_error_;
    int last_rc_ = 0;  // SQLite's result of the last failed call

    // The in-memory copy the searches scan, and the data_version it reflects.
    // The writer's own commits update it in place; another connection's
    // commits make the next search read it again.
    VectorTable table_;
    bool table_loaded_ = false;
    std::int64_t table_version_ = -1;
    // The last rowid read into the copy (or written by this store).
    std::int64_t table_rowid_ = INT64_MIN;
    // Rows of the file that the copy does not hold: null, empty or of
    // another length.
    struct SkippedRow {
        std::int64_t rowid;
        std::uint64_t hash;
    };
    std::vector<SkippedRow> skipped_;
    std::atomic<std::uint64_t> rows_read_{0};
    // The writer's next rowid, 0 before its first write; it only grows
    // (vec_format.h).
    std::int64_t next_rowid_ = 0;
    bool batch_ = false;  // beginBatch's transaction is open
};

// Embeds a file's chunk texts (outside every lock) and replaces its rows
// with them. No embedder registered: nothing happens (Unavailable). An
// embedding error for any chunk logs "semantic: embed failed: <ErrorName>",
// writes nothing, so the file's previous rows stay, and is returned
// (DimMismatch, EmptyText, EmbedFailed, OutOfMemory). Success means the rows
// were handed to writeChunks, which logs its own failures.
Status writeEmbedded(Store& store, std::uint64_t pathHash, std::uint32_t fileId,
                     std::span<const std::string_view> chunkTexts,
                     std::span<const std::string_view> snippets);

}  // namespace tarnix::semantic
