// File tags: reading them from a file's extended attributes, and the engine's
// interned tag table with its snapshot form.
//
// On Linux a file's tags come from two attributes, both read without
// following a final symbolic link: "user.xdg.tags" (the freedesktop
// convention, comma-separated names) and the macOS tag attribute as copied to
// Linux, "user.com.apple.metadata:_kMDItemUserTags" (a binary or XML property
// list of strings, or plain lines). Both feed one RawTags, which keeps at most
// 8 distinct lower-cased names of 1 to 64 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "platform/files/xdg_tags.h"

namespace tarnix::tags {

inline constexpr std::size_t kMaxTags = 8;       // per file
inline constexpr std::size_t kMaxTagBytes = 64;  // per name
inline constexpr std::size_t kAreaBytes = 512;   // all names of one file
inline constexpr std::size_t kMaxNames = 255;    // distinct names of a table
inline constexpr std::size_t kMaxValueBytes =
    platform::kTagValueMaxBytes;                                // largest attribute value read
inline constexpr std::size_t kPathMax = platform::kTagPathMax;  // a longer path has no tags

inline constexpr const char* kXdgAttr = platform::kXdgTagsAttr;
inline constexpr char kMacAttr[] = "user.com.apple.metadata:_kMDItemUserTags";

// The tags of one file as read: a fixed-size value, so that walk workers read
// tags for every file without allocating. Tags keep the order they were read
// in, without duplicates.
struct RawTags {
    std::array<std::uint16_t, kMaxTags> offsets{};  // start of each tag in `area`
    std::uint16_t used = 0;                         // bytes of `area` in use
    std::array<std::uint8_t, kAreaBytes> area{};    // names back to back, lower-cased
    std::array<std::uint8_t, kMaxTags> lengths{};   // length of each tag (1..64)
    std::uint8_t count = 0;                         // number of tags (0..8)

    // Adds one name after cleaning it: cut at the first line feed (the
    // Finder's colour suffix), leading tab, CR and space and trailing tab, LF,
    // CR and space stripped, ASCII letters lower-cased. Silently ignores a
    // ninth tag, an empty or over-long name, and a duplicate.
    void push(std::string_view text) noexcept;

    std::string_view tag(std::size_t i) const noexcept {
        return {reinterpret_cast<const char*>(area.data()) + offsets[i], lengths[i]};
    }
};

// Reads the tags of the file at `path`. A missing attribute (ENODATA) adds no
// tags, as do a value larger than kMaxValueBytes and a malformed value; a path
// of kPathMax bytes or more has no tags. Any other failure of the system call
// is returned (AccessDenied, FileNotFound, Unavailable when the file system
// has no extended attributes, ...), never read as "no tags".
tarnix::Result<RawTags> read(std::string_view path) noexcept;

// Tag editing lives with the platform (the main program edits tags).
using platform::readXdgNames;
using platform::writeXdgNames;

// The value parsers, for tests and fuzzing. `parseXdg` splits at commas and
// trims each name; `parseMacValue` reads a binary property list ("bplist00"),
// an XML property list, or plain lines.
void parseXdg(std::string_view value, RawTags& out) noexcept;
void parseMacValue(std::span<const std::uint8_t> value, RawTags& out) noexcept;

// The tag ids of one record, in order of first appearance. Ids past `count`
// are 0, so two sets are equal exactly when their 8 id bytes and counts are.
struct TagSet {
    std::array<std::uint8_t, kMaxTags> ids{};
    std::uint8_t count = 0;
    bool operator==(const TagSet&) const = default;
};

// Whether a record is live in the name index (exists, kind not 0, not dead).
using LiveFn = std::function<bool(std::uint32_t)>;
// A record's id after the index numbered its records anew; 0 for a record
// the numbering left out (index/renumber.h).
using IdMap = std::function<std::uint32_t(std::uint32_t)>;

// The engine's tag table: up to 255 distinct names (id = position + 1, 0 means
// none) and, per record, its set of tag ids. Names are never removed while the
// table lives. No lock of its own: the engine's search lock guards it.
class Table {
  public:
    // Id of an interned name (exact bytes), 0 when absent.
    std::uint8_t idOf(std::string_view name) const noexcept;

    // Id of the name, interning it when new; 0 when the table is full (logged
    // each time) or the copy cannot be made.
    std::uint8_t intern(std::string_view name) noexcept;

    // Sets the record's tags from `raw`, or removes the record's entry when no
    // tag gets an id. OutOfMemory when the map cannot grow.
    tarnix::Status put(std::uint32_t recordId, const RawTags& raw) noexcept;

    // The record's tag set, or nullptr when it carries no known tag. Valid
    // until the next change of the table.
    const TagSet* find(std::uint32_t recordId) const noexcept;
    std::optional<TagSet> setOf(std::uint32_t recordId) const noexcept;

    // The name of tag id `id` (1..nameCount()), empty for any other id.
    std::string_view name(std::uint8_t id) const noexcept;
    std::size_t nameCount() const noexcept { return names_.size(); }
    std::size_t recordCount() const noexcept { return sets_.size(); }

    // The snapshot's tags blob (little-endian): u16 name count, each name as
    // u8 length and bytes, then per live record u32 id, u8 count, the ids.
    // Entries of records that are not live are left out (and kept here).
    tarnix::Result<std::vector<std::uint8_t>> serialize(const LiveFn& live) const noexcept;

    // Replaces the table's content from a tags blob; records that are not
    // live are skipped. An empty blob leaves the table as it is. On any
    // failure (EndOfStream, CorruptTags, OutOfMemory) the table is unchanged.
    tarnix::Status load(std::span<const std::uint8_t> bytes, const LiveFn& live) noexcept;

    // The records' tag sets under their new ids (entries of records left out
    // go), made beside the table, then put in place: the caller makes every
    // change that may fail before it changes anything. OutOfMemory.
    using Sets = std::unordered_map<std::uint32_t, TagSet>;
    tarnix::Result<Sets> renumbered(const IdMap& newId) const noexcept;
    void adoptRenumbered(Sets&& sets) noexcept { sets_ = std::move(sets); }

  private:
    std::vector<std::string> names_;
    std::unordered_map<std::uint32_t, TagSet> sets_;
};

// A tags blob (Table::serialize's form) with every entry under its record's
// new id; entries of records left out go. EndOfStream or CorruptTags for a
// blob that is not of that form, OutOfMemory.
tarnix::Result<std::vector<std::uint8_t>> renumberBlob(std::span<const std::uint8_t> blob,
                                                       const IdMap& newId) noexcept;

}  // namespace tarnix::tags
