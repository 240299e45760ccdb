#include "platform/process/bounded_run.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/fsutil.h"
#include "platform/process/spawn_util.h"

namespace tarnix::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Where the child puts its descriptors before the exec: 0-2 standard, 3 the
// program (a script's interpreter reads it through /dev/fd/3), 4 the error
// channel (closed by the exec).
constexpr int kProgramFd = 3;
constexpr int kErrorFd = 4;
// Descriptors are first moved at or above this, clear of the targets.
constexpr int kParkFd = 10;
// How long past the grace the reaper may take to end what is left.
constexpr std::chrono::milliseconds kReaperMargin{2000};

bool isScript(int fd) {
    std::array<char, 2> head{};
    return ::pread(fd, head.data(), head.size(), 0) == 2 && head[0] == '#' && head[1] == '!';
}

[[noreturn]] void failChild(int errorPipe) {
    const int e = errno;
    [[maybe_unused]] ssize_t n = ::write(errorPipe, &e, sizeof e);
    ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: nothing allocates.
[[noreturn]] void execChild(int program, bool script, int folder, int input, int output,
                            int errorPipe, char* const* argv, char* const* envp) {
    auto fail = [&errorPipe]() { failChild(errorPipe); };
    // Not past its reaper's end: a run never outlives Tarnix.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Tarnix ignores SIGPIPE; an ignored signal would survive the exec.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (::fchdir(folder) != 0) fail();
    const int parked[] = {
        ::fcntl(program, F_DUPFD_CLOEXEC, kParkFd), ::fcntl(input, F_DUPFD_CLOEXEC, kParkFd),
        ::fcntl(output, F_DUPFD_CLOEXEC, kParkFd), ::fcntl(errorPipe, F_DUPFD_CLOEXEC, kParkFd)};
    for (int fd : parked)
        if (fd < 0) fail();
    if (::dup2(parked[3], kErrorFd) < 0 || ::fcntl(kErrorFd, F_SETFD, FD_CLOEXEC) != 0) fail();
    errorPipe = kErrorFd;
    if (::dup2(parked[1], 0) < 0 || ::dup2(parked[2], 1) < 0 || ::dup2(parked[2], 2) < 0 ||
        ::dup2(parked[0], kProgramFd) < 0)
        fail();
    if (!script && ::fcntl(kProgramFd, F_SETFD, FD_CLOEXEC) != 0) fail();
    if (::close_range(kErrorFd + 1, ~0U, 0) != 0) fail();
    ::syscall(SYS_execveat, kProgramFd, "", argv, envp, AT_EMPTY_PATH);
    failChild(errorPipe);
}

// The pids in /proc/self/task/<self>/children (this process has one
// thread), at most `max` of them; -1 when the list cannot be read.
// Async-signal-safe: no allocation.
int childrenOf(pid_t self, pid_t* out, int max) {
    char path[64] = "/proc/self/task/";
    std::size_t at = std::strlen(path);
    char digits[16];
    int n = 0;
    for (auto v = static_cast<unsigned long>(self); v > 0 || n == 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    while (n > 0) path[at++] = digits[--n];
    std::memcpy(path + at, "/children", sizeof "/children");
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    int count = 0;
    long value = -1;
    char buf[512];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            if (buf[i] >= '0' && buf[i] <= '9') {
                value = (value < 0 ? 0 : value * 10) + (buf[i] - '0');
            } else if (value >= 0) {
                if (count < max) out[count++] = pid_t(value);
                value = -1;
            }
        }
    }
    if (value >= 0 && count < max) out[count++] = pid_t(value);
    ::close(fd);
    return count;
}

// The run's reaper, between Tarnix and the program: a subreaper, so every
// process the program starts, in a session of its own too (setsid), stays
// its descendant, and ends with the run. It starts the program in its own
// process group and waits; on SIGTERM (the time limit, a stop) it passes
// the signal to that group and, once the program ended or `grace` passed,
// kills every descendant left, however deep, and exits with the program's
// status (128 + the signal that ended it). Async-signal-safe only.
[[noreturn]] void reap(int program, bool script, int folder, int input, int output, int errorPipe,
                       char* const* argv, char* const* envp, std::chrono::milliseconds grace) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dfl, nullptr);  // never ignored: the ends are waited for
    ::sigaction(SIGTERM, &dfl, nullptr);
    sigset_t waited;
    ::sigemptyset(&waited);
    ::sigaddset(&waited, SIGCHLD);
    ::sigaddset(&waited, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &waited, nullptr);
    // Nothing of Tarnix's stays open here but what the program is given (the
    // write end of its input would keep it from ever reading its end).
    int keep[] = {program, folder, input, output, errorPipe};
    std::sort(std::begin(keep), std::end(keep));
    unsigned from = 0;
    for (const int fd : keep) {
        if (fd < 0) continue;
        if (unsigned(fd) > from) ::close_range(from, unsigned(fd) - 1, 0);
        from = unsigned(fd) + 1;
    }
    ::close_range(from, ~0U, 0);
    const pid_t child = ::fork();
    if (child < 0) failChild(errorPipe);
    if (child == 0) execChild(program, script, folder, input, output, errorPipe, argv, envp);
    ::close(errorPipe);
    ::close(input);
    ::close(output);

    int status = 0;
    bool ended = false;
    bool terminating = false;
    timespec graceEnd{};
    for (;;) {
        for (pid_t p; (p = ::waitpid(-1, &status, WNOHANG)) > 0;)
            if (p == child) ended = true;
        if (ended) break;
        timespec left{};
        if (terminating) {
            timespec now{};
            ::clock_gettime(CLOCK_MONOTONIC, &now);
            const long long ns =
                (graceEnd.tv_sec - now.tv_sec) * 1'000'000'000LL + (graceEnd.tv_nsec - now.tv_nsec);
            if (ns <= 0) break;
            left = {time_t(ns / 1'000'000'000LL), long(ns % 1'000'000'000LL)};
        }
        const int sig = ::sigtimedwait(&waited, nullptr, terminating ? &left : nullptr);
        if (sig == SIGTERM && !terminating) {
            terminating = true;
            ::kill(0, SIGTERM);  // the program's group; this process holds it blocked
            ::clock_gettime(CLOCK_MONOTONIC, &graceEnd);
            const long long ns = graceEnd.tv_nsec + grace.count() * 1'000'000LL;
            graceEnd.tv_sec += time_t(ns / 1'000'000'000LL);
            graceEnd.tv_nsec = long(ns % 1'000'000'000LL);
        }
    }
    // Whatever is left, each process as it comes to be this one's child
    // (its parent gone), until none is.
    for (int round = 0; round < 10000; ++round) {
        pid_t pids[256];
        const int n = childrenOf(::getpid(), pids, 256);
        if (n < 0) break;  // no list of children: the caller ends the group
        for (int i = 0; i < n; ++i) ::kill(pids[i], SIGKILL);
        int st = 0;
        const pid_t p = ::waitpid(-1, &st, 0);
        if (p < 0 && errno == ECHILD) break;
        if (p == child && !ended) {
            status = st;
            ended = true;
        }
    }
    ::_exit(exitCode(status));
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// Waits up to `timeout` for the pidfd to say the child ended.
bool waitEnded(int pidfd, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{pidfd, POLLIN, 0};
        const int r = ::poll(&p, 1, pollMillisUntil(deadline));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

class Output {
  public:
    explicit Output(std::size_t cap) : cap_(cap) {}
    // Reads what the pipe holds now; false once it reached end of file.
    bool drain(int fd) {
        std::array<char, 4096> buf;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n > 0) {
                const std::size_t keep =
                    std::min<std::size_t>(static_cast<std::size_t>(n), cap_ - text_.size());
                text_.append(buf.data(), keep);
                continue;
            }
            if (n == 0) return false;
            if (errno == EINTR) continue;
            return errno == EAGAIN;  // EAGAIN: nothing more for now; an error ends the stream
        }
    }
    std::string take() { return std::move(text_); }

  private:
    std::size_t cap_;
    std::string text_;
};

}  // namespace

BoundedRunResult runBounded(const BoundedRunSpec& spec, std::stop_token stop) {
    BoundedRunResult result;
    auto launchFailed = [&](int e) {
        result.launchError = e;
        return result;
    };
    std::vector<std::string> argvStrings{spec.argv0};
    argvStrings.insert(argvStrings.end(), spec.args.begin(), spec.args.end());
    std::vector<std::string> envStrings = spec.env;
    std::vector<char*> argv = pointers(argvStrings);
    std::vector<char*> envp = pointers(envStrings);
    const bool script = isScript(spec.executable);

    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err})
        if (const int e = makePipe(*p)) return launchFailed(e);
    Fd &inRead = in.read, &inWrite = in.write, &outRead = out.read, &outWrite = out.write;
    Fd &errRead = err.read, &errWrite = err.write;
    Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return launchFailed(errno);

    const pid_t pid = ::fork();
    if (pid < 0) return launchFailed(errno);
    if (pid == 0)
        reap(spec.executable, script, spec.workingFolder, inRead.get(), outWrite.get(),
             errWrite.get(), argv.data(), envp.data(), spec.grace);
    // Set here too, so a signal sent before the child ran setpgid still finds the group.
    ::setpgid(pid, pid);
    errWrite.reset();
    inRead.reset();
    outWrite.reset();

    auto reap = [pid]() { return exitCode(waitStatus(pid)); };
    if (const int childErr = readExecError(errRead.get())) {
        reap();
        return launchFailed(childErr);
    }
    // The child cannot be reaped before this: its pid stays ours.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) {
        const int e = errno;
        ::kill(-pid, SIGKILL);
        reap();
        return launchFailed(e);
    }

    ::fcntl(outRead.get(), F_SETFL, ::fcntl(outRead.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(inWrite.get(), F_SETFL, ::fcntl(inWrite.get(), F_GETFL) | O_NONBLOCK);
    std::string_view pending = spec.input ? std::string_view(*spec.input) : std::string_view();
    if (!spec.input) inWrite.reset();
    std::stop_callback onStop(stop, [&wake] {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t w = ::write(wake.get(), &one, sizeof one);
    });

    // A program that closed its input makes the next write fail with EPIPE;
    // the signal that comes with it is held for this thread and taken back.
    sigset_t pipeOnly, before;
    ::sigemptyset(&pipeOnly);
    ::sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &before);

    Output output(spec.outputCap);
    bool outputOpen = true;
    const auto deadline = Clock::now() + spec.limit;
    for (;;) {
        std::array<pollfd, 4> fds{};
        nfds_t count = 0;
        fds[count++] = {pidfd.get(), POLLIN, 0};
        fds[count++] = {wake.get(), POLLIN, 0};
        const nfds_t outAt = outputOpen ? count++ : 0;
        if (outputOpen) fds[outAt] = {outRead.get(), POLLIN, 0};
        const nfds_t inAt = inWrite ? count++ : 0;
        if (inWrite) fds[inAt] = {inWrite.get(), POLLOUT, 0};

        const int wait = pollMillisUntil(deadline);
        if (wait == 0 || stop.stop_requested()) {
            result.timedOut = true;
            break;
        }
        const int r = ::poll(fds.data(), count, wait);
        if (r < 0 && errno != EINTR) {
            result.timedOut = true;  // cannot watch it any more: end it like a time-out
            break;
        }
        if (r <= 0) continue;
        if (outputOpen && fds[outAt].revents) outputOpen = output.drain(outRead.get());
        if (inWrite && fds[inAt].revents) {
            const ssize_t w =
                ::write(inWrite.get(), pending.data(), std::min<std::size_t>(pending.size(), 4096));
            if (w > 0) pending.remove_prefix(static_cast<std::size_t>(w));
            // A program that closed its input (EPIPE) or one we cannot feed
            // abandons the rest; the run goes on.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) inWrite.reset();
        }
        if (fds[0].revents) {
            // Ended: what it wrote just before is still in the pipe.
            if (outputOpen) output.drain(outRead.get());
            break;
        }
    }
    if (result.timedOut) {
        // The reaper passes it on, waits the grace and ends all that is left.
        ::kill(pid, SIGTERM);
        waitEnded(pidfd.get(), spec.grace + kReaperMargin);
    }
    // The reaper ended what the program left, in any session; should it
    // not have (no list of its children to read), its group ends here. The
    // leader is not reaped yet, so the group id cannot have been reused.
    ::kill(-pid, SIGKILL);
    result.status = reap();
    sigset_t waiting;
    const timespec now{0, 0};
    while (::sigpending(&waiting) == 0 && ::sigismember(&waiting, SIGPIPE) == 1 &&
           ::sigtimedwait(&pipeOnly, nullptr, &now) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    result.output = output.take();
    if (result.timedOut) result.output.clear();
    return result;
}

}  // namespace tarnix::platform
