// The frecency store: which files the user opened, how often and how lately.
//
// Every open becomes one upsert into the table `frecency` of
// "<application-support folder>/frecency.db" (SQLite, WAL) and one update of an
// in-memory map of at most 10,000 rows, keyed by Wyhash (seed 0x66726563) of
// the path. Ranking reads the map and frecencyNorm(); it never queries SQLite.
// When the file cannot be opened the store runs on a private in-memory
// database for that run of the program.
//
// Record ids: a row's file id is only a hint. Ids restart when the index is
// rebuilt from scratch, so an id remembered before a reindex may name another
// file afterwards. Whoever hands out ids calls clearFileIds() when it rebuilds
// the index, and confirms a row's id through its path (refreshId) before
// trusting it; rows loaded from the table start with no id.
//
// Thread safety: none of its own. Every use happens under the engine's search
// lock, so one thread at a time touches the store; the SQLite connection is
// opened without SQLite's internal mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnix::frecency {

inline constexpr std::uint64_t kKeySeed = 0x66726563;  // Wyhash seed of row keys
inline constexpr std::size_t kMaxRows = 10'000;        // rows kept in the map

// The map key of a path: 64-bit Wyhash with kKeySeed over the path bytes.
std::uint64_t rowKey(std::string_view path) noexcept;

// The frecency score in [0, 1]: 0 for no opens, else
// tanh((0.55 * log2(opens + 1) + 0.45) / (1 + days)^0.25) with days the age of
// the last open (an open in the future counts as now).
float frecencyNorm(std::uint32_t opens, std::int64_t lastOpenMs, std::int64_t nowMs) noexcept;

struct Row {
    std::string path;
    std::int64_t lastOpen = 0;   // ms since 1970
    std::int64_t lastMtime = 0;  // ms since 1970 of the indexed record at the last open; 0 if none
    std::uint64_t sequence = 0;  // store sequence at the last recorded open; 0 for loaded rows
    std::uint32_t fileId = 0;    // record id hint (see above); 0 when unknown
    std::uint32_t opens = 0;     // saturates at 4,294,967,295
};

// Where the store reads the time (milliseconds since 1970); tests inject their own.
using Clock = std::function<std::int64_t()>;

// The current time in milliseconds since 1970 (0 when unreadable).
std::int64_t nowMs() noexcept;

// The id of the live record at exactly `path` in the name index, 0 when none.
using IdOfPath = std::function<std::uint32_t(std::string_view path)>;

class Store {
  public:
    using RowMap = std::unordered_map<std::uint64_t, Row>;

    // The writer engine's store: "<appSupportDir>/frecency.db" when
    // `persistent` and the folder is given (created when missing), else, or
    // when that fails (logged), an in-memory database. Null when no store could
    // be made at all (logged as "frecency store unavailable: ...").
    static std::unique_ptr<Store> open(bool persistent, std::string_view appSupportDir,
                                       Clock clock = nowMs);

    // An attached engine's store: the existing file opened read-only, without
    // creating anything. Null (logged) when it cannot be opened or loaded.
    static std::unique_ptr<Store> openReadOnly(std::string_view appSupportDir, Clock clock = nowMs);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Records one open of `path` now: `fileId` is its record id (0 when not
    // indexed) and `mtimeMs` the record's modification time (0 when not
    // indexed). Fails with SqliteBind or SqliteStep (nothing recorded) or
    // OutOfMemory (the table has the open, the map does not).
    tarnix::Status recordOpen(std::string_view path, std::uint32_t fileId, std::int64_t mtimeMs);

    // Removes the map row with the oldest last open; the table keeps it.
    void evictOldest();

    // Forgets every row's record id; called when the index is rebuilt and ids
    // start over.
    void clearFileIds() noexcept;

    // Sets the row's id to the one the index holds for its path now, so an id
    // that was handed to another file is never used for this row. Returns it.
    static std::uint32_t refreshId(Row& row, const IdOfPath& idOfPath);

    const RowMap& rows() const noexcept { return rows_; }
    RowMap& rows() noexcept { return rows_; }
    const Row* find(std::string_view path) const;

    std::uint64_t version() const noexcept { return version_; }  // bumped by every recorded open
    std::uint64_t sequence() const noexcept { return sequence_; }
    std::int64_t now() const noexcept { return now_; }  // reference time of scores
    void setNow(std::int64_t ms) noexcept { now_ = ms; }
    bool inMemory() const noexcept { return inMemory_; }

  private:
    explicit Store(Clock clock);
    static std::unique_ptr<Store> create(bool writer, bool persistent,
                                         std::string_view appSupportDir, Clock clock);
    tarnix::Status openWriterDb(bool persistent, std::string_view appSupportDir);
    tarnix::Status openAttachedDb(std::string_view appSupportDir);
    static tarnix::Status createPrivateDbFile(std::string_view appSupportDir);
    // Renames a database SQLite calls corrupt to "frecency.db.corrupt-<seconds>"
    // (its -wal and -shm files go), so that a new one can start.
    tarnix::Status moveCorruptAside(std::string_view appSupportDir);
    // Opens `path` (or ":memory:"); a writable database gets the schema.
    tarnix::Status openDb(const std::string& path, bool writable);
    tarnix::Status exec(const char* sql);
    tarnix::Status prepare();
    tarnix::Status loadHot();
    tarnix::Status updateMap(std::string_view path, std::uint32_t fileId, std::int64_t mtimeMs);
    void closeDb() noexcept;

    Clock clock_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    RowMap rows_;
    std::uint64_t version_ = 1;
    std::uint64_t sequence_ = 0;
    std::int64_t now_ = 0;
    bool inMemory_ = false;
    int lastExecRc_ = 0;  // SQLite's code of the last failed exec
};

}  // namespace tarnix::frecency
