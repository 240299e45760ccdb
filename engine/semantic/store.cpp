/*
 * Keeps embedding vectors, several per file hash, in a SQLite table and ranks files against a
 * query vector from a copy of that table in memory. Opening compares the model and dimension
 * recorded in the database with the wanted ones, and a writable store rebuilds the table when they
 * differ. Writes go to SQLite first and then into the copy. A search checks SQLite's data version
 * to pick up commits of other connections, then scans the copy, on several threads when it is
 * large. Once a store is open, lock_ guards the connection, its statements and the copy; the
 * methods ending in Locked expect it held.
 */
#include "semantic/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>

#include "core/corrupt_file.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "core/thread.h"
#include "semantic/embed.h"
#include "semantic/vec_format.h"

namespace tarnix::semantic {

namespace {

// SQLite integers are signed 64-bit, so the hash keeps its bits and not its value:
// 0xFFFFFFFFFFFFFFFF is stored as -1, and fromColumn turns it back.
std::int64_t toColumn(std::uint64_t hash) noexcept {
    return std::bit_cast<std::int64_t>(hash);
}

std::uint64_t fromColumn(std::int64_t v) noexcept {
    return std::bit_cast<std::uint64_t>(v);
}

// Saturates instead of wrapping: -1 gives 0, and 5,000,000,000 gives 4,294,967,295.
std::uint32_t clampCount(std::int64_t n) noexcept {
    if (n < 0) return 0;
    return n > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

// SQLite's answer for a file that is not, or no longer, a database.
bool sqliteCorrupt(int rc) noexcept {
    // Extended result codes carry the primary code in their low byte: 267 (SQLITE_CORRUPT_VTAB) &
    // 0xFF is 11, SQLITE_CORRUPT.
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

const char* errText(sqlite3* db) noexcept {
    const char* m = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return m != nullptr ? m : "?";
}

// "<dir>/index/semantic.sqlite" for a folder given with or without trailing "/".
Result<std::string> storePath(std::string_view appSupport) {
    std::string p(trimSlashes(appSupport));
    p += "/index/";
    p += kFileName;
    if (p.size() > kPathMax) return Error::NoSpaceLeft;
    return p;
}

// The value of a trimmed model-id text: an optional "+", decimal digits with
// "_" allowed between two digits, 1 to 3 characters, 1 to 255; else 0.
std::uint16_t parseModelId(std::string_view s) noexcept {
    constexpr std::string_view kSpace = " \t\n\r";
    const auto first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return 0;
    s = s.substr(first, s.find_last_not_of(kSpace) - first + 1);
    // The sign counts towards the length: "+12" is 12, but "+123" gives 0. With at most three
    // characters, value cannot overflow below.
    if (s.empty() || s.size() > 3) return 0;
    if (s.front() == '+') s.remove_prefix(1);
    unsigned value = 0;
    bool any = false;
    // "1_2" reads as 12, while "_12", "12_" and "1a" give 0; "256" passes the loop and fails the
    // range check after it.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c >= '0' && c <= '9') {
            value = value * 10 + static_cast<unsigned>(c - '0');
            any = true;
        } else if (c == '_' && i > 0 && i + 1 < s.size() && s[i - 1] >= '0' && s[i - 1] <= '9' &&
                   s[i + 1] >= '0' && s[i + 1] <= '9') {
            continue;
        } else {
            return 0;
        }
    }
    if (!any || value < 1 || value > 255) return 0;
    return static_cast<std::uint16_t>(value);
}

// Where a writer's rowids begin at the earliest (vec_format.h).
std::int64_t firstRowidOfARun() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec <= 0) return 1;
    const std::int64_t ms = static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
    if (ms > INT64_MAX / 2 / kRowidsPerMs) return 1;
    return ms * kRowidsPerMs;
}

}  // namespace

// An id reported by the embedder wins over the one in the file under appSupport. 0 means that no
// id was found, whether the file is missing, unreadable or holds no valid number.
std::uint16_t resolveModelId(std::string_view appSupport) {
    if (const std::optional<Embedder> e = embedder(); e && e->model_id != 0) return e->model_id;
    if (appSupport.empty()) return 0;
    std::string path(trimSlashes(appSupport));
    path += '/';
    path += kModelIdFile;
    if (path.size() > kPathMax) return 0;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return 0;
    char buf[32];
    const Result<std::size_t> n = preadAll(fd.get(), buf, 0);
    if (!n) return 0;
    return parseModelId(std::string_view(buf, *n));
}

void Store::StmtFree::operator()(sqlite3_stmt* s) const noexcept {
    sqlite3_finalize(s);
}

// sqlite3_close_v2 puts off the real close while statements are still alive, which is why closeDb
// finalizes them first.
void Store::DbClose::operator()(sqlite3* db) const noexcept {
    sqlite3_close_v2(db);
}

Store::Store(std::uint64_t dim, std::uint16_t modelId, bool readOnly)
    : dim_(dim), model_id_(modelId), read_only_(readOnly), table_(dim) {}

Store::~Store() {
    std::uint64_t d = dim_;
    // Clears the published value only if it is still this store's: when a store of dim 512 goes
    // away after one of dim 768 was opened, the exchange fails and 768 stays.
    active_dim.compare_exchange_strong(d, 0, std::memory_order_acq_rel);
    std::uint16_t m = model_id_;
    active_model_id.compare_exchange_strong(m, 0, std::memory_order_acq_rel);
    // Statements before the connection (member order would close it first).
    closeDb();
}

// Leaves last_rc_ alone, as setCorruptStoreAside logs it after closing. The store can be opened
// again afterwards.
void Store::closeDb() noexcept {
    for (Stmt* s : {&insert_, &delete_, &maxRowid_, &scan_, &rowids_, &version_}) s->reset();
    db_.reset();
}

Status Store::finishOpen() {
    // Cleared so that the corruption checks, here and in open(), see only errors of the steps
    // below.
    last_rc_ = SQLITE_OK;
    if (Status st = prepareStatements(); !st) return st;
    {
        std::lock_guard lk(lock_);
        recountLocked();
        // A table that cannot be counted cannot be written either.
        if (!read_only_ && sqliteCorrupt(last_rc_)) return Error::SqliteStep;
    }
    // Published last, so a store that failed to open never announces its dimension or model.
    active_dim.store(dim_, std::memory_order_release);
    active_model_id.store(model_id_, std::memory_order_release);
    return {};
}

Status Store::exec(const char* sql) {
    if (const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr); rc != SQLITE_OK) {
        last_rc_ = rc;
        tlog::warn("semantic: exec failed: ", errText(db_.get()));
        return Error::SqliteExec;
    }
    return {};
}

// Null without an error is what SQLite gives for SQL with no statement in it, hence the second
// half of the check. The code kept in last_rc_ lets open() tell a corrupt file from other
// failures.
Result<Store::Stmt> Store::prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &s, nullptr);
    Stmt stmt(s);
    if (rc != SQLITE_OK || !stmt) {
        last_rc_ = rc;
        tlog::warn("semantic: prepare failed: ", errText(db_.get()));
        return Error::SqlitePrepare;
    }
    return stmt;
}

// Opens path, which may be ":memory:", and leaves a table that fits this model and dimension. On
// failure db_ is empty, and last_rc_ holds the SQLite code if SQLite reported the error.
Status Store::openWritableDb(const std::string& path) {
    db_.reset();
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before rc is
    // looked at; otherwise it would leak.
    db_.reset(raw);
    if (rc != SQLITE_OK || !db_) {
        last_rc_ = rc;
        db_.reset();
        return Error::SqliteOpen;
    }
    Status st;
    // With WAL, readers in other connections go on while one writes. The size limit is 4 MiB. A
    // file that is no database tends to show itself at these first statements, and exec keeps the
    // code.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA journal_size_limit=4194304",
                               "PRAGMA synchronous=NORMAL", "PRAGMA temp_store=MEMORY"}) {
        if (st = exec(pragma); !st) break;
    }
    Identity found;
    if (st) {
        Result<Stmt> q = prepare("PRAGMA user_version");
        if (!q) {
            st = q.error();
        } else if (const int rc = sqlite3_step(q->get()); rc == SQLITE_ROW) {
            found = splitIdentity(static_cast<std::uint32_t>(sqlite3_column_int64(q->get(), 0)));
        } else if (sqliteCorrupt(rc)) {
            last_rc_ = rc;
            st = Error::SqliteStep;
        }
    }
    // A new database has user_version 0, which is why a zero schema and dim are not logged as a
    // rebuild. The old vectors are dropped and not converted: those of another model or dimension
    // cannot be compared with new ones.
    if (st && found != expectedIdentity(model_id_, dim_)) {
        if (found.schema != 0 || found.dim != 0) {
            tlog::info("semantic: rebuilding vectors (schema ", found.schema, " model ",
                       found.model, " dim ", found.dim, " -> schema ", kSchemaVersion, " model ",
                       model_id_, " dim ", dim_, ")");
        }
        st = exec("DROP TABLE IF EXISTS vec");
    }
    // The identity is written after the table exists. A run that stops between the drop and that
    // write leaves the old identity in place, so the next open drops and creates the table again.
    if (st) st = exec(kCreateTable);
    if (st) {
        char sql[64];
        auto [end, ec] = std::to_chars(sql, sql + sizeof sql - 1, identityValue(model_id_, dim_));
        constexpr std::string_view kPrefix = "PRAGMA user_version=";
        std::string text(kPrefix);
        if (ec != std::errc()) {
            st = Error::NoSpaceLeft;
        } else {
            text.append(sql, end);
            st = exec(text.c_str());
        }
    }
    if (!st) db_.reset();
    return st;
}

// A read-only store leaves insert_, delete_ and maxRowid_ empty, so whatever uses them must check
// read_only_ first, as forget and writeChunks do. One failure closes the statements already made
// and the connection too.
Status Store::prepareStatements() {
    auto one = [this](Stmt& into, const char* sql) -> Status {
        Result<Stmt> s = prepare(sql);
        if (!s) return s.error();
        into = std::move(*s);
        return {};
    };
    Status st;
    if (!read_only_) {
        if (st = one(insert_, kInsert); st) st = one(delete_, kDelete);
        if (st) st = one(maxRowid_, kMaxRowid);
    }
    if (st) st = one(scan_, kScan);
    if (st) st = one(rowids_, kRowids);
    if (st) st = one(version_, "PRAGMA data_version");
    if (!st) {
        closeDb();
        return Error::SqlitePrepare;
    }
    return {};
}

Status Store::openFile(std::string_view appSupport) {
    // Cleared because a failure before SQLite is reached, such as a directory that cannot be made,
    // must not be taken for a corrupt file on the strength of an older code.
    last_rc_ = SQLITE_OK;
    Result<std::string> path = storePath(appSupport);
    if (!path) return path.error();
    if (Status st = makeDirs(std::string(trimSlashes(appSupport)) + "/index"); !st) return st;
    // Created here first so that it, and the -wal and -shm files SQLite
    // gives its mode, are private to the user.
    Fd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return errorFromErrno(errno);
    return openWritableDb(*path);
}

// True means the file was moved away and the caller may open again; false means that the last
// error was not corruption or that the move failed. The connection is closed before the move, so
// nothing goes on using the moved file.
bool Store::setCorruptStoreAside(std::string_view appSupport) {
    if (!sqliteCorrupt(last_rc_)) return false;
    closeDb();
    const std::string dir = std::string(trimSlashes(appSupport)) + "/index";
    Result<Fd> fd = openPrivateDir(dir);
    Result<std::string> aside =
        fd ? setCorruptAside(fd->get(), kFileName) : Result<std::string>(fd.error());
    if (!aside) {
        tlog::err("semantic: ", tlog::Path{appSupport}, "/index/", kFileName,
                  " is corrupt and cannot be moved aside (", aside.error(), ")");
        return false;
    }
    tlog::err("semantic: ", tlog::Path{appSupport}, "/index/", kFileName,
              " was corrupt (sqlite error ", last_rc_, "); moved aside as ", tlog::Path{*aside},
              ", embedding bodies again");
    return true;
}

Result<std::unique_ptr<Store>> Store::open(std::string_view appSupport, bool persistent,
                                           std::uint64_t dim) {
    if (dim < 1 || dim > kMaxDim) return Error::BadDim;
    std::unique_ptr<Store> s;
    try {
        s.reset(new Store(dim, resolveModelId(appSupport), false));
        // A file SQLite calls corrupt is set aside once and started anew:
        // the vectors only cache what the files hold. Any other failure
        // leaves the store in memory for this run (inMemory(), diskError()).
        bool retried = false;
        for (;;) {
            // Memory is assumed until openFile succeeds, so a store that is not persistent, has no
            // folder or could not open its file takes the same path below.
            s->in_memory_ = true;
            if (persistent && !appSupport.empty()) {
                if (Status st = s->openFile(appSupport); st) {
                    s->in_memory_ = false;
                } else if (!retried && s->setCorruptStoreAside(appSupport)) {
                    retried = true;
                    continue;
                } else {
                    s->disk_error_ = st.error();
                    tlog::warn("semantic: cannot open ", tlog::Path{appSupport}, "/index/",
                               kFileName, " (", st.error(), "); using memory");
                }
            }
            if (s->in_memory_) {
                if (Status st = s->openWritableDb(":memory:"); !st) return st.error();
            }
            // Corruption may show only now, when statements are prepared or rows counted. The
            // single retry is shared with the open step above, so a second corrupt result cannot
            // loop; what is not retried here is returned to the caller.
            const Status ready = s->finishOpen();
            if (ready) break;
            if (!s->in_memory_ && !retried && s->setCorruptStoreAside(appSupport)) {
                retried = true;
                continue;
            }
            return ready.error();
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return s;
}

// Never creates, rebuilds or moves the file. Another schema, model or dimension ends in
// DimMismatch, since only a writable store may drop the table.
Result<std::unique_ptr<Store>> Store::openReadOnly(std::string_view appSupport, std::uint64_t dim) {
    if (appSupport.empty()) return Error::NoAppSupportDir;
    if (dim < 1 || dim > kMaxDim) return Error::BadDim;
    std::unique_ptr<Store> s;
    try {
        Result<std::string> path = storePath(appSupport);
        if (!path) return path.error();
        // Checked first so that a missing file is reported by its errno and not as a general
        // SqliteOpen.
        if (::access(path->c_str(), F_OK) != 0) return errorFromErrno(errno);
        s.reset(new Store(dim, resolveModelId(appSupport), true));
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path->c_str(), &raw,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        s->db_.reset(raw);
        if (rc != SQLITE_OK || !s->db_) return Error::SqliteOpen;
        s->in_memory_ = false;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    {
        Result<Stmt> q = s->prepare("PRAGMA user_version");
        if (!q) return q.error();
        if (sqlite3_step(q->get()) != SQLITE_ROW ||
            splitIdentity(static_cast<std::uint32_t>(sqlite3_column_int64(q->get(), 0))) !=
                expectedIdentity(s->model_id_, dim))
            return Error::DimMismatch;
    }
    if (Status st = s->finishOpen(); !st) return st.error();
    return s;
}

// The data version changes when another connection commits, not for commits of this one. That is
// why forget and writeChunks must update the count and the copy themselves. The second reset ends
// the statement's read.
Result<std::int64_t> Store::dataVersionLocked() {
    sqlite3_stmt* q = version_.get();
    sqlite3_reset(q);
    const int rc = sqlite3_step(q);
    const std::int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
    sqlite3_reset(q);
    if (rc != SQLITE_ROW) return Error::SqliteStep;
    return v;
}

// On failure the old count stays. Without a version, -1 marks the count as tied to none, so that a
// read-only vectorCount counts again.
void Store::recountLocked() {
    // The version first: a commit landing during the count is seen next time.
    const Result<std::int64_t> version = dataVersionLocked();
    Result<Stmt> q = prepare(kCount);
    if (!q) return;
    if (const int rc = sqlite3_step(q->get()); rc != SQLITE_ROW) {
        last_rc_ = rc;
        return;
    }
    count_.store(clampCount(sqlite3_column_int64(q->get(), 0)), std::memory_order_release);
    count_version_ = version ? *version : -1;
}

// A writable store returns the count kept up to date by its own writes and by searches, without a
// query. A read-only one has no writes to follow, so it compares data versions and counts again
// after a change.
std::uint32_t Store::vectorCount() {
    if (read_only_) {
        std::lock_guard lk(lock_);
        const Result<std::int64_t> version = dataVersionLocked();
        if (!version || *version != count_version_) recountLocked();
    }
    return count_.load(std::memory_order_acquire);
}

// Inside a batch the delete belongs to the batch's transaction; if that fails to commit, endBatch
// rebuilds what is changed here.
void Store::forget(std::uint64_t pathHash) {
    if (read_only_) return;
    std::lock_guard lk(lock_);
    sqlite3_stmt* d = delete_.get();
    sqlite3_reset(d);
    sqlite3_bind_int64(d, 1, toColumn(pathHash));
    if (sqlite3_step(d) == SQLITE_DONE) {
        const int gone = sqlite3_changes(db_.get());
        const std::uint32_t n = count_.load(std::memory_order_relaxed);
        // The subtraction stops at 0: with a count of 3 and 5 rows deleted the result is 0 and not
        // a huge unsigned number.
        count_.store(n - std::min<std::uint32_t>(n, static_cast<std::uint32_t>(gone)),
                     std::memory_order_release);
        table_.removeFile(pathHash);
    }
    sqlite3_reset(d);
}

// A failed query also gives false. The statement is declared after the lock, so it is finalized
// while the lock is still held.
bool Store::contains(std::uint64_t pathHash) {
    std::lock_guard lk(lock_);
    Result<Stmt> q = prepare(kContains);
    if (!q) return false;
    sqlite3_bind_int64(q->get(), 1, toColumn(pathHash));
    return sqlite3_step(q->get()) == SQLITE_ROW;
}

// Replaces all rows of a file in one transaction: old rows out, one new row per vector. Empty
// spans just delete the file's rows. The count, next_rowid_ and the copy change only after the
// commit or release, so a rollback has nothing to undo in memory. Nothing is returned: refused
// arguments leave silently, and a failure keeps the previous rows.
void Store::writeChunks(std::uint64_t pathHash, std::uint32_t fileId,
                        std::span<const std::span<const float>> vectors,
                        std::span<const std::string_view> snippets) {
    if (read_only_ || vectors.size() > kMaxChunks || snippets.size() != vectors.size()) return;
    std::lock_guard lk(lock_);
    // Inside a batch the file's rows have a savepoint of their own.
    const bool batched = batch_;
    // IMMEDIATE takes the write lock at the start, so the transaction does not find another writer
    // in its way halfway through.
    if (!exec(batched ? "SAVEPOINT file" : "BEGIN IMMEDIATE")) return;
    auto rollback = [this, batched] {
        (void)exec(batched ? "ROLLBACK TO file" : "ROLLBACK");
        if (batched) (void)exec("RELEASE file");
    };
    sqlite3_stmt* d = delete_.get();
    sqlite3_reset(d);
    sqlite3_bind_int64(d, 1, toColumn(pathHash));
    const int drc = sqlite3_step(d);
    // Read before the inserts, which overwrite SQLite's change counter.
    const int deleted = sqlite3_changes(db_.get());
    sqlite3_reset(d);
    if (drc != SQLITE_DONE) return rollback();
    // Rowids above every one in the table and every one given before (see
    // vec_format.h): the file's old rows were deleted just now, and their
    // rowids, the newest ones perhaps, must not come back.
    sqlite3_stmt* top = maxRowid_.get();
    sqlite3_reset(top);
    const int trc = sqlite3_step(top);
    const std::int64_t maxRowid = trc == SQLITE_ROW ? sqlite3_column_int64(top, 0) : 0;
    sqlite3_reset(top);
    if (trc != SQLITE_ROW) return rollback();
    // 0 means that this store has not given a rowid yet.
    if (next_rowid_ == 0) next_rowid_ = firstRowidOfARun();
    // Leaves room for kMaxChunks more rowids: first is at most kLast, so neither first + i nor the
    // new next_rowid_ can overflow.
    constexpr std::int64_t kLast = INT64_MAX - static_cast<std::int64_t>(kMaxChunks);
    if (maxRowid >= kLast || next_rowid_ > kLast) {
        tlog::warn("semantic: put failed: no rowid left");
        return rollback();
    }
    // With next_rowid_ 1000 and a highest rowid of 1499 from another writer, three vectors get
    // 1500 to 1502, and next_rowid_ becomes 1503.
    const std::int64_t first = std::max(next_rowid_, maxRowid + 1);
    sqlite3_stmt* ins = insert_.get();
    for (std::size_t i = 0; i < vectors.size(); ++i) {
        // A vector of the wrong length undoes the delete as well, so the file keeps its old rows
        // whole.
        if (vectors[i].size() != dim_) return rollback();
        sqlite3_reset(ins);
        sqlite3_clear_bindings(ins);
        sqlite3_bind_int64(ins, 1, toColumn(pathHash));
        sqlite3_bind_int(ins, 2, static_cast<int>(i));
        sqlite3_bind_int64(ins, 3, fileId);
        // SQLITE_STATIC means no copy is made: the floats and the snippet must stay put until the
        // step below is done.
        sqlite3_bind_blob(ins, 4, vectors[i].data(), static_cast<int>(dim_ * sizeof(float)),
                          SQLITE_STATIC);
        const std::string_view snip = snippets[i];
        // An empty view may have a null data(), and binding a null pointer would store NULL
        // instead of empty text.
        sqlite3_bind_text(ins, 5, snip.empty() ? "" : snip.data(), static_cast<int>(snip.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(ins, 6, first + static_cast<std::int64_t>(i));
        const int rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        if (rc != SQLITE_DONE) {
            tlog::warn("semantic: put failed: ", errText(db_.get()));
            return rollback();
        }
    }
    sqlite3_clear_bindings(ins);  // the caller's buffers go away after this call
    if (!exec(batched ? "RELEASE file" : "COMMIT")) return rollback();
    next_rowid_ = first + static_cast<std::int64_t>(vectors.size());
    const std::uint32_t n = count_.load(std::memory_order_relaxed);
    // A count of 10 with 3 rows deleted and 2 written becomes 9.
    count_.store(n - std::min<std::uint32_t>(n, static_cast<std::uint32_t>(deleted)) +
                     static_cast<std::uint32_t>(vectors.size()),
                 std::memory_order_release);
    // With no copy loaded there is nothing to keep in step; the next search reads the rows from
    // the file.
    if (!table_loaded_) return;
    table_.removeFile(pathHash);
    std::erase_if(skipped_, [pathHash](const SkippedRow& r) { return r.hash == pathHash; });
    try {
        for (std::size_t i = 0; i < vectors.size(); ++i)
            table_.add(pathHash, first + static_cast<std::int64_t>(i), vectors[i].data());
        // Marks the rows just added as already read, so the next refresh starts after them.
        table_rowid_ = std::max(table_rowid_, next_rowid_ - 1);
    } catch (const std::bad_alloc&) {
        // The copy no longer matches the file: the next search reads it again.
        dropTableLocked();
    }
}

// Groups later writes into one transaction, which holds SQLite's write lock until endBatch; lock_
// itself is released in between. A second call does nothing. If BEGIN fails, batch_ stays false
// and each write commits by itself.
void Store::beginBatch() {
    if (read_only_) return;
    std::lock_guard lk(lock_);
    if (batch_) return;
    batch_ = exec("BEGIN IMMEDIATE").ok();
}

// Does nothing unless a batch is open.
void Store::endBatch() {
    std::lock_guard lk(lock_);
    if (!batch_) return;
    batch_ = false;
    if (exec("COMMIT")) return;
    // Every file of the batch keeps its previous rows: the count and the
    // copy, which followed the writes, are made again from the file.
    (void)exec("ROLLBACK");
    dropTableLocked();
    recountLocked();
}

// INT64_MIN in table_rowid_ stands for "nothing read yet" and makes the next readRowsLocked start
// at the lowest rowid.
void Store::dropTableLocked() noexcept {
    table_.clear();
    skipped_ = {};
    table_loaded_ = false;
    table_rowid_ = INT64_MIN;
}

// Adds the rows above table_rowid_ to the copy. replaceFiles is true when the copy already holds
// rows, which a rewritten file must lose. An error leaves the copy partly updated;
// refreshTableLocked then drops it.
Status Store::readRowsLocked(bool replaceFiles) {
    sqlite3_stmt* s = scan_.get();
    sqlite3_reset(s);
    // No rowid can be higher, and adding 1 below would overflow.
    if (table_rowid_ == INT64_MAX) return {};
    sqlite3_bind_int64(s, 1, table_rowid_ == INT64_MIN ? INT64_MIN : table_rowid_ + 1);
    const std::size_t want = dim_ * sizeof(float);
    std::uint64_t wrongLength = 0;
    // Hashes whose old rows are already removed. If a file had rows 10 and 11 and now has 20 and
    // 21, row 20 clears the old pair, and row 21 finds the hash here and leaves 20 alone.
    std::unordered_set<std::uint64_t> replaced;
    int rc;
    try {
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            rows_read_.fetch_add(1, std::memory_order_relaxed);
            const std::int64_t rowid = sqlite3_column_int64(s, 0);
            const std::uint64_t hash = fromColumn(sqlite3_column_int64(s, 1));
            // A file with new rows was written again: its older rows are gone.
            if (replaceFiles && replaced.insert(hash).second) {
                table_.removeFile(hash);
                if (!skipped_.empty())
                    std::erase_if(skipped_, [hash](const SkippedRow& r) { return r.hash == hash; });
            }
            // The next read starts after this row, which needs the scan to come in ascending rowid
            // order.
            table_rowid_ = rowid;
            const void* blob = sqlite3_column_blob(s, 2);
            const auto bytes = static_cast<std::size_t>(sqlite3_column_bytes(s, 2));
            if (blob == nullptr || bytes != want) {
                if (blob != nullptr && bytes != 0) ++wrongLength;
                // Unusable rows are remembered because followLocked compares the copy with the
                // file's row count: 9 usable and 1 skipped row match a count of 10.
                skipped_.push_back({rowid, hash});
                continue;
            }
            table_.add(hash, rowid, blob);
        }
    } catch (const std::bad_alloc&) {
        sqlite3_reset(s);
        return Error::OutOfMemory;
    }
    sqlite3_reset(s);
    // A read that stopped part-way must not pass as the whole store.
    if (rc != SQLITE_DONE) return Error::SqliteStep;
    if (wrongLength != 0) {
        tlog::warn("semantic: skipped ", wrongLength, " stored vectors whose length is not ", want,
                   " bytes");
    }
    return {};
}

// Reads every rowid in the file and drops what the copy or skipped_ holds beyond them. This costs
// a pass over the whole table, so followLocked calls it only when the counts differ.
Status Store::dropDeletedRowsLocked() {
    std::vector<std::int64_t> present;
    sqlite3_stmt* s = rowids_.get();
    sqlite3_reset(s);
    int rc;
    try {
        present.reserve(table_.liveRows() + skipped_.size());
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) present.push_back(sqlite3_column_int64(s, 0));
    } catch (const std::bad_alloc&) {
        sqlite3_reset(s);
        return Error::OutOfMemory;
    }
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return Error::SqliteStep;
    // The binary search below needs sorted rowids.
    std::sort(present.begin(), present.end());
    table_.keepRows(present);
    std::erase_if(skipped_, [&present](const SkippedRow& r) {
        return !std::binary_search(present.begin(), present.end(), r.rowid);
    });
    return {};
}

// Gives the full 64-bit count, where count_ is clamped, as followLocked compares it exactly.
Result<std::uint64_t> Store::countRowsLocked() {
    Result<Stmt> q = prepare(kCount);
    if (!q) return q.error();
    if (const int rc = sqlite3_step(q->get()); rc != SQLITE_ROW) {
        last_rc_ = rc;
        return Error::SqliteStep;
    }
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, sqlite3_column_int64(q->get(), 0)));
}

// Brings the copy level with the file, reading only new rows if it was loaded. Say it holds 100
// rows while another writer deleted 3 and added 2 for a new file: the read makes 102, the file has
// 99, and dropDeletedRowsLocked removes the 3.
Status Store::followLocked() {
    const bool loaded = table_loaded_;
    if (!loaded) dropTableLocked();
    if (Status st = readRowsLocked(loaded); !st) return st;
    // What the new rows do not show: rows deleted without a new version of
    // their file (a file forgotten, or left with nothing to embed).
    const Result<std::uint64_t> rows = countRowsLocked();
    if (!rows) return rows.error();
    if (table_.liveRows() + skipped_.size() != *rows) {
        if (Status st = dropDeletedRowsLocked(); !st) return st;
        // Rows the copy lacks: a writer that gave an old rowid again.
        if (table_.liveRows() + skipped_.size() != *rows) {
            // A copy read from the start that still does not match is an error. A loaded one is
            // dropped and read in full; as table_loaded_ is then false, the recursion goes only
            // one level deep.
            if (!loaded) return Error::SqliteStep;
            dropTableLocked();
            return followLocked();
        }
    }
    count_.store(clampCount(static_cast<std::int64_t>(std::min<std::uint64_t>(*rows, INT64_MAX))),
                 std::memory_order_release);
    return {};
}

Status Store::refreshTableLocked() {
    // Read before the transaction starts: a commit landing between the two is already in the rows
    // but kept under the older version, which costs one more refresh and loses nothing.
    const Result<std::int64_t> version = dataVersionLocked();
    if (!version) return version.error();
    if (table_loaded_ && *version == table_version_) return {};
    // One read transaction: the new rows, the count and the rowids are of one
    // state of the file.
    if (Status st = exec("BEGIN"); !st) return st;
    const Status st = followLocked();
    (void)exec("COMMIT");
    if (!st) {
        // The read may have stopped halfway, so the next search starts from an empty copy.
        dropTableLocked();
        return st;
    }
    table_loaded_ = true;
    table_version_ = *version;
    // followLocked stored the count as well, so it belongs to this version too.
    count_version_ = *version;
    return {};
}

namespace {

// Appends the files of `rows` (every passing row) ranked by their best row,
// ties by smaller hash, at most `limit`. Only the head of the row ranking is
// sorted: reading rows in rank order, each file first shows up with its best
// row, so once `limit` files have shown up the rest cannot change them.
void appendBestFiles(std::vector<Hit>& rows, std::size_t limit, std::vector<Hit>& out) {
    // Equal scores fall back to the hash, so the ranking does not depend on the order in which
    // threads delivered the rows.
    const auto better = [](const Hit& a, const Hit& b) {
        return a.score != b.score ? a.score > b.score : a.path_hash < b.path_hash;
    };
    // If no file has more than kMaxChunks rows, this many rows hold at least limit files and one
    // pass is enough. For limit 2, the rows A 0.9, A 0.8, B 0.7, C 0.6 give A 0.9 and B 0.7.
    std::size_t head = std::min(rows.size(), limit * kMaxChunks);
    std::vector<Hit> files;
    std::unordered_set<std::uint64_t> seen;
    for (;;) {
        std::partial_sort(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(head),
                          rows.end(), better);
        files.clear();
        seen.clear();
        for (std::size_t i = 0; i < head && files.size() < limit; ++i) {
            if (seen.insert(rows[i].path_hash).second) files.push_back(rows[i]);
        }
        if (files.size() == limit || head == rows.size()) break;
        // Too few different files in the head: take four times as many rows and rank again, up to
        // all of them.
        head = std::min(rows.size(), head * 4);
    }
    out.insert(out.end(), files.begin(), files.end());
}

}  // namespace

// Collects the rows that may still matter for the answer, in no set order; search ranks them.
Status Store::scanShared(std::span<const float> query, std::vector<Hit>& rows) {
    const std::size_t blocks = table_.blocks();
    const unsigned cores = Thread::usableCpus();
    // Below two full pieces there is nothing to share out, so the caller scans alone. The cap at
    // kScanJobs also keeps k inside found.
    const unsigned jobs = blocks < 2 * kScanPieceBlocks ? 1 : std::min(kScanJobs, cores);
    if (jobs == 1) {
        table_.scan(query, kMinScore, [&rows](std::uint64_t hash, float score) {
            rows.push_back({hash, score});
        });
        return {};
    }
    // Pieces of the table taken in turn by whoever is free; each job keeps
    // its own rows. The result does not depend on who scanned what: the
    // ranking orders the rows completely.
    //
    // A job that has gathered kScanJobRows rows keeps only the best row of
    // each of their best kMaxHits files, and from then on only rows that
    // reach the last of those, so that a query most rows pass (averaged word
    // vectors are alike) neither holds nor ranks a row per vector. The answer
    // stays the same: a file among the best kMaxHits of all rows is among the
    // best kMaxHits of any rows that hold its best row, as every file above
    // it there is above it overall; and a row below kMaxHits files of one
    // job is below them overall.
    std::array<std::vector<Hit>, kScanJobs> found;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> outOfMemory{false};
    pool_.share(jobs, [&](unsigned k) {
        std::vector<Hit>& mine = found[k];
        std::vector<Hit> best;
        float floor = kMinScore;
        try {
            for (;;) {
                // Each fetch_add hands a piece to one job only. If pieces were 4 blocks and the
                // table had 10, they would start at 0, 4 and 8; the next start, 12, ends the loop.
                const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
                const std::size_t first = piece * kScanPieceBlocks;
                if (first >= blocks || outOfMemory.load(std::memory_order_relaxed)) break;
                table_.scanBlocks(query, floor, first, first + kScanPieceBlocks,
                                  [&mine](std::uint64_t hash, float score) {
                                      mine.push_back({hash, score});
                                  });
                if (mine.size() >= kScanJobRows) {
                    best.clear();
                    appendBestFiles(mine, kMaxHits, best);
                    mine.assign(best.begin(), best.end());
                    // Raised only when kMaxHits files were found: with fewer, a lower row could
                    // still bring a file into the answer.
                    if (best.size() == kMaxHits) floor = best.back().score;
                }
            }
        } catch (const std::bad_alloc&) {
            // Caught inside the job; the flag makes the other jobs stop before their next piece,
            // and scanShared reports the error once for all.
            outOfMemory.store(true, std::memory_order_relaxed);
        }
    });
    if (outOfMemory.load(std::memory_order_relaxed)) return Error::OutOfMemory;
    std::size_t total = 0;
    for (const auto& f : found) total += f.size();
    rows.reserve(total);
    for (const auto& f : found) rows.insert(rows.end(), f.begin(), f.end());
    return {};
}

// Appends at most kMaxHits files to out, best first. lock_ is held throughout, so writes wait
// until the scan is done and the copy cannot change under the scanning threads.
Status Store::search(std::span<const float> query, std::vector<Hit>& out) {
    if (query.size() != dim_) return Error::DimMismatch;
    std::lock_guard lk(lock_);
    if (Status st = refreshTableLocked(); !st) return st;
    try {
        std::vector<Hit> rows;
        if (Status st = scanShared(query, rows); !st) return st;
        // Ranked into a list of its own, so that running out of memory while ranking leaves out as
        // it was.
        std::vector<Hit> found;
        appendBestFiles(rows, kMaxHits, found);
        out.insert(out.end(), found.begin(), found.end());
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

// Embeds the chunks and stores them under pathHash. The embedding runs before writeChunks takes
// the store's lock, so searches are not held up by it. The returned status covers the embedding
// only, as writeChunks gives none. Error::Unavailable is returned without a log line.
Status writeEmbedded(Store& store, std::uint64_t pathHash, std::uint32_t fileId,
                     std::span<const std::string_view> chunkTexts,
                     std::span<const std::string_view> snippets) {
    if (store.readOnly() || chunkTexts.size() > kMaxChunks || snippets.size() != chunkTexts.size())
        return {};
    Result<std::vector<float>> flat = embedChunks(store.dim(), chunkTexts);
    if (!flat) {
        if (flat.error() != Error::Unavailable)
            tlog::warn("semantic: embed failed: ", flat.error());
        return flat.error();
    }
    // The array has kMaxChunks places, and the size check at the top keeps the loop inside it. The
    // spans point into flat, which outlives the write. With dim 4, chunk 2 is floats 8 to 11.
    std::span<const float> vectors[kMaxChunks];
    for (std::size_t i = 0; i < chunkTexts.size(); ++i)
        vectors[i] = std::span<const float>(flat->data() + i * store.dim(), store.dim());
    store.writeChunks(pathHash, fileId, std::span(vectors, chunkTexts.size()), snippets);
    return {};
}

}  // namespace tarnix::semantic
