#include "index/grow_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnix::index {
namespace {

// The bytes 0, 1, 2, ... cut to a byte, `n` of them from position `from`.
std::string pattern(std::size_t from, std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((from + i) * 131 % 251);
    return s;
}

// Small appends carry the buffer from the heap into a mapping and far past
// it; shrinking back below the mapping's size moves it to the heap again.
// The contents survive every move.
TEST(GrowBuffer, KeepsItsBytesAcrossHeapAndMappedGrowthAndShrinks) {
    GrowBuffer buf;
    const std::size_t total = GrowBuffer::kMapBytes * 9 + 123;
    for (std::size_t at = 0; at < total;) {
        const std::size_t n = std::min<std::size_t>(1 + at % 97, total - at);
        ASSERT_TRUE(buf.append(pattern(at, n)));
        at += n;
    }
    ASSERT_EQ(buf.size(), total);
    EXPECT_EQ(std::string(buf.data(), buf.size()), pattern(0, total));
    EXPECT_GE(buf.capacity(), total);
    EXPECT_LT(buf.memoryBytes(), total + 4096);  // reserved room not counted

    buf.shrinkToFit();
    EXPECT_LT(buf.capacity(), total + 4096);
    EXPECT_EQ(std::string(buf.data(), buf.size()), pattern(0, total));

    ASSERT_TRUE(buf.resize(100));
    buf.shrinkToFit();
    EXPECT_EQ(buf.capacity(), 100u);
    EXPECT_EQ(std::string(buf.data(), buf.size()), pattern(0, 100));

    GrowBuffer moved(std::move(buf));
    EXPECT_EQ(buf.size(), 0u);
    EXPECT_EQ(std::string(moved.data(), moved.size()), pattern(0, 100));
    moved.clear();
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_TRUE(moved.append("x"));
}

TEST(GrowBuffer, ResizeGrowsAndReserveKeepsContents) {
    GrowBuffer buf;
    ASSERT_TRUE(buf.append("abc"));
    ASSERT_TRUE(buf.reserve(GrowBuffer::kMapBytes * 3));
    EXPECT_EQ(std::string(buf.data(), buf.size()), "abc");
    ASSERT_TRUE(buf.resize(GrowBuffer::kMapBytes * 5));
    buf.data()[buf.size() - 1] = 'z';
    EXPECT_EQ(std::string(buf.data(), 3), "abc");
    GrowBuffer other;
    ASSERT_TRUE(other.append("q"));
    other = std::move(buf);
    EXPECT_EQ(other.size(), GrowBuffer::kMapBytes * 5);
    EXPECT_EQ(other.data()[other.size() - 1], 'z');
}

}  // namespace
}  // namespace tarnix::index
