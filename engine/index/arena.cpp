/*
 * Hands out u32 spans by moving an offset through a list of byte blocks, adding a block when none
 * from the current one on has room. Growing the list moves only the block records, not their
 * bytes, so spans hold until reset rewinds to the first block.
 */
#include "index/arena.h"

#include <algorithm>
#include <limits>
#include <new>

namespace tarnix::index {

std::span<std::uint32_t> Arena::allocU32(std::size_t n) noexcept {
    // Bounds n so that n * 4 cannot wrap.
    if (n == 0 || n > std::numeric_limits<std::size_t>::max() / sizeof(std::uint32_t) / 2)
        return {};
    const std::size_t bytes = n * sizeof(std::uint32_t);
    // The blocks after current_ are kept from earlier rounds; take the first that fits.
    while (current_ < blocks_.size()) {
        Block& b = blocks_[current_];
        if (b.size - used_ >= bytes) {
            auto* p = reinterpret_cast<std::uint32_t*>(b.data.get() + used_);
            used_ += bytes;
            return {p, n};
        }
        ++current_;
        used_ = 0;
    }
    try {
        const std::size_t size = std::max(bytes, kBlockBytes);
        Block block{std::unique_ptr<std::byte[]>(new (std::nothrow) std::byte[size]), size};
        if (!block.data) return {};
        blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
        return {};
    }
    current_ = blocks_.size() - 1;
    used_ = bytes;
    return {reinterpret_cast<std::uint32_t*>(blocks_.back().data.get()), n};
}

void Arena::reset(std::size_t keep) noexcept {
    std::size_t kept = 0;
    std::size_t n = 0;
    // Stops at the first block that would pass the limit: with two 65,536-byte blocks and keep =
    // 100,000, one stays.
    for (; n < blocks_.size() && kept + blocks_[n].size <= keep; ++n) kept += blocks_[n].size;
    blocks_.resize(n);
    current_ = 0;
    used_ = 0;
}

std::size_t Arena::capacity() const noexcept {
    std::size_t total = 0;
    for (const Block& b : blocks_) total += b.size;
    return total;
}

}  // namespace tarnix::index
