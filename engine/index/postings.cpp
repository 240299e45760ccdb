/*
 * Stores ascending lists of ids as compressed bytes and maps keys to the heads of such lists. A
 * list is a row of differences between neighbouring ids, with consecutive ids folded into runs; it
 * lives in one pool block up to kRoom bytes and in a chain of pieces beyond that. Appending
 * rewrites only the tail, while an id that belongs in the middle goes through merge, which
 * rebuilds the list. The maps hold just the ListHead values and the pool holds the bytes, so
 * clearing the pool voids the heads that refer to it.
 */
#include "index/postings.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <optional>

#include "index/varint.h"

namespace tarnix::index {

// A ref counts 8-byte units across the whole pool: the quotient picks the page, the remainder the
// unit inside it.
const std::uint8_t* PostingPool::at(std::uint32_t ref) const noexcept {
    return pages_[ref / kUnitsPerPage].get() + static_cast<std::size_t>(ref % kUnitsPerPage) * 8;
}

// Starts a new page for allocBlock to cut from. The leftover is filed before anything can fail, so
// without a new page the pool is still consistent, only with an empty cutting range.
Status PostingPool::addPage() {
    // Hand the rest of the page to the free lists, largest pieces first, so
    // that nothing is lost.
    for (unsigned c = kClasses; c-- > 0;) {
        while (bumpEnd_ - bumpRef_ >= (1u << c)) {
            freeBlock(bumpRef_, c);
            bumpRef_ += 1u << c;
        }
    }
    // Keeps each ref below 0xFFFFFFFF, so that the ref + 1 which decodeSome stores in a cursor
    // cannot wrap to 0, its mark for "not started".
    if (pages_.size() >= 0xFFFFFFFFu / kUnitsPerPage) return Error::OutOfMemory;
    ChunkPtr<std::uint8_t> page = makeChunk<std::uint8_t>(kPageBytes);
    if (!page) return Error::OutOfMemory;
    try {
        pages_.push_back(std::move(page));
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    bumpRef_ = static_cast<std::uint32_t>(pages_.size() - 1) * kUnitsPerPage;
    bumpEnd_ = bumpRef_ + kUnitsPerPage;
    return {};
}

// Hands out a block of 2^cls units, a freed one first. A free block carries the ref of the next
// free block of its class in its own first 4 bytes, so popping it means reading that link.
Result<std::uint32_t> PostingPool::allocBlock(unsigned cls) {
    if (freeHead_[cls] != kNone) {
        const std::uint32_t ref = freeHead_[cls];
        std::memcpy(&freeHead_[cls], at(ref), sizeof(std::uint32_t));
        --freeCount_[cls];
        return ref;
    }
    const std::uint32_t units = 1u << cls;
    if (bumpEnd_ - bumpRef_ < units) {
        if (auto st = addPage(); !st) return st.error();
    }
    const std::uint32_t ref = bumpRef_;
    bumpRef_ += units;
    return ref;
}

// The link overwrites the start of the block, so its content must be copied out before this call.
void PostingPool::freeBlock(std::uint32_t ref, unsigned cls) noexcept {
    std::memcpy(at(ref), &freeHead_[cls], sizeof(std::uint32_t));
    freeHead_[cls] = ref;
    ++freeCount_[cls];
}

// Makes sure that n pieces can be had without a further page, counting freed pieces and those the
// current page can still be cut into. Any other allocation in between may use them up.
Status PostingPool::reservePieces(std::size_t n) {
    constexpr std::uint32_t units = 1u << kPieceClass;
    while (freeCount_[kPieceClass] + (bumpEnd_ - bumpRef_) / units < n) {
        if (auto st = addPage(); !st) return st;
    }
    return {};
}

// Gives the list a block of the class for `need` bytes, in place when the class stays the same,
// otherwise by copying and freeing the old block. It leaves list.bytes alone: the caller sets it
// after writing. When allocation fails the list is unchanged.
Result<std::uint8_t*> PostingPool::reserve(ListHead& list, std::uint32_t need) {
    if (list.bytes != 0 && classOf(need) == classOf(list.bytes)) return at(list.ref);
    const auto ref = allocBlock(classOf(need));
    if (!ref) return ref.error();
    if (list.bytes != 0) {
        std::memcpy(at(*ref), at(list.ref), list.bytes);
        freeBlock(list.ref, classOf(list.bytes));
    }
    list.ref = *ref;
    return at(*ref);
}

// Appends to the last piece and opens new ones as it fills. The pieces must have been reserved,
// since the result of allocBlock is used unchecked. Only ref and bytes of the head are set here;
// appendAscending updates last, count and plain.
void PostingPool::appendChained(ListHead& list, std::uint8_t* p, std::uint32_t used, bool first,
                                std::span<const std::uint32_t> ids) noexcept {
    const Tail t = tailOf(p, used, [&] { return first; });
    const std::uint32_t firstRef = firstOf(p);
    std::uint32_t ref = list.ref;
    std::uint32_t pos = t.at;  // where the pending run starts
    std::uint32_t run = t.run;
    std::uint32_t prev = list.last;
    // Ends the piece at `end` and goes on in a new one (reserved: never fails).
    const auto next = [&](std::uint32_t end) {
        const std::uint32_t fresh = *allocBlock(kPieceClass);
        const auto end16 = static_cast<std::uint16_t>(end);
        // A piece records its fill only when it is finished; the fill of the last piece is kept in
        // list.bytes.
        std::memcpy(p + kUsedAt, &end16, sizeof end16);
        store32(p + kNextAt, fresh);
        ref = fresh;
        p = at(fresh);
        store32(p + kFirstAt, firstRef);
        store32(p + kNextAt, kNone);
        pos = 0;
    };
    for (const std::uint32_t id : ids) {
        if (id == prev + 1) {
            // The run stays pending while it grows, because a longer length may need more bytes.
            // The test therefore asks for the size with this id included.
            if (pos + runSize(run + 1) <= kRoom) {
                ++run;
            } else {
                next(static_cast<std::uint32_t>(putRun(p + pos, run) - p));
                // The id opens the new piece as a run of one, still counted from the last id of
                // the piece before. Pieces can thus only be read in order from the first.
                run = 1;
            }
        } else {
            const std::uint32_t d = id - prev;
            pos = static_cast<std::uint32_t>(putRun(p + pos, run) - p);
            run = 0;
            // The pending run is written by now, so pos is the real end of the data. A difference
            // is never split: if it does not fit whole, it starts the next piece.
            if (pos + varint::size(d) > kRoom) next(pos);
            pos += static_cast<std::uint32_t>(varint::put(p + pos, d));
        }
        prev = id;
    }
    putRun(p + pos, run);
    pos += static_cast<std::uint32_t>(runSize(run));
    list.ref = ref;
    // A value above kRoom is what marks a list as chained; less kChained it is the fill of the
    // last piece, the one list.ref names.
    list.bytes = kChained + pos;
}

// Encodes ids behind the tail t and returns the end position; with a null `out` it only measures,
// so a caller can find room first. The closing run is written anew from t.at: a run of 3 ending at
// id 10, followed by 11, 12 and 20, becomes a run of 5 and a difference of 8.
std::uint32_t PostingPool::encodeAfter(std::uint8_t* out, Tail t, std::uint32_t last,
                                       std::span<const std::uint32_t> ids) noexcept {
    std::uint64_t pos = t.at;
    std::uint32_t run = t.run;
    std::uint32_t prev = last;
    for (const std::uint32_t id : ids) {
        if (id == prev + 1) {
            ++run;
        } else {
            if (out) {
                std::uint8_t* p = putRun(out + pos, run);
                pos = static_cast<std::uint64_t>(p - out);
                pos += varint::put(out + pos, id - prev);
            } else {
                pos += runSize(run) + varint::size(id - prev);
            }
            run = 0;
        }
        prev = id;
    }
    if (out) putRun(out + pos, run);
    pos += runSize(run);
    // The sum is kept in 64 bits and capped, and appendAscending takes the cap as "too long".
    return pos > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(pos);
}

// Returns the list's storage to the free lists. The head itself is not reset, so the caller must
// replace or drop it.
void PostingPool::release(const ListHead& list) noexcept {
    if (list.bytes > kRoom) {
        for (std::uint32_t ref = firstOf(at(list.ref)); ref != kNone;) {
            // Read before freeBlock writes into the piece.
            const std::uint32_t next = load32(at(ref) + kNextAt);
            freeBlock(ref, kPieceClass);
            ref = next;
        }
    } else if (list.bytes != 0) {
        freeBlock(list.ref, classOf(list.bytes));
    }
}

// Returns true if the id was added, false if it is 0 or already there.
Result<bool> PostingPool::insertSorted(ListHead& list, std::uint32_t id) {
    if (id == 0) return false;
    if (list.count == 0 || id > list.last) {
        const auto appended = appendAscending(list, {&id, 1});
        if (!appended) return appended.error();
        if (!*appended) return Error::OutOfMemory;  // a list of 4 GiB
        return true;
    }
    // merge decodes and rebuilds the whole list, so a duplicate is ruled out first by reading
    // alone.
    if (id == list.last || contains(list, id)) return false;
    const auto added = merge(list, {&id, 1});
    if (!added) return added.error();
    return *added != 0;
}

// Returns false, with the list untouched, when the ids do not rise strictly from list.last or the
// list would grow too long. Everything is checked and measured before the first byte is written.
Result<bool> PostingPool::appendAscending(ListHead& list, std::span<const std::uint32_t> ids) {
    std::uint64_t plain = 0;
    std::uint32_t prev = list.last;
    for (const std::uint32_t id : ids) {
        if (id <= prev) return false;
        plain += varint::size(id - prev);
        prev = id;
    }
    if (ids.empty()) return true;
    // plain is the size with one varint per difference and no runs. Each id adds at least one byte
    // to it, so keeping it within 32 bits keeps count within them too.
    if (plain + list.plain > 0xFFFFFFFFu) return false;
    const bool chained = list.bytes > kRoom;
    std::uint8_t* p = list.bytes != 0 ? at(list.ref) : nullptr;
    const std::uint32_t used = chained ? list.bytes - kChained : list.bytes;
    // An unchained block has no first ref to read, hence the test of chained before firstOf.
    const bool first = !chained || firstOf(p) == list.ref;
    const Tail t = tailOf(p, used, [&] { return first; });
    // What the list's block (or last piece) would hold with the ids.
    const std::uint32_t need = encodeAfter(nullptr, t, list.last, ids);
    if (need == 0xFFFFFFFFu) return false;
    if (need <= kRoom) {
        // An append never shortens a list: a run only grows.
        if (chained) {
            encodeAfter(p, t, list.last, ids);
            list.bytes = kChained + need;
        } else {
            // t holds offsets, not pointers, so it still fits after reserve has moved the bytes to
            // another block.
            const auto block = reserve(list, need);
            if (!block) return block.error();
            encodeAfter(*block, t, list.last, ids);
            list.bytes = need;
        }
    } else {
        // A piece is left with less than 6 bytes unused (an item's most), and
        // a run split between two pieces takes at most 6 bytes more; one
        // more piece for the first of a list not yet chained.
        const std::size_t pieces = (need - kRoom) / (kRoom - 12) + 2 + (chained ? 0 : 1);
        // All pieces are secured before the list changes, so running out of memory cannot leave a
        // half-written chain.
        if (auto st = reservePieces(pieces); !st) return st.error();
        if (!chained) {
            // The list's block becomes its first piece.
            const auto block = reserve(list, kRoom);
            if (!block) return block.error();
            p = *block;
            // The first piece names itself as first. Both links must be in place before
            // appendChained, which copies the first ref into each new piece.
            store32(p + kFirstAt, list.ref);
            store32(p + kNextAt, kNone);
        }
        appendChained(list, p, used, first, ids);
    }
    list.plain += static_cast<std::uint32_t>(plain);
    list.count += static_cast<std::uint32_t>(ids.size());
    list.last = ids.back();
    return true;
}

// Adds ids anywhere in the list by decoding it, uniting both sequences and encoding the result
// again; returns how many were new. The ids must be sorted without repeats, or the union would not
// ascend strictly as appendAscending demands. Old and new storage exist side by side for a moment.
Result<std::uint32_t> PostingPool::merge(ListHead& list, std::span<const std::uint32_t> ids,
                                         MergeScratch& scratch) {
    try {
        std::vector<std::uint32_t>& old = scratch.old;
        old.resize(list.count);
        decode(list, old);
        std::vector<std::uint32_t>& all = scratch.all;
        all.clear();
        all.reserve(old.size() + ids.size());
        std::set_union(old.begin(), old.end(), ids.begin(), ids.end(), std::back_inserter(all));
        all.erase(std::remove(all.begin(), all.end(), 0u), all.end());
        // The union contains all the old ids, so an equal size means that nothing was new and the
        // list can stay.
        if (all.size() == old.size()) return 0u;
        // Fresh storage first, so that a failure leaves the list as it was.
        ListHead fresh;
        const auto appended = appendAscending(fresh, all);
        if (!appended) return appended.error();
        if (!*appended) return Error::OutOfMemory;  // a list of 4 GiB
        release(list);
        const auto added = static_cast<std::uint32_t>(all.size() - old.size());
        list = fresh;
        return added;
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
}

namespace {

// Goes on with the search for `id` in the items of one span of a list, from
// `cur`, the id before them: true or false when found or passed, nothing when
// the span ends first.
std::optional<bool> containsIn(std::span<const std::uint8_t> all, std::uint32_t& cur,
                               std::uint32_t id) noexcept {
    std::size_t pos = 0;
    while (pos < all.size()) {
        const auto d = varint::read(all, pos);
        if (!d) return false;
        // Neighbouring ids differ by at least 1, which leaves 0 free to announce a run, with its
        // length next.
        if (*d == 0) {
            const auto k = varint::read(all, pos);
            if (!k) return false;
            if (id <= cur + *k) return true;  // id > cur: the ids before it were passed
            cur += *k;
            continue;
        }
        cur += *d;
        // Ids only rise, so stepping past `id` proves it absent.
        if (cur >= id) return cur == id;
    }
    return std::nullopt;
}

}  // namespace

bool PostingPool::contains(const ListHead& list, std::uint32_t id) const noexcept {
    if (list.count == 0 || id == 0 || id > list.last) return false;
    if (id == list.last) return true;
    // Carried from piece to piece, since the first difference in a piece counts from the last id
    // of the one before.
    std::uint32_t cur = 0;
    if (list.bytes <= kRoom) return containsIn({at(list.ref), list.bytes}, cur, id).value_or(false);
    for (std::uint32_t ref = firstOf(at(list.ref)); ref != kNone;) {
        const std::uint8_t* p = at(ref);
        if (const auto found = containsIn({p, usedOf(list, p)}, cur, id)) return *found;
        ref = load32(p + kNextAt);
    }
    return false;
}

namespace {

// Reads ids of one span of a list from `from` into out[i..], as many as fit;
// returns the new i. At the span's end from.pos is its size.
std::size_t decodeIn(std::span<const std::uint8_t> all, PostingPool::Cursor& from,
                     std::span<std::uint32_t> out, std::size_t i) noexcept {
    // The bytes 5, 0, 4, 11 read from id 0 give 5, then the run 6 to 9, then 20. What an earlier
    // call left of a run comes out first.
    std::size_t pos = from.pos;
    std::uint32_t cur = from.id;
    for (; from.run != 0 && i < out.size(); --from.run) out[i++] = ++cur;
    while (i < out.size() && pos < all.size()) {
        const std::uint8_t b = all[pos];
        // For b = 0 the unsigned subtraction wraps to a huge value, so one comparison admits just
        // 1 to 0x7F.
        if (b - 1u < 0x7Fu) {  // the common one-byte difference
            ++pos;
            cur += b;
        } else if (b == 0) {  // a run
            ++pos;
            const auto k = varint::read(all, pos);
            if (!k) {
                pos = all.size();
                break;
            }
            // A run may be longer than the room in `out`: with 2 free slots and a run of 4, two
            // ids are written and from.run keeps 2 for the next call, while pos is already past
            // the run.
            const std::size_t end = std::min<std::size_t>(out.size(), i + *k);
            from.run = static_cast<std::uint32_t>(*k - (end - i));
            while (i < end) out[i++] = ++cur;
            continue;
        } else {
            const auto d = varint::read(all, pos);
            if (!d) {
                pos = all.size();
                break;
            }
            cur += *d;
        }
        out[i++] = cur;
    }
    from.pos = pos;
    from.id = cur;
    return i;
}

}  // namespace

// Fills `out` from where the cursor stands and returns the number written, 0 at the end of the
// list. Merging into the list frees the pieces a cursor refers to, so no cursor may be used across
// that.
std::size_t PostingPool::decodeSome(const ListHead& list, Cursor& from,
                                    std::span<std::uint32_t> out) const noexcept {
    if (list.bytes <= kRoom) {
        if (list.bytes == 0) return 0;
        return decodeIn({at(list.ref), list.bytes}, from, out, 0);
    }
    // The cursor stores ref + 1, so 0 can mean the start of the list.
    std::uint32_t ref = from.piece != 0 ? from.piece - 1 : firstOf(at(list.ref));
    std::size_t i = 0;
    for (;;) {
        const std::uint8_t* p = at(ref);
        const std::uint32_t next = load32(p + kNextAt);
        if (next != kNone) {
            // The pieces of a list lie apart: fetch the next one's start and
            // end while this one is read, which the processor does not guess.
            const std::uint8_t* q = at(next);
            for (std::uint32_t line = 0; line < kPieceBytes; line += 64)
                __builtin_prefetch(q + line);
        }
        const std::uint32_t used = usedOf(list, p);
        i = decodeIn({p, used}, from, out, i);
        // Either test alone misses a case: a run that closes the piece can be cut short with pos
        // already at the end.
        if (from.pos < used || from.run != 0) break;  // out is full
        if (next == kNone) break;
        ref = next;
        from.pos = 0;
    }
    from.piece = ref + 1;
    return i;
}

// Voids each ref handed out so far. With bumpRef_ and bumpEnd_ equal and the free lists empty, the
// next allocation starts a new page.
void PostingPool::clear() noexcept {
    pages_.clear();
    pages_.shrink_to_fit();
    bumpRef_ = bumpEnd_ = 0;
    for (auto& h : freeHead_) h = kNone;
    for (auto& n : freeCount_) n = 0;
}

// Counts whole pages, so free blocks and unused room are included.
std::size_t PostingPool::memoryBytes() const noexcept {
    return pages_.capacity() * sizeof(pages_[0]) + pages_.size() * kPageBytes;
}

// ---- TrigramMap --------------------------------------------------------------

const ListHead* TrigramMap::find(std::uint32_t key) const noexcept {
    if (!slots_) return nullptr;
    // Ends because findOrInsert keeps at least a quarter of the slots empty. kEmpty itself must
    // not be used as a key: it would match a vacant slot.
    for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
        if (slots_[i].key == key) return &slots_[i].list;
        if (slots_[i].key == kEmpty) return nullptr;
    }
}

// Doubles the table, from 256 slots at first. The new table is allocated before the old one is
// touched, so a failure leaves the map usable.
Status TrigramMap::grow() {
    const std::size_t cap = capacity() ? capacity() * 2 : 256;
    TablePtr<Slot> fresh = makeTable<Slot>(cap);
    if (!fresh) return Error::OutOfMemory;
    for (std::size_t i = 0; i < cap; ++i) fresh[i].key = kEmpty;
    const std::size_t oldCap = capacity();  // before slots_ is moved out
    TablePtr<Slot> old = std::move(slots_);
    slots_ = std::move(fresh);
    mask_ = cap - 1;
    for (std::size_t i = 0; i < oldCap; ++i) {
        if (old[i].key == kEmpty) continue;
        // The wider mask changes where keys belong, so each one is placed anew. Heads are copied
        // as they are, since their refs point into the pool, not into this table.
        std::size_t j = slotOf(old[i].key);
        while (slots_[j].key != kEmpty) j = (j + 1) & mask_;
        slots_[j] = old[i];
    }
    return {};
}

Result<ListHead*> TrigramMap::findOrInsert(std::uint32_t key) {
    // Growth comes at three quarters full: 256 slots take 192 keys and the 193rd doubles them. It
    // moves the slots, so a pointer returned earlier must not be kept across this call.
    if ((size_ + 1) * 4 > capacity() * 3) {
        if (auto st = grow(); !st) return st.error();
    }
    std::size_t i = slotOf(key);
    for (; slots_[i].key != kEmpty; i = (i + 1) & mask_) {
        if (slots_[i].key == key) return &slots_[i].list;
    }
    slots_[i].key = key;
    slots_[i].list = ListHead{};
    ++size_;
    return &slots_[i].list;
}

// Drops the heads only; their blocks stay taken in the pool until it is cleared.
void TrigramMap::clear() noexcept {
    slots_.reset();
    mask_ = 0;
    size_ = 0;
}

// ---- BigramMap ---------------------------------------------------------------

Result<ListHead*> BigramMap::findOrInsert(std::uint16_t key) {
    // The table has a head for each 16-bit key and is allocated on first use. It does not grow, so
    // later insertions leave returned pointers valid.
    if (!heads_) {
        heads_.reset(new (std::nothrow) ListHead[65536]);
        if (!heads_) return Error::OutOfMemory;
    }
    return &heads_[key];
}

}  // namespace tarnix::index
