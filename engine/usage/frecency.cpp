/*
 * Counts opens in a SQLite table and mirrors the newest rows in a map, from which callers take
 * what they score. create() opens the database, compiles the upsert and then fills the map, and
 * hands the store out only when each step has succeeded. After that recordOpen() writes the table
 * first and the map second, so a failed write leaves the map's rows as they were.
 */
#include "usage/frecency.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wyhash/wyhash.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <new>

#include "core/clock.h"
#include "core/corrupt_file.h"
#include "core/fsutil.h"
#include "core/log.h"

namespace tarnix::frecency {
namespace {

// Run in this order on each writable open, so every statement must also pass on a database that
// already has the schema. The index serves the ORDER BY of kHotSet.
constexpr const char* kSchema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "CREATE TABLE IF NOT EXISTS frecency (\n"
    "  path TEXT PRIMARY KEY,\n"
    "  file_id INTEGER,\n"
    "  opens INTEGER NOT NULL DEFAULT 0,\n"
    "  last_open_ms INTEGER NOT NULL,\n"
    "  last_mtime_ms INTEGER NOT NULL\n"
    ")",
    "CREATE INDEX IF NOT EXISTS frecency_last_open ON frecency(last_open_ms DESC)",
};

// A new path starts at one open and a known one adds one to the stored count, so the count goes on
// even for a path whose map row was evicted. file_id and last_mtime_ms take what the caller
// passed, zeros included.
constexpr const char* kUpsert =
    "INSERT INTO frecency(path, file_id, opens, last_open_ms, last_mtime_ms)\n"
    "VALUES (?1, ?2, 1, ?3, ?4)\n"
    "ON CONFLICT(path) DO UPDATE SET\n"
    "  file_id = excluded.file_id,\n"
    "  opens = opens + 1,\n"
    "  last_open_ms = excluded.last_open_ms,\n"
    "  last_mtime_ms = excluded.last_mtime_ms";

// Newest first, so the limit, equal to kMaxRows, drops the paths opened longest ago. file_id is
// left out, which is why loaded rows start without an id.
constexpr const char* kHotSet =
    "SELECT path, opens, last_open_ms, last_mtime_ms FROM frecency ORDER BY last_open_ms DESC "
    "LIMIT "
    "10000";

constexpr std::uint32_t kMaxOpens = std::numeric_limits<std::uint32_t>::max();

const char* errText(sqlite3* db) {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? m : "?";
}

std::string dbPath(std::string_view dir) {
    std::string p(dir);
    // back() needs a non-empty string; both callers check the folder before they come here.
    if (p.back() != '/') p.push_back('/');
    p += "frecency.db";
    return p;
}

// Finalizes a statement when it goes out of scope.
struct StmtGuard {
    sqlite3_stmt* s = nullptr;
    ~StmtGuard() { sqlite3_finalize(s); }
};

}  // namespace

std::int64_t nowMs() noexcept {
    return static_cast<std::int64_t>(tarnix::realtimeMs());
}

std::uint64_t rowKey(std::string_view path) noexcept {
    return wyhash(path.data(), path.size(), kKeySeed, _wyp);
}

float frecencyNorm(std::uint32_t opens, std::int64_t lastOpenMs, std::int64_t nowMs) noexcept {
    if (opens == 0) return 0.0f;
    // The age is taken in unsigned arithmetic so that no pair of times overflows.
    double ageMs = 0.0;
    // A last open at or after now leaves the age at 0, so a clock set back never lifts a score
    // above that of an open made just now.
    if (nowMs > lastOpenMs) {
        ageMs = static_cast<double>(static_cast<std::uint64_t>(nowMs) -
                                    static_cast<std::uint64_t>(lastOpenMs));
    }
    const double days = ageMs / 3'600'000.0 / 24.0;
    const double root = days == 0.0 ? 1.0 : std::exp(0.25 * std::log(1.0 + days));
    // The logarithm makes each further open count for less: 1 open gives 0.55 * 1 + 0.45 = 1, 7
    // opens give 0.55 * 3 + 0.45 = 2.1. After 15 days the root is 16^0.25 = 2, so a single open
    // then scores tanh(1 / 2), about 0.46.
    const double base = 0.55 * std::log2(static_cast<double>(opens) + 1.0) + 0.45;
    return static_cast<float>(std::tanh(base / root));
}

Store::Store(Clock clock) : clock_(std::move(clock)) {}

Store::~Store() {
    closeDb();
}

void Store::closeDb() noexcept {
    // The statement goes first, because sqlite3_close() refuses a connection that still has one.
    // Both calls accept null and the pointers are cleared, so closing twice does nothing.
    sqlite3_finalize(upsert_);
    upsert_ = nullptr;
    sqlite3_close(db_);
    db_ = nullptr;
}

std::unique_ptr<Store> Store::open(bool persistent, std::string_view appSupportDir, Clock clock) {
    return create(true, persistent, appSupportDir, std::move(clock));
}

std::unique_ptr<Store> Store::openReadOnly(std::string_view appSupportDir, Clock clock) {
    return create(false, true, appSupportDir, std::move(clock));
}

std::unique_ptr<Store> Store::create(bool writer, bool persistent, std::string_view appSupportDir,
                                     Clock clock) {
    std::unique_ptr<Store> s;
    tarnix::Status st;
    try {
        s.reset(new Store(std::move(clock)));
        s->now_ = s->clock_();
        st = writer ? s->openWriterDb(persistent, appSupportDir) : s->openAttachedDb(appSupportDir);
        // Compiling the upsert needs the table, so a read-only store on a database without the
        // schema fails here. With the schema it compiles there too, and fails only when stepped.
        if (st) st = s->prepare();
        if (st) st = s->loadHot();
    } catch (const std::bad_alloc&) {
        st = tarnix::Error::OutOfMemory;
    }
    if (!st) {
        tlog::warn("frecency store unavailable: ", st.error());
        return nullptr;
    }
    return s;
}

tarnix::Status Store::openWriterDb(bool persistent, std::string_view appSupportDir) {
    if (persistent && !appSupportDir.empty()) {
        const std::string path = dbPath(appSupportDir);
        tarnix::Status st = tarnix::makeDirs(appSupportDir);
        if (st) st = createPrivateDbFile(appSupportDir);
        if (st) st = openDb(path, true);
        // A corrupt file would send every start to memory: keep it aside and
        // begin again.
        if (!st && (lastExecRc_ == SQLITE_NOTADB || lastExecRc_ == SQLITE_CORRUPT) &&
            moveCorruptAside(appSupportDir)) {
            st = createPrivateDbFile(appSupportDir);
            if (st) st = openDb(path, true);
        }
        if (st) return st;
        tlog::warn("frecency: cannot open ", tlog::Path{path}, " (", st.error(),
                   "); using in-memory store");
    }
    inMemory_ = true;
    return openDb(":memory:", true);
}

tarnix::Status Store::createPrivateDbFile(std::string_view appSupportDir) {
    // Created here first so that it (and SQLite's -wal and -shm files, which
    // copy its mode) is private to the user; in a folder that is ours alone
    // and never through a planted link.
    tarnix::Result<tarnix::Fd> dir = tarnix::openPrivateDir(appSupportDir);
    if (!dir) return dir.error();
    tarnix::Fd fd(::openat(dir->get(), "frecency.db",
                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (!fd) return tarnix::errorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return tarnix::errorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return tarnix::Error::AccessDenied;
    return {};
}

tarnix::Status Store::moveCorruptAside(std::string_view appSupportDir) {
    tarnix::Result<tarnix::Fd> dir = tarnix::openPrivateDir(appSupportDir);
    if (!dir) return dir.error();
    tarnix::Result<std::string> aside = tarnix::setCorruptAside(dir->get(), "frecency.db");
    if (!aside) {
        tlog::warn("frecency: frecency.db is corrupt and cannot be moved aside: ", aside.error());
        return aside.error();
    }
    tlog::warn("frecency: frecency.db is corrupt; moved aside as ", tlog::Path{*aside},
               ", starting a new one");
    return {};
}

tarnix::Status Store::openAttachedDb(std::string_view appSupportDir) {
    if (appSupportDir.empty()) return tarnix::Error::NoAppSupportDir;
    return openDb(dbPath(appSupportDir), false);
}

tarnix::Status Store::openDb(const std::string& path, bool writable) {
    closeDb();
    const int flags = writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
    // A symbolic link as the database is refused (":memory:" is no file).
    if (sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        closeDb();
        return tarnix::Error::SqliteOpen;
    }
    if (!writable) return {};  // another process owns the schema
    for (const char* sql : kSchema) {
        // SQLite reads the file only when a statement needs it, so content that is no database
        // shows up here and not at the open above. That is why openWriterDb() judges corruption by
        // the code exec() kept.
        if (tarnix::Status st = exec(sql); !st) {
            closeDb();
            return st;
        }
    }
    return {};
}

tarnix::Status Store::exec(const char* sql) {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        // Written on failure only and never reset. A start that breaks off before any SQL, for
        // instance at the folder, leaves it 0 and is not taken for corruption.
        lastExecRc_ = rc;
        tlog::warn("frecency: sqlite error ", rc, ": ", msg ? msg : "?");
        sqlite3_free(msg);
        return tarnix::Error::SqliteExec;
    }
    return {};
}

tarnix::Status Store::prepare() {
    if (sqlite3_prepare_v2(db_, kUpsert, -1, &upsert_, nullptr) != SQLITE_OK) {
        tlog::warn("frecency: prepare failed: ", errText(db_));
        upsert_ = nullptr;
        return tarnix::Error::SqlitePrepare;
    }
    return {};
}

tarnix::Status Store::loadHot() {
    StmtGuard q;
    if (sqlite3_prepare_v2(db_, kHotSet, -1, &q.s, nullptr) != SQLITE_OK) {
        return tarnix::Error::SqlitePrepare;
    }
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        const int len = sqlite3_column_bytes(q.s, 0);
        // SQLite lets a TEXT primary key be NULL. Skipped rows still use up places in the limit,
        // so the map can start with fewer than 10,000 rows although the table has more.
        if (sqlite3_column_type(q.s, 0) == SQLITE_NULL || text == nullptr || len <= 0) continue;
        const std::string_view path(text, static_cast<std::size_t>(len));
        const std::int64_t opens = sqlite3_column_int64(q.s, 1);
        Row row;
        try {
            row.path.assign(path);
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
        // Clamped before narrowing: a stored -4 becomes 0 and scores 0, where a plain cast would
        // make it 4,294,967,292.
        row.opens = static_cast<std::uint32_t>(std::clamp<std::int64_t>(opens, 0, kMaxOpens));
        row.lastOpen = sqlite3_column_int64(q.s, 2);
        row.lastMtime = sqlite3_column_int64(q.s, 3);
        try {
            // Rows come newest first, so of two paths with the same key the one opened last stays.
            rows_.try_emplace(rowKey(path), std::move(row));  // the first row of a key wins
        } catch (const std::bad_alloc&) {
            return tarnix::Error::OutOfMemory;
        }
    }
    // Anything but a regular end fails the load, so no store runs on part of its rows.
    return rc == SQLITE_DONE ? tarnix::Status{} : tarnix::Status{tarnix::Error::SqliteStep};
}

tarnix::Status Store::recordOpen(std::string_view path, std::uint32_t fileId,
                                 std::int64_t mtimeMs) {
    const std::int64_t now = clock_();
    now_ = now;
    sqlite3_clear_bindings(upsert_);
    // Resets the statement on every way out, since SQLite refuses to bind to one that was stepped
    // and not reset. It runs after errText() has read the error.
    struct Reset {
        sqlite3_stmt* s;
        ~Reset() { sqlite3_reset(s); }
    } reset{upsert_};
    if (path.size() > static_cast<std::size_t>(INT_MAX) ||
        sqlite3_bind_text(upsert_, 1, path.data(), static_cast<int>(path.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK ||
        sqlite3_bind_int64(upsert_, 2, fileId) != SQLITE_OK ||
        sqlite3_bind_int64(upsert_, 3, now) != SQLITE_OK ||
        sqlite3_bind_int64(upsert_, 4, mtimeMs) != SQLITE_OK) {
        return tarnix::Error::SqliteBind;
    }
    const int rc = sqlite3_step(upsert_);
    if (rc != SQLITE_DONE) {
        tlog::warn("frecency: upsert failed (", rc, "): ", errText(db_));
        return tarnix::Error::SqliteStep;
    }
    // Counted once the table has the open, even if updateMap() then runs out of memory. sequence_
    // must rise before that call, which stamps it into the row.
    ++version_;
    ++sequence_;
    return updateMap(path, fileId, mtimeMs);
}

tarnix::Status Store::updateMap(std::string_view path, std::uint32_t fileId, std::int64_t mtimeMs) {
    const std::uint64_t key = rowKey(path);
    if (auto it = rows_.find(key); it != rows_.end()) {
        Row& r = it->second;
        if (r.opens < kMaxOpens) ++r.opens;
        r.lastOpen = now_;
        r.lastMtime = mtimeMs;
        r.sequence = sequence_;
        if (fileId != 0) r.fileId = fileId;  // a known id stays while the path is not indexed
        return {};
    }
    try {
        Row row;
        row.path.assign(path);
        row.lastOpen = now_;
        row.lastMtime = mtimeMs;
        row.sequence = sequence_;
        row.fileId = fileId;
        // A path whose row was evicted starts again at 1 here while the table goes on from its old
        // count; the next start loads the table's number.
        row.opens = 1;
        rows_.emplace(key, std::move(row));
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    if (rows_.size() > kMaxRows) evictOldest();
    return {};
}

void Store::evictOldest() {
    auto oldest = rows_.end();
    // A full pass over the map, made for each new path once the map is full. Among equal times the
    // first row met is the one erased.
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if (oldest == rows_.end() || it->second.lastOpen < oldest->second.lastOpen) oldest = it;
    }
    if (oldest != rows_.end()) rows_.erase(oldest);
}

void Store::clearFileIds() noexcept {
    for (auto& [key, row] : rows_) row.fileId = 0;
}

std::uint32_t Store::refreshId(Row& row, const IdOfPath& idOfPath) {
    row.fileId = idOfPath(row.path);
    return row.fileId;
}

const Row* Store::find(std::string_view path) const {
    auto it = rows_.find(rowKey(path));
    // The key is only a hash, so the path is compared too: one that collides with another gets
    // null and not the other's row.
    return it == rows_.end() || it->second.path != path ? nullptr : &it->second;
}

}  // namespace tarnix::frecency
