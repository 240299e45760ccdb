// A bump allocator for the lists a search decodes and merges. Single user:
// the index's query arena is used under the engine's search lock only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tarnix::index {

class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    Arena(Arena&&) noexcept = default;
    Arena& operator=(Arena&&) noexcept = default;

    // Room for n u32 values, or an empty span when n is 0 or the memory
    // cannot be had (an impossible size included).
    std::span<std::uint32_t> allocU32(std::size_t n) noexcept;

    // Forgets every allocation; keeps up to `keep` bytes of blocks for reuse.
    void reset(std::size_t keep = 0) noexcept;

    // Bytes held in blocks.
    std::size_t capacity() const noexcept;

  private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size = 0;
    };
    static constexpr std::size_t kBlockBytes = 64 * 1024;

    std::vector<Block> blocks_;
    std::size_t current_ = 0;  // block being filled
    std::size_t used_ = 0;     // bytes used in it
};

}  // namespace tarnix::index
