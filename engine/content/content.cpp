#include "content/content.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>

#include "content/hooks.h"
#include "core/corrupt_file.h"
#include "core/fsutil.h"
#include "core/log.h"
#include "index/index.h"

namespace tarnix::content {
namespace {

constexpr const char* kPragmas[] = {
    "PRAGMA journal_mode=WAL",
    // Whenever the log starts over, it is cut back to this size: without the
    // limit it keeps the size of the largest run of commits it ever held.
    "PRAGMA journal_size_limit=4194304",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA temp_store=MEMORY",
    "PRAGMA cache_size=-4000",
};
constexpr const char* kDropTables[] = {"DROP TABLE IF EXISTS body", "DROP TABLE IF EXISTS meta",
                                       "DROP TABLE IF EXISTS unread", "PRAGMA user_version=1"};
constexpr const char* kCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS meta (\n"
    "  path TEXT PRIMARY KEY,\n"
    "  mtime_ns INTEGER NOT NULL,\n"
    "  size INTEGER NOT NULL,\n"
    "  indexed_ms INTEGER NOT NULL\n"
    ")",
    "CREATE VIRTUAL TABLE IF NOT EXISTS body USING fts5(path UNINDEXED, text, "
    "tokenize='trigram', content='', contentless_delete=1)",
    "CREATE TABLE IF NOT EXISTS unread (\n"
    "  path TEXT PRIMARY KEY,\n"
    "  mtime_ns INTEGER NOT NULL,\n"
    "  size INTEGER NOT NULL\n"
    ")",
};
constexpr const char* kUserVersion = "PRAGMA user_version";
// The read-only connection reads the store through a memory map instead of
// copying each page into its own cache: a match walks the same doclist pages
// up to three times (the count that decides whether it is ranked, bm25's
// body count per term, the ranked walk), and with the copies these reads
// cost a third of a match. The mapped pages are the kernel's page cache, not
// the program's heap. Up to 64 GiB of the file is mapped (SQLite's build
// allows as much) and any page past it is read as before. The file is never
// truncated under the reader (the writer neither vacuums nor shrinks it; a
// corrupt store is renamed aside, which leaves the mapped file as it was).
constexpr const char* kReadOnlyMmap = "PRAGMA mmap_size=68719476736";
constexpr const char* kCountMeta = "SELECT count(*) FROM meta";
constexpr const char* kTablesMade =
    "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN ('meta', 'body')";
constexpr const char* kLoadKnown = "SELECT path, mtime_ns, size FROM meta";
constexpr const char* kCountUnread = "SELECT count(*) FROM unread";
constexpr const char* kLoadUnread = "SELECT path, mtime_ns, size FROM unread";
constexpr std::int64_t kSchemaVersion = 1;
constexpr std::string_view kDbName = "/index/content.sqlite";
constexpr const char* kDbFile = "content.sqlite";
constexpr std::string_view kDeltaName = "/index/content-delta.log";

// SQLite's answer for a file that is not, or no longer, a database.
bool sqliteCorrupt(int rc) noexcept {
    const int primary = rc & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

const char* errText(sqlite3* db) noexcept {
    const char* m = db ? sqlite3_errmsg(db) : nullptr;
    return m ? m : "?";
}

// Finalises a statement made for one use.
struct StmtGuard {
    sqlite3_stmt* s = nullptr;
    ~StmtGuard() { sqlite3_finalize(s); }
};

// Resets a reused statement on every way out.
struct ResetGuard {
    sqlite3_stmt* s;
    ~ResetGuard() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
};

// "<dir without trailing '/'><name>", or NoSpaceLeft when longer than a path may be.
Result<std::string> storePath(std::string_view dir, std::string_view name) {
    const std::string_view trimmed = trimSlashes(dir);
    if (trimmed.size() + name.size() > kPathMax) return Error::NoSpaceLeft;
    std::string p;
    try {
        p.reserve(trimmed.size() + name.size());
        p.append(trimmed).append(name);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return p;
}

// Makes the database file before SQLite does, 0600 and never through a
// link; its -wal and -shm files take the same mode.
Status createPrivateFile(const std::string& path) {
    const Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return errorFromErrno(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return errorFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return Error::AccessDenied;
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) return errorFromErrno(errno);
    return {};
}

}  // namespace

std::string deltaLogPath(std::string_view appSupport) {
    Result<std::string> path = storePath(appSupport, kDeltaName);
    return path ? std::move(*path) : std::string();
}

Content::~Content() {
    stopThread();
    finalizeAll();
    sqlite3_close(db_);
}

void Content::finalizeAll() noexcept {
    for (sqlite3_stmt** s : {&upsertMeta_, &deleteBody_, &insertBody_, &selectPrefix_, &deleteMeta_,
                             &upsertUnread_, &deleteUnread_, &matchStmt_, &newestStmt_,
                             &newestRowidsStmt_, &pathOfStmt_, &someStmt_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
}

Status Content::exec(const char* sqlText) {
    char* msg = nullptr;
    const int rc = sqlite3_exec(db_, sqlText, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        lastRc_ = rc;
        tlog::warn("content: sqlite error ", rc, ": ", msg ? msg : "?");
        sqlite3_free(msg);
        return Error::SqliteExec;
    }
    return {};
}

Result<sqlite3_stmt*> Content::prepare(const char* sqlText) {
    sqlite3_stmt* s = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_, sqlText, -1, &s, nullptr);
        rc != SQLITE_OK || s == nullptr) {
        lastRc_ = rc;
        tlog::warn("content: prepare failed: ", errText(db_));
        sqlite3_finalize(s);
        return Error::SqlitePrepare;
    }
    return s;
}

Status Content::openDb(const std::string& path) {
    const auto fail = [&](Error e) -> Status {
        sqlite3_close(db_);
        db_ = nullptr;
        return e;
    };
    if (const int rc = sqlite3_open_v2(
            path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        rc != SQLITE_OK || db_ == nullptr) {
        lastRc_ = rc;
        return fail(Error::SqliteOpen);
    }
    for (const char* p : kPragmas) {
        if (Status s = exec(p); !s) return fail(s.error());
    }
    std::int64_t version = 0;
    {
        auto q = prepare(kUserVersion);
        if (!q) return fail(q.error());
        StmtGuard g{*q};
        if (const int rc = sqlite3_step(g.s); rc != SQLITE_ROW) {
            lastRc_ = rc;
            return fail(Error::SqliteStep);
        }
        version = sqlite3_column_int64(g.s, 0);
    }
    if (version != kSchemaVersion) {
        // Another layout: every body is dropped and indexed again.
        for (const char* d : kDropTables) {
            if (Status s = exec(d); !s) return fail(s.error());
        }
    }
    for (const char* c : kCreateTables) {
        if (Status s = exec(c); !s) return fail(s.error());
    }
    return {};
}

Status Content::prepareAll() {
    const std::pair<sqlite3_stmt**, const char*> all[] = {
        {&upsertMeta_, sql::kUpsertMeta},     {&deleteBody_, sql::kDeleteBody},
        {&insertBody_, sql::kInsertBody},     {&selectPrefix_, sql::kSelectPrefix},
        {&deleteMeta_, sql::kDeleteMeta},     {&upsertUnread_, sql::kUpsertUnread},
        {&deleteUnread_, sql::kDeleteUnread},
    };
    for (const auto& [slot, text] : all) {
        auto s = prepare(text);
        if (!s) {
            finalizeAll();
            return s.error();
        }
        *slot = *s;
    }
    if (Status st = prepareMatch(); !st) {
        finalizeAll();
        return st;
    }
    return {};
}

Status Content::loadStamps(const char* countSql, const char* loadSql, KnownMap& into) {
    {
        auto c = prepare(countSql);
        if (!c) return c.error();
        StmtGuard g{*c};
        if (const int rc = sqlite3_step(g.s); rc != SQLITE_ROW) {
            lastRc_ = rc;
            return Error::SqliteStep;
        }
        const std::int64_t rows = sqlite3_column_int64(g.s, 0);
        if (rows > 0) {
            if (Status s = into.reserve(static_cast<std::size_t>(rows)); !s) return s;
        }
    }
    auto q = prepare(loadSql);
    if (!q) return q.error();
    StmtGuard g{*q};
    int rc;
    while ((rc = sqlite3_step(g.s)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(g.s, 0));
        if (text == nullptr) continue;
        const std::string_view path(text, static_cast<std::size_t>(sqlite3_column_bytes(g.s, 0)));
        const std::int64_t mtime = sqlite3_column_int64(g.s, 1);
        const std::int64_t size = sqlite3_column_int64(g.s, 2);
        const Known k{mtime, size < 0 ? 0 : static_cast<std::uint64_t>(size)};
        if (Status s = into.put(index::pathHash(path), k); !s) return s;
    }
    if (rc != SQLITE_DONE) {
        lastRc_ = rc;
        return Error::SqliteStep;
    }
    return {};
}

Status Content::loadKnown() {
    if (Status s = loadStamps(kCountMeta, kLoadKnown, known_); !s) return s;
    // What gave no text before is not read again while it is unchanged.
    if (Status s = loadStamps(kCountUnread, kLoadUnread, skipped_); !s) return s;
    files_.store(static_cast<std::uint32_t>(known_.size()), std::memory_order_release);
    return {};
}

void Content::closeDb() noexcept {
    finalizeAll();
    sqlite3_close(db_);
    db_ = nullptr;
    known_.clear();
    skipped_.clear();
    files_.store(0, std::memory_order_release);
}

Status Content::openFile(std::string_view appSupport) {
    lastRc_ = SQLITE_OK;
    auto path = storePath(appSupport, kDbName);
    if (!path) return path.error();
    if (Status st = makeDirs(storePath(appSupport, "/index").value()); !st) return st;
    if (Status st = createPrivateFile(*path); !st) return st;
    return openDb(*path);
}

bool Content::setCorruptStoreAside(std::string_view appSupport) {
    if (!sqliteCorrupt(lastRc_)) return false;
    closeDb();
    Result<std::string> dir = storePath(appSupport, "/index");
    Result<Fd> fd = dir ? openPrivateDir(*dir) : Result<Fd>(dir.error());
    Result<std::string> aside =
        fd ? setCorruptAside(fd->get(), kDbFile) : Result<std::string>(fd.error());
    if (!aside) {
        tlog::err("content: ", tlog::Path{appSupport}, kDbName,
                  " is corrupt and cannot be moved aside (", aside.error(), ")");
        return false;
    }
    tlog::err("content: ", tlog::Path{appSupport}, kDbName, " was corrupt (sqlite error ", lastRc_,
              "); moved aside as ", tlog::Path{*aside}, ", indexing bodies again");
    return true;
}

Result<std::unique_ptr<Content>> Content::open(std::string_view appSupport, bool persistent,
                                               std::uint64_t bodyCap, std::unique_ptr<Host> host,
                                               bool startThread) {
    std::unique_ptr<Content> c(new (std::nothrow) Content());
    if (!c) return Error::OutOfMemory;
    c->bodyCap_ = bodyCap == 0 ? kDefaultBodyCap : bodyCap;

    // A store SQLite calls corrupt is set aside once and started anew: it
    // only caches what the files hold. Any other failure of the file leaves
    // the store in memory for this run (inMemory(), diskError()).
    bool retried = false;
    for (;;) {
        bool opened = false;
        if (persistent && !appSupport.empty()) {
            if (Status st = c->openFile(appSupport); st) {
                opened = true;
            } else if (!retried && c->setCorruptStoreAside(appSupport)) {
                retried = true;
                continue;
            } else {
                c->diskError_ = st.error();
                tlog::warn("content: cannot open ", tlog::Path{appSupport}, kDbName, " (",
                           st.error(), "); using in-memory index");
            }
        }
        if (!opened) {
            if (Status st = c->openDb(":memory:"); !st) return st.error();
            c->inMemory_ = true;
        }
        Status ready = c->prepareAll();
        if (ready) ready = c->loadKnown();
        if (ready) break;
        if (opened && !retried && c->setCorruptStoreAside(appSupport)) {
            retried = true;
            continue;
        }
        return ready.error();
    }
    // A bulk run that was killed left its merge settings in the file.
    if (Status st = c->useMergeSettings(kSteadyMerge); !st) {
        tlog::warn("content: merge settings not restored: ", st.error());
    }
    if (host != nullptr) {
        c->host_ = std::move(host);
        c->scanRequested_.store(true, std::memory_order_release);
        if (startThread) {
            if (Status st = c->startThread(); !st) return st.error();
        }
    }
    return c;
}

Result<std::unique_ptr<Content>> Content::openReadOnly(std::string_view appSupport) {
    auto path = storePath(appSupport, kDbName);
    if (!path) return path.error();
    if (::access(path->c_str(), F_OK) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? Error::FileNotFound : errorFromErrno(errno);
    }
    std::unique_ptr<Content> c(new (std::nothrow) Content());
    if (!c) return Error::OutOfMemory;
    c->readOnly_ = true;
    if (sqlite3_open_v2(path->c_str(), &c->db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK ||
        c->db_ == nullptr) {
        return Error::SqliteOpen;
    }
    // Without the map the store only reads slower.
    if (sqlite3_exec(c->db_, kReadOnlyMmap, nullptr, nullptr, nullptr) != SQLITE_OK) {
        tlog::debug("content: no memory map: ", errText(c->db_));
    }
    // The writer makes the store in steps (the file, its journal mode, each
    // table), and holds the file locked through some of them: a store caught
    // before its tables are there is not made yet, like a missing file.
    {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(c->db_, kTablesMade, -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        const bool partial = rc == SQLITE_ROW && sqlite3_column_int64(s, 0) < 2;
        sqlite3_finalize(s);
        if (partial || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return Error::Unavailable;
    }
    if (Status st = c->prepareMatch(); !st) return st.error();
    {
        auto count = c->prepare(kCountMeta);
        if (!count) return count.error();
        StmtGuard g{*count};
        // A count that cannot be read leaves 0; matches still report failures.
        if (sqlite3_step(g.s) == SQLITE_ROW) {
            const std::int64_t n = sqlite3_column_int64(g.s, 0);
            c->files_.store(
                n < 0 ? 0 : static_cast<std::uint32_t>(std::min<std::int64_t>(n, UINT32_MAX)),
                std::memory_order_release);
        }
    }
    c->deltaPath_ = deltaLogPath(appSupport);
    if (c->deltaPath_.empty()) return Error::NoSpaceLeft;
    return c;
}

std::string Content::matchText(std::span<const std::string_view> terms, bool all) {
    std::string q;
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i > 0) q += all ? " AND " : " OR ";
        q += '"';
        for (const char ch : terms[i]) {
            q += ch;
            if (ch == '"') q += '"';
        }
        q += '"';
    }
    return q;
}

Status Content::prepareMatch() {
    const std::pair<sqlite3_stmt**, const char*> all[] = {
        {&matchStmt_, sql::kMatch},
        {&newestStmt_, sql::kNewestMatches},
        {&newestRowidsStmt_, sql::kNewestRowids},
        {&pathOfStmt_, sql::kPathOf},
        {&someStmt_, sql::kSomeMatches},
    };
    for (const auto& [slot, text] : all) {
        auto s = prepare(text);
        if (!s) return s.error();
        *slot = *s;
    }
    return {};
}

namespace {

// SQLITE_ERROR is what SQLite answers for a MATCH text it cannot serve;
// busy, locked, corrupt and I/O failures are the store's.
Error matchFailure(int rc, sqlite3* db) {
    tlog::debug("content: match failed (", rc, "): ", errText(db));
    return (rc & 0xFF) == SQLITE_ERROR ? Error::BadQuery : Error::SqliteStep;
}

}  // namespace

Result<bool> Content::newestMatches(const std::string& text, std::vector<std::int64_t>& rowids) {
    // Finding the matches newest first costs what walking their doclists
    // costs, a fraction of ranking them, and stops one past the bound.
    const std::size_t bound = std::max<std::size_t>(rankedBodies_, 1);
    ResetGuard reset{newestRowidsStmt_};
    if (sqlite3_bind_text(newestRowidsStmt_, 1, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int64(newestRowidsStmt_, 2, static_cast<sqlite3_int64>(bound) + 1) !=
            SQLITE_OK) {
        return Error::SqliteBind;
    }
    int rc;
    try {
        while ((rc = sqlite3_step(newestRowidsStmt_)) == SQLITE_ROW) {
            if (rowids.size() == bound) return true;
            rowids.push_back(sqlite3_column_int64(newestRowidsStmt_, 0));
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (rc != SQLITE_DONE) return matchFailure(rc, db_);
    return false;
}

Result<bool> Content::pathOf(std::int64_t rowid, std::string& path) {
    ResetGuard reset{pathOfStmt_};
    if (sqlite3_bind_int64(pathOfStmt_, 1, rowid) != SQLITE_OK) return Error::SqliteBind;
    const int rc = sqlite3_step(pathOfStmt_);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) return matchFailure(rc, db_);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(pathOfStmt_, 0));
    try {
        // A row without a path counts as an empty one.
        path.assign(p ? p : "",
                    p ? static_cast<std::size_t>(sqlite3_column_bytes(pathOfStmt_, 0)) : 0);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return true;
}

Result<std::size_t> Content::countMatches(const std::string& text, std::size_t most) {
    ResetGuard reset{someStmt_};
    if (sqlite3_bind_text(someStmt_, 1, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int64(someStmt_, 2, static_cast<sqlite3_int64>(most)) != SQLITE_OK) {
        return Error::SqliteBind;
    }
    std::size_t n = 0;
    int rc;
    while ((rc = sqlite3_step(someStmt_)) == SQLITE_ROW) ++n;
    if (rc != SQLITE_DONE) return matchFailure(rc, db_);
    return n;
}

Status Content::matchIds(const index::Index& index, std::span<const std::string_view> terms,
                         bool all, std::size_t limit, const MatchPredicate* pred,
                         std::vector<std::uint32_t>& out) {
    std::string text;
    try {
        text = matchText(terms, all);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) return Error::BadQuery;

    std::lock_guard lock(dbLock_);
    walkCut_.store(false, std::memory_order_release);
    if (limit == 0) return {};

    std::size_t taken = 0;
    // Appends the record of `stored` when the index holds it and the
    // predicate accepts it.
    const auto take = [&](std::string_view stored) -> Status {
        if (stored.empty()) return {};
        const std::string_view path = trimSlashes(stored);
        const std::uint32_t id = index.lookupHashed(index.pathHasher()(path), path);
        if (id == 0 || (pred != nullptr && !pred->fn(pred->ctx, id))) return {};
        try {
            out.push_back(id);
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        ++taken;
        return {};
    };

    if (!all) {
        // Any of the terms: the bodies a query excludes. They are wanted
        // whole and in no order, so they are walked unranked, newest first,
        // and never cut to the newest kRankedBodies (an exclusion cut there
        // would let older matching files through); only the row cap stops it.
        ResetGuard reset{newestStmt_};
        if (sqlite3_bind_text(newestStmt_, 1, text.data(), static_cast<int>(text.size()),
                              SQLITE_STATIC) != SQLITE_OK ||
            sqlite3_bind_int64(newestStmt_, 2, static_cast<sqlite3_int64>(rowCap_) + 1) !=
                SQLITE_OK) {
            return Error::SqliteBind;
        }
        std::size_t rows = 0;
        int rc = SQLITE_ROW;
        while (taken < limit && (rc = sqlite3_step(newestStmt_)) == SQLITE_ROW) {
            if (rows++ == rowCap_) {
                walkCut_.store(true, std::memory_order_release);
                rc = SQLITE_DONE;
                break;
            }
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(newestStmt_, 0));
            if (p == nullptr) continue;
            if (Status st =
                    take({p, static_cast<std::size_t>(sqlite3_column_bytes(newestStmt_, 0))});
                !st)
                return st;
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return matchFailure(rc, db_);
        return {};
    }

    // More matches than the bound, for the query or one of its terms: the
    // newest of them, newest first (see kRankedBodies). The query's own
    // newest matches come first: past the bound they are the answer and no
    // term needs counting (each term matches at least as many bodies as the
    // query). Otherwise the terms are counted, shortest first (short words
    // match most bodies and are the cheapest to count), until one matches
    // more than the bound. Neither order changes the answer: the bound is
    // passed or not whichever term is counted first, and every required
    // term gives the same matches in the same rowid order whatever its place
    // in the query (FTS5 advances the terms of an AND in step).
    const std::size_t bound = std::max<std::size_t>(rankedBodies_, 1);
    std::vector<std::int64_t> newest;
    const Result<bool> capped = newestMatches(text, newest);
    if (!capped) return capped.error();
    bool termCapped = false;
    if (!*capped && terms.size() > 1) {
        try {
            std::vector<std::string_view> shortestFirst(terms.begin(), terms.end());
            std::stable_sort(
                shortestFirst.begin(), shortestFirst.end(),
                [](std::string_view a, std::string_view b) { return a.size() < b.size(); });
            for (std::size_t i = 0; i < shortestFirst.size() && !termCapped; ++i) {
                const Result<std::size_t> n =
                    countMatches(matchText({&shortestFirst[i], 1}, true), bound + 1);
                if (!n) return n.error();
                termCapped = *n > bound;
            }
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
    }
    if (*capped || termCapped) {
        walkCut_.store(true, std::memory_order_release);
        std::string path;
        for (std::size_t i = 0; i < newest.size() && taken < limit; ++i) {
            const Result<bool> found = pathOf(newest[i], path);
            if (!found) return found.error();
            if (!*found) continue;
            if (Status st = take(path); !st) return st;
        }
        return {};
    }

    // The designed answer: every match, best-ranked first.
    ResetGuard reset{matchStmt_};
    if (sqlite3_bind_text(matchStmt_, 1, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC) != SQLITE_OK ||
        sqlite3_bind_int64(matchStmt_, 2, -1) != SQLITE_OK) {
        return Error::SqliteBind;
    }
    std::size_t rows = 0;
    int rc = SQLITE_ROW;
    while (taken < limit && (rc = sqlite3_step(matchStmt_)) == SQLITE_ROW) {
        if (rows++ == rowCap_) {
            walkCut_.store(true, std::memory_order_release);
            rc = SQLITE_DONE;
            break;
        }
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(matchStmt_, 0));
        if (p == nullptr) continue;
        if (Status st = take({p, static_cast<std::size_t>(sqlite3_column_bytes(matchStmt_, 0))});
            !st)
            return st;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return matchFailure(rc, db_);
    return {};
}

}  // namespace tarnix::content
