// Built with -ffp-contract=off: a product and its addition must stay two
// roundings, never one fused multiply-add, so scores match the plain loop.
#include "semantic/vec_table.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

void VectorTable::reserve(std::size_t rows) noexcept {
    try {
        values_.reserve((rows + kLanes - 1) / kLanes * kLanes * dim_);
        hashes_.reserve(rows);
        rowids_.reserve(rows);
    } catch (...) {
    }
}

void VectorTable::add(std::uint64_t hash, std::int64_t rowid, const void* bytes) {
    const bool reuse = !free_.empty();
    const std::size_t slot = reuse ? free_.back() : hashes_.size();
    // Whatever may throw comes first. A zero block or an empty slot list
    // left behind by a later failure scores nothing and holds no row.
    std::vector<std::uint32_t>& fileSlots = slots_[hash];
    fileSlots.reserve(fileSlots.size() + 1);
    if (!reuse) {
        if (slot % kLanes == 0 && values_.size() <= slot * dim_)
            values_.resize((slot + kLanes) * dim_, 0.0f);
        if (rowids_.size() == rowids_.capacity()) rowids_.reserve(2 * rowids_.size() + kLanes);
        hashes_.push_back(hash);
        rowids_.push_back(kFree);
    }
    fileSlots.push_back(static_cast<std::uint32_t>(slot));
    if (reuse) free_.pop_back();
    hashes_[slot] = hash;
    rowids_[slot] = rowid;
    const auto* src = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < dim_; ++i) std::memcpy(slotValue(slot, i), src + i * 4, 4);
    ++live_;
}

void VectorTable::freeSlot(std::uint32_t slot) noexcept {
    for (std::size_t i = 0; i < dim_; ++i) *slotValue(slot, i) = 0.0f;
    hashes_[slot] = 0;
    rowids_[slot] = kFree;
    --live_;
    // Without memory for the free list the slot is not reused; it stays a
    // zero vector.
    try {
        free_.push_back(slot);
    } catch (...) {
    }
}

void VectorTable::removeFile(std::uint64_t hash) noexcept {
    const auto it = slots_.find(hash);
    if (it == slots_.end()) return;
    for (const std::uint32_t slot : it->second) freeSlot(slot);
    slots_.erase(it);
}

std::size_t VectorTable::keepRows(std::span<const std::int64_t> present) noexcept {
    std::size_t removed = 0;
    for (std::uint32_t slot = 0; slot < rowids_.size(); ++slot) {
        const std::int64_t rowid = rowids_[slot];
        if (rowid == kFree || std::binary_search(present.begin(), present.end(), rowid)) continue;
        const auto it = slots_.find(hashes_[slot]);
        if (it != slots_.end()) {
            std::erase(it->second, slot);
            if (it->second.empty()) slots_.erase(it);
        }
        freeSlot(slot);
        ++removed;
    }
    return removed;
}

void VectorTable::clear() noexcept {
    values_ = {};
    hashes_ = {};
    rowids_ = {};
    free_ = {};
    slots_ = {};
    live_ = 0;
}

bool VectorTable::hasAvx2() noexcept {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

void VectorTable::scoreBlock(const float* query, std::size_t block, float* out) const noexcept {
    const float* v = values_.data() + block * dim_ * kLanes;
    if (hasAvx2()) {
        scoreAvx2(query, v, dim_, out);
    } else {
        scoreSse(query, v, dim_, out);
    }
}

}  // namespace tarnix::semantic
