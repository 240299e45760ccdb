// Reading a snapshot's encoded posting lists (varint.h) without decoding
// them into memory first, and the skip tables that let a few ids be looked
// up in a long list without reading it whole.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "index/varint.h"

namespace tarnix::index {

// Eight bytes equal to 1, read as one word.
inline constexpr std::uint64_t kEightOnes = 0x0101010101010101u;

// The number of bytes equal to 1 at the start of `bytes`, at most `limit`.
// A folder's lists are mostly such runs, tens of thousands of bytes long:
// they are read 32 bytes to a test, and where one ends is told by the
// first byte of eight that differs, not by a look at each byte.
inline std::size_t runOfOnes(const std::uint8_t* bytes, std::size_t limit) noexcept {
    const auto eightAt = [bytes](std::size_t at) {
        std::uint64_t eight;
        std::memcpy(&eight, bytes + at, 8);
        return eight ^ kEightOnes;  // 0 where the eight bytes are ones
    };
    std::size_t n = 0;
    for (; n + 32 <= limit; n += 32) {
        if ((eightAt(n) | eightAt(n + 8) | eightAt(n + 16) | eightAt(n + 24)) != 0) break;
    }
    for (; n + 8 <= limit; n += 8) {
        if (const std::uint64_t differ = eightAt(n); differ != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return n + static_cast<std::size_t>(std::countr_zero(differ)) / 8;
            break;
        }
    }
    while (n < limit && bytes[n] == 1) ++n;
    return n;
}

// Sets the bit of `id` in `bits` when it has room for it.
inline void setBit(std::span<std::uint64_t> bits, std::uint32_t id) noexcept {
    if (id / 64 < bits.size()) bits[id / 64] |= std::uint64_t{1} << (id % 64);
}

// Sets the bits of ids `from` to `to` (both included) that `bits` has room for.
inline void setBits(std::span<std::uint64_t> bits, std::uint64_t from, std::uint64_t to) noexcept {
    const std::uint64_t room = std::uint64_t{bits.size()} * 64;
    if (from >= room) return;
    to = std::min(to, room - 1);
    const std::uint64_t first = from / 64, last = to / 64;
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - to % 64);
    if (first == last) {
        bits[first] |= head & tail;
        return;
    }
    bits[first] |= head;
    for (std::uint64_t w = first + 1; w < last; ++w) bits[w] = ~std::uint64_t{0};
    bits[last] |= tail;
}

namespace detail {

// Reads the gaps of entries i to end - 1 of an encoded list from byte `pos`
// on, the id before them `running`, as readSnapList hands them out.
template <class Put, class PutRun>
bool readGaps(std::span<const std::uint8_t> bytes, std::size_t pos, std::uint64_t running,
              std::uint64_t i, std::uint64_t end, Put&& put, PutRun&& putRun) noexcept {
    constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    while (i < end) {
        std::uint64_t d;
        if (pos < bytes.size() && bytes[pos] < 0x80) {
            // A one-byte gap that is not 0, and those of the next seven
            // bytes up to the first that is 0 or longer, read without a
            // test of each byte's kind or a look for a run after each gap
            // of 1: a list of ids near each other mixes gaps of 1 with
            // others, and that look was a wrong guess about half the time.
            // (Eight gaps of 1 are a run, taken below.)
            if (bytes[pos] != 0 && end - i >= 8 && bytes.size() - pos >= 8 &&
                kMaxId - running >= 8 * 0x7f) {
                std::uint64_t eight;
                std::memcpy(&eight, bytes.data() + pos, 8);
                // The bytes that are 0 or have their high bit, exactly so
                // from the first of them down.
                const std::uint64_t stop =
                    (eight & kHighBits) | ((eight - kEightOnes) & ~eight & kHighBits);
                std::size_t good = 1;
                if constexpr (std::endian::native == std::endian::little)
                    good = stop == 0 ? 8 : static_cast<std::size_t>(std::countr_zero(stop)) / 8;
                if (eight != kEightOnes) {
                    for (std::size_t k = 0; k < good; ++k) {
                        running += bytes[pos + k];
                        put(i + k, static_cast<std::uint32_t>(running), pos + k + 1);
                    }
                    i += good;
                    pos += good;
                    continue;
                }
            }
            // Most gaps of a long list fit in one byte: read those without
            // the general reader's loop.
            d = bytes[pos++];
        } else {
            const auto r = varint::read(bytes, pos);
            if (!r) return false;
            d = *r;
        }
        if (i > 0 && d == 0) return false;
        running += d;
        if (running > kMaxId) return false;
        put(i, static_cast<std::uint32_t>(running), pos);
        ++i;
        // The gaps of 1 that follow (ids running + 1 to running + run),
        // looked for after a gap of 1: most other gaps have none after them.
        if (d != 1) continue;
        const std::size_t limit = static_cast<std::size_t>(
            std::min<std::uint64_t>({end - i, bytes.size() - pos, kMaxId - running}));
        const std::size_t run = runOfOnes(bytes.data() + pos, limit);
        if (run == 0) continue;
        putRun(i, running + 1, run, pos);
        running += run;
        pos += run;
        i += run;
    }
    return true;
}

}  // namespace detail

// Reads an encoded list (its count, then the first id and the gaps): start(n)
// is told the count first and may refuse it (false), then put(i, id, end)
// gets every id (`end` the byte offset just past its gap), except that a run
// of gaps of 1 after an id mostly goes to putRun(i, first, n, at) as the n
// ids from `first` on, the i-th of the list first, their one-byte gaps from
// offset `at` on (a short one may come id by id through put). The lists of
// a folder's keys hold every record below it, mostly ids that follow each
// other (gaps of 1, one byte each): such runs are taken many bytes at a
// time instead of id by id. False for a refused or malformed list, after
// which put and putRun may have seen a part of it.
template <class Start, class Put, class PutRun>
bool readSnapList(std::span<const std::uint8_t> bytes, Start&& start, Put&& put,
                  PutRun&& putRun) noexcept {
    std::size_t pos = 0;
    const auto count = varint::read(bytes, pos);
    if (!count || *count == 0) return false;
    // Each id takes at least one byte: a larger count cannot be valid.
    if (*count > bytes.size() - pos) return false;
    if (!start(static_cast<std::size_t>(*count))) return false;
    return detail::readGaps(bytes, pos, 0, 0, *count, put, putRun);
}

// Where reading an encoded list may start over: the id of every kEvery-th
// entry of the list and the byte offset just past its gap. A long list
// probed for a few ids reads from the mark before each of them, at most
// kEvery gaps, instead of from its start.
class SkipTable {
  public:
    static constexpr std::size_t kEvery = 64;

    struct Mark {
        std::uint32_t id = 0;
        std::uint32_t end = 0;  // the byte offset past the gap of entry k * kEvery
    };

    // The table of an encoded list, read whole once. A malformed list gives
    // the table of an empty list (as decoding it gives no ids); null when
    // the memory cannot be had.
    static std::unique_ptr<SkipTable> build(std::span<const std::uint8_t> bytes) noexcept;

    std::size_t count() const noexcept { return count_; }
    std::span<const Mark> marks() const noexcept { return marks_; }
    std::size_t memoryBytes() const noexcept {
        return sizeof(SkipTable) + marks_.capacity() * sizeof(Mark);
    }

  private:
    std::size_t count_ = 0;  // 0 for a malformed list
    std::vector<Mark> marks_;
};

// Reads marks [from, to) of `table`'s list `bytes` as readSnapList does the
// whole list: entries from * kEvery up to to * kEvery (or the list's end),
// so that pieces of one long list may be read side by side. False for marks
// out of range or a malformed piece.
template <class Put, class PutRun>
bool readSnapMarks(std::span<const std::uint8_t> bytes, const SkipTable& table, std::size_t from,
                   std::size_t to, Put&& put, PutRun&& putRun) noexcept {
    const std::span<const SkipTable::Mark> marks = table.marks();
    if (from >= to || to > marks.size()) return false;
    const SkipTable::Mark& mark = marks[from];
    if (mark.end > bytes.size()) return false;
    const std::uint64_t first = std::uint64_t{from} * SkipTable::kEvery;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{to} * SkipTable::kEvery, table.count());
    if (first >= end) return false;
    put(first, mark.id, mark.end);
    return detail::readGaps(bytes, mark.end, mark.id, first + 1, end, put, putRun);
}

// Decodes marks [from, to) of `table`'s list `bytes` into `out` (room for
// the whole list), each entry at its place in the list.
bool decodeSnapMarks(std::span<const std::uint8_t> bytes, const SkipTable& table, std::size_t from,
                     std::size_t to, std::span<std::uint32_t> out) noexcept;

// The word of a bitmap that a piece of a list may share with the next
// piece, kept aside while the pieces are marked side by side.
struct SharedWord {
    std::uint64_t word = 0;
    std::uint64_t bits = 0;
    // Or-s the word kept aside into `bits`.
    void orInto(std::span<std::uint64_t> bits) const noexcept;
};

// Sets in `bits` the ids of marks [from, to) of `table`'s list `bytes`, but
// those of the word the next piece begins in, which go to `shared`: the
// pieces of one list are marked side by side, each `shared` or-ed in after.
bool markSnapMarks(std::span<const std::uint8_t> bytes, const SkipTable& table, std::size_t from,
                   std::size_t to, std::span<std::uint64_t> bits, SharedWord& shared) noexcept;

// Asks an encoded list whether it holds ids given in ascending order,
// reading forward from where the last answer left off or from the table's
// last mark at or before the id, whichever is further on: the ids asked for
// cost what lies between them, at most kEvery gaps each, and never more in
// all than reading the list once. Without a table (an empty one) it reads
// from the start, checking the bytes as it goes (a malformed list ends
// where it goes wrong); with one, the list must be the one the table was
// built from.
class SkipCursor {
  public:
    SkipCursor(std::span<const std::uint8_t> bytes, const SkipTable* table) noexcept;
    // Whether the list holds `id`; `id` at least the one asked for before.
    bool holds(std::uint32_t id) noexcept;

  private:
    std::span<const std::uint8_t> bytes_;
    std::span<const SkipTable::Mark> marks_;
    std::size_t count_ = 0;  // entries of the list
    std::size_t pos_ = 0;    // byte offset of the next gap
    std::size_t read_ = 0;   // entries read so far
    std::uint64_t at_ = 0;   // the last id read (0 before the first)
    std::size_t mark_ = 0;   // no mark before this one is of use any more
};

// The skip tables of one base's long lists, built on first use and kept
// until the base goes. Safe to use from several threads at once.
class SkipTables {
  public:
    // Lists of fewer bytes take no table: reading them whole costs little.
    static constexpr std::size_t kFromBytes = 4096;

    // The table of list number `list`, whose encoded bytes are `bytes`
    // (built now when it is not there yet); null for a short list or when
    // the memory cannot be had. Valid until clear().
    const SkipTable* get(std::size_t list, std::span<const std::uint8_t> bytes) noexcept;
    // Forgets every table (the base they were built from goes). No table
    // handed out may be in use.
    void clear() noexcept;
    // The memory the tables hold.
    std::size_t memoryBytes() const noexcept;

  private:
    mutable std::mutex mu_;
    std::unordered_map<std::size_t, std::unique_ptr<SkipTable>> tables_;  // guarded by mu_
    std::size_t bytes_ = 0;                                               // guarded by mu_
};

}  // namespace tarnix::index
