/*
 * Checks how event ids are handed out and how the block reserved in a file carries over to the
 * next counter. Each test gets its own temporary directory, and `take` draws ids while checking
 * that none of them reports a wrap. The saved value is read back while the counter still lives, so
 * it is what a crash would leave behind.
 */
#include "platform/watch/event_counter.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "platform/watch/watch_backend.h"

namespace tlog = tarnix::tlog;

namespace pw = tarnix::platform::watch;
namespace fs = std::filesystem;

namespace {

class CounterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarnix-counter-XXXXXX";
        // mkdtemp fills in the X's in place, which is why the template is a writable array.
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = (dir_ / "ids").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string saved() {
        std::string s;
        std::ifstream(file_) >> s;
        return s;
    }
    fs::path dir_;
    std::string file_;
};

std::vector<std::uint64_t> take(pw::EventCounter& c, int n) {
    std::vector<std::uint64_t> ids;
    for (int i = 0; i < n; ++i) {
        bool wrapped = false;
        ids.push_back(c.next(wrapped));
        EXPECT_FALSE(wrapped);
    }
    return ids;
}

TEST_F(CounterTest, WithoutAFileIdsStartAtOne) {
    pw::EventCounter c("");
    EXPECT_EQ(c.current(), 0u);
    EXPECT_EQ(take(c, 3), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(c.current(), 3u);
}

TEST_F(CounterTest, ReservationsKeepIdsIncreasingAcrossRunsAndCrashes) {
    {
        pw::EventCounter c(file_, 4);
        EXPECT_EQ(take(c, 5), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(saved(), "9");  // the block 5..8 was reserved before 5 was used
    }
    // A new run (or one after a crash) starts past everything reserved.
    pw::EventCounter again(file_, 4);
    // The saved 9 is the next id to hand out, so current() reads 8 although the first run stopped
    // at 5. Ids 6 to 8 are skipped.
    EXPECT_EQ(again.current(), 8u);
    EXPECT_EQ(take(again, 1), std::vector<std::uint64_t>{9});
}

TEST_F(CounterTest, UnreadableFilesStartAtOne) {
    for (const char* text : {"", "garbage\n", "0\n", "-5\n", "12x\n"}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the counter reads it.
        std::ofstream(file_) << text;
        pw::EventCounter c(file_);
        EXPECT_EQ(take(c, 1), std::vector<std::uint64_t>{1}) << text;
    }
}

TEST_F(CounterTest, WrapsToOneAfterTheLargestId) {
    std::ofstream(file_) << (pw::kSinceNow - 1) << "\n";
    // The counter resumes with the last id below kSinceNow; the call after it wraps to 1 and sets
    // the flag for that call alone.
    pw::EventCounter c(file_);
    bool wrapped = false;
    EXPECT_EQ(c.next(wrapped), pw::kSinceNow - 1);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(c.next(wrapped), 1u);
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(c.next(wrapped), 2u);
    EXPECT_FALSE(wrapped);
}

TEST_F(CounterTest, AFileThatCannotBeWrittenWarnsOnceAndCountingGoesOn) {
    std::vector<std::string> lines;
    tlog::setCallback(
        [](void* ctx, std::int32_t, const char* m) {
            static_cast<std::vector<std::string>*>(ctx)->emplace_back(m);
        },
        &lines);
    // Five ids in blocks of 2 span three blocks (1-2, 3-4, 5-6), yet a single warning is expected.
    pw::EventCounter c((dir_ / "missing" / "ids").string(), 2);
    EXPECT_EQ(take(c, 5), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
    // The callback holds a pointer to the local `lines`, so it is removed before the ASSERT below
    // can leave the test early.
    tlog::setCallback(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("inotify: cannot save the event counter"), std::string::npos);
}

}  // namespace
