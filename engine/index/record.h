// One row of the name index. The same 40 bytes, little-endian and without
// padding, are the record entry of the snapshot file, which is read in place.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// Nested in engine: a top-level `index` namespace collides with glibc's
// index() from <strings.h>, which every C++ program sees.
namespace tarnix::index {

enum class Kind : std::uint8_t {
    free = 0,       // empty slot: never returned by lookups, never counted
    file = 1,       // regular file
    directory = 2,  // directory the walk descends into
    symlink = 3,    // symbolic link, never followed
    package = 4,    // directory bundle kept as a leaf
};

// Record flags; other bits are 0 in a stored record.
namespace flag {
inline constexpr std::uint8_t hidden = 0x01;    // the name begins with "."
inline constexpr std::uint8_t dataless = 0x02;  // data not stored locally (never on Linux)
inline constexpr std::uint8_t no_stat = 0x04;   // stat, open or listing failed
inline constexpr std::uint8_t offline = 0x10;   // reported only, never stored
}  // namespace flag

// Bit 31 of name_off: the name lies in the delta name space, not the base blob.
inline constexpr std::uint32_t kDeltaName = 0x80000000u;
// Longer names are stored cut to this length.
inline constexpr std::size_t kMaxNameLen = 65535;

struct Record {
    std::uint32_t parent = 0;    // parent id; 0 for a top-level record (one per root)
    std::uint32_t name_off = 0;  // base blob offset, or kDeltaName | delta name position
    std::uint16_t name_len = 0;  // name bytes
    Kind kind = Kind::free;
    std::uint8_t flags = 0;
    std::uint32_t repo_id = 0;  // containing git repository, 0 for none
    std::uint64_t size = 0;     // bytes (a negative stat size is stored as 0)
    std::int64_t mtime_ns = 0;  // modification time, ns since 1970 UTC
    std::uint64_t ino = 0;      // inode at the last stat, 0 when unknown
};

static_assert(sizeof(Record) == 40, "the record is the 40-byte snapshot row");
static_assert(std::is_trivially_copyable_v<Record>);
static_assert(offsetof(Record, name_off) == 4 && offsetof(Record, name_len) == 8 &&
              offsetof(Record, kind) == 10 && offsetof(Record, flags) == 11 &&
              offsetof(Record, repo_id) == 12 && offsetof(Record, size) == 16 &&
              offsetof(Record, mtime_ns) == 24 && offsetof(Record, ino) == 32);
static_assert(std::endian::native == std::endian::little,
              "records are read in place from little-endian snapshot files");

}  // namespace tarnix::index
