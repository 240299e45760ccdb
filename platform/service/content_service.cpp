/*
 * Runs a worker function for clients over a Unix SOCK_SEQPACKET socket, one run at a time in one
 * long-lived process. A poll loop accepts connections and reads requests, while the run goes on a
 * detached thread with the client's two descriptors placed over 0, 1 and 2. When it ends, the
 * standard descriptors go back to /dev/null and the status is sent as a reply. Loop and worker
 * share the run flag and the run's descriptors under one mutex. ServiceClient is the other end: it
 * connects, sends a request, then receives the reply.
 */
#include "platform/service/content_service.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio_ext.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/env.h"

namespace tarnix::platform::service {
namespace {

// Bounds a whole request, which travels as one datagram: requestRun() sends no more, and
// receiveMessage() marks a longer one truncated.
constexpr std::size_t kMaxMessage = 64 * 1024;
constexpr std::size_t kMaxFds = 8;  // more than a request needs, so extras are seen (and closed)

Result<sockaddr_un> socketAddress(std::string_view folder) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = std::string(folder) + "/" + std::string(kServiceName);
    // The terminating NUL must fit too: with Linux's 108-byte sun_path the longest path is 107
    // bytes.
    if (path.size() >= sizeof addr.sun_path) return Error::NameTooLong;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

Status sendMessage(int fd, std::string_view bytes, std::span<const int> fds = {}) {
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    if (!fds.empty()) {
        // The control buffer above has room for two descriptors, the input and output of a run.
        if (fds.size() > 2) return Error::InvalidArg;
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    // A sequenced-packet send takes the whole message or fails, so only an interrupted call is
    // repeated. MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
    while (::sendmsg(fd, &msg, MSG_NOSIGNAL) < 0)
        if (errno != EINTR) return errorFromErrno(errno);
    return {};
}

// A reply is five bytes, the kind and then the int in host byte order, as both ends share a
// machine. ServiceClient::receive() accepts no other size.
Status sendReply(int fd, char kind, int value) {
    char buf[5] = {kind};
    std::memcpy(buf + 1, &value, sizeof value);
    return sendMessage(fd, std::string_view(buf, sizeof buf));
}

// One received datagram and the descriptors that came with it (owned).
struct Message {
    std::string bytes;
    std::vector<Fd> fds;
    bool truncated = false;
};

// Nothing (EndOfStream) when the peer has gone.
Result<Message> receiveMessage(int fd) {
    Message m;
    // The extra byte lets a message past the bound show up as n > kMaxMessage.
    m.bytes.resize(kMaxMessage + 1);
    iovec iov{m.bytes.data(), m.bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFds)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    // Received descriptors are close-on-exec from the start, with no gap in which another thread's
    // exec could inherit them.
    while ((n = ::recvmsg(fd, &msg, MSG_CMSG_CLOEXEC)) < 0)
        if (errno != EINTR) return errno == ECONNRESET ? Error::EndOfStream : errorFromErrno(errno);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // CMSG_LEN(0) is the header alone: with a 16-byte header, a cmsg_len of 24 leaves 8 bytes,
        // two descriptors.
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            // Owned at once, so whichever way the message is later dropped, its descriptors are
            // closed.
            m.fds.emplace_back(received);
        }
    }
    if (n == 0 && m.fds.empty()) return Error::EndOfStream;
    // MSG_CTRUNC means more descriptors came than the control buffer holds; the message is then
    // unusable even if its bytes are whole.
    m.truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0 ||
                  static_cast<std::size_t>(n) > kMaxMessage;
    m.bytes.resize(static_cast<std::size_t>(n));
    return m;
}

// The arguments of a run request, or nothing when it is malformed or has
// too many of them.
std::optional<std::vector<std::string>> parseRun(const Message& m) {
    // The caller has already seen 'R' in the first byte, so substr(1) cannot be out of range.
    // After it each argument ends in a NUL: "Ra\0b\0" gives "a" and "b", a bare "R" gives no
    // arguments, and "Ra" is malformed.
    if (m.truncated || m.fds.size() != 2) return std::nullopt;
    std::string_view rest = std::string_view(m.bytes).substr(1);
    std::vector<std::string> args;
    while (!rest.empty()) {
        std::size_t nul = rest.find('\0');
        if (nul == std::string_view::npos || args.size() == kMaxArguments) return std::nullopt;
        args.emplace_back(rest.substr(0, nul));
        rest.remove_prefix(nul + 1);
    }
    return args;
}

[[noreturn]] void die() {
    ::_exit(1);
}

// The loop in start() and at most one worker thread use this object. A run holds its own reference
// to its connection, so the descriptor stays open, and its number is not reused, until finish()
// has replied.
class Service {
  public:
    Service(WorkerMain workerMain, ServiceOptions options)
        : workerMain_(workerMain), options_(std::move(options)) {}

    [[noreturn]] void start();

  private:
    void acceptConnection();
    void handle(const std::shared_ptr<Fd>& conn);
    void startRun(const std::shared_ptr<Fd>& conn, std::vector<std::string> args,
                  std::vector<Fd> fds);
    void finish(const std::shared_ptr<Fd>& conn, int status);

    WorkerMain workerMain_;
    ServiceOptions options_;
    int nullFd_ = -1;
    Fd listen_;

    std::mutex m_;  // guards the four below
    bool started_ = false;
    std::shared_ptr<Fd> connection_;
    Fd input_, output_;
};

void Service::start() {
    ::signal(SIGPIPE, SIG_IGN);
    // A spare /dev/null above the standard descriptors: where 0, 1 and 2
    // point between runs.
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devnull < 0) die();
    // At least 3, because a process started with 0, 1 or 2 closed could get one of those from
    // open(), and a run's dup2 would then overwrite it.
    nullFd_ = ::fcntl(devnull, F_DUPFD_CLOEXEC, 3);
    ::close(devnull);
    if (nullFd_ < 0) die();

    if (!makeDirs(options_.folder, 0700)) die();
    auto dir = openDir(options_.folder);
    if (!dir || !checkPrivateDir(dir->get())) die();
    auto addr = socketAddress(options_.folder);
    if (!addr) die();

    listen_ = Fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!listen_) die();
    // A socket left by an earlier service is replaced; a live one is not.
    struct stat st;
    if (::lstat(addr->sun_path, &st) == 0) {
        // Anything other than a socket under this name is left alone, and the service gives up.
        if (!S_ISSOCK(st.st_mode)) die();
        Fd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        if (!probe ||
            ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0)
            die();
        ::unlink(addr->sun_path);
    }
    // Bound and listening under a temporary name first, so the socket's name
    // appears only once it accepts connections.
    sockaddr_un tmp = *addr;
    std::string tmpPath = std::string(addr->sun_path) + ".tmp";
    if (tmpPath.size() >= sizeof tmp.sun_path) die();
    std::memcpy(tmp.sun_path, tmpPath.c_str(), tmpPath.size() + 1);
    ::unlink(tmp.sun_path);
    // The mode is set before listen(), so no connection can be made under the wider mode the umask
    // may have left.
    if (::bind(listen_.get(), reinterpret_cast<const sockaddr*>(&tmp), sizeof tmp) != 0 ||
        ::chmod(tmp.sun_path, 0600) != 0 || ::listen(listen_.get(), 8) != 0 ||
        ::rename(tmp.sun_path, addr->sun_path) != 0)
        die();

    for (;;) {
        std::shared_ptr<Fd> conn;
        {
            std::lock_guard lk(m_);
            conn = connection_;
        }
        // poll() skips a negative descriptor, which is how the second entry rests while there is
        // no client.
        pollfd p[2] = {{listen_.get(), POLLIN, 0}, {conn ? conn->get() : -1, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            die();
        }
        // The current client goes first: if its run request is waiting, started_ is set before
        // acceptConnection() could replace its connection.
        if (p[1].revents != 0) handle(conn);
        if (p[0].revents != 0) acceptConnection();
    }
}

void Service::acceptConnection() {
    auto conn = std::make_shared<Fd>(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!*conn) return;
    ucred cred{};
    socklen_t len = sizeof cred;
    // Only a peer with exactly this effective user id is served; even root is turned away unless
    // the service runs as root.
    if (::getsockopt(conn->get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid()) {
        conn->reset();
        if (options_.onRefusedPeer) options_.onRefusedPeer(cred.pid, cred.uid);
        return;
    }
    std::shared_ptr<Fd> previous;
    {
        std::lock_guard lk(m_);
        if (started_) return;  // busy: the new connection is closed unserved
        // Between runs a newcomer displaces the current client, whose idle connection is then
        // dropped.
        previous = std::exchange(connection_, conn);
    }
    // The previous connection is closed here, once no run holds it.
}

// Runs on the loop thread and takes one message per call. A failed receive counts as the client
// having gone.
void Service::handle(const std::shared_ptr<Fd>& conn) {
    auto msg = receiveMessage(conn->get());
    if (!msg) {
        std::lock_guard lk(m_);
        if (connection_ == conn) {
            // Without this the loop would keep polling a closed connection, which is always ready,
            // and spin.
            connection_.reset();
            // The client is gone in the middle of a run: nobody reads the
            // helper's output any more.
            if (started_) ::_exit(0);
        }
        return;
    }
    char kind = msg->bytes.empty() ? 0 : msg->bytes[0];
    // Answered before started_ is looked at, so a client can ask for the process id during a run.
    if (kind == 'P' && !msg->truncated) {
        (void)sendReply(conn->get(), 'P', static_cast<int>(::getpid()));
        return;
    }
    std::unique_lock lk(m_);
    auto args = kind == 'R' ? parseRun(*msg) : std::nullopt;
    // Unknown kinds and malformed requests end here as well, so a client waiting for a reply gets
    // one.
    if (!args || started_ || connection_ != conn) {
        (void)sendReply(conn->get(), 'R', kRunRefused);
        return;  // the descriptors that came with it are closed
    }
    // Claimed before the thread exists, so neither a second request nor a new connection can slip
    // in. The lock is released next because startRun() takes the same mutex.
    started_ = true;
    lk.unlock();
    startRun(conn, std::move(*args), std::move(msg->fds));
}

void Service::startRun(const std::shared_ptr<Fd>& conn, std::vector<std::string> args,
                       std::vector<Fd> fds) {
    {
        std::lock_guard lk(m_);
        input_ = std::move(fds[0]);
        output_ = std::move(fds[1]);
    }
    // Standard output and error share the client's one output. If any step fails, finish() points
    // all three back to /dev/null.
    if (::dup2(input_.get(), 0) < 0 || ::dup2(output_.get(), 1) < 0 ||
        ::dup2(output_.get(), 2) < 0) {
        finish(conn, kRunFailed);
        return;
    }
    try {
        // Detached so that the loop stays free to notice the client leaving. The closure owns the
        // argument strings, which keeps the argv pointers valid for the whole run.
        std::thread([this, conn, args = std::move(args)] {
            int status = kRunFailed;
            try {
                std::vector<char*> argv;
                // Room for the program name and the closing null: two arguments make four entries,
                // with an argc of 3.
                argv.reserve(args.size() + 2);
                argv.push_back(const_cast<char*>("tarnix-helper"));
                for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                status = workerMain_(static_cast<int>(args.size() + 1), argv.data());
            } catch (const std::bad_alloc&) {
                status = kRunFailed;
            }
            finish(conn, status);
        }).detach();
    } catch (const std::system_error&) {
        // The thread could not be started, so the run is wound up on the loop thread.
        finish(conn, kRunFailed);
    }
}

void Service::finish(const std::shared_ptr<Fd>& conn, int status) {
    {
        std::lock_guard lk(m_);
        // What the worker left in stdio buffers belongs to this run's pipes,
        // not to /dev/null or the next run.
        std::fflush(stdout);
        std::fflush(stderr);
        // Input this run left unread must not reach the next one, and an end-of-file mark left on
        // stdin would stop its reads.
        __fpurge(stdin);
        std::clearerr(stdin);
        // A service still attached to a finished run's pipes must not go on, so a failure ends the
        // process.
        if (::dup2(nullFd_, 0) < 0 || ::dup2(nullFd_, 1) < 0 || ::dup2(nullFd_, 2) < 0) ::_exit(1);
        // Together with the dup2 calls above this drops the service's own copies, so a client
        // reading the output can see its end.
        input_.reset();
        output_.reset();
        // Cleared before the reply goes out, so a client that asks for its next run as soon as it
        // has the status is not refused as busy.
        started_ = false;
    }
    (void)sendReply(conn->get(), 'R', status);
}

}  // namespace

std::optional<std::string> defaultServiceFolder() {
    auto dir = env::get("XDG_RUNTIME_DIR");
    // A relative path would depend on the working directory, so it counts as unset. /run/user/1000
    // gives /run/user/1000/Tarnix.
    if (!dir || dir->empty() || dir->front() != '/') return std::nullopt;
    return std::string(*dir) + "/Tarnix";
}

void serve(WorkerMain workerMain, const ServiceOptions& options) {
    // start() never returns, so the service outlives every worker thread.
    Service service(workerMain, options);
    service.start();
}

Result<ServiceClient> ServiceClient::connect(std::string_view folder) {
    auto addr = socketAddress(folder);
    if (!addr) return addr.error();
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return errorFromErrno(errno);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0)
        return errorFromErrno(errno);
    ucred cred{};
    socklen_t len = sizeof cred;
    // The counterpart of the service's own check: no descriptor is sent to a process of another
    // user.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 ||
        cred.uid != ::geteuid())
        return Error::AccessDenied;
    return ServiceClient(std::move(fd));
}

Status ServiceClient::requestRun(int input, int output, std::span<const std::string> arguments) {
    std::string msg = "R";
    for (const std::string& a : arguments) {
        // A NUL inside an argument would split it: "a\0b" would arrive as two arguments.
        if (a.find('\0') != std::string::npos) return Error::InvalidArg;
        msg += a;
        msg += '\0';
    }
    if (msg.size() > kMaxMessage) return Error::InvalidArg;
    // The receiver gets duplicates, so the caller still owns its two descriptors. It must close
    // its own write end of a pipe before it can read to the end.
    int fds[2] = {input, output};
    return sendMessage(fd_.get(), msg, fds);
}

Status ServiceClient::requestProcessId() {
    return sendMessage(fd_.get(), "P");
}

Result<ServiceClient::Reply> ServiceClient::receive() {
    auto m = receiveMessage(fd_.get());
    if (!m) return m.error();
    // The service replies without descriptors; if some came anyway, they are closed along with the
    // message.
    if (m->truncated || m->bytes.size() != 5) return Error::Unexpected;
    Reply r;
    r.kind = m->bytes[0];
    std::memcpy(&r.value, m->bytes.data() + 1, sizeof r.value);
    return r;
}

// Blocks until the run is over. If the output is a pipe, someone else must drain it, since a full
// pipe stalls the worker; otherwise use requestRun() and receive() separately.
Result<int> ServiceClient::run(int input, int output, std::span<const std::string> arguments) {
    if (auto s = requestRun(input, output, arguments); !s) return s.error();
    auto r = receive();
    if (!r) return r.error();
    // Replies come in order, so an unread answer to requestProcessId() would turn up here first
    // and fail the call.
    if (r->kind != 'R') return Error::Unexpected;
    // This is the worker's status, or kRunRefused or kRunFailed when the service could not run it.
    return r->value;
}

}  // namespace tarnix::platform::service
