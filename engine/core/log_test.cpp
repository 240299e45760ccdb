/*
 * Runs log calls against a callback that records each line, then compares level and text. The
 * fixture registers its own recorder before each test and clears it afterwards, since the callback
 * is process-wide. The last test works without the fixture to cover the state with no callback.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tlog = tarnix::tlog;

namespace {

struct Captured {
    std::vector<std::pair<int, std::string>> lines;
};

// The text is copied into a std::string because msg points into a Line that is gone once the log
// call returns.
void capture(void* ctx, std::int32_t level, const char* msg) {
    static_cast<Captured*>(ctx)->lines.emplace_back(level, msg);
}

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override { tlog::setCallback(&capture, &got); }
    // Must come before `got` is destroyed, or a later log line would write through a dangling
    // pointer.
    void TearDown() override { tlog::setCallback(nullptr, nullptr); }
    Captured got;
};

TEST_F(LogTest, ConcatenatesPiecesWithLevel) {
    tlog::warn("ignore file ", tlog::Path{"/a/b"}, ": ", tarnix::Error::FileNotFound, " ", 42u, " ",
               -7);
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].first, 1);
    EXPECT_EQ(got.lines[0].second, "ignore file /a/b: FileNotFound 42 -7");
}

TEST_F(LogTest, LongLinesAreCutAt1023Bytes) {
    std::string big(5000, 'x');
    tlog::info("head ", big, " tail");
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].second.size(), 1023u);
    EXPECT_EQ(got.lines[0].second.substr(0, 5), "head ");
}

TEST_F(LogTest, PathsCannotForgeLines) {
    // The length of 15 takes in the newline and the final 0x7f, the two bytes that must come out
    // escaped.
    tlog::err("walk: ", tlog::Path{std::string_view("evil\nerr: fake\x7f", 15)});
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].second, "walk: evil\\x0aerr: fake\\x7f");
}

TEST_F(LogTest, EscapeNeverSplitsAtTheCut) {
    // The escape needs 4 bytes and 1,021 + 4 is above 1,023, so it is left out whole.
    std::string pad(1021, 'p');
    tlog::info(pad, tlog::Path{"\n"});
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_LE(got.lines[0].second.size(), 1023u);
    EXPECT_EQ(got.lines[0].second.find('\n'), std::string::npos);
}

TEST(LogOff, NothingIsCalledWithoutCallback) {
    tlog::setCallback(nullptr, nullptr);
    EXPECT_FALSE(tlog::enabled());
    tlog::err("dropped");  // must not crash
}

}  // namespace
