// The content service: runs the indexing helper's main function on request of
// the main program, over a Unix socket, instead of as the main program's
// child process.
//
// The service listens on a SOCK_SEQPACKET socket named kServiceName in a
// folder of the user's own (created 0700; a folder another user owns or may
// write to is refused). The name appears only once the socket listens; a
// stale socket of an ended service is replaced, a live one is not. A connection from a process of
// another user is closed at once and reported through ServiceOptions::onRefusedPeer. The newest
// accepted connection is the current one; accepting it closes the previous
// one. While a run is in progress new connections are closed unserved.
//
// Messages (one datagram each, little-endian):
//   run request      'R', then each argument as UTF-8 and a NUL; the two pipe
//                    ends (input first, then output) travel as SCM_RIGHTS
//   process id       'P'
//   replies          the request's letter, then an i32: the run's status or
//                    the service's process id
// A run points descriptors 0, 1 and 2 at the input, the output and the output
// again, calls the worker main with "tarnix-helper" and the arguments on a
// thread of its own, points 0, 1 and 2 back at /dev/null (so the client sees
// end of file) and replies with the status: the worker main's return value,
// kRunRefused when the service is busy or the request is malformed or has
// more than kMaxArguments arguments, kRunFailed when the descriptors cannot
// be redirected or the arguments not be copied.
// Losing the current connection during a run ends the process with status 0.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/fsutil.h"

namespace tarnix::platform::service {

using WorkerMain = int (*)(int argc, char** argv);

inline constexpr std::string_view kServiceName = "app.tarnix.helper";
inline constexpr std::size_t kMaxArguments = 16;
inline constexpr int kRunFailed = 1;
inline constexpr int kRunRefused = 2;

// "$XDG_RUNTIME_DIR/Tarnix", or nothing when XDG_RUNTIME_DIR is unset or not
// absolute.
std::optional<std::string> defaultServiceFolder();

struct ServiceOptions {
    std::string folder;
    // Called on the service's own thread for a peer of another user.
    std::function<void(pid_t pid, uid_t uid)> onRefusedPeer;
};

// Serves runs of `workerMain` until the process ends. Ends the process with
// status 1 when the service cannot start (no /dev/null, the folder cannot be
// made or is not private, another service listens there, no socket).
// SIGPIPE is ignored from here on.
[[noreturn]] void serve(WorkerMain workerMain, const ServiceOptions& options);

// The main program's side of the service.
class ServiceClient {
  public:
    // AccessDenied when the socket is not ours; errno-named errors otherwise.
    static Result<ServiceClient> connect(std::string_view folder);

    // Sends a run request; the reply comes through receive().
    Status requestRun(int input, int output, std::span<const std::string> arguments);
    Status requestProcessId();

    struct Reply {
        char kind = 0;  // 'R' or 'P'
        int value = 0;
    };
    // The next reply; EndOfStream when the service closed the connection.
    Result<Reply> receive();

    // requestRun, then the run's status.
    Result<int> run(int input, int output, std::span<const std::string> arguments);

    int fd() const noexcept { return fd_.get(); }

  private:
    explicit ServiceClient(Fd fd) : fd_(std::move(fd)) {}
    Fd fd_;
};

}  // namespace tarnix::platform::service
