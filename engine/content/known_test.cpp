#include "content/known.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace tarnix::content {
namespace {

// Random puts, overwrites and erases (many landing in shared probe runs of a
// small table) agree with a standard map after every step; hash 0 is a key
// like any other.
TEST(KnownMap, AgreesWithAStandardMapThroughPutsAndErases) {
    KnownMap m;
    std::unordered_map<std::uint64_t, Known> oracle;
    std::mt19937_64 rng(7);
    for (int step = 0; step < 20000; ++step) {
        const std::uint64_t key = rng() % 3000;  // includes 0; forces reuse of keys
        const auto op = rng() % 3;
        if (op < 2) {
            const Known k{static_cast<std::int64_t>(rng()), rng()};
            ASSERT_TRUE(m.put(key, k).ok());
            oracle[key] = k;
        } else {
            EXPECT_EQ(m.erase(key), oracle.erase(key) == 1) << step;
        }
        ASSERT_EQ(m.size(), oracle.size()) << step;
        if (step % 997 == 0) {
            for (std::uint64_t k = 0; k < 3000; ++k) {
                const Known* got = m.find(k);
                const auto it = oracle.find(k);
                ASSERT_EQ(got != nullptr, it != oracle.end()) << k;
                if (got) {
                    EXPECT_EQ(*got, it->second);
                }
            }
        }
    }
    m.clear();
    EXPECT_EQ(m.size(), 0u);
    EXPECT_EQ(m.find(1), nullptr);
    EXPECT_FALSE(m.erase(0));
}

}  // namespace
}  // namespace tarnix::content
