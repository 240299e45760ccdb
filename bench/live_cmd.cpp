// tarnix-bench live ROOT --app-support DIR [--changes N] [--rate R] [--burst N]
//
// Creates an engine on ROOT (index kept under DIR, hidden files indexed; a
// fresh DIR makes the start a full walk) and waits until it is ready and the
// walk's compaction is done. Before that it makes the folder
// "tarnix-live-<pid>" in ROOT with four sub-folders for the steady changes and
// four for the burst, so the walk lists (and the watcher watches) them.
// Then, through the C interface only:
//
//   create  a writer thread creates N files (default 1,000) at R per second
//           (default 50), one folder after the other;
//   rename  the same files are renamed in their folders at the same rate;
//   burst   a writer thread creates B files (default 10,000) as fast as it can.
//
// For create and rename the main thread polls every 2 ms: it searches each
// pending name through tarnix_engine_search (the query is the file's unique
// name, which no other name contains) and takes the change as arrived when a
// hit's path is the expected path. Latency: from just before the creating or
// renaming call to the end of the search that found it (so at most one poll
// late); p50, p99 and max are printed, and changes not found within 10 s
// count as missed. After the renames the old names are searched once more:
// none may still be found.
//
// For the burst it prints the writer's time, the wall time until the index
// holds all B files (tarnix_status.file_count), and the CPU time spent over
// that span by the watcher thread ("tarnix-watcher", whose thread CPU clock
// is read through its thread id) and by the whole engine (the process CPU
// time less that of the writer and of the main thread).
//
// Each phase also reports the directory entries that rescans listed during it
// (tarnix_status.walk_entries): 0 unless the watcher had to fall back to a
// rescan (for example an inotify queue overflow).
//
// At the end the engine is freed and the folder removed.
#include "live_cmd.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tarnix.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 4;
constexpr auto kPollEvery = std::chrono::milliseconds(2);
constexpr double kGiveUpMs = 10'000;
constexpr double kBurstGiveUpMs = 300'000;

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: tarnix-bench live ROOT --app-support DIR [--changes N] [--rate R] "
                 "[--burst N]\n");
    std::exit(2);
}

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double cpuMs(clockid_t clock) {
    timespec ts{};
    if (::clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The id of this process's thread named `name`, 0 when there is none.
pid_t threadNamed(std::string_view name) {
    std::error_code ec;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", ec)) {
        std::ifstream f(task.path() / "comm");
        std::string comm;
        if (std::getline(f, comm) && comm == name) {
            return static_cast<pid_t>(std::strtol(task.path().filename().c_str(), nullptr, 10));
        }
    }
    return 0;
}

// CPU time of thread `tid` of this process: its thread CPU clock, whose id
// the kernel derives from the thread id (as pthread_getcpuclockid does).
double threadCpuMs(pid_t tid) {
    if (tid == 0) return -1;
    const auto clock = static_cast<clockid_t>((~static_cast<std::uint32_t>(tid) << 3) | 6u);
    return cpuMs(clock);
}

tarnix_status statusOf(tarnix_engine* e) {
    tarnix_status st{};
    tarnix_engine_status(e, &st);
    return st;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// ---- searching for one name ------------------------------------------------------

struct Lookup {
    std::string_view path;
    bool found = false;
};

void onHits(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* l = static_cast<Lookup*>(ctx);
    if (err != 0 || hits == nullptr) return;
    for (std::size_t i = 0; i < hits->count; ++i) {
        const tarnix_hit& h = hits->hits[i];
        if (std::string_view(hits->strings + h.path_offset, h.path_len) == l->path) {
            l->found = true;
            return;
        }
    }
}

class Searcher {
  public:
    explicit Searcher(tarnix_engine* e) : e_(e) {}
    // Whether a search for `query` finds the record at `path`.
    bool finds(std::string_view query, std::string_view path) {
        Lookup l{path};
        tarnix_engine_search(e_, next_++, query.data(), query.size(), onHits, &l);
        return l.found;
    }

  private:
    tarnix_engine* e_;
    std::uint64_t next_ = 1;
};

// ---- steady changes --------------------------------------------------------------------

// One change on disk, and what shows it arrived.
struct Change {
    std::string query;  // the unique name
    std::string path;   // the path a hit must have
    Clock::time_point at;
};

// The writer's hand-over to the poller.
struct Feed {
    std::mutex m;
    std::vector<Change> fresh;
    bool done = false;
};

struct Latencies {
    std::vector<double> ms;
    int missed = 0;
};

// Makes `n` changes at `rate` per second on its own thread; `make(i)` makes
// the i-th and says what to look for.
std::thread steadyWriter(Feed& feed, int n, double rate, std::function<Change(int)> make) {
    return std::thread([&feed, n, rate, make = std::move(make)] {
        const Clock::time_point t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_until(t0 + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(i / rate)));
            Change c = make(i);
            std::lock_guard lk(feed.m);
            feed.fresh.push_back(std::move(c));
        }
        std::lock_guard lk(feed.m);
        feed.done = true;
    });
}

// Searches every pending change each poll until the writer is done and
// every change arrived or was given up.
Latencies poll(Searcher& s, Feed& feed) {
    Latencies out;
    std::vector<Change> waiting;
    for (;;) {
        bool done;
        {
            std::lock_guard lk(feed.m);
            for (Change& c : feed.fresh) waiting.push_back(std::move(c));
            feed.fresh.clear();
            done = feed.done;
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (s.finds(it->query, it->path)) {
                out.ms.push_back(msSince(it->at));
                it = waiting.erase(it);
            } else if (msSince(it->at) > kGiveUpMs) {
                ++out.missed;
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        if (done && waiting.empty()) return out;
        std::this_thread::sleep_for(kPollEvery);
    }
}

void printLatencies(const char* what, const Latencies& l, std::uint64_t rescanned) {
    std::printf(
        "%-8s %5zu found  p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  missed %d  "
        "rescanned %llu entries\n",
        what, l.ms.size(), quantile(l.ms, 0.5), quantile(l.ms, 0.99),
        l.ms.empty() ? 0.0 : *std::max_element(l.ms.begin(), l.ms.end()), l.missed,
        static_cast<unsigned long long>(rescanned));
}

std::string numbered(const char* prefix, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%s%06d", prefix, i);
    return buf;
}

bool createFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, "x\n", 2) == 2;
    return ::close(fd) == 0 && ok;
}

// ---- the engine --------------------------------------------------------------------------

void printWarnings(void*, tarnix_log_level level, const char* message) {
    if (level <= TARNIX_LOG_WARN) std::fprintf(stderr, "engine: %s\n", message);
}

// Waits until the start-up walk has ended and, after a full walk, until the
// compaction that follows it is done.
bool waitReady(tarnix_engine* e, tarnix_status& st) {
    for (;;) {
        st = statusOf(e);
        const bool settled = st.state == TARNIX_STATE_READY || st.state == TARNIX_STATE_ERROR;
        if (settled && std::string_view(st.message).rfind("starting", 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (st.state != TARNIX_STATE_READY) return false;
    if (std::string_view(st.message).rfind("indexed ", 0) == 0) {
        const Clock::time_point t0 = Clock::now();
        while (statusOf(e).compact_count == 0 && msSince(t0) < kBurstGiveUpMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Args {
    std::string root;
    const char* appSupport = nullptr;
    int changes = 1000;
    double rate = 50;
    int burst = 10'000;
};

Args parse(int argc, char** argv) {
    Args a;
    for (int i = 0; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--app-support" && hasValue) {
            a.appSupport = argv[++i];
        } else if (arg == "--changes" && hasValue) {
            a.changes = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--rate" && hasValue) {
            a.rate = std::max(1.0, std::atof(argv[++i]));
        } else if (arg == "--burst" && hasValue) {
            a.burst = std::max(1, std::atoi(argv[++i]));
        } else if (!arg.empty() && arg[0] != '-' && a.root.empty()) {
            a.root = arg;
        } else {
            usage();
        }
    }
    if (a.root.empty() || a.appSupport == nullptr) usage();
    return a;
}

}  // namespace

int liveCommand(int argc, char** argv) {
    const Args args = parse(argc, argv);
    std::error_code ec;
    const std::string root = fs::canonical(args.root, ec).string();
    if (ec) {
        std::fprintf(stderr, "tarnix-bench: %s: %s\n", args.root.c_str(), ec.message().c_str());
        return 1;
    }
    const std::string top = root + "/tarnix-live-" + std::to_string(::getpid());
    std::vector<std::string> steadyDirs, burstDirs;
    for (int i = 0; i < kFolders; ++i) {
        steadyDirs.push_back(top + "/d" + std::to_string(i));
        burstDirs.push_back(top + "/b" + std::to_string(i));
    }
    for (const auto& d : steadyDirs) fs::create_directories(d, ec);
    for (const auto& d : burstDirs) fs::create_directories(d, ec);
    if (ec) {
        std::fprintf(stderr, "tarnix-bench: cannot create %s: %s\n", top.c_str(),
                     ec.message().c_str());
        return 1;
    }

    tarnix_set_log_cb(printWarnings, nullptr);
    const char* roots[] = {root.c_str()};
    tarnix_config cfg{};
    cfg.app_support = args.appSupport;
    cfg.roots = roots;
    cfg.roots_count = 1;
    cfg.index_hidden_files = 1;
    cfg.persistent = 1;
    const Clock::time_point created = Clock::now();
    tarnix_err err = 0;
    tarnix_engine* e = tarnix_engine_new(&cfg, nullptr, nullptr, &err);
    if (e == nullptr) {
        std::fprintf(stderr, "tarnix-bench: engine not created (error %d)\n",
                     static_cast<int>(err));
        fs::remove_all(top, ec);
        return 1;
    }
    tarnix_status st{};
    const bool ready = waitReady(e, st);
    std::printf("status: %s\n", st.message);
    std::printf("ready after %.0f ms, %u entries\n", msSince(created), st.file_count);
    if (!ready) {
        tarnix_engine_free(e);
        fs::remove_all(top, ec);
        return 1;
    }

    Searcher searcher(e);
    int missed = 0;
    auto runPhase = [&](const char* what, std::function<Change(int)> make) {
        const std::uint64_t listed = statusOf(e).walk_entries;
        Feed feed;
        std::thread writer = steadyWriter(feed, args.changes, args.rate, std::move(make));
        const Latencies l = poll(searcher, feed);
        writer.join();
        missed += l.missed;
        printLatencies(what, l, statusOf(e).walk_entries - listed);
    };
    std::printf("%d changes per phase at %.0f per second over %d folders; target p99 <= 1000 ms\n",
                args.changes, args.rate, kFolders);

    auto createdPath = [&](int i) {
        return steadyDirs[static_cast<std::size_t>(i % kFolders)] + "/" + numbered("tlc", i) +
               ".txt";
    };
    auto renamedPath = [&](int i) {
        return steadyDirs[static_cast<std::size_t>(i % kFolders)] + "/" + numbered("tlm", i) +
               ".txt";
    };
    runPhase("create", [&](int i) {
        Change c{numbered("tlc", i), createdPath(i), Clock::now()};
        if (!createFile(c.path)) std::fprintf(stderr, "cannot create %s\n", c.path.c_str());
        return c;
    });
    runPhase("rename", [&](int i) {
        Change c{numbered("tlm", i), renamedPath(i), Clock::now()};
        if (::rename(createdPath(i).c_str(), c.path.c_str()) != 0)
            std::fprintf(stderr, "cannot rename to %s\n", c.path.c_str());
        return c;
    });
    int stale = 0;
    for (int i = 0; i < args.changes; ++i) {
        if (searcher.finds(numbered("tlc", i), createdPath(i))) ++stale;
    }
    std::printf("old names still found after the renames: %d\n", stale);

    // The burst.
    const tarnix_status before = statusOf(e);
    const pid_t watcherTid = threadNamed("tarnix-watcher");
    const double watcher0 = threadCpuMs(watcherTid);
    const double process0 = cpuMs(CLOCK_PROCESS_CPUTIME_ID);
    const double self0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    std::atomic<double> writerCpu{0}, writerWall{0};
    std::atomic<int> failed{0};
    const Clock::time_point t0 = Clock::now();
    std::thread writer([&] {
        const double c0 = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < args.burst; ++i) {
            const std::string p = burstDirs[static_cast<std::size_t>(i % kFolders)] + "/" +
                                  numbered("tlb", i) + ".txt";
            if (!createFile(p)) ++failed;
        }
        writerCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - c0;
        writerWall = msSince(t0);
    });
    const std::uint64_t want = std::uint64_t{before.file_count} + static_cast<unsigned>(args.burst);
    while (statusOf(e).file_count < want && msSince(t0) < kBurstGiveUpMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double allIn = msSince(t0);
    writer.join();
    const double watcherCpu = threadCpuMs(watcherTid) - watcher0;
    const double processCpu = cpuMs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double selfCpu = cpuMs(CLOCK_THREAD_CPUTIME_ID) - self0;
    const tarnix_status after = statusOf(e);
    const bool lastFound =
        searcher.finds(numbered("tlb", args.burst - 1),
                       burstDirs[static_cast<std::size_t>((args.burst - 1) % kFolders)] + "/" +
                           numbered("tlb", args.burst - 1) + ".txt");

    std::printf(
        "burst: %d files written in %.0f ms (%d failed); all in the index after %.0f ms "
        "(%u of %llu; last name found: %s); rescanned %llu entries\n",
        args.burst, writerWall.load(), failed.load(), allIn, after.file_count,
        static_cast<unsigned long long>(want), lastFound ? "yes" : "no",
        static_cast<unsigned long long>(after.walk_entries - before.walk_entries));
    if (watcherTid == 0 || watcherCpu < 0) {
        std::printf("burst CPU: watcher thread not found\n");
    } else {
        std::printf(
            "burst CPU: watcher thread %.0f ms, engine %.0f ms (process %.0f ms less "
            "writer %.0f ms and main thread %.0f ms)\n",
            watcherCpu, processCpu - writerCpu.load() - selfCpu, processCpu, writerCpu.load(),
            selfCpu);
    }

    tarnix_engine_free(e);
    fs::remove_all(top, ec);
    return missed == 0 && stale == 0 && after.file_count >= want ? 0 : 1;
}
