// A child process on two pipes: the parent writes the child's standard input
// and reads its standard output and standard error, which share one pipe.
//
//   Result<ChildProcess> c = ChildProcess::spawn("/usr/bin/x", {"--flag"});
//   writeAll(c->input(), "line\n");       // blocking write end
//   read(c->output(), ...);               // non-blocking read end
//   c->waitExit(std::chrono::seconds(2)); // poll on the pidfd
//
// The program gets argv only (argv[0] is the executable path, then `args`),
// never a shell, and inherits the parent's environment and working folder.
// The child receives SIGTERM when the thread that started it ends (start it
// from a thread that lives as long as the program: the main thread). Every
// descriptor the parent keeps is close-on-exec, so no other child inherits
// it. The exit is observed through a pidfd: readable once the child ended.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/error.h"
#include "core/fsutil.h"

namespace tarnix::platform {

class ChildProcess {
  public:
    // Fails with the error of pipe2, pidfd_open, fork, or the child's exec
    // (which the child reports back before the call returns).
    static Result<ChildProcess> spawn(const std::string& executable,
                                      std::span<const std::string> args);

    ChildProcess(ChildProcess&& o) noexcept
        : pid_(std::exchange(o.pid_, -1)),
          pidfd_(std::move(o.pidfd_)),
          input_(std::move(o.input_)),
          output_(std::move(o.output_)),
          status_(o.status_) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    // A child still running is killed and reaped.
    ~ChildProcess();

    pid_t pid() const noexcept { return pid_; }
    // Readable once the child ended (for a notifier); -1 once reaped.
    int exitFd() const noexcept { return pidfd_.get(); }
    int input() const noexcept { return input_.get(); }
    int output() const noexcept { return output_.get(); }
    Fd takeInput() noexcept { return std::move(input_); }
    Fd takeOutput() noexcept { return std::move(output_); }

    // The exit status once the child has ended: its exit code, or 128 plus
    // the signal that ended it. Nothing while it runs. Reaps the child.
    std::optional<int> tryReap();
    // Waits up to `timeout` for the end (no sleeping: poll on the pidfd).
    std::optional<int> waitExit(std::chrono::milliseconds timeout);
    // Sends `signal` through the pidfd, so a reused pid is never hit.
    // Nothing once the child has been reaped.
    void signal(int signal) noexcept;

  private:
    ChildProcess() = default;
    pid_t pid_ = -1;
    Fd pidfd_, input_, output_;
    std::optional<int> status_;
};

}  // namespace tarnix::platform
