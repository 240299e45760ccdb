/*
 * Exercises the content service from the outside, as a client in another process sees it. The
 * fixture forks a process that calls serve() with a small worker; a test then connects, hands over
 * pipe ends with a run request, and judges the run by the pipe's contents and the status reply.
 * The tests order events across the processes through pipe reads, replies and exit statuses, not
 * sleeps. Output ends only when no process holds its writing end, so closing the right ends
 * matters throughout.
 */
#include "platform/service/content_service.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <cstdio>
#include <vector>

#include "core/test_support.h"
#include "platform/service/service_test_util.h"

namespace tarnix::platform::service {
namespace {

using servicetest::RunPipes;
using servicetest::ServiceProcess;

void writeAll(int fd, const std::string& s) {
    (void)::write(fd, s.data(), s.size());
}

// Prints its arguments, then what arrives on standard input until its end,
// and a line on standard error; returns the number of arguments + 5.
int echoMain(int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) out += std::string("arg:") + argv[i] + "\n";
    if (argv[argc] != nullptr) out += "argv not terminated\n";
    writeAll(1, out);
    std::string in;
    char buf[256];
    ssize_t n;
    while ((n = ::read(0, buf, sizeof buf)) > 0) in.append(buf, static_cast<std::size_t>(n));
    writeAll(1, "in:" + in + "\n");
    writeAll(2, "on stderr\n");
    return argc + 5;
}

// Leaves its output in the stdio buffer.
int bufferedMain(int, char**) {
    // With no newline and no fflush the text stays in the buffer, so it arrives only if the
    // service flushes stdout before pointing descriptor 1 back at /dev/null.
    std::printf("buffered");
    return 0;
}

class ContentService : public testing::Test {
  protected:
    std::string folder() const { return tmp_ / "Tarnix"; }

    // Returns once the socket's name has appeared or the start has failed, so connect() may follow
    // without retrying. The lambda runs in the forked child, on that process's own copy of the
    // fixture.
    void startService(WorkerMain main, std::function<void(pid_t, uid_t)> onRefused = nullptr) {
        service_.emplace(folder(), [this, main, onRefused] {
            serve(main, ServiceOptions{folder(), onRefused});
        });
    }

    ServiceClient connect() {
        auto c = ServiceClient::connect(folder());
        EXPECT_TRUE(c.ok());
        return std::move(*c);
    }

    // Sends a run request with a fresh pair of pipes; the test keeps its ends.
    static RunPipes request(ServiceClient& client, const std::vector<std::string>& args = {}) {
        RunPipes pipes;
        EXPECT_TRUE(client.requestRun(pipes.serviceIn.get(), pipes.serviceOut.get(), args).ok());
        // Drops the test's copies of the service's ends; while the test itself held the output's
        // writing end, output() would never see end of file.
        pipes.sent();
        return pipes;
    }

    enginetest::TempDir tmp_;
    std::optional<ServiceProcess> service_;
};

TEST_F(ContentService, RunsTheWorkerWithThePipesAndRepliesItsStatus) {
    startService(echoMain);
    ServiceClient client = connect();
    const std::vector<std::string> args = {"--app-support", "/x y", ""};
    for (int round = 0; round < 2; ++round) {  // the same process serves run after run
        RunPipes pipes = request(client, args);
        pipes.input("hello", true);
        EXPECT_EQ(pipes.output(),
                  "arg:tarnix-helper\narg:--app-support\narg:/x y\narg:\nin:hello\non stderr\n");
        auto reply = client.receive();
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->kind, 'R');
        EXPECT_EQ(reply->value, 9);
    }
    ASSERT_TRUE(client.requestProcessId().ok());
    auto pid = client.receive();
    ASSERT_TRUE(pid.ok());
    EXPECT_EQ(pid->kind, 'P');
    EXPECT_EQ(pid->value, service_->pid());
}

TEST_F(ContentService, OutputLeftInStdioBuffersReachesTheRun) {
    startService(bufferedMain);
    ServiceClient client = connect();
    RunPipes pipes = request(client);
    EXPECT_EQ(pipes.output(), "buffered");
    EXPECT_EQ(client.receive()->value, 0);
}

TEST_F(ContentService, SixteenArgumentsAtMost) {
    startService(echoMain);
    ServiceClient client = connect();
    // Sixteen arguments and the program name make argc 17, so echoMain returns 17 + 5 = 22;
    // seventeen arguments are refused before the worker is called.
    for (auto [count, status] : {std::pair{16, 22}, std::pair{17, kRunRefused}}) {
        std::vector<std::string> args(static_cast<std::size_t>(count), "a");
        RunPipes pipes;
        // run() waits for the status and echoMain returns only at the end of its input, so this
        // end must be closed first.
        pipes.write.reset();  // no input
        auto s = client.run(pipes.serviceIn.get(), pipes.serviceOut.get(), args);
        ASSERT_TRUE(s.ok());
        EXPECT_EQ(*s, status) << count << " arguments";
    }
}

TEST_F(ContentService, MalformedRequestsAreRefused) {
    startService(echoMain);
    ServiceClient client = connect();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Fd r(fds[0]), w(fds[1]);
    // A run without descriptors, one with a single descriptor, an argument
    // without its NUL, an unknown request.
    auto raw = [&](std::string_view bytes, int nfds) {
        iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
        if (nfds > 0) {
            msg.msg_control = control;
            msg.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            // cmsg_len leaves out the trailing padding that msg_controllen includes: on 64-bit
            // Linux one descriptor gives 20 here and 24 there.
            c->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
            std::memcpy(CMSG_DATA(c), fds, sizeof(int) * nfds);
        }
        ASSERT_GT(::sendmsg(client.fd(), &msg, 0), 0);
        auto reply = client.receive();
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply->kind, 'R');
        EXPECT_EQ(reply->value, kRunRefused) << bytes;
    };
    raw("R", 0);
    raw("R", 1);
    raw(std::string_view("Rabc", 4), 2);
    raw("X", 2);
    // The refused requests' descriptors were closed: the pipe's reading end
    // sees the end once the test drops its writing end.
    w.reset();
    // End of file needs every copy of the writing end closed; one kept by the service from the two
    // requests that carried it would leave this read blocked.
    char c;
    EXPECT_EQ(::read(r.get(), &c, 1), 0);
}

TEST_F(ContentService, BusyServiceRefusesRequestsAndConnections) {
    startService(echoMain);
    ServiceClient client = connect();
    RunPipes pipes = request(client);
    // The writing end stays open, so echoMain cannot finish until the test closes it.
    pipes.input("first", false);
    // The worker is now reading its input: the run is in progress.
    std::string head;
    char ch;
    // Reads byte by byte to stop right after the first line, leaving the rest for output().
    while (head.find('\n') == std::string::npos && ::read(pipes.read.get(), &ch, 1) == 1)
        head += ch;
    EXPECT_EQ(head, "arg:tarnix-helper\n");

    RunPipes second;
    // The connection can still send during its run, and the reply read here must be the refusal,
    // because the first run cannot end yet.
    auto refused = client.run(second.serviceIn.get(), second.serviceOut.get(), {});
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(*refused, kRunRefused);

    // A new connection is closed unserved; the running one stays current.
    ServiceClient other = connect();
    (void)other.requestProcessId();  // may already fail: the service closed it
    EXPECT_EQ(other.receive().error(), Error::EndOfStream);

    pipes.input("", true);
    EXPECT_EQ(pipes.output(), "in:first\non stderr\n");
    EXPECT_EQ(client.receive()->value, 6);
}

TEST_F(ContentService, ANewerConnectionReplacesAnIdleOne) {
    startService(echoMain);
    ServiceClient older = connect();
    ASSERT_TRUE(older.requestProcessId().ok());
    // connect() can return while the connection still waits to be accepted; a reply proves that
    // the service has taken it.
    ASSERT_TRUE(older.receive().ok());
    ServiceClient newer = connect();
    ASSERT_TRUE(newer.requestProcessId().ok());
    ASSERT_TRUE(newer.receive().ok());  // accepted, so the older one is closed

    RunPipes pipes;
    EXPECT_FALSE(older.run(pipes.serviceIn.get(), pipes.serviceOut.get(), {}).ok());
    pipes.write.reset();
    EXPECT_EQ(*newer.run(pipes.serviceIn.get(), pipes.serviceOut.get(), {}), 6);
}

TEST_F(ContentService, AnIdleConnectionMayGoAway) {
    startService(echoMain);
    {
        ServiceClient gone = connect();
        ASSERT_TRUE(gone.requestProcessId().ok());
        ASSERT_TRUE(gone.receive().ok());
    }
    ServiceClient next = connect();
    RunPipes pipes;
    pipes.write.reset();
    EXPECT_EQ(
        *next.run(pipes.serviceIn.get(), pipes.serviceOut.get(), std::vector<std::string>{"x"}), 7);
}

TEST_F(ContentService, LosingTheClientDuringARunEndsTheService) {
    startService(echoMain);
    // Declared outside the block so the input's writing end outlives the client: echoMain keeps
    // waiting, and the run cannot end before the connection is lost.
    std::optional<RunPipes> pipes;
    {
        ServiceClient client = connect();
        pipes.emplace(request(client));
        char ch;
        ASSERT_EQ(::read(pipes->read.get(), &ch, 1), 1);  // the worker runs
    }
    // wait() gives -1 for a process killed by a signal, so 0 means the service exited by itself.
    EXPECT_EQ(service_->wait(), 0);
}

TEST_F(ContentService, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    Fd reportRead(report[0]), reportWrite(report[1]);
    startService(echoMain,
                 [fd = report[1]](pid_t, uid_t uid) { writeAll(fd, std::to_string(uid) + "\n"); });
    // With the writing end held only by the service, reading the report returns 0 instead of
    // blocking if the service ends without reporting.
    reportWrite.reset();
    // Open the way for the other user, so only the peer check stands between.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(folder().c_str(), 0711), 0);
    std::string sock = folder() + "/" + std::string(kServiceName);
    ASSERT_EQ(::chmod(sock.c_str(), 0666), 0);

    pid_t child = ::fork();
    if (child == 0) {
        // The group ids go first: once the user ids are dropped, the process may no longer change
        // them.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(10);
        int s = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, sock.c_str());
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(11);
        (void)::send(s, "P", 1, MSG_NOSIGNAL);
        char buf[8];
        ::_exit(::recv(s, buf, sizeof buf, 0) <= 0 ? 0 : 12);  // closed unanswered
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    // st is the raw wait status, so an exit code of 11 is printed as 11 * 256 = 2816.
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    char buf[32] = {};
    ASSERT_GT(::read(reportRead.get(), buf, sizeof buf - 1), 0);
    EXPECT_STREQ(buf, "65534\n");

    // The owner is still served.
    ServiceClient client = connect();
    RunPipes pipes;
    pipes.write.reset();
    EXPECT_EQ(*client.run(pipes.serviceIn.get(), pipes.serviceOut.get(), {}), 6);
}

// Forks by hand, because ServiceProcess reports a service that does not start as a test failure.
TEST(ContentServiceStart, AFolderOthersMayWriteToIsRefused) {
    enginetest::TempDir tmp;
    std::string folder = tmp / "open";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    // The umask cuts mkdir's mode, for example 0777 to 0755 under 022, and others could then not
    // write; chmod sets the full mode.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    pid_t child = ::fork();
    if (child == 0) serve(echoMain, ServiceOptions{folder, nullptr});
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1);
}

}  // namespace
}  // namespace tarnix::platform::service
