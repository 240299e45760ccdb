/*
 * Checks countSetBits and the two implementations behind it against a plain bit loop, over an
 * empty bitmap, hand-picked words and 1000 random ones.
 */
#include "core/bit_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::size_t countOneByOne(const std::vector<std::uint64_t>& words) {
    std::size_t n = 0;
    for (std::uint64_t w : words) {
        for (int b = 0; b < 64; ++b) n += (w >> b) & 1;
    }
    return n;
}

TEST(BitCount, EveryWayCountsAsBitByBit) {
    std::mt19937_64 rng(7);
    std::vector<std::vector<std::uint64_t>> cases = {
        {},
        {0},
        {~std::uint64_t{0}, ~std::uint64_t{0}, 1},
        {std::uint64_t{1} << 63, 0x5555555555555555u, 0x8000000000000001u},
    };
    // Adds 1000 zero words, which the loop below overwrites from a generator with a fixed seed.
    cases.emplace_back(1000);
    for (std::uint64_t& w : cases.back()) w = rng();
    for (const auto& words : cases) {
        const std::size_t want = countOneByOne(words);
        EXPECT_EQ(tarnix::countSetBits(words), want);
        EXPECT_EQ(tarnix::detail::countSetBitsPortable(words), want);
        // On a CPU without the instruction this call would end the process.
        if (tarnix::detail::popcntAvailable()) {
            EXPECT_EQ(tarnix::detail::countSetBitsPopcnt(words), want);
        }
    }
}

}  // namespace
