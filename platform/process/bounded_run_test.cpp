#include "platform/process/bounded_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "core/fsutil.h"
#include "core/test_support.h"

namespace tarnix::platform {
namespace {

using namespace std::chrono_literals;
using enginetest::TempDir;

class BoundedRunTest : public ::testing::Test {
  protected:
    // A shell script named `name` in the fixture folder, opened for the run.
    BoundedRunSpec script(const std::string& body, const std::string& name = "tool") {
        const std::string path = tmp.path() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        program.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        folder.reset(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        BoundedRunSpec spec;
        spec.executable = program.get();
        spec.workingFolder = folder.get();
        spec.argv0 = path;
        spec.env = {"PATH=/usr/bin:/bin", "ONLY=this"};
        spec.limit = 5s;
        return spec;
    }

    TempDir tmp;
    Fd program, folder;
};

TEST_F(BoundedRunTest, ProgramSeesExactlyItsEnvironmentArgumentsFolderAndInput) {
    BoundedRunSpec spec = script(R"(env | sort; echo "args:$#:$1|$2"; pwd; cat)");
    spec.args = {"/a b/one.txt", "two"};
    spec.input = "line one\nline two\n";
    const BoundedRunResult r = runBounded(spec);
    ASSERT_FALSE(r.launchError);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    // `env` lists only what was given (sh adds PWD, and nothing of ours).
    EXPECT_NE(r.output.find("ONLY=this\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("HOME="), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("USER="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("args:2:/a b/one.txt|two\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(tmp.path() + "\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("line one\nline two\n"), std::string::npos) << r.output;
}

TEST_F(BoundedRunTest, NoInputReadsEndOfFileAndNoDescriptorLeaksIn) {
    // Not close-on-exec, so only the run's own closing keeps it out.
    Fd null(::open("/dev/null", O_RDONLY));
    Fd leak(::fcntl(null.get(), F_DUPFD, 200));
    ASSERT_EQ(leak.get(), 200);
    BoundedRunSpec spec = script("cat; echo end; ls /proc/self/fd | tr '\\n' ' '");
    const BoundedRunResult r = runBounded(spec);
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.output.substr(0, 4), "end\n");
    EXPECT_EQ((" " + r.output.substr(4)).find(" 200 "), std::string::npos) << r.output;
}

TEST_F(BoundedRunTest, StatusOutputAndEndings) {
    struct Case {
        const char* body;
        int status;
        const char* output;
    } cases[] = {
        {"printf '  word \\n\\n'", 0, "  word \n\n"},
        {"echo oops >&2; exit 3", 3, "oops\n"},
        {"kill -KILL $$", 128 + SIGKILL, ""},
        // What the program writes right before it exits is still read.
        {"head -c 200000 /dev/zero | tr '\\0' x; exit 0", 0, nullptr},
        // A program that closes its output early and keeps running.
        {"exec >&- 2>&-; sleep 0.2; exit 4", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const BoundedRunResult r = runBounded(script(c.body));
        ASSERT_FALSE(r.launchError);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, c.status);
        if (c.output)
            EXPECT_EQ(r.output, c.output);
        else
            EXPECT_EQ(r.output, std::string(200000, 'x'));
    }
}

TEST_F(BoundedRunTest, OutputIsCappedAndTheRestDrained) {
    BoundedRunSpec spec = script("head -c 3000000 /dev/zero | tr '\\0' y; echo done >&2");
    spec.outputCap = 1000;
    const BoundedRunResult r = runBounded(spec);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, std::string(1000, 'y'));
}

TEST_F(BoundedRunTest, AProgramThatStopsReadingItsInputDoesNotStopTheRun) {
    BoundedRunSpec spec = script("head -c 1 >/dev/null; exec <&-; echo read-one");
    spec.input = std::string(1 << 20, 'i');
    const BoundedRunResult r = runBounded(spec);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "read-one\n");
}

TEST_F(BoundedRunTest, TimeLimitEndsTheWholeGroupGrandchildrenIncluded) {
    const std::string pidFile = tmp.path() + "/grandchild";
    BoundedRunSpec spec = script("trap '' TERM; (trap '' TERM; exec sleep 30) & echo $! > " +
                                 pidFile + "; echo started; wait");
    spec.limit = 300ms;
    spec.grace = 50ms;
    const BoundedRunResult r = runBounded(spec);
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.output.empty());
    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Killed with the group: its pidfd (if it still exists as a zombie) is readable.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, grandchild, 0));
    if (fd >= 0) {
        Fd pidfd(fd);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 5000), 1) << "the grandchild outlived the time limit";
    }
}

// A program that leaves a child running in the background and exits: the
// run ends with it, and so does the child (it holds the output pipe too).
TEST_F(BoundedRunTest, ANormalExitEndsTheGroupItLeavesBehind) {
    BoundedRunSpec spec = script("sleep 300 & echo $!; exit 3");
    spec.limit = 30s;
    const BoundedRunResult r = runBounded(spec);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 3);
    const pid_t child = static_cast<pid_t>(std::atoi(r.output.c_str()));
    ASSERT_GT(child, 0) << r.output;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (fd >= 0) {
        Fd pidfd(fd);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 5000), 1) << "the background child outlived its plug-in";
    }
}

// A descendant in a session of its own (setsid) is out of the group, yet
// ends with the run too, whether the run times out or the program exits;
// its detached grandchild as well.
TEST_F(BoundedRunTest, ADescendantInASessionOfItsOwnEndsWithTheRun) {
    struct Case {
        const char* name;
        const char* ending;  // after the detached child started
        bool timedOut;
    } cases[] = {{"time limit", "trap '' TERM; sleep 30", true}, {"exit", "exit 0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pids = tmp.path() + "/detached-" + std::to_string(c.timedOut);
        // setsid forks when it leads a group; the pid written is the one
        // that sleeps, in the new session, with a grandchild of its own.
        BoundedRunSpec spec = script("setsid sh -c 'sleep 300 & echo $$ $! > " + pids +
                                     "; wait' </dev/null >/dev/null 2>&1 &\n"
                                     "while [ ! -s " +
                                     pids + " ]; do sleep 0.01; done\n" + c.ending);
        spec.limit = c.timedOut ? 1500ms : 30s;
        spec.grace = 50ms;
        const BoundedRunResult r = runBounded(spec);
        EXPECT_EQ(r.timedOut, c.timedOut);
        pid_t detached = 0, grandchild = 0;
        std::ifstream(pids) >> detached >> grandchild;
        ASSERT_GT(detached, 0);
        ASSERT_GT(grandchild, 0);
        for (const pid_t pid : {detached, grandchild}) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (fd < 0) continue;  // gone and reaped already
            Fd pidfd(fd);
            pollfd p{fd, POLLIN, 0};
            EXPECT_EQ(::poll(&p, 1, 5000), 1) << "pid " << pid << " outlived the run";
            ::kill(pid, SIGKILL);  // never left behind by a failing test
        }
    }
}

TEST_F(BoundedRunTest, StopEndsTheRunAtOnce) {
    BoundedRunSpec spec = script("exec sleep 30");
    spec.limit = 30s;
    std::stop_source stop;
    std::thread stopper([&] { stop.request_stop(); });
    const BoundedRunResult r = runBounded(spec, stop.get_token());
    stopper.join();
    EXPECT_TRUE(r.timedOut);
}

TEST_F(BoundedRunTest, LaunchFailuresAreReportedWithTheirCause) {
    const std::string path = tmp.path() + "/not-a-program";
    std::ofstream(path) << "plain text\n";
    ::chmod(path.c_str(), 0755);
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    Fd dir(::open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    BoundedRunSpec spec;
    spec.executable = fd.get();
    spec.workingFolder = dir.get();
    spec.argv0 = path;
    const BoundedRunResult r = runBounded(spec);
    ASSERT_TRUE(r.launchError);
    EXPECT_EQ(*r.launchError, ENOEXEC);
}

}  // namespace
}  // namespace tarnix::platform
