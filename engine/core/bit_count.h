// The number of set bits in a bitmap of 64-bit words.
//
// The distribution's x86-64 baseline has no POPCNT instruction, so
// std::popcount there is a library call of about twenty instructions a word.
// Searches count bitmaps of a bit per record (47,000 words at three million
// records) several times a query; on CPUs that have the instruction it does
// the work. Both ways give the same count; the choice is made once per
// process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnix {

std::size_t countSetBits(std::span<const std::uint64_t> words) noexcept;

namespace detail {
std::size_t countSetBitsPortable(std::span<const std::uint64_t> words) noexcept;
// Only where popcntAvailable() holds.
std::size_t countSetBitsPopcnt(std::span<const std::uint64_t> words) noexcept;
bool popcntAvailable() noexcept;
}  // namespace detail

}  // namespace tarnix
