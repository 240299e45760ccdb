// The vector store's in-memory copy of its vectors, scanned by every search.
//
// Rows sit in blocks of kLanes; inside a block the values are stored
// dimension-major (for dimension i, the kLanes rows' values side by side), so
// one pass computes kLanes dot products at once while each row's sum still
// runs in index order, one rounded product after the other, exactly as a
// plain loop would. Free slots and the padding of the last block hold zero
// vectors, which score 0 and so never reach the threshold.
//
// Not thread-safe: the store's lock guards it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace tarnix::semantic {

class VectorTable {
  public:
    static constexpr std::size_t kLanes = 16;

    explicit VectorTable(std::size_t dim) noexcept : dim_(dim) {}

    std::size_t dim() const noexcept { return dim_; }
    std::size_t liveRows() const noexcept { return live_; }
    // Bytes held by the vectors.
    std::size_t bytes() const noexcept { return values_.capacity() * sizeof(float); }

    // Makes room for `rows` rows; only a hint, a failure is ignored.
    void reserve(std::size_t rows) noexcept;
    // Adds one row from `bytes` (dim little-endian floats, any alignment).
    // Throws std::bad_alloc; the table is unchanged then.
    void add(std::uint64_t hash, std::int64_t rowid, const void* bytes);
    // Zeroes and frees every row of `hash`.
    void removeFile(std::uint64_t hash) noexcept;
    // Zeroes and frees every row whose rowid is not in `present` (ascending).
    // Returns the rows removed.
    std::size_t keepRows(std::span<const std::int64_t> present) noexcept;
    void clear() noexcept;

    // Calls hit(hash, score) for every row whose dot product with `query`
    // (dim floats) is at least `minScore`; a NaN product never passes.
    template <class F>
    void scan(std::span<const float> query, float minScore, F&& hit) const {
        scanBlocks(query, minScore, 0, blocks(), hit);
    }
    // The same over the rows of blocks [first, end) only, so that a scan can
    // be shared out.
    template <class F>
    void scanBlocks(std::span<const float> query, float minScore, std::size_t first,
                    std::size_t end, F&& hit) const;
    std::size_t blocks() const noexcept { return (hashes_.size() + kLanes - 1) / kLanes; }

    // The two kernels scoreBlock picks from (AVX2 when the processor has
    // it): out[lane] = sum over i < dim of query[i] * v[i * kLanes + lane].
    static void scoreSse(const float* query, const float* v, std::size_t dim, float* out) noexcept;
    static void scoreAvx2(const float* query, const float* v, std::size_t dim, float* out) noexcept;
    static bool hasAvx2() noexcept;

  private:
    // The rowid of a free slot.
    static constexpr std::int64_t kFree = INT64_MIN;
    void freeSlot(std::uint32_t slot) noexcept;
    float* slotValue(std::size_t slot, std::size_t i) noexcept {
        return &values_[((slot / kLanes) * dim_ + i) * kLanes + slot % kLanes];
    }
    // Scores one block: out[lane] = sum over i of query[i] * value, in order.
    void scoreBlock(const float* query, std::size_t block, float* out) const noexcept;

    std::size_t dim_;
    std::size_t live_ = 0;
    std::vector<float> values_;          // blocks of dim x kLanes floats
    std::vector<std::uint64_t> hashes_;  // one per slot in use or freed
    std::vector<std::int64_t> rowids_;   // one per slot; kFree when freed
    std::vector<std::uint32_t> free_;    // freed slots, reused first
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> slots_;  // by file
};

template <class F>
void VectorTable::scanBlocks(std::span<const float> query, float minScore, std::size_t first,
                             std::size_t end, F&& hit) const {
    float scores[kLanes];
    const std::size_t rows = hashes_.size();
    for (std::size_t block = first; block < end && block * kLanes < rows; ++block) {
        scoreBlock(query.data(), block, scores);
        const std::size_t base = block * kLanes;
        for (std::size_t lane = 0; lane < kLanes && base + lane < rows; ++lane) {
            if (scores[lane] >= minScore) hit(hashes_[base + lane], scores[lane]);
        }
    }
}

}  // namespace tarnix::semantic
