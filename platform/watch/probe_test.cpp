/*
 * Runs Prober over fake facilities that succeed, fail or run out of descriptors, and compares the
 * returned status, the kept state and the log lines. The fakes count their calls and a log
 * callback collects messages as "level text"; the fixture resets both before each test. The last
 * test goes through the process-wide probe and the real kernel instead.
 */
#include "platform/watch/probe.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"

namespace tlog = tarnix::tlog;

namespace pw = tarnix::platform::watch;

namespace {

std::atomic<int> calls{0};
bool yes() {
    ++calls;
    return true;
}
bool no() {
    ++calls;
    return false;
}

// Has no lock of its own: in the threaded test only the thread holding the prober's mutex logs,
// and the lines are read after the joins.
std::vector<std::string> lines;
void capture(void*, std::int32_t level, const char* msg) {
    lines.push_back(std::to_string(level) + " " + msg);
}

class ProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        calls = 0;
        lines.clear();
        tlog::setCallback(&capture, nullptr);
    }
    void TearDown() override { tlog::setCallback(nullptr, nullptr); }
};

// The fake no() leaves errno at the 0 that run() set, so its failure counts as a lasting one and
// not as a descriptor shortage. Where two facilities fail, only the first decides: with
// epoll_create1 and eventfd both failing, the log names epoll_create1 alone.
TEST_F(ProbeTest, StatesAndMessages) {
    struct Case {
        std::array<pw::Facility, 3> facilities;
        pw::ProbeState state;
        std::optional<tarnix::Error> err;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {{{{"inotify_init1", &yes}, {"epoll_create1", &yes}, {"eventfd", &yes}}},
         pw::ProbeState::Loaded,
         std::nullopt,
         {}},
        {{{{"inotify_init1", &no}, {"epoll_create1", &no}, {"eventfd", &yes}}},
         pw::ProbeState::InotifyUnavailable,
         tarnix::Error::InotifyUnavailable,
         {}},
        {{{{"inotify_init1", &yes}, {"epoll_create1", &no}, {"eventfd", &no}}},
         pw::ProbeState::MissingSymbol,
         tarnix::Error::MissingSymbol,
         {"0 inotify: missing symbol epoll_create1"}},
    };
    for (const Case& c : cases) {
        lines.clear();
        pw::Prober prober(c.facilities);
        EXPECT_EQ(prober.state(), pw::ProbeState::NotAttempted);
        auto st = prober.run();
        EXPECT_EQ(prober.state(), c.state);
        EXPECT_EQ(st.ok() ? std::optional<tarnix::Error>{} : st.error(), c.err);
        EXPECT_EQ(lines, c.log);
    }
}

TEST_F(ProbeTest, ProbesOnceAndLogsTheMissingFacilityOnce) {
    const std::array<pw::Facility, 2> facilities{
        {{"inotify_init1", &yes}, {"timerfd_create", &no}}};
    pw::Prober prober(facilities);
    std::vector<std::thread> engines;
    std::atomic<int> missing{0};
    for (int i = 0; i < 8; ++i) {
        engines.emplace_back([&] {
            auto st = prober.run();
            // Adds 1 for a thread that got MissingSymbol and 0 otherwise, so 8 means the threads
            // that did not probe received the same result.
            missing += !st.ok() && st.error() == tarnix::Error::MissingSymbol;
        });
    }
    for (auto& t : engines) t.join();
    EXPECT_EQ(missing, 8);
    EXPECT_EQ(calls, 2);  // each facility tried once, by one thread
    EXPECT_EQ(lines, std::vector<std::string>{"0 inotify: missing symbol timerfd_create"});
}

// Running out of descriptors is passing: the probe names the call and the
// cause, keeps no state, and the next start probes again and can succeed.
TEST_F(ProbeTest, OutOfDescriptorsIsRetriedAtTheNextStart) {
    // Static because a facility is a plain function pointer: the lambda can become one only
    // without captures, yet it must see this value change.
    static int failWith = 0;
    auto epoll = +[] {
        ++calls;
        errno = failWith;
        return failWith == 0;
    };
    const std::array<pw::Facility, 2> facilities{
        {{"inotify_init1", &yes}, {"epoll_create1", epoll}}};
    pw::Prober prober(facilities);
    const struct {
        int err;
        tarnix::Error result;
        const char* cause;
    } cases[] = {
        {EMFILE, tarnix::Error::ProcessFdQuotaExceeded, "Too many open files"},
        {ENFILE, tarnix::Error::SystemFdQuotaExceeded, "Too many open files in system"},
    };
    for (const auto& c : cases) {
        lines.clear();
        failWith = c.err;
        auto st = prober.run();
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), c.result);
        EXPECT_EQ(prober.state(), pw::ProbeState::NotAttempted);
        // Level 1 is the warning; the lasting failures in the other tests are logged at level 0.
        EXPECT_EQ(lines,
                  std::vector<std::string>{std::string("1 inotify probe: epoll_create1 failed: ") +
                                           c.cause + "; probing again at the next start"});
    }
    // The same prober now succeeds, which it could not do had either quota failure been kept.
    failWith = 0;
    EXPECT_TRUE(prober.run().ok());
    EXPECT_EQ(prober.state(), pw::ProbeState::Loaded);
}

TEST_F(ProbeTest, TheRealKernelOffersInotify) {
    EXPECT_TRUE(pw::probe().ok());
    EXPECT_EQ(pw::probeState(), pw::ProbeState::Loaded);
    // This second call is answered from the state the first one stored.
    EXPECT_TRUE(pw::probe().ok());
    EXPECT_TRUE(lines.empty());
}

}  // namespace
