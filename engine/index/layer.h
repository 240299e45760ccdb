// One delta layer of the name index: everything changed since the base, held
// in ordinary memory. The active layer receives changes; during a compaction
// a second, frozen layer is read-only. Containers here are sized for millions
// of records: chunked arrays, open-addressing maps, a bitset, and the compact
// posting lists of postings.h.
//
// Not thread-safe: layers change only under the engine's search lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/error.h"
#include "index/grow_buffer.h"
#include "index/postings.h"
#include "index/record.h"

namespace tarnix::index {

// An append-only array in fixed chunks: no copy when it grows, no slack
// beyond the last chunk, stable element addresses.
template <class T, std::size_t ChunkSize = 1024>
class ChunkedVector {
  public:
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](std::size_t i) noexcept { return chunks_[i / ChunkSize][i % ChunkSize]; }
    const T& operator[](std::size_t i) const noexcept {
        return chunks_[i / ChunkSize][i % ChunkSize];
    }
    T& back() noexcept { return (*this)[size_ - 1]; }

    [[gnu::always_inline]] Status push_back(const T& v) noexcept {
        if (size_ == chunks_.size() * ChunkSize) {
            if (Status s = addChunk(); !s) return s;
        }
        (*this)[size_++] = v;
        return {};
    }
    void pop_back() noexcept { --size_; }
    // Allocates the chunks for `n` elements now, so that pushing up to n
    // cannot fail.
    Status reserve(std::size_t n) noexcept {
        const std::size_t chunks = (n + ChunkSize - 1) / ChunkSize;
        try {
            if (chunks > chunks_.size()) chunks_.reserve(chunks);
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        while (chunks_.size() < chunks) {
            if (Status s = addChunk(); !s) return s;
        }
        return {};
    }
    void clear() noexcept {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }
    std::size_t memoryBytes() const noexcept {
        return chunks_.size() * ChunkSize * sizeof(T) + chunks_.capacity() * sizeof(void*);
    }

  private:
    Status addChunk() noexcept {
        ChunkPtr<T> chunk = makeChunk<T>(ChunkSize);
        if (!chunk) return Error::OutOfMemory;
        try {
            chunks_.push_back(std::move(chunk));
        } catch (const std::bad_alloc&) {
            return Error::OutOfMemory;
        }
        return {};
    }

    std::vector<ChunkPtr<T>> chunks_;
    std::size_t size_ = 0;
};

// u64 path hash -> u32 id in 12-byte slots. Hash 0 is never stored (it marks
// an empty slot).
class HashIdMap {
  public:
    HashIdMap() = default;
    HashIdMap(HashIdMap&&) noexcept = default;
    HashIdMap& operator=(HashIdMap&&) noexcept = default;

    std::uint32_t find(std::uint64_t hash) const noexcept;  // 0 when absent
    // Sets the entry of `hash`, replacing an older one. Hash 0 is ignored.
    Status put(std::uint64_t hash, std::uint32_t id);
    // Removes the entry of `hash` when it holds `id`.
    void erase(std::uint64_t hash, std::uint32_t id) noexcept;
    // Grows now so that the map holds `n` entries without growing again.
    Status reserve(std::size_t n);
    void clear() noexcept;
    std::size_t size() const noexcept { return size_; }
    std::size_t memoryBytes() const noexcept { return capacity() * 12; }

    template <class F>  // f(std::uint64_t hash, std::uint32_t id)
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < capacity(); ++i) {
            if (slots_[i].hash() != 0) f(slots_[i].hash(), slots_[i].id);
        }
    }

  private:
    // 12 bytes, so that a probe touches one cache line for hash and id.
    struct Slot {
        std::uint32_t lo;
        std::uint32_t hi;
        std::uint32_t id;
        std::uint64_t hash() const noexcept { return std::uint64_t{hi} << 32 | lo; }
        void set(std::uint64_t h, std::uint32_t i) noexcept {
            lo = static_cast<std::uint32_t>(h);
            hi = static_cast<std::uint32_t>(h >> 32);
            id = i;
        }
    };
    static_assert(sizeof(Slot) == 12);
    std::size_t capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }
    Status grow();

    TablePtr<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

// u64 path hash -> u32 id. Hash 0 is never stored.
//
// A walk appends millions of records, each with its path entry. Those keep
// only 24 bits of the upper half of their hash, a tag, in an array by id (3
// bytes an entry), and the table holds their ids only (3 bytes a slot: the
// id less the first appended one, plus one; placed by the tag, the tag read
// from the array), rather than hash and id in every slot. A tag tells paths
// apart only almost always, so a lookup names what makes an entry its own
// (`accept`, which the callers check anyway: the record's path). Any other
// entry (a record of a lower layer, a record's path after a rename, an
// appended record beyond what 24 bits can place or number) goes to a side map
// of the whole hash and id, looked at first. An entry put again under the
// same hash replaces the one before; among the appended records the latest
// accepted one answers.
class PathMap {
  public:
    PathMap() = default;
    // At most `maxTable` appended records in the table, the rest beside it
    // (tests lower it to reach the limit; kMaxTable otherwise).
    explicit PathMap(std::uint32_t maxTable) : maxTable_(maxTable) {}
    PathMap(PathMap&&) noexcept = default;
    PathMap& operator=(PathMap&&) noexcept = default;

    // The id put under `hash` for which accept(id) holds; 0 when none.
    template <class Accept>  // bool accept(std::uint32_t id)
    std::uint32_t find(std::uint64_t hash, Accept&& accept) const {
        if (hash == 0) return 0;
        if (const std::uint32_t id = side_.find(hash); id != 0 && accept(id)) return id;
        if (!slots_) return 0;
        const std::uint32_t tag = tagOf(hash);
        std::uint32_t latest = 0;
        for (std::size_t i = tag & mask_;; i = (i + 1) & mask_) {
            const std::uint32_t at = slots_[i].get();
            if (at == 0) return latest;
            const std::uint32_t id = first_ + at - 1;
            if (id > latest && tags_[at - 1].get() == tag && accept(id)) latest = id;
        }
    }
    // Sets the entry of `hash`, replacing an older one. Hash 0 is ignored.
    Status put(std::uint64_t hash, std::uint32_t id);
    // put for the record the layer has just appended: ids arrive ascending.
    Status putAppended(std::uint64_t hash, std::uint32_t id);
    // Removes the entry of `hash` when it holds `id`.
    void erase(std::uint64_t hash, std::uint32_t id) noexcept;
    // Removes the entry of an appended record that died: lookups pass over
    // dead records anyway, and a path deleted and made again many times
    // would otherwise lengthen its probe chain each time.
    void dropAppended(std::uint32_t id) noexcept {
        if (appended(id) && tags_[id - first_].get() != 0) eraseAppended(id);
    }
    // Grows now so that the map holds `n` entries without growing again (the
    // entries put after it, which go to the side map).
    Status reserve(std::size_t n) { return side_.reserve(n > count_ ? n - count_ : 0); }
    void clear() noexcept;
    std::size_t size() const noexcept { return side_.size() + count_; }
    std::size_t memoryBytes() const noexcept {
        return side_.memoryBytes() + tags_.memoryBytes() + capacity() * sizeof(U24);
    }

    // f(std::uint64_t hash, std::uint32_t id) for the entries of whole hashes,
    // then appended(std::uint32_t id) for each appended record's entry, whose
    // hash the map does not keep.
    template <class F, class G>
    void forEach(F&& f, G&& appended) const {
        side_.forEach(f);
        for (std::size_t i = 0; i < tags_.size(); ++i) {
            if (tags_[i].get() != 0) appended(first_ + static_cast<std::uint32_t>(i));
        }
    }

    // Appended records the table holds at most: a table of 2^24 slots filled
    // to three quarters, as far as a 24-bit tag places.
    static constexpr std::uint32_t kMaxTable = 3u << 22;
    std::uint32_t maxTable() const noexcept { return maxTable_; }

  private:
    // Appended ids further apart than this go to the side map instead.
    static constexpr std::uint32_t kMaxGap = 4096;
    // A 24-bit value in 3 bytes: 0 marks no entry.
    struct U24 {
        std::uint8_t b[3];
        std::uint32_t get() const noexcept {
            std::uint16_t low;  // one 2-byte load and one 1-byte load
            std::memcpy(&low, b, sizeof low);
            return std::uint32_t{low} | std::uint32_t{b[2]} << 16;
        }
        void set(std::uint32_t v) noexcept {
            const auto low = static_cast<std::uint16_t>(v);
            std::memcpy(b, &low, sizeof low);
            b[2] = static_cast<std::uint8_t>(v >> 16);
        }
    };
    static_assert(sizeof(U24) == 3);
    // 24 bits of the upper half of a hash, never 0 (0 marks no entry).
    static std::uint32_t tagOf(std::uint64_t hash) noexcept {
        const auto tag = static_cast<std::uint32_t>(hash >> 32) & 0xFFFFFFu;
        return tag != 0 ? tag : 1;
    }
    std::size_t capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }
    bool appended(std::uint32_t id) const noexcept {
        return id >= first_ && id - first_ < tags_.size();
    }
    void eraseAppended(std::uint32_t id) noexcept;
    Status grow();

    HashIdMap side_;
    ChunkedVector<U24, 65536> tags_;  // by id - first_; 0: no entry
    TablePtr<U24> slots_;             // id - first_ + 1; 0 marks an empty slot
    std::size_t mask_ = 0;
    std::size_t count_ = 0;  // ids in slots_
    std::uint32_t first_ = 0;
    std::uint32_t maxTable_ = kMaxTable;
};

// u32 id -> modified copy of a record of a lower layer or the base.
class OverrideMap {
  public:
    OverrideMap() = default;
    OverrideMap(OverrideMap&&) noexcept = default;
    OverrideMap& operator=(OverrideMap&&) noexcept = default;

    const Record* find(std::uint32_t id) const noexcept;
    Record* find(std::uint32_t id) noexcept;
    // The override of `id`, made from `current` when there is none yet.
    Result<Record*> findOrInsert(std::uint32_t id, const Record& current);
    // Grows now so that the map holds `n` overrides without allocating again.
    Status reserve(std::size_t n);
    void clear() noexcept;
    std::size_t size() const noexcept { return records_.size(); }
    std::size_t memoryBytes() const noexcept {
        return records_.memoryBytes() + ids_.memoryBytes() + capacity() * sizeof(std::uint32_t);
    }

    template <class F>  // f(std::uint32_t id, Record&)
    void forEach(F&& f) {
        for (std::size_t i = 0; i < records_.size(); ++i) f(ids_[i], records_[i]);
    }
    template <class F>  // f(std::uint32_t id, const Record&)
    void forEach(F&& f) const {
        for (std::size_t i = 0; i < records_.size(); ++i) f(ids_[i], records_[i]);
    }

  private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::size_t capacity() const noexcept { return slots_ ? mask_ + 1 : 0; }
    std::size_t slotOf(std::uint32_t id) const noexcept;
    Status grow();

    ChunkedVector<Record> records_;           // the overrides, in insertion order
    ChunkedVector<std::uint32_t, 4096> ids_;  // their ids
    std::unique_ptr<std::uint32_t[]> slots_;  // positions in records_, kEmpty when free
    std::size_t mask_ = 0;
};

// Ids killed in a layer: one bit per id, with the number of bits set.
class DeadSet {
  public:
    bool test(std::uint32_t id) const noexcept {
        const std::size_t w = id / 64;
        return w < words_.size() && (words_[w] >> (id % 64) & 1) != 0;
    }
    std::size_t bits() const noexcept { return words_.size() * 64; }
    std::uint32_t count() const noexcept { return count_; }
    // Makes room for ids below `bits`.
    Status grow(std::size_t bits) noexcept;
    // Sets the bit of an id below bits(); false when it was set already.
    bool set(std::uint32_t id) noexcept;
    void clear() noexcept;
    std::size_t memoryBytes() const noexcept { return words_.capacity() * sizeof(std::uint64_t); }

    template <class F>  // f(std::uint32_t id) for every id set
    void forEach(F&& f) const;

  private:
    std::vector<std::uint64_t> words_;
    std::uint32_t count_ = 0;
};

template <class F>
void DeadSet::forEach(F&& f) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
        for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1) {
            f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
        }
    }
}

struct Layer {
    ChunkedVector<Record, 16384> records;  // records appended in this layer, in id order
    GrowBuffer names;                      // their name bytes
    std::uint32_t nameMark = 0;            // delta name-space position of names[0]
    PostingPool postings;                  // storage of both key maps' lists
    TrigramMap trigrams;
    BigramMap bigrams;
    OverrideMap overrides;
    DeadSet dead;
    PathMap paths;

    // Drops everything but the name mark.
    void clear() noexcept;
    std::size_t memoryBytes() const noexcept;
};

}  // namespace tarnix::index
