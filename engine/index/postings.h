// Posting lists of a delta layer, kept compact: a walk puts millions of
// records and tens of keys per record into the active layer, so a list costs
// its encoded bytes plus a 16-byte head per key, never a heap node per id.
//
// A list is the ascending ids of one key as LEB128 varints: the first id, then
// the difference to the previous one (the snapshot's list form without its
// count, which the head keeps), except that ids following each other one by
// one are held as a run: a 0 byte (never a difference, nor a first id) and the
// number of ids that follow, each one above the one before. A walk gives the
// entries of a folder consecutive ids, and all of them carry the folder's
// ancestor keys, so runs hold about a third of a walk's ids in two or three
// bytes a run.
//
// Lists live in power-of-two blocks (8 bytes to 1 KiB) carved from 1 MiB
// pages and recycled through per-size free lists. A list that outgrows its
// block moves to the next size, up to 1 KiB; past that it never moves again:
// it goes on in further 1 KiB pieces from the same pages, chained. Each piece
// ends with its used length and the next piece's address, the first piece
// also with the last one's. A walk's long lists thus neither copy what they
// hold as they grow nor leave a trail of freed blocks of every size (on the
// heap, too small for anything else), and each wastes at most the unused room
// of its last piece. An item (a difference, or a run's marker and count)
// never spans two pieces: a run that no longer fits goes on in the next piece
// as a new one. Ids added by a walk arrive in ascending order and are
// appended; an id below a list's last id (a record re-keyed after a rename)
// is merged in, the list encoded anew.
//
// Not thread-safe: a layer's lists change only under the engine's search lock.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "core/error.h"
#include "index/grow_buffer.h"
#include "index/varint.h"

namespace tarnix::index {

struct ListHead {
    std::uint32_t ref = 0;    // pool block address (of a chained list: its last piece)
    std::uint32_t bytes = 0;  // encoded length (of a chained list: 2^31 + its last piece's)
    std::uint32_t count = 0;  // ids in the list
    std::uint32_t last = 0;   // largest id, 0 for an empty list
    std::uint32_t plain = 0;  // bytes of the list without runs (its snapshot form)
};

class PostingPool {
  public:
    PostingPool() = default;
    PostingPool(const PostingPool&) = delete;
    PostingPool& operator=(const PostingPool&) = delete;
    PostingPool(PostingPool&&) noexcept = default;
    PostingPool& operator=(PostingPool&&) noexcept = default;

    // Appends when the list is empty or its last id is smaller; otherwise
    // inserts in order. False when the id is already listed (or is 0).
    Result<bool> insertSorted(ListHead& list, std::uint32_t id);
    // The common case of insertSorted, inline: appends `id` when it lies
    // above the list's last id and the list's block (or last piece) has room
    // for it. False, with nothing changed, otherwise (insertSorted then does
    // the rest).
    [[gnu::always_inline]] bool tryAppend(ListHead& list, std::uint32_t id) noexcept {
        if (list.count == 0 || id <= list.last) return false;
        const std::uint32_t d = id - list.last;
        std::uint8_t* p = at(list.ref);
        const bool chained = list.bytes > kRoom;
        const std::uint32_t used = chained ? list.bytes - kChained : list.bytes;
        const std::uint32_t room = chained ? kRoom : roomOf(classOf(list.bytes));
        std::uint32_t need;
        if (d == 1) {
            const Tail t = tailOf(p, used, [&] { return !chained || firstOf(p) == list.ref; });
            need = t.at + static_cast<std::uint32_t>(runSize(t.run + 1));
            if (need > room) return false;
            putRun(p + t.at, t.run + 1);
        } else {
            need = used + static_cast<std::uint32_t>(varint::size(d));
            if (need > room) return false;
            varint::put(p + used, d);
        }
        list.bytes += need - used;
        list.plain += static_cast<std::uint32_t>(varint::size(d));
        ++list.count;
        list.last = id;
        return true;
    }
    // Appends strictly ascending `ids` that all lie above the list's last id
    // (a walk's new records) in one go, with one growth of the block. False,
    // with nothing changed, when they do not: insert them one at a time.
    Result<bool> appendAscending(ListHead& list, std::span<const std::uint32_t> ids);

    // Merges ascending, distinct `ids` into the list (those listed already are
    // skipped), encoding it anew: one pass for any number of ids below the
    // list's last one. Returns the number of ids added.
    // `scratch` holds the decoded ids between calls, so that a caller merging
    // many lists (an unfreeze) allocates once for the largest, not per list.
    struct MergeScratch {
        std::vector<std::uint32_t> old, all;
    };
    Result<std::uint32_t> merge(ListHead& list, std::span<const std::uint32_t> ids,
                                MergeScratch& scratch);
    Result<std::uint32_t> merge(ListHead& list, std::span<const std::uint32_t> ids) {
        MergeScratch scratch;
        return merge(list, ids, scratch);
    }

    bool contains(const ListHead& list, std::uint32_t id) const noexcept;

    // Writes the list's ids into out, which has list.count entries.
    void decode(const ListHead& list, std::span<std::uint32_t> out) const noexcept {
        Cursor from;
        (void)decodeSome(list, from, out);
    }
    // Where a list read in pieces goes on.
    struct Cursor {
        std::size_t pos = 0;      // next encoded byte (of the piece being read)
        std::uint32_t id = 0;     // last id read
        std::uint32_t run = 0;    // ids of a run still to come
        std::uint32_t piece = 0;  // of a chained list: 1 + the piece's address, 0 for the first
    };
    // Reads the list's next ids from `from` into out, as many as fit, so that
    // a long list can be read without room for all of its ids. Returns the
    // ids written: fewer than out.size() only at the list's end.
    std::size_t decodeSome(const ListHead& list, Cursor& from,
                           std::span<std::uint32_t> out) const noexcept;

    // Forgets every list (their heads must be dropped too).
    void clear() noexcept;

    // Heap bytes held (the pages).
    std::size_t memoryBytes() const noexcept;

  private:
    static constexpr unsigned kClasses = 8;  // 8 B << 0..7
    static constexpr unsigned kPieceClass = kClasses - 1;
    static constexpr std::uint32_t kPieceBytes = 8u << kPieceClass;  // 1 KiB
    static constexpr std::uint32_t kPageBytes = 1024 * 1024;
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // A piece ends with [used u16][first piece u32][next piece u32]; the last
    // piece's used length is in the head (`bytes`), its trailer's is stale.
    static constexpr std::uint32_t kNextAt = kPieceBytes - 4;
    static constexpr std::uint32_t kFirstAt = kNextAt - 4;
    static constexpr std::uint32_t kUsedAt = kFirstAt - 2;
    // The items a piece holds, and the most a list holds in one block.
    static constexpr std::uint32_t kRoom = kUsedAt;
    static constexpr std::uint32_t kChained = 0x80000000u;  // in `bytes`

    static constexpr std::uint32_t kUnitsPerPage = kPageBytes / 8;

    static std::uint32_t load32(const std::uint8_t* p) noexcept {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static void store32(std::uint8_t* p, std::uint32_t v) noexcept { std::memcpy(p, &v, sizeof v); }
    static std::uint32_t firstOf(const std::uint8_t* piece) noexcept {
        return load32(piece + kFirstAt);
    }
    // The used length of a chained list's piece.
    static std::uint32_t usedOf(const ListHead& list, const std::uint8_t* piece) noexcept {
        if (load32(piece + kNextAt) == kNone) return list.bytes - kChained;
        std::uint16_t v;
        std::memcpy(&v, piece + kUsedAt, sizeof v);
        return v;
    }

    // Where an append starts writing, and the ids of the run that ends the
    // list there (1 for a last difference of 1, which an append of the next
    // id turns into a run; 0 when the list ends otherwise). `first()`: the
    // bytes begin with the list's first id, not with a difference (asked
    // only when they hold one item).
    struct Tail {
        std::uint32_t at;
        std::uint32_t run;
    };
    template <class First>
    static Tail tailOf(const std::uint8_t* p, std::uint32_t n, First&& first) noexcept {
        if (n == 0) return {0, 0};
        std::uint32_t s = n - 1;  // first byte of the last varint
        while (s > 0 && (p[s - 1] & 0x80) != 0) --s;
        if (s > 0 && p[s - 1] == 0) {
            std::size_t pos = s;
            const auto k = varint::read({p, n}, pos);
            return {s - 1, k ? *k : 0};
        }
        if (n - s == 1 && p[s] == 1 && (s > 0 || !first())) return {s, 1};
        return {n, 0};  // (the first id alone when s is 0)
    }
    // Bytes of a run of k ids: one difference of 1 for a single id.
    static std::size_t runSize(std::uint32_t k) noexcept {
        return k == 0 ? 0 : k == 1 ? 1 : 1 + varint::size(k);
    }
    static std::uint8_t* putRun(std::uint8_t* out, std::uint32_t k) noexcept {
        if (k == 1) {
            *out++ = 1;
        } else if (k > 1) {
            *out++ = 0;
            out += varint::put(out, k);
        }
        return out;
    }
    // Encodes ascending ids above `last` after a list whose tail is `t`,
    // writing when `out` (the list's bytes) is given; returns the list's
    // length afterwards.
    static std::uint32_t encodeAfter(std::uint8_t* out, Tail t, std::uint32_t last,
                                     std::span<const std::uint32_t> ids) noexcept;
    // Frees the list's storage (the head is left as it is).
    void release(const ListHead& list) noexcept;
    static unsigned classOf(std::uint32_t bytes) noexcept {
        const std::uint32_t cap = std::bit_ceil(bytes < 8 ? 8u : bytes);
        return static_cast<unsigned>(std::countr_zero(cap)) - 3;
    }
    // What a block of the class holds of a list that is not chained.
    static std::uint32_t roomOf(unsigned cls) noexcept {
        return cls == kPieceClass ? kRoom : 8u << cls;
    }
    std::uint8_t* at(std::uint32_t ref) noexcept {
        return pages_[ref / kUnitsPerPage].get() +
               static_cast<std::size_t>(ref % kUnitsPerPage) * 8;
    }
    const std::uint8_t* at(std::uint32_t ref) const noexcept;
    Result<std::uint32_t> allocBlock(unsigned cls);
    void freeBlock(std::uint32_t ref, unsigned cls) noexcept;
    // Starts a new page, the rest of the last one handed to the free lists.
    Status addPage();
    // Makes sure that `n` pieces can be had without a new page, so that an
    // append that needs them cannot fail half-way.
    Status reservePieces(std::size_t n);
    // Makes room for a list of `need` bytes (at most kRoom) in one block,
    // moving the list to a larger one; returns the list's bytes.
    Result<std::uint8_t*> reserve(ListHead& list, std::uint32_t need);
    // Appends ascending `ids` above a chained list's last id after the `used`
    // bytes of its last piece `p`, starting new pieces as they fill (reserved
    // beforehand: this cannot fail).
    void appendChained(ListHead& list, std::uint8_t* p, std::uint32_t used, bool first,
                       std::span<const std::uint32_t> ids) noexcept;

    // Addresses count 8-byte units: page = ref / kUnitsPerPage, offset = ref % kUnitsPerPage * 8.
    std::vector<ChunkPtr<std::uint8_t>> pages_;
    std::uint32_t bumpRef_ = 0;  // next free unit of the last page
    std::uint32_t bumpEnd_ = 0;  // end unit of the last page
    std::uint32_t freeHead_[kClasses] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    std::size_t freeCount_[kClasses] = {};
};

// u32 trigram (and acronym) key -> list, open addressing with linear probing.
class TrigramMap {
  public:
    TrigramMap() = default;
    TrigramMap(TrigramMap&&) noexcept = default;
    TrigramMap& operator=(TrigramMap&&) noexcept = default;

    const ListHead* find(std::uint32_t key) const noexcept;
    Result<ListHead*> findOrInsert(std::uint32_t key);
    // The list of `key` when it has one: find's inline twin for the walk's
    // appends, which look up tens of keys a record.
    ListHead* findListed(std::uint32_t key) noexcept {
        if (!slots_) return nullptr;
        for (std::size_t i = slotOf(key);; i = (i + 1) & mask_) {
            if (slots_[i].key == key) return &slots_[i].list;
            if (slots_[i].key == kEmpty) return nullptr;
        }
    }
    std::size_t size() const noexcept { return size_; }
    void clear() noexcept;
    std::size_t memoryBytes() const noexcept { return capacity() * sizeof(Slot); }

    template <class F>  // f(std::uint32_t key, const ListHead&)
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < capacity(); ++i) {
            if (slots_[i].key != kEmpty) f(slots_[i].key, slots_[i].list);
        }
    }

  private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;  // never a key: the top byte is 0 or 1
    struct Slot {
        std::uint32_t key;
        ListHead list;
    };
    std::size_t capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }
    std::size_t slotOf(std::uint32_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 32) & mask_;
    }
    Status grow();

    TablePtr<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// u16 bigram key -> list: a direct array of 65,536 heads, made on first use.
class BigramMap {
  public:
    const ListHead* find(std::uint16_t key) const noexcept {
        return heads_ && heads_[key].count != 0 ? &heads_[key] : nullptr;
    }
    Result<ListHead*> findOrInsert(std::uint16_t key);
    // The head of `key`; null before the first key was inserted.
    ListHead* headOf(std::uint16_t key) noexcept { return heads_ ? &heads_[key] : nullptr; }
    void clear() noexcept { heads_.reset(); }
    std::size_t memoryBytes() const noexcept { return heads_ ? 65536 * sizeof(ListHead) : 0; }

    template <class F>  // f(std::uint16_t key, const ListHead&), keys with ids only
    void forEach(F&& f) const {
        if (!heads_) return;
        for (std::uint32_t k = 0; k < 65536; ++k) {
            if (heads_[k].count != 0) f(static_cast<std::uint16_t>(k), heads_[k]);
        }
    }

  private:
    std::unique_ptr<ListHead[]> heads_;
};

}  // namespace tarnix::index
