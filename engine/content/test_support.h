// Test and benchmark helper: writes bodies into a content.sqlite the way the
// store lays them out (its own statements), through a connection of its own,
// so a store opened afterwards finds them. The texts are stored as given.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/content.h"
#include "index/index.h"

namespace tarnix::content::testing {

// The engine as the indexer sees it: a name index under one lock, a path
// rule that rejects the listed paths, an optional vector store, the PDFs it
// was asked for, and an idle flag (a host that is never idle makes the store queue without
// indexing).
class ScriptedHost final : public Host {
  public:
    bool idle() override { return isIdle; }
    std::unique_lock<std::mutex> lockIndex() override { return std::unique_lock(lock); }
    const index::Index& index() override { return ix; }
    bool shouldIndex(std::string_view path) override { return !rejected.count(std::string(path)); }
    semantic::Store* vectors() override { return vec; }
    void requestPdfs(std::span<const std::string> paths) override {
        pdfsAsked.insert(pdfsAsked.end(), paths.begin(), paths.end());
    }

    std::mutex lock;
    index::Index ix;
    std::set<std::string> rejected;
    semantic::Store* vec = nullptr;
    bool isIdle = true;
    std::vector<std::string> pdfsAsked;  // every path requestPdfs was given
};

struct StoredBody {
    std::string_view path;
    std::string_view text;
    std::int64_t mtime_ns = 1;
    std::int64_t size = 1;
};

// Upserts every body into `dbFile` in one transaction; false (with the
// SQLite message in `error`) on any failure.
inline bool storeBodies(const std::string& dbFile, std::span<const StoredBody> bodies,
                        std::string* error = nullptr) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st[3] = {};
    bool ok = sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    // A second writer beside a store's indexer waits its turn: the indexer
    // checkpoints the log whenever it is quiet, which holds writers off.
    if (ok) sqlite3_busy_timeout(db, 10'000);
    ok = ok && sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    const char* texts[3] = {sql::kUpsertMeta, sql::kDeleteBody, sql::kInsertBody};
    for (int i = 0; ok && i < 3; ++i)
        ok = sqlite3_prepare_v2(db, texts[i], -1, &st[i], nullptr) == SQLITE_OK;
    for (const StoredBody& b : bodies) {
        if (!ok) break;
        sqlite3_bind_text(st[0], 1, b.path.data(), static_cast<int>(b.path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(st[0], 2, b.mtime_ns);
        sqlite3_bind_int64(st[0], 3, b.size);
        sqlite3_bind_int64(st[0], 4, 0);
        ok = sqlite3_step(st[0]) == SQLITE_ROW;
        const sqlite3_int64 rowid = ok ? sqlite3_column_int64(st[0], 0) : 0;
        sqlite3_reset(st[0]);
        sqlite3_bind_int64(st[1], 1, rowid);
        ok = ok && sqlite3_step(st[1]) == SQLITE_DONE;
        sqlite3_reset(st[1]);
        sqlite3_bind_int64(st[2], 1, rowid);
        sqlite3_bind_text(st[2], 2, b.path.data(), static_cast<int>(b.path.size()), SQLITE_STATIC);
        sqlite3_bind_text(st[2], 3, b.text.data(), static_cast<int>(b.text.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(st[2]) == SQLITE_DONE;
        sqlite3_reset(st[2]);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok && error) *error = db ? sqlite3_errmsg(db) : "open failed";
    for (sqlite3_stmt* s : st) sqlite3_finalize(s);
    sqlite3_close(db);
    return ok;
}

// Calls `fn` with the path of every stored body (meta rows) of `dbFile`,
// read on a connection of its own, until it returns false; false when the
// file cannot be read or `fn` stopped.
template <class Fn>
bool forEachStoredPath(const std::string& dbFile, Fn&& fn) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_open_v2(dbFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT path FROM meta", -1, &st, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (ok && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        ok = fn(std::string_view(p ? p : "",
                                 p ? static_cast<std::size_t>(sqlite3_column_bytes(st, 0)) : 0));
    }
    ok = ok && rc == SQLITE_DONE;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return ok;
}

}  // namespace tarnix::content::testing
