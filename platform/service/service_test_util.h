// Test helpers for the content service: a service in a forked process, and
// pipes for a run.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/fsutil.h"
#include "platform/service/content_service.h"

namespace servicetest {

using tarnix::Fd;

// A process running a service; killed at the end of the test if still alive.
class ServiceProcess {
  public:
    // Forks a child that runs `body` (which never returns) and waits until the
    // service's socket appears in `folder` (created here) or the child ends.
    ServiceProcess(const std::string& folder, const std::function<void()>& body) {
        ::mkdir(folder.c_str(), 0700);
        Fd in(::inotify_init1(IN_CLOEXEC));
        ::inotify_add_watch(in.get(), folder.c_str(), IN_MOVED_TO | IN_CREATE);
        pid_ = ::fork();
        if (pid_ == 0) {
            body();
            ::_exit(99);
        }
        Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        for (;;) {
            pollfd p[2] = {{in.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
            if (::poll(p, 2, 30000) <= 0 || p[1].revents != 0) {
                ADD_FAILURE() << "the service did not start";
                return;
            }
            alignas(inotify_event) char buf[4096];
            ssize_t n = ::read(in.get(), buf, sizeof buf);
            for (ssize_t off = 0; off < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + off);
                if (e->len > 0 && tarnix::platform::service::kServiceName == e->name) return;
                off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    ~ServiceProcess() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Waits for the process to end: its exit status, or -1 when killed.
    int wait() {
        int st = 0;
        ::waitpid(pid_, &st, 0);
        reaped_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// The client's ends of a run's two pipes, and the service's ends until sent.
struct RunPipes {
    RunPipes() {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        serviceIn.reset(in[0]);
        write.reset(in[1]);
        read.reset(out[0]);
        serviceOut.reset(out[1]);
    }
    // After the request went out: only the service holds its ends now.
    void sent() {
        serviceIn.reset();
        serviceOut.reset();
    }
    // Everything the run writes, until it ends.
    std::string output() {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(read.get(), buf, sizeof buf)) > 0)
            all.append(buf, static_cast<std::size_t>(n));
        return all;
    }
    void input(const std::string& text, bool close) {
        EXPECT_EQ(::write(write.get(), text.data(), text.size()),
                  static_cast<ssize_t>(text.size()));
        if (close) write.reset();
    }

    Fd serviceIn, write, read, serviceOut;
};

}  // namespace servicetest
