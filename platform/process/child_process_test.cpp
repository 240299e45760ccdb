#include "platform/process/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

namespace tarnix::platform {
namespace {

using namespace std::chrono_literals;

// A wait that times out has waited the whole time asked for, never a
// fraction of a millisecond less: callers escalate (QUIT, then SIGTERM, then
// SIGKILL) on what it says, and their own clocks hold it to that.
TEST(ChildProcessWait, ATimeOutComesNoSoonerThanAsked) {
    const std::vector<std::string> args{"5"};
    Result<ChildProcess> child = ChildProcess::spawn("/bin/sleep", args);
    ASSERT_TRUE(child.ok());
    for (const auto timeout : {1ms, 7ms, 30ms, 30ms, 30ms}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(child->waitExit(timeout).has_value());
        EXPECT_GE(std::chrono::steady_clock::now() - start, timeout) << timeout.count();
    }
    child->signal(SIGKILL);
    EXPECT_EQ(child->waitExit(-1ms), 128 + SIGKILL);
}

TEST(ChildProcessWait, AnEndedChildGivesItsExitCode) {
    const std::vector<std::string> args{"-c", "exit 3"};
    Result<ChildProcess> child = ChildProcess::spawn("/bin/sh", args);
    ASSERT_TRUE(child.ok());
    EXPECT_EQ(child->waitExit(5s), 3);
    EXPECT_EQ(child->waitExit(0ms), 3);  // reaped once, remembered
}

}  // namespace
}  // namespace tarnix::platform
