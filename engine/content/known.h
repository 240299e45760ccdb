// The stamps of the stored bodies: path hash -> (modification time, size).
//
// One flat open-addressing table (linear probing, no tombstones) of 24-byte
// slots, filled up to 7/8: a body costs at most 55 bytes and about 30 once
// the table is sized with reserve(). The indexer decides from it, without a
// database query, whether a file must be read again.
//
// Not thread-safe: the owning store guards it with its database lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/error.h"

namespace tarnix::content {

// A body is read again only when its stamp changes.
struct Known {
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
    bool operator==(const Known&) const = default;
};

class KnownMap {
  public:
    // Sets the stamp of `hash`. OutOfMemory when the table cannot grow
    // (the map is unchanged then).
    Status put(std::uint64_t hash, Known k) noexcept;
    const Known* find(std::uint64_t hash) const noexcept;
    // True when `hash` was present.
    bool erase(std::uint64_t hash) noexcept;
    // Room for `n` entries without growing. OutOfMemory leaves the map as it was.
    Status reserve(std::size_t n) noexcept;
    void clear() noexcept;

    std::size_t size() const noexcept { return size_ + (hasZero_ ? 1 : 0); }
    // Heap bytes held by the table.
    std::size_t bytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

  private:
    struct Slot {
        std::uint64_t hash = 0;  // 0: free (hash 0 lives in zero_)
        Known k;
    };
    std::size_t home(std::uint64_t hash) const noexcept {
        return static_cast<std::size_t>(hash * 0x9E3779B97F4A7C15ull >> shift_);
    }
    Status rehash(std::size_t slots) noexcept;

    std::vector<Slot> slots_;  // a power of two, or empty
    unsigned shift_ = 64;
    std::size_t size_ = 0;  // occupied slots
    Known zero_;
    bool hasZero_ = false;
};

}  // namespace tarnix::content
