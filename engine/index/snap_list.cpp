/*
 * Works on encoded ascending id lists in place, using marks taken at every kEvery-th entry as
 * points where reading may start. SkipTable::build reads a list once and records the marks;
 * decodeSnapMarks and markSnapMarks then read separate pieces between them, and SkipCursor jumps
 * along them to answer ascending lookups. SkipTables keeps the built tables by list number, with
 * its map and byte total under one mutex. A piece's SharedWord is to be or-ed in only once the
 * pieces have been marked.
 */
#include "index/snap_list.h"

#include <new>

namespace tarnix::index {

namespace {

constexpr std::uint64_t kMaxId = std::numeric_limits<std::uint32_t>::max();

}  // namespace

bool decodeSnapMarks(std::span<const std::uint8_t> bytes, const SkipTable& table, std::size_t from,
                     std::size_t to, std::span<std::uint32_t> out) noexcept {
    // Entry numbers stay below the table's count, so this one test covers every write below.
    // Pieces write disjoint places: marks [2, 3) fill out[128] to out[191] at most.
    if (out.size() < table.count()) return false;
    return readSnapMarks(
        bytes, table, from, to,
        [&](std::uint64_t i, std::uint32_t id, std::size_t) { out[i] = id; },
        [&](std::uint64_t i, std::uint64_t first, std::size_t run, std::size_t) {
            for (std::size_t k = 0; k < run; ++k)
                out[i + k] = static_cast<std::uint32_t>(first + k);
        });
}

bool markSnapMarks(std::span<const std::uint8_t> bytes, const SkipTable& table, std::size_t from,
                   std::size_t to, std::span<std::uint64_t> bits, SharedWord& shared) noexcept {
    const std::span<const SkipTable::Mark> marks = table.marks();
    if (from >= to || to > marks.size()) return false;
    // The ids of marks [from, to) lie below marks[to].id: the word of that
    // one is the only one the next piece may set too. Kept here while the
    // piece is read (the bitmap's stores could be the caller's word).
    SharedWord own{to < marks.size() ? marks[to].id / 64 : bits.size(), 0};
    const bool read = readSnapMarks(
        bytes, table, from, to,
        [&](std::uint64_t, std::uint32_t id, std::size_t) {
            const std::uint64_t bit = std::uint64_t{1} << (id % 64);
            // With no next mark, own.word is bits.size(): ids of that word are gathered here too,
            // and orInto drops them.
            if (id / 64 == own.word) {
                own.bits |= bit;
            } else if (id / 64 < bits.size()) {
                bits[id / 64] |= bit;
            }
        },
        [&](std::uint64_t, std::uint64_t lo, std::size_t run, std::size_t) {
            std::uint64_t hi = lo + run - 1;
            // The piece's ids lie below the next mark's, so a run can reach the kept word only
            // with its upper end. With own.word 2 and a run of 120 to 130, start is 128: bits 0 to
            // 2 go aside and 120 to 127 are left for setBits.
            if (hi / 64 == own.word) {
                const std::uint64_t start = std::max(lo, own.word * 64);
                own.bits |=
                    (~std::uint64_t{0} << (start % 64)) & (~std::uint64_t{0} >> (63 - hi % 64));
                if (start == lo) return;
                hi = start - 1;
            }
            setBits(bits, lo, hi);
        });
    shared = own;
    return read;
}

void SharedWord::orInto(std::span<std::uint64_t> bits) const noexcept {
    if (word < bits.size()) bits[word] |= this->bits;
}

std::unique_ptr<SkipTable> SkipTable::build(std::span<const std::uint8_t> bytes) noexcept {
    std::unique_ptr<SkipTable> table(new (std::nothrow) SkipTable);
    // The marks keep byte offsets in 32 bits.
    if (!table || bytes.size() > std::numeric_limits<std::uint32_t>::max()) return nullptr;
    std::vector<Mark>& marks = table->marks_;
    // readSnapList returns false both for a refused count and for a malformed list; this tells
    // lack of memory (null) from the latter (an empty table).
    bool noRoom = false;
    const bool ok = readSnapList(
        bytes,
        [&](std::size_t n) {
            try {
                // Enough for every mark (65 entries need two, at 0 and 64), so the push_backs
                // below never allocate and cannot throw inside the noexcept readers.
                marks.reserve(n / kEvery + 1);
            } catch (const std::bad_alloc&) {
                noRoom = true;
                return false;
            }
            table->count_ = n;
            return true;
        },
        [&](std::uint64_t i, std::uint32_t id, std::size_t end) {
            if (i % kEvery == 0) marks.push_back(Mark{id, static_cast<std::uint32_t>(end)});
        },
        [&](std::uint64_t i, std::uint64_t first, std::size_t run, std::size_t at) {
            // The entries i to i + run - 1 have their one-byte gaps at `at` on.
            for (std::uint64_t e = (i + kEvery - 1) / kEvery * kEvery; e < i + run; e += kEvery) {
                // For example, a run of 10 from entry 60 crosses entry 64: its id is first + 4 and
                // its gap ends at `at` + 5.
                marks.push_back(Mark{static_cast<std::uint32_t>(first + (e - i)),
                                     static_cast<std::uint32_t>(at + (e - i) + 1)});
            }
        });
    if (noRoom) return nullptr;
    if (!ok) {
        table->count_ = 0;
        marks.clear();
    }
    marks.shrink_to_fit();
    return table;
}

SkipCursor::SkipCursor(std::span<const std::uint8_t> bytes, const SkipTable* table) noexcept
    : bytes_(bytes) {
    if (table) marks_ = table->marks();
    // An empty table leaves count_ at 0, so holds finds nothing, even where the bytes begin with
    // readable ids.
    if (table && table->count() == 0) return;
    const auto count = varint::read(bytes, pos_);
    // Each id takes at least one byte.
    if (count && *count <= bytes.size() - pos_) count_ = *count;
}

bool SkipCursor::holds(std::uint32_t id) noexcept {
    // The list ascends, so an id below the last one read was either passed or is absent. After 5
    // and 9 are read, 8 is answered without reading on.
    if (read_ > 0 && id <= at_) return id == at_;
    if (mark_ < marks_.size()) {
        // The last mark at or before `id`, galloping from the last one used.
        std::size_t lo = mark_;
        // lo stays at a mark not past `id` while hi leaps ahead by 1, 2, 4 and so on; the binary
        // search then covers only the marks between them.
        if (lo + 1 < marks_.size() && marks_[lo + 1].id <= id) {
            std::size_t step = 1, hi = lo + 1;
            while (hi < marks_.size() && marks_[hi].id <= id) {
                lo = hi;
                hi = lo + step;
                step *= 2;
            }
            hi = std::min(hi, marks_.size());
            const auto after = std::upper_bound(
                marks_.begin() + static_cast<std::ptrdiff_t>(lo) + 1,
                marks_.begin() + static_cast<std::ptrdiff_t>(hi), id,
                [](std::uint32_t v, const SkipTable::Mark& m) { return v < m.id; });
            lo = static_cast<std::size_t>(after - marks_.begin()) - 1;
        }
        mark_ = lo;
        const std::size_t entry = lo * SkipTable::kEvery;
        // Jumps forward only: a mark at an entry already read would take the cursor back. The id
        // test matters for the first mark, which may lie past `id`.
        if (entry >= read_ && marks_[lo].id <= id) {
            at_ = marks_[lo].id;
            pos_ = marks_[lo].end;
            read_ = entry + 1;
        }
    }
    while (read_ < count_ && at_ < id) {
        // Eight one-byte gaps (none 0) that stay below `id` are passed over
        // at once.
        if (read_ + 8 <= count_ && pos_ + 8 <= bytes_.size()) {
            constexpr std::uint64_t kLow = 0x0101010101010101u;
            constexpr std::uint64_t kHigh = 0x8080808080808080u;
            std::uint64_t eight;
            std::memcpy(&eight, bytes_.data() + pos_, 8);
            const bool oneByteGaps = (eight & kHigh) == 0 && ((eight - kLow) & ~eight & kHigh) == 0;
            if (oneByteGaps) {
                // The byte sum, two bytes to a 16-bit lane, then the lanes.
                constexpr std::uint64_t kEven = 0x00ff00ff00ff00ffu;
                // Gaps of 1 to 8 give pair sums 3, 7, 11 and 15, and the multiplication gathers 36
                // in the top lane. Eight gaps add up to at most 1016, so no lane overflows.
                const std::uint64_t pairs = (eight & kEven) + ((eight >> 8) & kEven);
                const std::uint64_t sum = (pairs * 0x0001000100010001u) >> 48;
                // If the sum reaches `id`, it may be any of these eight entries, so they are read
                // singly. Staying below `id` also keeps at_ within 32 bits.
                if (at_ + sum < id) {
                    at_ += sum;
                    pos_ += 8;
                    read_ += 8;
                    continue;
                }
            }
        }
        std::uint64_t d;
        if (pos_ < bytes_.size() && bytes_[pos_] < 0x80) {
            d = bytes_[pos_++];
        } else {
            const auto r = varint::read(bytes_, pos_);
            if (!r) {
                // Cutting count_ to what was read makes the end lasting: later calls read no
                // further.
                count_ = read_;
                break;
            }
            d = *r;
        }
        // Only the first entry may be 0, being an id and not a gap.
        if ((read_ > 0 && d == 0) || at_ + d > kMaxId) {
            count_ = read_;  // a malformed list ends here
            break;
        }
        at_ += d;
        ++read_;
        if (d != 1 || at_ >= id) continue;
        // A run of gaps of 1: the ids up to `id` (or the run's end) at once.
        const std::size_t take =
            runOfOnes(bytes_.data() + pos_,
                      static_cast<std::size_t>(std::min<std::uint64_t>(
                          {count_ - read_, bytes_.size() - pos_, kMaxId - at_, id - at_})));
        // The limit id - at_ keeps the run from passing `id`: from 10 towards 13 at most three
        // gaps are taken, and the rest wait for the next call.
        at_ += take;
        pos_ += take;
        read_ += take;
    }
    return read_ > 0 && at_ == id;
}

const SkipTable* SkipTables::get(std::size_t list, std::span<const std::uint8_t> bytes) noexcept {
    if (bytes.size() < kFromBytes) return nullptr;
    // Held through the build, so threads asking for the same list build it once; requests for
    // other lists wait meanwhile.
    std::lock_guard lock(mu_);
    try {
        const auto known = tables_.find(list);
        // The bytes are not compared with those the table was built from, so a list number must
        // mean the same list until clear().
        if (known != tables_.end()) return known->second.get();
        std::unique_ptr<SkipTable> table = SkipTable::build(bytes);
        // A failed build is not stored, so a later call tries again.
        if (!table) return nullptr;
        const SkipTable* made = table.get();
        const std::size_t size = table->memoryBytes();
        tables_.emplace(list, std::move(table));
        // Added only after emplace, which may throw, so the total counts just the tables kept.
        bytes_ += size;
        return made;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void SkipTables::clear() noexcept {
    std::lock_guard lock(mu_);
    tables_.clear();
    bytes_ = 0;
}

std::size_t SkipTables::memoryBytes() const noexcept {
    std::lock_guard lock(mu_);
    return bytes_;
}

}  // namespace tarnix::index
