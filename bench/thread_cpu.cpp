/*
 * Collects cumulative per-thread times from procfs and prints them summed by thread name. Each
 * sample overwrites a thread's earlier entry, while entries of ended threads stay in the map, so
 * print can add up the last known times of both. Files that vanish or do not parse are passed
 * over, since threads may end while the directory is being read.
 */
#include "thread_cpu.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace tarnix::bench {
namespace {

// The first bytes of a small file of /proc/self; empty when it cannot be read.
std::string readSmall(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::array<char, 1024> buf;
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    ::close(fd);
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

std::uint64_t number(std::string_view s) {
    std::uint64_t v = 0;
    // Stops at the first non-digit; v stays 0 when there is no leading number or it overflows.
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// The space-separated fields of `s`.
std::vector<std::string_view> fields(std::string_view s) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> out;
    while (!s.empty()) {
        const std::size_t start = s.find_first_not_of(" \n");
        if (start == std::string_view::npos) break;
        s.remove_prefix(start);
        // The last field may have no separator after it; min then turns npos into the remaining
        // length.
        const std::size_t end = std::min(s.find_first_of(" \n"), s.size());
        out.push_back(s.substr(0, end));
        s.remove_prefix(end);
    }
    return out;
}

}  // namespace

void ThreadCpu::sample() {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc/self/task"), ::closedir);
    if (!dir) return;
    while (const dirent* d = ::readdir(dir.get())) {
        if (d->d_name[0] == '.') continue;
        const std::string task = std::string("/proc/self/task/") + d->d_name;
        const std::string stat = readSmall(task + "/stat");
        // "tid (name) state ...": the name may hold spaces and parentheses.
        const std::size_t open = stat.find('(');
        // Searching for the last ')' keeps a name such as "a) b" whole: "12 (a) b) S" yields that
        // name and leaves " S" for the fields.
        const std::size_t close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::vector<std::string_view> f = fields(std::string_view(stat).substr(close + 1));
        if (f.size() < 13) continue;  // state is f[0]; utime, stime are f[11], f[12]
        Times t;
        t.userTicks = number(f[11]);
        t.systemTicks = number(f[12]);
        // "run_ns wait_ns slices"
        const std::string schedText = readSmall(task + "/schedstat");
        const std::vector<std::string_view> sched = fields(schedText);
        // Without a readable schedstat the wait stays 0, and print then counts that time as sleep.
        if (sched.size() >= 2) t.waitNs = number(sched[1]);
        const auto tid = static_cast<pid_t>(std::atoi(d->d_name));
        // The times are totals since the thread began, so the new value replaces the old one
        // instead of being added. The name is part of the key beside the tid.
        threads_[{tid, stat.substr(open + 1, close - open - 1)}] = t;
    }
}

void ThreadCpu::print(double seconds) const {
    struct Sum {
        int threads = 0;
        Times t;
    };
    std::map<std::string, Sum> byName;
    for (const auto& [key, t] : threads_) {
        Sum& s = byName[key.second];
        ++s.threads;
        s.t.userTicks += t.userTicks;
        s.t.systemTicks += t.systemTicks;
        s.t.waitNs += t.waitNs;
    }
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const auto& [name, s] : byName) {
        const double user = static_cast<double>(s.t.userTicks) / hz;
        const double system = static_cast<double>(s.t.systemTicks) / hz;
        const double wait = static_cast<double>(s.t.waitNs) / 1e9;
        // Two threads over a 10 s run have 20 s between them; with 3 s user, 1 s system and 0.5 s
        // waiting, 15.5 s remain as sleep. The clamp keeps a small excess in the measured times
        // from printing as negative.
        const double asleep = std::max(0.0, seconds * s.threads - user - system - wait);
        std::printf(
            "threads %s x%d: user %.2f s, system %.2f s, waited for a CPU %.2f s, asleep %.2f s\n",
            name.c_str(), s.threads, user, system, wait, asleep);
    }
}

}  // namespace tarnix::bench
