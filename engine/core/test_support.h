// Helpers for engine tests: a fresh temporary folder, files, a private mount
// namespace, a log capture and a wait for an engine's start-up walk.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"

namespace tarnix::enginetest {

// A fresh folder under $TMPDIR (mkdtemp), removed with everything in it.
// When it cannot be made the test fails and path() is empty.
class TempDir {
  public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarnix-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return;
        }
        path_ = tmpl;
    }
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

// Writes `text` to `path`, creating its folders (0755). Whether it was
// written; a caller that ignores it sees a failure in the test that reads
// the file.
inline bool writeFile(const std::string& path, std::string_view text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// Sets one environment variable (or, given nothing, removes it) for the
// life of the guard, then puts back what was there.
class EnvGuard {
  public:
    EnvGuard(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        set(value);
    }
    ~EnvGuard() { set(old_); }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    std::string name_;
    std::optional<std::string> old_;
};

// HOME for one scope.
class HomeGuard : public EnvGuard {
  public:
    explicit HomeGuard(const std::optional<std::string>& home) : EnvGuard("HOME", home) {}
};

// The whole content of a file ("" when it cannot be read).
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs `scenario` in a child process in a private mount namespace of its own,
// so that nothing it mounts is ever seen outside. The scenario returns ""
// when it passed, its failure text otherwise, or "\x01" followed by a reason
// to skip (a mount it needs cannot be made here). Answers the failure text
// ("" for a pass), or nothing with `why` set when the test is to be skipped.
inline std::optional<std::string> inMountNamespace(const std::function<std::string()>& scenario,
                                                   std::string& why) {
    std::array<int, 2> out{};
    if (::pipe(out.data()) != 0) {
        why = "no pipe";
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string err;
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            err = std::string("\x01no private mount namespace: ") + std::strerror(errno);
        } else {
            err = scenario();
        }
        if (!err.empty()) (void)!::write(out[1], err.data(), err.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!text.empty() && text[0] == '\x01') {
        why = text.substr(1);
        return std::nullopt;
    }
    if (!WIFEXITED(status)) return std::string("child died");
    return text;
}

// Captures engine log lines while alive (thread-safe).
class LogCapture {
  public:
    LogCapture() { tlog::setCallback(&LogCapture::sink, this); }
    ~LogCapture() { tlog::setCallback(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::pair<int, std::string>> lines() const {
        std::lock_guard lk(m_);
        return lines_;
    }
    // Number of lines equal to `text`.
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& l : lines())
            if (l.second == text) ++n;
        return n;
    }
    bool has(const std::string& text) const { return count(text) > 0; }
    void clear() {
        std::lock_guard lk(m_);
        lines_.clear();
    }

  private:
    static void sink(void* ctx, std::int32_t level, const char* msg) {
        auto* self = static_cast<LogCapture*>(ctx);
        std::lock_guard lk(self->m_);
        self->lines_.emplace_back(level, msg);
    }
    mutable std::mutex m_;
    std::vector<std::pair<int, std::string>> lines_;
};

// Waits until `e` (an tarnix::Engine) runs no walk and is Ready, as after
// its start-up walk. A template, so that tests of the smaller libraries that
// include this header need not see the engine.
template <class Engine>
::testing::AssertionResult waitReady(const Engine& e,
                                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    using State = decltype(e.state());
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (e.counters().walk_counter.load() == 0 && e.state() == State::Ready)
            return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ::testing::AssertionFailure() << "the engine is not ready after " << limit.count()
                                         << " ms (state " << static_cast<unsigned>(e.state())
                                         << ", walks " << e.counters().walk_counter.load() << ")";
}

}  // namespace tarnix::enginetest
