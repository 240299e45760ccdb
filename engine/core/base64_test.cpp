/*
 * Checks the codec by round trips over growing input, by known encodings and by malformed texts
 * that must be refused.
 */
#include "core/base64.h"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        std::string enc = encodeBase64(bytes);
        EXPECT_EQ(enc.size() % 4, 0u);
        auto dec = decodeBase64(enc);
        ASSERT_TRUE(dec.has_value()) << enc;
        ASSERT_EQ(*dec, bytes);
        // Growing after the checks covers lengths 0 to 299; the step of 7 is odd, so the first 256
        // bytes take every value once.
        bytes += static_cast<char>(i * 7 + 3);
    }
    EXPECT_EQ(encodeBase64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(encodeBase64("fo"), "Zm8=");
    EXPECT_EQ(encodeBase64("f"), "Zg==");
}

TEST(Base64, DecodingIsStrict) {
    for (std::string_view bad : {"Zm9", "Zm9vYmFy\n", "Zm9v\nYmFy", " Zm8=", "Zm8=Zm8=", "Z===",
                                 "====", "Zm-v", "Zm_v", "Zm9v\x80mFy"})
        EXPECT_FALSE(decodeBase64(bad).has_value()) << testing::PrintToString(bad);
    EXPECT_EQ(decodeBase64(""), std::string());
}

}  // namespace
}  // namespace tarnix
