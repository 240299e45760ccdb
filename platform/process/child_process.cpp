/*
 * Starts a program with fork and exec on three pipes and follows it to its end through a pidfd.
 * spawn() hands out a child only once its exec has succeeded and its pidfd is open; until then a
 * failure comes back as an errno and the child is reaped first. tryReap() stores the exit status
 * and closes the pidfd, and waitExit(), signal() and the destructor go by that stored status, so a
 * reaped child is neither waited for nor signalled again.
 */
#include "platform/process/child_process.h"

#include "platform/process/spawn_util.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace tarnix::platform {
namespace {

int pidfdOpen(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int sig) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

// Between fork and exec only async-signal-safe calls: no allocation here.
[[noreturn]] void execChild(const char* path, char* const* argv, int stdinFd, int outFd,
                            int errPipe, pid_t parent) {
    // Die with the program rather than outlive it; the parent may already be gone.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    // The signal mask survives an exec: a SIGTERM blocked in the forking thread would stay blocked
    // in the program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // The copies made by dup2 are not close-on-exec, so they stay open in the program while the
    // pipe ends they came from close.
    if (::dup2(stdinFd, 0) < 0 || ::dup2(outFd, 1) < 0 || ::dup2(outFd, 2) < 0) {
        const int e = errno;
        [[maybe_unused]] ssize_t n = ::write(errPipe, &e, sizeof e);
        ::_exit(127);
    }
    ::execve(path, argv, environ);
    const int e = errno;
    [[maybe_unused]] ssize_t n = ::write(errPipe, &e, sizeof e);
    ::_exit(127);
}

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const std::string& executable,
                                         std::span<const std::string> args) {
    // Built before the fork, since the child may not allocate. argv points into these strings, so
    // all of them are in place before the first pointer is taken.
    std::vector<std::string> strings;
    strings.reserve(args.size() + 1);
    strings.push_back(executable);
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err})
        if (const int e = makePipe(*p)) return errorFromErrno(e);
    Fd &inRead = in.read, &inWrite = in.write, &outRead = out.read, &outWrite = out.write;
    Fd &errRead = err.read, &errWrite = err.write;

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return errorFromErrno(errno);
    if (pid == 0)
        execChild(strings[0].c_str(), argv.data(), inRead.get(), outWrite.get(), errWrite.get(),
                  parent);

    ChildProcess child;
    child.pid_ = pid;
    // The parent must drop its copies of the child's ends: while it holds errWrite, the read below
    // never sees end of file, and while it holds outWrite, neither does a reader of the output.
    errWrite.reset();
    inRead.reset();
    outWrite.reset();
    // The exec's outcome: end of file when it succeeded (close-on-exec).
    if (const int childErr = readExecError(errRead.get())) {
        waitStatus(pid);
        // Already reaped: -1 keeps the destructor from waiting for this pid again.
        child.pid_ = -1;
        return errorFromErrno(childErr);
    }
    const int pidfd = pidfdOpen(pid);
    if (pidfd < 0) {
        const int e = errno;
        ::kill(pid, SIGKILL);
        waitStatus(pid);
        child.pid_ = -1;
        return errorFromErrno(e);
    }
    child.pidfd_.reset(pidfd);
    ::fcntl(outRead.get(), F_SETFL, ::fcntl(outRead.get(), F_GETFL) | O_NONBLOCK);
    child.input_ = std::move(inWrite);
    child.output_ = std::move(outRead);
    return child;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        signal(SIGKILL);
        (void)waitExit(std::chrono::milliseconds(-1));
    }
}

std::optional<int> ChildProcess::tryReap() {
    if (status_ || pid_ <= 0) return status_;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // While the child runs, waitpid returns 0, which matches neither branch and leaves status_
    // empty.
    if (r == pid_) {
        status_ = exitCode(st);
        pidfd_.reset();
    } else if (r < 0) {
        // Reaped elsewhere (or not our child): nothing more to learn.
        status_ = 1;
        pidfd_.reset();
    }
    return status_;
}

std::optional<int> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (std::optional<int> s = tryReap()) return s;
        // -1 makes poll wait without limit, for a negative timeout. A timeout of 0 gives one
        // tryReap() and then returns.
        int wait = -1;
        if (timeout.count() >= 0) {
            wait = pollMillisUntil(deadline);
            if (wait == 0) return std::nullopt;
        }
        pollfd p{pidfd_.get(), POLLIN, 0};
        // Readable, timed out or interrupted all lead back to tryReap(), which alone decides
        // whether the child has ended.
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) return tryReap();
    }
}

void ChildProcess::signal(int sig) noexcept {
    if (status_ || !pidfd_) return;
    (void)pidfdSendSignal(pidfd_.get(), sig);
}

}  // namespace tarnix::platform
