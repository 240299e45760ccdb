// What the two ways of starting a child share: close-on-exec pipes, the
// exec's outcome read back from the child, and the decoded exit status.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>

#include "core/fsutil.h"

namespace tarnix::platform {

struct Pipe {
    Fd read, write;
};

// Fills `out`; the errno of a failed pipe2, else 0.
inline int makePipe(Pipe& out) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    out.read.reset(fds[0]);
    out.write.reset(fds[1]);
    return 0;
}

// The child writes its errno to the close-on-exec error pipe when its exec
// fails; end of file means the exec succeeded (0).
inline int readExecError(int errorPipe) {
    int childErr = 0;
    ssize_t n;
    do {
        n = ::read(errorPipe, &childErr, sizeof childErr);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof childErr) ? childErr : 0;
}

// Waits for `pid` to end.
inline int waitStatus(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return st;
}

// The exit code, or 128 plus the signal that ended the child.
inline int exitCode(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
    return 1;
}

// The poll timeout that waits until `deadline` and not less: the time left
// rounded up to whole milliseconds, 0 once it has passed. Rounded down, a
// wait woke up to a millisecond early, saw no whole millisecond left and
// gave up before its time.
inline int pollMillisUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

}  // namespace tarnix::platform
