/*
 * An open-addressing hash table with linear probing that maps a nonzero 64-bit hash to its stamp,
 * while hash 0, the mark of a free slot, is kept in a separate field. Lookup, insert and erase
 * start at the multiplicative home slot and walk forward, wrapping, until the hash or a free slot
 * turns up. That walk ends only because growth leaves free slots and erase closes the holes it
 * makes. Pointers returned by a lookup go stale once the table is rehashed, shifted by an erase or
 * cleared.
 */
#include "content/known.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace tarnix::content {
namespace {

constexpr std::size_t kMinSlots = 16;

// Slots for `n` entries at a load of at most 7/8.
std::size_t slotsFor(std::size_t n) noexcept {
    // The result always exceeds n, so a free slot remains: 13 entries give 15 and fit 16 slots, 14
    // give 17 and need 32.
    return std::bit_ceil(std::max(kMinSlots, n + n / 7 + 1));
}

}  // namespace

Status KnownMap::rehash(std::size_t slots) noexcept {
    std::vector<Slot> fresh;
    try {
        fresh.resize(slots);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // The top bits of the product pick the slot: 16 slots give a shift of 60, leaving 4 bits.
    const unsigned shift = 64 - static_cast<unsigned>(std::countr_zero(slots));
    const std::size_t mask = slots - 1;
    for (const Slot& s : slots_) {
        if (s.hash == 0) continue;
        std::size_t i = static_cast<std::size_t>(s.hash * 0x9E3779B97F4A7C15ull >> shift);
        while (fresh[i].hash != 0) i = (i + 1) & mask;
        fresh[i] = s;
    }
    slots_.swap(fresh);
    shift_ = shift;
    return {};
}

Status KnownMap::reserve(std::size_t n) noexcept {
    const std::size_t want = slotsFor(n);
    return want > slots_.size() ? rehash(want) : Status{};
}

Status KnownMap::put(std::uint64_t hash, Known k) noexcept {
    if (hash == 0) {
        zero_ = k;
        hasZero_ = true;
        return {};
    }
    // Runs before the probe, so overwriting a present hash can grow the table too.
    if (slots_.size() < slotsFor(size_ + 1)) {
        if (Status s = rehash(slotsFor(size_ + 1)); !s) return s;
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(hash);
    while (slots_[i].hash != 0 && slots_[i].hash != hash) i = (i + 1) & mask;
    if (slots_[i].hash == 0) ++size_;
    slots_[i] = {hash, k};
    return {};
}

const Known* KnownMap::find(std::uint64_t hash) const noexcept {
    if (hash == 0) return hasZero_ ? &zero_ : nullptr;
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = home(hash);; i = (i + 1) & mask) {
        if (slots_[i].hash == hash) return &slots_[i].k;
        if (slots_[i].hash == 0) return nullptr;
    }
}

bool KnownMap::erase(std::uint64_t hash) noexcept {
    if (hash == 0) return std::exchange(hasZero_, false);
    if (slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = home(hash);
    while (slots_[i].hash != hash) {
        if (slots_[i].hash == 0) return false;
        i = (i + 1) & mask;
    }
    // Backward shift: move later members of the probe run into the hole when
    // their home does not lie cyclically in (hole, their slot].
    for (std::size_t j = (i + 1) & mask; slots_[j].hash != 0; j = (j + 1) & mask) {
        const std::size_t h = home(slots_[j].hash);
        // With 16 slots, hole 14 and an entry in slot 1, home 15 stays, but home 14 moves back, or
        // a lookup would stop at the hole.
        const bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        i = j;
    }
    slots_[i] = {};
    --size_;
    return true;
}

void KnownMap::clear() noexcept {
    // Swapping with a temporary gives the memory back, which the vector's own clear() would not.
    std::vector<Slot>().swap(slots_);
    shift_ = 64;
    size_ = 0;
    hasZero_ = false;
}

}  // namespace tarnix::content
