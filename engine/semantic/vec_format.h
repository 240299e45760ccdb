// The file format of the vector store, <app support>/index/semantic.sqlite.
//
// An SQLite database in WAL mode (so "-wal" and "-shm" sit beside it), written
// by one process (the content indexer: the helper, or the main program when
// there is no helper) and read by the main program of another process.
//
// One table, `vec`, one row per chunk of an indexed file:
//   path_hash  XXH64 (seed 0) of the file's path without trailing "/",
//              stored as the signed 64-bit integer with the same bits
//   chunk_id   0-based chunk of the file, 0..7
//   file_id    the record id in the name index when written (0: none);
//              kept for reference, never read back
//   v          dim little-endian IEEE-754 floats, 4 x dim bytes, no header;
//              unit length or all zeros
//   snippet    the chunk's folded text with whitespace runs collapsed,
//              at most 200 characters and 800 bytes; "" when none
// No index beyond the primary key: files are found by path_hash only.
//
// Rowids: the writer gives each row it inserts a rowid above every rowid the
// table holds and every one it gave before, and starts a run no lower than
// the time in milliseconds times kRowidsPerMs (a run never gives rowids
// faster than that: one transaction per file, eight rows at most), so no
// rowid is given twice, not even after the newest rows were deleted and the
// writer started again. The rowids stay below 2^47 until 2039: six bytes in
// the key's index. A reader that has read the
// rows up to rowid R finds everything written since in the rows above R;
// what was deleted shows as a smaller row count.
//
// PRAGMA user_version is the store's identity: bits 0-7 the schema version
// (2), bits 8-15 the low 8 bits of the embedding model id, bits 16-31 the
// dimension. A writer that finds another identity drops the table and starts
// again; a reader refuses the file (DimMismatch).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix::semantic {

inline constexpr std::uint32_t kSchemaVersion = 2;
inline constexpr std::size_t kMaxChunks = 8;  // rows per file
inline constexpr std::size_t kMaxHits = 200;  // files one search returns
inline constexpr float kMinScore = 0.2f;      // similarity a chunk must reach
inline constexpr std::int64_t kRowidsPerMs = 64;

inline constexpr const char* kFileName = "semantic.sqlite";
inline constexpr const char* kModelIdFile = "models/semantic-model-id";

inline constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS vec (\n"
    "  path_hash INTEGER NOT NULL,\n"
    "  chunk_id INTEGER NOT NULL,\n"
    "  file_id INTEGER NOT NULL,\n"
    "  v BLOB NOT NULL,\n"
    "  snippet TEXT NOT NULL DEFAULT '',\n"
    "  PRIMARY KEY (path_hash, chunk_id)\n"
    ")";
inline constexpr const char* kInsert =
    "INSERT OR REPLACE INTO vec(path_hash, chunk_id, file_id, v, snippet, rowid) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6)";
inline constexpr const char* kDelete = "DELETE FROM vec WHERE path_hash = ?1";
inline constexpr const char* kMaxRowid = "SELECT max(rowid) FROM vec";
// The rows from rowid ?1 on, in rowid order.
inline constexpr const char* kScan =
    "SELECT rowid, path_hash, v FROM vec WHERE rowid >= ?1 ORDER BY rowid";
// Every rowid (read from the primary key's index, which holds them).
inline constexpr const char* kRowids = "SELECT rowid FROM vec";
inline constexpr const char* kCount = "SELECT count(*) FROM vec";
inline constexpr const char* kContains = "SELECT 1 FROM vec WHERE path_hash=?1";

// The three parts of user_version.
struct Identity {
    std::uint32_t schema = 0;
    std::uint32_t model = 0;  // low 8 bits of the model id
    std::uint32_t dim = 0;    // low 16 bits of the dimension

    friend bool operator==(const Identity&, const Identity&) = default;
};

constexpr Identity splitIdentity(std::uint32_t userVersion) noexcept {
    return {userVersion & 0xFF, (userVersion >> 8) & 0xFF, userVersion >> 16};
}

// The user_version a store for `modelId` and `dim` carries. Wider than 32 bits
// only for a dimension of 65,536 or more, which the store never accepts.
constexpr std::uint64_t identityValue(std::uint16_t modelId, std::uint64_t dim) noexcept {
    return kSchemaVersion + (std::uint64_t{modelId} & 0xFF) * 256 + dim * 65536;
}

constexpr Identity expectedIdentity(std::uint16_t modelId, std::uint64_t dim) noexcept {
    return {kSchemaVersion, std::uint32_t{modelId} & 0xFF,
            static_cast<std::uint32_t>(dim & 0xFFFF)};
}

}  // namespace tarnix::semantic
