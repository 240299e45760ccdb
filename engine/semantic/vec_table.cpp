// Built with -ffp-contract=off: a product and its addition must stay two
// roundings, never one fused multiply-add, so scores match the plain loop.
#include "semantic/vec_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace tarnix::semantic {

static_assert(std::endian::native == std::endian::little,
              "stored vectors are little-endian floats, copied as they are");

namespace {

// Sixteen lanes as four SSE registers or two AVX ones: with one wide vector
// type GCC keeps the sums on the stack; narrow ones stay in registers.
using Quad = float __attribute__((vector_size(4 * sizeof(float))));
using Oct = float __attribute__((vector_size(8 * sizeof(float))));
static_assert(VectorTable::kLanes == 16);

}  // namespace

void VectorTable::scoreSse(const float* query, const float* v, std::size_t dim,
                           float* out) noexcept {
    Quad s0 = {}, s1 = {}, s2 = {}, s3 = {};
    for (std::size_t i = 0; i < dim; ++i, v += 16) {
        const float q = query[i];
        Quad r0, r1, r2, r3;
        std::memcpy(&r0, v, sizeof r0);
        std::memcpy(&r1, v + 4, sizeof r1);
        std::memcpy(&r2, v + 8, sizeof r2);
        std::memcpy(&r3, v + 12, sizeof r3);
        s0 = s0 + q * r0;
        s1 = s1 + q * r1;
        s2 = s2 + q * r2;
        s3 = s3 + q * r3;
    }
    std::memcpy(out, &s0, sizeof s0);
    std::memcpy(out + 4, &s1, sizeof s1);
    std::memcpy(out + 8, &s2, sizeof s2);
    std::memcpy(out + 12, &s3, sizeof s3);
}

// The same sums with 256-bit registers (AVX2 without FMA: still a rounded
// product, then a rounded sum).
__attribute__((target("avx2"))) void VectorTable::scoreAvx2(const float* query, const float* v,
                                                            std::size_t dim, float* out) noexcept {
    Oct s0 = {}, s1 = {};
    for (std::size_t i = 0; i < dim; ++i, v += 16) {
        const float q = query[i];
        Oct r0, r1;
        std::memcpy(&r0, v, sizeof r0);
        std::memcpy(&r1, v + 8, sizeof r1);
        s0 = s0 + q * r0;
        s1 = s1 + q * r1;
    }
    std::memcpy(out, &s0, sizeof s0);
    std::memcpy(out + 8, &s1, sizeof s1);
}

namespace {

// Bytes of vector values one segment holds at most.
constexpr std::size_t kSegmentBytes = std::size_t{1} << 20;

// The home bucket of a file among 2^(64 - shift): Fibonacci hashing, the top
// bits of the product, so that hashes that differ only in their high bits
// still spread.
std::size_t homeBucket(std::uint64_t hash, unsigned shift) noexcept {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift);
}

}  // namespace

VectorTable::VectorTable(std::size_t dim) noexcept : dim_(dim) {
    const std::size_t blockBytes = std::max<std::size_t>(1, dim) * kLanes * sizeof(float);
    const std::size_t blocks = std::max<std::size_t>(1, kSegmentBytes / blockBytes);
    block_shift_ = static_cast<std::size_t>(std::bit_width(blocks) - 1);
}

void VectorTable::addSegment() {
    const std::size_t rows = kLanes << block_shift_;
    Segment s;
    // Left unwritten: a block is zeroed when its first row comes, so the
    // pages of rows never used are never touched.
    s.values = std::make_unique_for_overwrite<float[]>(rows * dim_);
    s.hashes = std::make_unique_for_overwrite<std::uint64_t[]>(rows);
    s.rowids = std::make_unique_for_overwrite<std::int64_t[]>(rows);
    s.next = std::make_unique_for_overwrite<std::uint32_t[]>(rows);
    segments_.push_back(std::move(s));
}

std::size_t VectorTable::fileHome(std::uint64_t hash) const noexcept {
    return homeBucket(hash, file_shift_);
}

std::size_t VectorTable::findFile(std::uint64_t hash) const noexcept {
    const std::size_t size = file_heads_.size();
    if (size == 0) return size;
    const std::size_t mask = size - 1;
    for (std::size_t b = fileHome(hash);; b = (b + 1) & mask) {
        if (file_heads_[b] == kNone) return size;
        if (file_hashes_[b] == hash) return b;
    }
}

void VectorTable::reserveFile() {
    const std::size_t size = file_heads_.size();
    if ((files_ + 1) * 4 <= size * 3) return;
    const std::size_t grown = std::max<std::size_t>(16, size * 2);
    std::vector<std::uint64_t> hashes(grown);
    std::vector<std::uint32_t> heads(grown, kNone);
    const unsigned shift = 64 - static_cast<unsigned>(std::bit_width(grown) - 1);
    for (std::size_t b = 0; b < size; ++b) {
        if (file_heads_[b] == kNone) continue;
        std::size_t to = homeBucket(file_hashes_[b], shift);
        while (heads[to] != kNone) to = (to + 1) & (grown - 1);
        hashes[to] = file_hashes_[b];
        heads[to] = file_heads_[b];
    }
    file_hashes_ = std::move(hashes);
    file_heads_ = std::move(heads);
    file_shift_ = shift;
}

void VectorTable::eraseFile(std::size_t bucket) noexcept {
    // Backward shift: the entries after the hole that may sit in it move up,
    // so that every lookup still meets its entry before an empty bucket.
    const std::size_t mask = file_heads_.size() - 1;
    std::size_t hole = bucket;
    for (std::size_t b = (hole + 1) & mask; file_heads_[b] != kNone; b = (b + 1) & mask) {
        const std::size_t home = fileHome(file_hashes_[b]);
        // Stays when its home lies cyclically in (hole, b].
        const bool stays = hole <= b ? (hole < home && home <= b) : (hole < home || home <= b);
        if (stays) continue;
        file_hashes_[hole] = file_hashes_[b];
        file_heads_[hole] = file_heads_[b];
        hole = b;
    }
    file_heads_[hole] = kNone;
    --files_;
}

void VectorTable::add(std::uint64_t hash, std::int64_t rowid, const void* bytes) {
    // Whatever may throw comes first.
    std::size_t bucket = findFile(hash);
    if (bucket == file_heads_.size()) {
        reserveFile();
        bucket = file_heads_.size();
    }
    const bool reuse = free_ != kNone;
    if (!reuse) {
        if (rows_ >= kNone) throw std::bad_alloc();
        if ((rows_ >> rowShift()) == segments_.size()) addSegment();
    }
    std::uint32_t slot;
    if (reuse) {
        slot = free_;
        free_ = nextAt(slot);
    } else {
        slot = static_cast<std::uint32_t>(rows_++);
        if (slot % kLanes == 0) std::fill_n(blockValues(slot / kLanes), dim_ * kLanes, 0.0f);
    }
    if (bucket == file_heads_.size()) {
        const std::size_t mask = file_heads_.size() - 1;
        bucket = fileHome(hash);
        while (file_heads_[bucket] != kNone) bucket = (bucket + 1) & mask;
        file_hashes_[bucket] = hash;
        ++files_;
    }
    hashAt(slot) = hash;
    rowidAt(slot) = rowid;
    nextAt(slot) = file_heads_[bucket];
    file_heads_[bucket] = slot;
    float* v = blockValues(slot / kLanes) + slot % kLanes;
    const auto* src = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < dim_; ++i) std::memcpy(v + i * kLanes, src + i * 4, 4);
    ++live_;
}

void VectorTable::freeSlot(std::uint32_t slot) noexcept {
    float* v = blockValues(slot / kLanes) + slot % kLanes;
    for (std::size_t i = 0; i < dim_; ++i) v[i * kLanes] = 0.0f;
    hashAt(slot) = 0;
    rowidAt(slot) = kFree;
    nextAt(slot) = free_;
    free_ = slot;
    --live_;
}

void VectorTable::removeFile(std::uint64_t hash) noexcept {
    const std::size_t bucket = findFile(hash);
    if (bucket == file_heads_.size()) return;
    for (std::uint32_t slot = file_heads_[bucket]; slot != kNone;) {
        const std::uint32_t older = nextAt(slot);
        freeSlot(slot);
        slot = older;
    }
    eraseFile(bucket);
}

std::size_t VectorTable::keepRows(std::span<const std::int64_t> present) noexcept {
    std::size_t removed = 0;
    for (std::uint32_t slot = 0; slot < rows_; ++slot) {
        const std::int64_t rowid = rowidAt(slot);
        if (rowid == kFree || std::binary_search(present.begin(), present.end(), rowid)) continue;
        // Unlinked from its file's chain first: freeing relinks the slot.
        if (const std::size_t bucket = findFile(hashAt(slot)); bucket != file_heads_.size()) {
            std::uint32_t* link = &file_heads_[bucket];
            while (*link != kNone && *link != slot) link = &nextAt(*link);
            if (*link == slot) *link = nextAt(slot);
            if (file_heads_[bucket] == kNone) eraseFile(bucket);
        }
        freeSlot(slot);
        ++removed;
    }
    return removed;
}

void VectorTable::clear() noexcept {
    segments_ = std::vector<Segment>();
    file_hashes_ = {};
    file_heads_ = {};
    rows_ = 0;
    live_ = 0;
    files_ = 0;
    free_ = kNone;
    file_shift_ = 64;
}

bool VectorTable::hasAvx2() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

void VectorTable::scoreBlock(const float* query, const float* v, float* out) const noexcept {
    if (hasAvx2()) {
        scoreAvx2(query, v, dim_, out);
    } else {
        scoreSse(query, v, dim_, out);
    }
}

}  // namespace tarnix::semantic
