/*
 * Tests the scripted backend itself, so that watcher tests can build on its ordering, ids,
 * failures and clock. The fixture pairs one backend with one recorder, and the streams made by
 * `watch` report into that recorder. Most tests drive the loop with pump() on their own thread;
 * the last ones use run(), one of them on a second thread.
 */
#include "platform/watch/fake_watch_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/watch/event_recorder_test_util.h"

namespace pw = tarnix::platform::watch;
using namespace std::chrono_literals;
using pw::testing::Got;

namespace {

class FakeTest : public ::testing::Test {
  protected:
    // Only creates the stream; a test starts it itself, because several of them check what
    // startStream returns.
    pw::StreamId watch(std::string path, std::uint64_t since = pw::kSinceNow) {
        pw::StreamParams p;
        p.path = std::move(path);
        p.since = since;
        p.callback = rec.callback();
        auto id = fake.createStream(std::move(p));
        EXPECT_TRUE(id.ok());
        return id.value();
    }

    std::vector<Got> snapshot() { return rec.events(); }

    pw::FakeWatchBackend fake;
    pw::testing::Recorder rec;
};

TEST_F(FakeTest, PushedEventsArriveInOrderWithFlagsAndIds) {
    pw::StreamId a = watch("/r/a/");
    pw::StreamId b = watch("/r/b");
    ASSERT_TRUE(fake.startStream(a).ok());
    ASSERT_TRUE(fake.startStream(b).ok());
    fake.setNextEventId(100);
    using namespace pw::flag;
    // The first three pushes take 100, 101 and 102; the explicit 500 then moves the counter, so
    // the last one gets 501.
    fake.push(a, "/r/a/x", kItemCreated | kItemIsFile, 7);
    fake.push(b, "/r/b/y", kItemRemoved);
    fake.push(a, "/r/a/x", kItemRenamed | kItemIsFile, 9);
    fake.push(a, "/r/a/z", kItemRenamed | kItemIsFile, 9, 500);  // explicit id
    fake.push(a, "/r/a/w", kItemModified);                       // continues after it
    EXPECT_EQ(fake.queued(), 5u);
    EXPECT_EQ(fake.currentEventId(), 501u);
    EXPECT_TRUE(fake.pump());
    // b's event comes last although its id is 101: a pass makes one callback per stream, in the
    // order of their first events, so all of a's events go ahead.
    std::vector<Got> want{
        {a, "/r/a/x", 100, 7, kItemCreated | kItemIsFile},
        {a, "/r/a/x", 102, 9, kItemRenamed | kItemIsFile},
        {a, "/r/a/z", 500, 9, kItemRenamed | kItemIsFile},
        {a, "/r/a/w", 501, 0, kItemModified},
        {b, "/r/b/y", 101, 0, kItemRemoved},
    };
    EXPECT_EQ(snapshot(), want);
    EXPECT_FALSE(fake.pump());
    EXPECT_EQ(fake.stream(a)->path, "/r/a");
}

TEST_F(FakeTest, StoppedStreamsDropTheirEvents) {
    pw::StreamId a = watch("/r");
    EXPECT_EQ(fake.push(a, "/r/x", pw::flag::kItemCreated), 0u);  // not started
    ASSERT_TRUE(fake.startStream(a).ok());
    fake.push(a, "/r/x", pw::flag::kItemCreated);
    fake.stopStream(a);
    EXPECT_EQ(fake.queued(), 0u);
    fake.invalidateStream(a);
    EXPECT_TRUE(fake.stream(a)->invalidated);
    EXPECT_EQ(fake.startStream(a).error(), tarnix::Error::InvalidArg);
    // invalidateStream stops the stream too, but it was already stopped, so the count stays at 1.
    EXPECT_EQ(fake.stream(a)->stops, 1);
}

TEST_F(FakeTest, SavedIdsAreRefusedThenHistoryIsReportedDone) {
    pw::StreamId old = watch("/r", 42);
    EXPECT_EQ(fake.startStream(old).error(), tarnix::Error::Unavailable);
    // A different stream on the same root: the refusal is remembered by path, not by stream id.
    pw::StreamId now = watch("/r");
    ASSERT_TRUE(fake.startStream(now).ok());
    fake.pump();
    ASSERT_EQ(snapshot().size(), 1u);
    EXPECT_EQ(snapshot()[0].flags, pw::flag::kHistoryDone);
    EXPECT_EQ(snapshot()[0].path, "/r");

    fake.setAcceptSavedIds(true);
    pw::StreamId resumed = watch("/s", 42);
    ASSERT_TRUE(fake.startStream(resumed).ok());
    fake.pump();
    EXPECT_EQ(snapshot().back().stream, resumed);
    EXPECT_EQ(snapshot().back().flags, pw::flag::kHistoryDone);
}

TEST_F(FakeTest, ScriptedFailuresAndRegistrations) {
    fake.failStart("/bad", tarnix::Error::AccessDenied);
    pw::StreamId bad = watch("/bad");
    EXPECT_EQ(fake.startStream(bad).error(), tarnix::Error::AccessDenied);
    pw::StreamId r = watch("/r");
    ASSERT_TRUE(fake.startStream(r).ok());
    fake.failRegister("/r/full", tarnix::Error::NoSpaceLeft);
    EXPECT_TRUE(fake.registerDirectory("/r/a/").ok());
    EXPECT_EQ(fake.registerDirectory("/r/full").error(), tarnix::Error::NoSpaceLeft);
    EXPECT_EQ(fake.registerDirectory("/elsewhere").error(), tarnix::Error::NotFound);
    // The path is stored without its trailing slash, and the two failed registrations leave no
    // entry.
    EXPECT_EQ(fake.registered(), std::vector<std::string>{"/r/a"});
}

TEST_F(FakeTest, TimersFollowTheFakeClock) {
    std::vector<int> fired;
    fake.armTimer(50ms, [&](pw::TimerId) { fired.push_back(50); });
    fake.armTimer(10ms, [&](pw::TimerId) { fired.push_back(10); });
    pw::TimerId gone = fake.armTimer(20ms, [&](pw::TimerId) { fired.push_back(20); });
    fake.cancelTimer(gone);
    EXPECT_EQ(fake.armedTimers(), 2u);
    // At 49ms only the 10ms timer is due. One more millisecond reaches exactly 50ms, which already
    // counts as due.
    fake.advance(49ms);
    fake.pump();
    EXPECT_EQ(fired, std::vector<int>{10});
    fake.advance(1ms);
    fake.pump();
    EXPECT_EQ(fired, (std::vector<int>{10, 50}));
    EXPECT_EQ(fake.armedTimers(), 0u);
}

TEST_F(FakeTest, LoopThreadDeliversAndFlushSyncWaitsForIt) {
    pw::StreamId a = watch("/r");
    ASSERT_TRUE(fake.startStream(a).ok());
    std::atomic<bool> timerRan{false};
    std::thread loop([&] {
        while (fake.run(100ms) != pw::RunResult::Stopped) {
        }
    });
    for (int i = 0; i < 50; ++i) fake.push(a, "/r/f" + std::to_string(i), pw::flag::kItemCreated);
    // The loop thread may not have entered run() yet; flushSync then waits for it, giving up only
    // if no loop is running after its 2 seconds.
    fake.flushSync(a);
    EXPECT_EQ(snapshot().size(), 50u);  // delivered before flushSync returned
    EXPECT_EQ(fake.flushSyncCalls(), 1);
    fake.armTimer(5ms, [&](pw::TimerId) { timerRan = true; });
    fake.advance(5ms);
    // The timer fires on the loop thread, so the flag is atomic and is polled for up to 500 times
    // 10ms, about 5 seconds.
    for (int i = 0; i < 500 && !timerRan; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(timerRan);
    // The loop thread leaves only on Stopped, so stop() has to come before join().
    fake.stop();
    loop.join();
    EXPECT_EQ(fake.run(1s), pw::RunResult::Stopped);
    fake.flushSync(a);  // returns at once once stopped
}

TEST_F(FakeTest, FlushSyncOnTheLoopThreadRunsInline) {
    pw::StreamId a = watch("/r");
    ASSERT_TRUE(fake.startStream(a).ok());
    bool inlineSeen = false;
    fake.armTimer(0ms, [&](pw::TimerId) {
        // This pass has already collected its events, so the new one would wait for the next pass
        // if flushSync did not deliver it here. The check sits inside the callback to prove that
        // it arrived before flushSync returned.
        fake.push(a, "/r/late", pw::flag::kItemCreated);
        fake.flushSync(a);
        inlineSeen = snapshot().size() == 1;
    });
    fake.pump();
    EXPECT_TRUE(inlineSeen);
}

TEST_F(FakeTest, WakeEndsTheSlice) {
    fake.wake();
    // The wake came before run() and is remembered. It ends one run only, so the second run lasts
    // its full slice.
    EXPECT_EQ(fake.run(10s), pw::RunResult::Woken);
    EXPECT_EQ(fake.run(1ms), pw::RunResult::TimedOut);
}

}  // namespace
