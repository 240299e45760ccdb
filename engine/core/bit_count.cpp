/*
 * Counts the set bits of a word span, choosing at run time between a portable loop and one built
 * for the x86-64 popcnt instruction; both give the same count.
 */
#include "core/bit_count.h"

#include <bit>

namespace tarnix {
namespace detail {

std::size_t countSetBitsPortable(std::span<const std::uint64_t> words) noexcept {
    std::size_t n = 0;
    for (const std::uint64_t w : words) n += static_cast<std::size_t>(std::popcount(w));
    return n;
}

#if defined(__x86_64__)

bool popcntAvailable() noexcept {
    // The processor is asked once, on the first call.
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
}

// The attribute permits popcnt in this function alone, so call it only after popcntAvailable()
// returns true.
__attribute__((target("popcnt"))) std::size_t countSetBitsPopcnt(
    std::span<const std::uint64_t> words) noexcept {
    std::size_t n = 0;
    for (const std::uint64_t w : words) n += static_cast<std::size_t>(__builtin_popcountll(w));
    return n;
}

#else

bool popcntAvailable() noexcept {
    return false;
}

std::size_t countSetBitsPopcnt(std::span<const std::uint64_t> words) noexcept {
    return countSetBitsPortable(words);
}

#endif

}  // namespace detail

std::size_t countSetBits(std::span<const std::uint64_t> words) noexcept {
    if (detail::popcntAvailable()) return detail::countSetBitsPopcnt(words);
    return detail::countSetBitsPortable(words);
}

}  // namespace tarnix
