// An X display for tests: a private Xvfb (found on PATH) started for the
// test program and ended with it. Never the user's own display: the tests
// grab keys and press them. When Xvfb cannot start, reason() says why and
// the test skips.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace tarnix::platform::hotkey::testing {

class XTestServer {
  public:
    XTestServer() { startXvfb(); }
    ~XTestServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XTestServer(const XTestServer&) = delete;
    XTestServer& operator=(const XTestServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& reason() const { return reason_; }

    // Runs a program (argv, no shell) against this display; its exit status.
    int run(std::vector<std::string> argv) const {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<std::string> env{"DISPLAY=" + display_};
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string_view(*e).substr(0, 8) != "DISPLAY=") env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0)
            return 127;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

  private:
    void startXvfb() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            reason_ = "no pipe for Xvfb";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // -noreset: the server would otherwise restart when its last client
        // leaves, refusing connections meanwhile.
        char* argv[] = {const_cast<char*>("Xvfb"),       const_cast<char*>("-displayfd"),
                        const_cast<char*>("3"),          const_cast<char*>("-nolisten"),
                        const_cast<char*>("tcp"),        const_cast<char*>("-noreset"),
                        const_cast<char*>("-screen"),    const_cast<char*>("0"),
                        const_cast<char*>("800x600x24"), nullptr};
        const int rc = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            pid_ = -1;
            reason_ = "no X display: Xvfb is not installed (apt-get install xvfb)";
            return;
        }
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) {
            reason_ = "Xvfb did not start";
            return;
        }
        display_ = ":" + number;
    }

    std::string display_;
    std::string reason_;
    pid_t pid_ = -1;
};

}  // namespace tarnix::platform::hotkey::testing
