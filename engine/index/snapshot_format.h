// The snapshot file, snapshot.trnx: the whole on-disk format of the name index.
//
// One file holds one index generation. It is written once (to
// "snapshot.trnx.tmp", then renamed into place) and never modified; readers
// map it read-only and use its sections in place, without copying or
// decoding anything at load. Removable volumes' offline record files use the
// same format.
//
// Layout
//   bytes 0..4095     Header (below), written last, once every section is known
//   bytes 4096..end   the payload: fifteen sections, each starting on an 8-byte
//                     boundary (zero bytes pad before each section and after the
//                     last), so payload_length is a multiple of 8 and the u16,
//                     u32 and u64 arrays are read in place.
//
// All integers are little-endian. Header offsets count from the start of the
// file; section content is addressed through the header's (offset, length)
// pairs. The writer places the sections in the order of kFileOrder, which
// differs from their numbering (a key family's offsets are known only after
// its lists are written); a valid file keeps that order, without overlaps.
// An empty section has length 0 and an offset that readers ignore.
//
// Version history: 5 is the only version; a file of any other version is
// corrupt (the index is rebuilt by a walk).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "index/record.h"

namespace tarnix::snapshot {

inline constexpr char kFileName[] = "snapshot.trnx";
inline constexpr char kTmpName[] = "snapshot.trnx.tmp";  // being written
inline constexpr char kBakName[] = "snapshot.trnx.bak";  // the previous snapshot

inline constexpr std::uint32_t MAGIC = 0x584E5254u;  // "TRNX" read as a little-endian u32
inline constexpr std::uint32_t kVersion = 5;
inline constexpr std::size_t kHeaderBytes = 4096;
inline constexpr std::size_t kAlign = 8;  // every section begins at a multiple of 8

// ---- sections ------------------------------------------------------------------

// Section numbers: the position of a section's (offset, length) pair in the
// header. Element sizes in the comments; a section's length is a multiple of it.
namespace section {
inline constexpr std::size_t names = 0;      // bytes: names of the live records, ascending id
                                             //   order, no separator or terminator; < 2^31 bytes
inline constexpr std::size_t records = 1;    // 40-byte RecordEntry; entry i is record id i;
                                             //   entry 0 is all zero
inline constexpr std::size_t top_level = 2;  // u32 ids of live records whose parent is 0, ascending
inline constexpr std::size_t trigram_keys = 3;     // u32 trigram and acronym keys, ascending,
                                                   //   no duplicates
inline constexpr std::size_t trigram_offsets = 4;  // u32, one more than the keys (none without
                                                   //   keys): key k's list is the bytes
                                                   //   [offsets[k], offsets[k+1]) of trigram_lists;
                                                   //   offsets[0] = 0, the last = its length
inline constexpr std::size_t trigram_lists = 5;    // bytes: one encoded posting list per key
inline constexpr std::size_t bigram_keys = 6;      // u16 bigram keys, ascending, no duplicates
inline constexpr std::size_t bigram_offsets = 7;   // u32, as trigram_offsets
inline constexpr std::size_t bigram_lists = 8;     // bytes: encoded posting lists
inline constexpr std::size_t path_hashes = 9;  // u64 path hash of each live record whose path can
                                               //   be formed, ascending; equal hashes may repeat
                                               //   (their ids then ascend)
inline constexpr std::size_t path_ids = 10;    // u32 record id, parallel to path_hashes
inline constexpr std::size_t recents = 11;     // 16-byte RecentEntry, at most 30, newest first
inline constexpr std::size_t cursor = 12;      // bytes: the file-system event cursor text, one
                                               //   line per watched root; empty without cursor
inline constexpr std::size_t repos = 13;       // bytes: the repositories blob (below)
inline constexpr std::size_t tags = 14;        // bytes: the tags blob (below)
inline constexpr std::size_t count = 15;
}  // namespace section

// Element size of each section, by section number.
inline constexpr std::array<std::uint64_t, section::count> kElementSize = {1, 40, 4, 4,  4, 1, 2, 4,
                                                                           1, 8,  4, 16, 1, 1, 1};

// The order in which the writer places the sections in the file.
inline constexpr std::array<std::size_t, section::count> kFileOrder = {
    section::names,          section::records,         section::top_level,   section::trigram_keys,
    section::trigram_lists,  section::trigram_offsets, section::bigram_keys, section::bigram_lists,
    section::bigram_offsets, section::path_hashes,     section::path_ids,    section::recents,
    section::cursor,         section::repos,           section::tags};

struct SectionRef {
    std::uint64_t offset;  // from the start of the file; >= 4096 and a multiple of 8
    std::uint64_t length;  // bytes; 0 for an empty section
};
static_assert(sizeof(SectionRef) == 16);

// ---- header (bytes 0..4095) ----------------------------------------------------

struct Header {
    std::uint32_t magic;             // MAGIC, the ASCII bytes "TRNX"
    std::uint32_t version;           // kVersion (5)
    std::uint64_t generation;        // index generation this file holds (1, 2, ...)
    std::uint64_t payload_length;    // bytes after the header: file size = 4096 + this
    std::uint64_t payload_hash;      // XXH64, seed 0, of the payload (bytes 4096..end)
    std::uint64_t written_ms;        // wall clock when written, ms since 1970 (0 before 1970)
    std::uint32_t record_slots;      // 40-byte entries in `records` = highest record id + 1
    std::uint32_t top_level_count;   // ids in `top_level`
    std::uint32_t file_count;        // live records of kind 1 (file)
    std::uint32_t directory_count;   // live records of kind 2 (directory)
    std::uint32_t package_count;     // live records of kind 4 (package)
    std::uint32_t symlink_count;     // live records of kind 3 (symbolic link)
    std::uint32_t dead_slots;        // ids 1..highest that hold no live record
    std::uint32_t reserved;          // 0
    std::uint64_t trigram_postings;  // sum of the id counts of all trigram lists
    std::uint64_t bigram_postings;   // sum of the id counts of all bigram lists
    std::array<SectionRef, section::count> sections;  // by section number
    std::array<std::uint8_t, 3768> zero;              // zero bytes up to 4096
};
static_assert(sizeof(Header) == kHeaderBytes);
static_assert(offsetof(Header, generation) == 8 && offsetof(Header, payload_length) == 16 &&
              offsetof(Header, payload_hash) == 24 && offsetof(Header, written_ms) == 32 &&
              offsetof(Header, record_slots) == 40 && offsetof(Header, top_level_count) == 44 &&
              offsetof(Header, file_count) == 48 && offsetof(Header, directory_count) == 52 &&
              offsetof(Header, package_count) == 56 && offsetof(Header, symlink_count) == 60 &&
              offsetof(Header, dead_slots) == 64 && offsetof(Header, reserved) == 68 &&
              offsetof(Header, trigram_postings) == 72 && offsetof(Header, bigram_postings) == 80 &&
              offsetof(Header, sections) == 88 && offsetof(Header, zero) == 328);

// ---- records section -------------------------------------------------------------

// One record slot, the same 40 bytes as the in-memory index::Record:
//   0  u32 parent     id of the parent record; 0 for a top-level record (an
//                     indexed root, whose name is its full path)
//   4  u32 name_off   offset of the name in `names` (bit 31 always clear in a file)
//   8  u16 name_len   name length in bytes
//  10  u8  kind       0 free, 1 file, 2 directory, 3 symbolic link, 4 package
//  11  u8  flags      0x01 hidden, 0x02 dataless, 0x04 no_stat (0x10 offline is
//                     reported, never stored)
//  12  u32 repo_id    id of the containing git repository (row repo_id - 1 of
//                     the repositories blob), 0 for none
//  16  u64 size       bytes
//  24  i64 mtime_ns   modification time, ns since 1970
//  32  u64 ino        inode at the last stat, 0 when unknown
// A slot whose record is gone (or never was, like slot 0) is all zero. A
// compaction that finds many such slots numbers the records it keeps anew
// (index/renumber.h) and writes no slot for the others, so a file written
// after many deletions holds about what exists. A record is live when its
// kind is not 0.
using RecordEntry = tarnix::index::Record;
static_assert(sizeof(RecordEntry) == 40);
inline constexpr RecordEntry ZERO_RECORD{};

// ---- recents section -------------------------------------------------------------

struct RecentEntry {
    std::uint32_t id = 0;       // record id of a live file or package
    std::uint32_t zero = 0;     // 0
    std::int64_t mtime_ns = 0;  // its modification time, ns since 1970
};
static_assert(sizeof(RecentEntry) == 16);
inline constexpr std::size_t kMaxRecents = 30;

// ---- posting lists ----------------------------------------------------------------
//
// A posting list is unsigned LEB128 varints (7 bits per byte, low group first,
// 0x80 on every byte but the last; at most 5 bytes, values below 2^32): the id
// count n, then n varints: the first id, then each id minus the one before.
// Ids are live, strictly ascending, so every difference is at least 1. A key
// whose ids all died keeps its place with the one-byte list 00.
// Example: ids 3, 10, 300 encode as 03 03 07 A2 02.
//
// Keys (index/keys.h): trigram u32 (b0 << 16 | b1 << 8 | b2) of three folded
// bytes; acronym u32 0x01000000 | i0 << 8 | i1 of two word initials (same
// section as trigrams); bigram u16 (b0 << 8 | b1).

// ---- path table -------------------------------------------------------------------
//
// The path hash (index/path_hash.h, tarnix::index::pathHash) is XXH64 with
// seed 0 of the record's full path with trailing "/" removed ("/" stays "/").
// A hash is never trusted alone: readers confirm the full path of every
// candidate.

// ---- repositories blob ---------------------------------------------------------------
//
// Empty when no repository is known; otherwise a ReposBlobHeader and `count`
// ReposRow. Row i describes repository id i + 1. Rows are 28 bytes, so their
// 8-byte fields are not aligned: readers copy them out byte-wise.

struct ReposBlobHeader {
    std::array<char, 4> magic;  // "TRP1"
    std::uint32_t count;        // rows that follow
};
static_assert(sizeof(ReposBlobHeader) == 8);

#pragma pack(push, 1)
struct ReposRow {
    std::uint32_t root_id;           // id of the repository's root record
    std::uint64_t last_activity_ms;  // last activity, ms since 1970
    std::uint64_t last_touch_ms;     // time of the last counted event, ms since 1970
    float activity_score;            // IEEE 754 single precision
    std::uint32_t zero;              // 0
};
#pragma pack(pop)
static_assert(sizeof(ReposRow) == 28);

// ---- tags blob ------------------------------------------------------------------------
//
// Written by tags::Table::serialize, read by tags::Table::load; at least 2 bytes:
//   u16 N                       number of tag names (at most 255)
//   N times: u8 length (1..64), that many bytes of the name
//   to the end of the blob, in no particular order, one entry per live record
//   that has tags: u32 record id, u8 count n (0..8), n bytes of tag numbers
//   (1..N, a name's position in the list counted from 1)
// An index without tags writes the two bytes 00 00.

}  // namespace tarnix::snapshot
