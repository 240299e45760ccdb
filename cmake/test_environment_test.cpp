// Every entry of the environment the build gives each test case reaches it
// (the list once lost all but its first entry). Run by hand, outside CTest,
// none is set and the case is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironment, EveryEntryReachesTheCase) {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const char* source = std::getenv("TARNIX_SOURCE_DIR");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    if (qpa == nullptr && source == nullptr && lsan == nullptr) GTEST_SKIP() << "not run by CTest";
    EXPECT_STREQ(qpa, "offscreen");
    EXPECT_STREQ(source, TARNIX_TEST_SOURCE_DIR);
    ASSERT_NE(lsan, nullptr);
    EXPECT_EQ(std::string(lsan), "suppressions=" TARNIX_TEST_SOURCE_DIR "/cmake/lsan.supp");
}

}  // namespace
