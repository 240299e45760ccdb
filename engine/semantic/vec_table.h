// The vector store's in-memory copy of its vectors, scanned by every search.
//
// Rows sit in blocks of kLanes; inside a block the values are stored
// dimension-major (for dimension i, the kLanes rows' values side by side), so
// one pass computes kLanes dot products at once while each row's sum still
// runs in index order, one rounded product after the other, exactly as a
// plain loop would. Free slots and the padding of the last block hold zero
// vectors, which score 0 and so never reach the threshold.
//
// Blocks live in segments of about 1 MiB that are never moved: a table that
// grows adds a segment instead of copying what it holds (which would take
// twice its size for a moment), and holds no room beyond its last segment.
// A file's rows are chained slot to slot from one entry per file in an
// open-addressing index, and free slots are chained the same way: a few
// bytes per row and per file instead of a list object for each.
//
// Not thread-safe: the store's lock guards it.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace tarnix::semantic {

class VectorTable {
  public:
    static constexpr std::size_t kLanes = 16;

    explicit VectorTable(std::size_t dim) noexcept;

    std::size_t dim() const noexcept { return dim_; }
    std::size_t liveRows() const noexcept { return live_; }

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
    std::size_t blocks() const noexcept { return (rows_ + kLanes - 1) / kLanes; }

    // The two kernels scoreBlock picks from (AVX2 when the processor has
    // it): out[lane] = sum over i < dim of query[i] * v[i * kLanes + lane].
    static void scoreSse(const float* query, const float* v, std::size_t dim, float* out) noexcept;
    static void scoreAvx2(const float* query, const float* v, std::size_t dim, float* out) noexcept;
    static bool hasAvx2() noexcept;

  private:
    // The rowid of a free slot; the end of a chain.
    static constexpr std::int64_t kFree = INT64_MIN;
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // 1 << block_shift_ blocks and their rows; every array is filled up to
    // the table's last row only.
    struct Segment {
        std::unique_ptr<float[]> values;          // blocks of dim x kLanes floats
        std::unique_ptr<std::uint64_t[]> hashes;  // 0 when free
        std::unique_ptr<std::int64_t[]> rowids;   // kFree when free
        // The file's next older slot, or the next free slot; kNone ends both.
        std::unique_ptr<std::uint32_t[]> next;
    };

    std::size_t rowShift() const noexcept { return block_shift_ + 4; }
    const Segment& segmentOf(std::size_t slot) const noexcept {
        return segments_[slot >> rowShift()];
    }
    std::size_t inSegment(std::size_t slot) const noexcept {
        return slot & ((std::size_t{1} << rowShift()) - 1);
    }
    const float* blockValues(std::size_t block) const noexcept {
        const std::size_t mask = (std::size_t{1} << block_shift_) - 1;
        return segments_[block >> block_shift_].values.get() + (block & mask) * dim_ * kLanes;
    }
    float* blockValues(std::size_t block) noexcept {
        return const_cast<float*>(std::as_const(*this).blockValues(block));
    }
    std::uint64_t& hashAt(std::size_t slot) noexcept {
        return segments_[slot >> rowShift()].hashes[inSegment(slot)];
    }
    std::int64_t& rowidAt(std::size_t slot) noexcept {
        return segments_[slot >> rowShift()].rowids[inSegment(slot)];
    }
    std::uint32_t& nextAt(std::size_t slot) noexcept {
        return segments_[slot >> rowShift()].next[inSegment(slot)];
    }
    void addSegment();
    void freeSlot(std::uint32_t slot) noexcept;
    // Scores one block: out[lane] = sum over i of query[i] * value, in order.
    void scoreBlock(const float* query, const float* v, float* out) const noexcept;

    // The file index: linear probing over a power-of-two table.
    std::size_t fileHome(std::uint64_t hash) const noexcept;
    // The bucket of `hash`, or the table's size when it has none.
    std::size_t findFile(std::uint64_t hash) const noexcept;
    // Makes room for one more file (throws std::bad_alloc, index unchanged).
    void reserveFile();
    void eraseFile(std::size_t bucket) noexcept;

    std::size_t dim_;
    std::size_t block_shift_;     // log2 of the blocks per segment
    std::size_t rows_ = 0;        // slots in use or freed
    std::size_t live_ = 0;        // slots in use
    std::uint32_t free_ = kNone;  // the newest free slot
    std::vector<Segment> segments_;
    std::vector<std::uint64_t> file_hashes_;  // by bucket
    std::vector<std::uint32_t> file_heads_;   // the file's newest slot; kNone: empty bucket
    std::size_t files_ = 0;
    unsigned file_shift_ = 64;  // 64 - log2 of the buckets
};

template <class F>
void VectorTable::scanBlocks(std::span<const float> query, float minScore, std::size_t first,
                             std::size_t end, F&& hit) const {
    float scores[kLanes];
    const std::size_t rows = rows_;
    for (std::size_t block = first; block < end && block * kLanes < rows; ++block) {
        scoreBlock(query.data(), blockValues(block), scores);
        const std::size_t base = block * kLanes;
        const std::uint64_t* hashes = segmentOf(base).hashes.get() + inSegment(base);
        for (std::size_t lane = 0; lane < kLanes && base + lane < rows; ++lane) {
            if (scores[lane] >= minScore) hit(hashes[lane], scores[lane]);
        }
    }
}

}  // namespace tarnix::semantic
