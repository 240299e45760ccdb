// The history log: what happened to indexed paths (created, renamed, deleted).
//
// `history::History` keeps the newest 50,000 events in a ring in memory and,
// when opened on an application-support folder, appends every event to
// "<folder>/index/history.log" and reads that file back into the ring at the
// next start. It lets the engine follow a file forward across renames
// (resolveLocked) and list the lineage of one file (lineageJson).
//
// history.log (every integer little-endian, no padding):
//
//   offset 0   4 bytes  magic "THL1"
//   offset 4   records, back to back, to the end of the file
//
// One record:
//
//   0   u32  body_len   length of the body after the checksum: 29 + from_len + to_len
//   4   u32  crc        CRC-32C of the body bytes
//   -- body --
//   8   u64  time_ms    event time, milliseconds since 1970 (body offset 0)
//   16  u8   kind       0 create, 1 rename, 2 delete (body offset 8)
//   17  u64  from_hash  pathHash(from); written, never trusted on reading (body offset 9)
//   25  u64  to_hash    pathHash(to); likewise (body offset 17)
//   33  u16  from_len   (body offset 25)
//   35  u16  to_len     (body offset 27)
//   37  from bytes, then to bytes, no terminators (body offset 29)
//
// A path longer than 65,535 bytes is written cut to its first 65,535 bytes.
// Loading stops at the first record that is short, over-long, fails its
// checksum, has a kind above 2 or lengths that do not add up, and cuts the
// file there. The file grows as events come; once it holds twice as many
// events as the ring (trimFile, which the watcher calls after each batch),
// and at a start where it holds more than the ring, it is rewritten with the
// events the ring kept, so it never grows without bound while the engine
// runs.
//
// Thread safety: one lock (mutex()) guards the ring, the counters, the names
// cache and the file. record(), openLog(), lineageJson(), count() and
// fileOpen() take it themselves; every member ending in "Locked" (and
// clearNames) expects the caller to hold it. A caller holding the engine's
// search lock takes this lock second, never the other way round.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/error.h"

namespace tarnix::history {

enum class Kind : std::uint8_t { Create = 0, Rename = 1, Delete = 2 };

// "create", "rename" or "delete".
std::string_view kindWord(Kind kind) noexcept;

inline constexpr std::uint64_t kCapacity = 50'000;  // events held in the ring
inline constexpr std::uint64_t kTrimAtRecords =
    2 * kCapacity;                                       // history.log is rewritten past this
inline constexpr std::uint64_t kPathSeed = 0x5441524E;   // XXH64 seed of event path hashes
inline constexpr std::uint64_t kRepeatWindowMs = 2'000;  // an identical event this soon is dropped
inline constexpr std::uint32_t kMaxHops = 512;           // bound of forward resolution
inline constexpr std::uint32_t kMaxLineage = 512;        // renames and deletes in one lineage
inline constexpr std::uint64_t kNamesStale = ~std::uint64_t{0};

// Where the history reads the time (milliseconds since 1970); tests inject their own.
using Clock = std::function<std::uint64_t()>;

// On-disk layout constants of history.log (see the top of this file).
namespace logfile {
inline constexpr std::string_view kMagic = "THL1";
inline constexpr std::size_t kRecordHeader = 8;               // body_len + crc
inline constexpr std::size_t kBodyFixed = 29;                 // body bytes before the paths
inline constexpr std::size_t kMaxPathBytes = 65'535;          // longer paths are cut
inline constexpr std::uint64_t kMaxFileBytes = 512ull << 20;  // larger files are started over
}  // namespace logfile

// XXH64 with kPathSeed over the path bytes; 0 for an empty path.
std::uint64_t pathHash(std::string_view path) noexcept;

// One ring slot: both paths share one allocation, so that the 50,000 slots
// stay small (48 bytes each) and an event costs at most one allocation.
class Event {
  public:
    std::uint64_t time = 0;      // milliseconds since 1970
    std::uint64_t fromHash = 0;  // pathHash(from())
    std::uint64_t toHash = 0;    // pathHash(to())
    Kind kind = Kind::Create;

    // Old or removed path; empty for create.
    std::string_view from() const noexcept { return {bytes_.get(), fromLen_}; }
    // New path; empty for delete.
    std::string_view to() const noexcept { return {bytes_.get() + fromLen_, toLen_}; }

  private:
    friend class History;
    std::unique_ptr<char[]> bytes_;  // from() then to(); null when both are empty
    std::uint32_t fromLen_ = 0;
    std::uint32_t toLen_ = 0;
};

// Where a path's file is now, following renames forward.
struct Resolution {
    std::string path;
    std::uint32_t hops = 0;  // events that matched
    bool deleted = false;    // the last matching event removed it
};

// One decoded record of history.log; the paths point into the scanned bytes.
struct LogRecord {
    std::uint64_t time = 0;
    Kind kind = Kind::Create;
    std::string_view from;
    std::string_view to;
};

// Scans the records of a whole history.log image (magic included and already
// checked) from offset 4, calling `onRecord` for each valid one in order, and
// returns the offset where the valid records end (the file length when all are
// valid). Every length is checked against the bytes left before it is used.
std::uint64_t scanRecords(std::span<const std::uint8_t> file,
                          const std::function<void(const LogRecord&)>& onRecord);

// Appends one encoded record to `out`. May throw std::bad_alloc.
void encodeRecord(std::string& out, std::uint64_t time, Kind kind, std::string_view from,
                  std::string_view to);

// Entries of the names cache, which the query and search code builds from the
// ring and keys by versionLocked(); this module only keeps and clears it.
struct NameEntry {
    std::string bytes;
    std::uint64_t value = 0;
};

struct NamesCache {
    std::uint64_t version = kNamesStale;  // ring version it was built for
    std::vector<NameEntry> entries;
};

class History {
  public:
    explicit History(Clock clock = tarnix::realtimeMs);
    ~History();
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    // Opens "<appSupportDir>/index/history.log" (creating folders and file),
    // loads its valid records into the ring and positions the file for
    // appending. Failures are logged and leave the history in memory only.
    void openLog(std::string_view appSupportDir);

    // Records one event now, unless it repeats the newest event within 2 s.
    // Fails only with OutOfMemory; a failed append to the file is logged once
    // and otherwise ignored.
    tarnix::Status record(Kind kind, std::string_view from, std::string_view to);

    // The lineage of the file now at `path`, newest first, as a JSON array of
    // {"ts_ms":..,"kind":"..","from":"..","to":".."}; "[]" when no event
    // matches. Takes the lock. Fails with OutOfMemory.
    tarnix::Result<std::string> lineageJson(std::string_view path) const;

    std::uint64_t count() const;        // events held; takes the lock
    bool fileOpen() const;              // history.log is open for appending; takes the lock
    std::uint64_t fileRecords() const;  // records in history.log; takes the lock

    // When history.log holds more than kTrimAtRecords records: rewrites it
    // with the events of the ring. The lock is held only to copy the ring
    // and, at the end, to add what came meanwhile and put the file in place;
    // the writing and syncing run without it. A failure is logged once and
    // leaves the file as it was (appends go on).
    void trimFile();

    // ---- with the lock held ----
    std::mutex& mutex() const noexcept { return mu_; }

    // Puts one event into the ring, overwriting the oldest when full.
    tarnix::Status pushLocked(std::uint64_t timeMs, Kind kind, std::string_view from,
                              std::string_view to);

    // Follows renames forward from `path`: nothing when no event matched.
    tarnix::Result<std::optional<Resolution>> resolveLocked(std::string_view path) const;

    std::uint64_t countLocked() const noexcept { return count_; }
    // The i-th event held, 0 being the oldest; i < countLocked().
    const Event& eventLocked(std::uint64_t i) const noexcept {
        return ring_[(head_ + i) % kCapacity];
    }
    // Incremented by every push; keys the names cache.
    std::uint64_t versionLocked() const noexcept { return version_; }
    NamesCache& namesLocked() noexcept { return names_; }
    // Drops the names cache and marks it stale.
    void clearNames() noexcept;

  private:
    tarnix::Status loadLocked(const std::string& dir, int dirFd);
    tarnix::Status startOverLocked();
    void rewriteFromRingLocked(int dirFd);
    void closeFileLocked() noexcept;
    tarnix::Status pushHashedLocked(std::uint64_t timeMs, Kind kind, std::string_view from,
                                    std::uint64_t fromHash, std::string_view to,
                                    std::uint64_t toHash);

    Clock clock_;
    mutable std::mutex mu_;
    std::vector<Event> ring_;  // kCapacity slots once the first event arrives
    std::uint64_t head_ = 0;   // slot of the oldest event
    std::uint64_t count_ = 0;
    std::uint64_t appendFailures_ = 0;
    std::uint64_t version_ = 0;
    NamesCache names_;
    int fd_ = -1;                    // history.log, or -1
    std::uint64_t end_ = 0;          // end of its valid data: where the next record goes
    std::uint64_t fileRecords_ = 0;  // valid records in it
    std::uint64_t fileSerial_ = 0;   // counts the files opened, so a trim knows its file
    std::string dir_;                // the index folder that holds it
    bool trimFailed_ = false;        // a failed trim was logged
};

}  // namespace tarnix::history
