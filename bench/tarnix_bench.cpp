// tarnix-bench: whole-engine measurements through the C interface.
//
//   tarnix-bench walk ROOT --app-support DIR [--reconcile]
//   tarnix-bench start ROOT --app-support DIR [--log] [--evict]
//   tarnix-bench search INDEX_DIR QUERIES_FILE [--records N] [--runs N]
//   tarnix-bench live ROOT --app-support DIR [--changes N] [--rate R] [--burst N]
//   tarnix-bench content-index ROOT [--make N] [--kib K] [--work DIR] [--no-recoll]
//   tarnix-bench semantic DIR [--files N] [--chunks N] [--dim N] [--snippet BYTES] [--runs N]
//
// ROOT and DIR may be relative: they are read from the working folder. An
// engine that is not made, or a ROOT it cannot walk, ends the run at once,
// non-zero, with the engine's message.
//
// walk: creates an engine on ROOT (index kept under DIR, hidden files
// indexed), waits for its start-up walk and prints the entries indexed, the
// walk time, the peak resident memory and the resident memory at the end,
// and the processor time of the walk's threads by name (sampled every 50 ms,
// so a thread's last 50 ms before it ended may be missing).
// With --reconcile a first engine walks and is freed, and the second start is
// measured (a reconcile once a snapshot can be loaded; until then the second
// start walks again, as its status line shows). After a full walk it also
// waits for the compaction that follows and prints its time (from the
// engine's "compact:" log line), the snapshot size and the resident memory
// after it. It ends with the engine's state then, and exits 0 when the
// engine is usable: ready, or refreshing (rescans the watcher asked for run
// while searches are answered, as when the watch limit leaves folders
// unwatched).
//
// start: creates an engine on ROOT from the snapshot an earlier walk left
// under DIR and prints the time from tarnix_engine_new until it returned and
// until a first search answered, the engine's own mapping time, and the
// resident memory then. --evict drops the snapshot from the page cache
// first; --log prints every engine log line with its time.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_paths.h"
#include "content_cmd.h"
#include "content_index_cmd.h"
#include "live_cmd.h"
#include "photos_cmd.h"
#include "search_cmd.h"
#include "semantic_cmd.h"
#include "tarnix.h"
#include "thread_cpu.h"
#include "tree_model.h"

namespace {

[[noreturn]] void usage() {
    std::fprintf(
        stderr,
        "usage: tarnix-bench walk ROOT --app-support DIR [--reconcile] "
        "[--standard-roots]\n"
        "       tarnix-bench start ROOT --app-support DIR [--standard-roots] [--log] [--evict]\n"
        "       tarnix-bench search INDEX_DIR QUERIES_FILE [--records N] [--runs N] "
        "[--standard-folders]\n"
        "       tarnix-bench live ROOT --app-support DIR [--changes N] [--rate R] "
        "[--burst N]\n"
        "       tarnix-bench content DIR [--bodies N] [--body-kib K] [--runs R] [--reuse]\n"
        "       tarnix-bench content-index ROOT [--make N] [--kib K] [--work DIR] "
        "[--no-recoll]\n"
        "       tarnix-bench semantic DIR [--files N] [--chunks N] [--dim N] "
        "[--snippet BYTES] [--runs N]\n");
    std::exit(2);
}

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when missing.
std::uint64_t statusKiB(std::string_view field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':') {
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// Starts the peak count again from the current resident size.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Run {
    tarnix_engine* engine = nullptr;
    tarnix_status status{};
    double ms = 0;
};

// The roots of a run: ROOT itself, or with --standard-roots the standard
// folders below it (a tree of `make-tree --standard-folders`).
struct Roots {
    std::vector<std::string> paths;
    std::vector<const char*> ptrs;

    Roots(const char* root, bool standard) {
        if (standard) {
            for (const char* name : treegen::kStandardFolders)
                paths.push_back(std::string(root) + "/" + name);
        } else {
            paths.push_back(root);
        }
        for (const std::string& p : paths) ptrs.push_back(p.c_str());
    }
};

// The configuration of every run: `roots` must outlive it.
tarnix_config benchConfig(const Roots& roots, const char* appSupport) {
    tarnix_config cfg{};
    cfg.app_support = appSupport;
    cfg.roots = roots.ptrs.data();
    cfg.roots_count = roots.ptrs.size();
    cfg.index_hidden_files = 1;
    cfg.persistent = 1;
    return cfg;
}

const char* stateName(std::uint32_t state) {
    switch (state) {
        case TARNIX_STATE_COLD:
            return "cold";
        case TARNIX_STATE_READY:
            return "ready";
        case TARNIX_STATE_WALKING:
            return "walking";
        case TARNIX_STATE_REFRESHING:
            return "refreshing";
        case TARNIX_STATE_ERROR:
            return "error";
        default:
            return "unknown";
    }
}

// The engine's first "compact: " log line (the one that follows the walk),
// and the lines of a refused engine creation.
std::mutex g_logLock;
std::string g_compactLine;
std::string g_creationLines;
// With `start --log`: every engine log line, with its time since the
// engine's creation began (g_logFrom, 0 until then).
bool g_echoLog = false;
double g_logFrom = 0;
// With `start --evict`: the snapshot's pages leave the page cache first.
bool g_evict = false;

void keepCompactLine(void*, tarnix_log_level, const char* message) {
    std::lock_guard lk(g_logLock);
    if (g_echoLog)
        std::printf("log %8.1f ms: %s\n", g_logFrom ? nowMs() - g_logFrom : 0.0, message);
    if (std::strncmp(message, "compact: ", 9) == 0) {
        if (g_compactLine.empty()) g_compactLine = message;
    } else if (std::strstr(message, "tarnix_engine_new") != nullptr ||
               std::strstr(message, "root") != nullptr) {
        g_creationLines += message;
        g_creationLines += '\n';
    }
}

// Ends the run at once when the engine was not made, with why.
void requireEngine(const tarnix_engine* engine, tarnix_err err) {
    if (engine) return;
    std::lock_guard lk(g_logLock);
    std::fprintf(stderr, "tarnix-bench: engine not created (error %d)\n%s", static_cast<int>(err),
                 g_creationLines.c_str());
    std::exit(1);
}

// Creates an engine and waits until its start-up walk has ended; with
// `threads`, samples the threads' processor times every 50 ms meanwhile.
Run start(const Roots& roots, const char* appSupport, tarnix::bench::ThreadCpu* threads = nullptr) {
    const tarnix_config cfg = benchConfig(roots, appSupport);
    Run r;
    const double t0 = nowMs();
    tarnix_err err = 0;
    r.engine = tarnix_engine_new(&cfg, nullptr, nullptr, &err);
    requireEngine(r.engine, err);
    for (int polls = 0;; ++polls) {
        if (threads && polls % 25 == 0) threads->sample();
        tarnix_engine_status(r.engine, &r.status);
        const std::string_view msg(r.status.message);
        const bool settled =
            r.status.state == TARNIX_STATE_READY || r.status.state == TARNIX_STATE_ERROR;
        if (settled && msg.rfind("starting", 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.ms = nowMs() - t0;
    if (threads) threads->sample();
    // A walk that could not run (a root that is not there) has nothing to
    // measure.
    if (r.status.state == TARNIX_STATE_ERROR) {
        std::fprintf(stderr, "tarnix-bench: %s\n", r.status.message);
        std::exit(1);
    }
    return r;
}

// The number after `key` in the compact line ("total " gives the total ms).
std::string compactField(const char* key) {
    std::lock_guard lk(g_logLock);
    const std::size_t at = g_compactLine.find(key);
    if (at == std::string::npos) return "?";
    const std::size_t from = at + std::strlen(key);
    return g_compactLine.substr(from, g_compactLine.find(' ', from) - from);
}

// After a full walk: waits for the compaction that follows it.
void reportCompaction(Run& r) {
    // The counter moves just before the line is logged.
    for (int i = 0; i < 600'000 && (r.status.compact_count == 0 || compactField("total ") == "?");
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        tarnix_engine_status(r.engine, &r.status);
    }
    if (r.status.compact_count == 0) {
        std::printf("compaction: none\n");
        return;
    }
    std::printf("compaction: %s ms (freeze %s us, serialise %s ms)\n",
                compactField("total ").c_str(), compactField("freeze ").c_str(),
                compactField("serialise ").c_str());
    std::printf("snapshot: %.1f MiB (%.0f bytes/entry)\n",
                static_cast<double>(r.status.snapshot_bytes) / (1024.0 * 1024.0),
                r.status.file_count
                    ? static_cast<double>(r.status.snapshot_bytes) / r.status.file_count
                    : 0.0);
    std::printf("RSS after compaction: %.1f MiB (anonymous %.1f MiB, file %.1f MiB)\n",
                static_cast<double>(statusKiB("VmRSS")) / 1024.0,
                static_cast<double>(statusKiB("RssAnon")) / 1024.0,
                static_cast<double>(statusKiB("RssFile")) / 1024.0);
}

void printSearch(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    *static_cast<std::size_t*>(ctx) = err == 0 && hits ? hits->count : 0;
}

// Drops the snapshot's pages from the page cache (clean pages of a file no
// other process maps go; what a virtual disk's host caches stays).
void evictSnapshot(const char* appSupport) {
    const std::string path = std::string(appSupport) + "/index/snapshot.trnx";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0)
        std::fprintf(stderr, "tarnix-bench: cannot evict %s\n", path.c_str());
    if (fd >= 0) ::close(fd);
}

int startFromSnapshot(const Roots& roots, const char* appSupport) {
    const tarnix_config cfg = benchConfig(roots, appSupport);
    if (g_evict) evictSnapshot(appSupport);
    const std::uint64_t before = statusKiB("VmRSS");
    const double t0 = nowMs();
    {
        std::lock_guard lk(g_logLock);
        g_logFrom = t0;
    }
    tarnix_err err = 0;
    tarnix_engine* e = tarnix_engine_new(&cfg, nullptr, nullptr, &err);
    const double created = nowMs() - t0;
    requireEngine(e, err);
    // A real word: a one-byte query searches the recent files only and never
    // reads a posting list.
    std::size_t hits = 0;
    constexpr std::string_view kFirst = "report";
    tarnix_engine_search(e, 1, kFirst.data(), kFirst.size(), printSearch, &hits);
    const double searched = nowMs() - t0;
    tarnix_status st{};
    tarnix_engine_status(e, &st);
    std::printf("status: %s\n", st.message);
    std::printf("snapshot: gen %llu, %u entries, %.1f MiB\n",
                static_cast<unsigned long long>(st.snapshot_generation), st.file_count,
                static_cast<double>(st.snapshot_bytes) / (1024.0 * 1024.0));
    std::printf("engine created: %.1f ms (snapshot mapped in %.1f ms)\n", created,
                static_cast<double>(st.launch_mmap_ns) / 1e6);
    std::printf("first search answered: %.1f ms (%zu hits for \"%s\")\n", searched, hits,
                kFirst.data());
    std::printf("RSS: %.1f MiB (%.1f MiB above the start)\n",
                static_cast<double>(statusKiB("VmRSS")) / 1024.0,
                static_cast<double>(statusKiB("VmRSS") - before) / 1024.0);
    tarnix_engine_free(e);
    return st.snapshot_generation != 0 ? 0 : 1;
}

int walk(const Roots& roots, const char* appSupport, bool reconcile) {
    if (reconcile) {
        Run first = start(roots, appSupport);
        std::printf("first start: %s\n", first.status.message);
        tarnix_engine_free(first.engine);
        resetPeak();
    }
    const std::uint64_t before = statusKiB("VmRSS");
    tarnix::bench::ThreadCpu threads;
    Run r = start(roots, appSupport, &threads);
    const std::uint64_t peak = statusKiB("VmHWM");
    const std::uint64_t end = statusKiB("VmRSS");
    const std::uint32_t n = r.status.file_count;
    std::printf("status: %s\n", r.status.message);
    std::printf("entries: %u\n", n);
    std::printf("walk: %.0f ms (from engine creation; snapshot load %.0f ms of it)\n", r.ms,
                static_cast<double>(r.status.launch_mmap_ns) / 1e6);
    std::printf("peak RSS: %.1f MiB (%.0f bytes/entry above the start)\n",
                static_cast<double>(peak) / 1024.0,
                n ? static_cast<double>(peak - before) * 1024.0 / n : 0.0);
    std::printf("RSS at end: %.1f MiB\n", static_cast<double>(end) / 1024.0);
    threads.print(r.ms / 1e3);
    if (std::string_view(r.status.message).rfind("indexed ", 0) == 0) {
        reportCompaction(r);
        // The walk's whole run: the compaction that follows it holds the
        // walked layer while it writes, then maps the new snapshot.
        const std::uint64_t runPeak = statusKiB("VmHWM");
        std::printf(
            "peak RSS through the compaction: %.1f MiB (%.0f bytes/entry above the start)\n",
            static_cast<double>(runPeak) / 1024.0,
            n ? static_cast<double>(runPeak - before) * 1024.0 / n : 0.0);
    }
    tarnix_engine_status(r.engine, &r.status);
    std::printf("state at the end: %s (%s)\n", stateName(r.status.state), r.status.message);
    tarnix_engine_free(r.engine);
    const bool usable =
        r.status.state == TARNIX_STATE_READY || r.status.state == TARNIX_STATE_REFRESHING;
    return usable ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "search") == 0) {
        return searchCommand(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "live") == 0) return liveCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "photos") == 0) return photosCommand(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "content") == 0) {
        return contentCommand(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "content-index") == 0) {
        return contentIndexCommand(argc - 2, argv + 2);
    }
    if (argc >= 2 && std::strcmp(argv[1], "semantic") == 0) {
        return semanticCommand(argc - 2, argv + 2);
    }
    const bool startCmd = argc >= 2 && std::strcmp(argv[1], "start") == 0;
    if (argc < 3 || (!startCmd && std::strcmp(argv[1], "walk") != 0)) usage();
    const char* root = nullptr;
    const char* appSupport = nullptr;
    bool reconcile = false;
    bool standard = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-support") == 0 && i + 1 < argc) {
            appSupport = argv[++i];
        } else if (std::strcmp(argv[i], "--standard-roots") == 0) {
            standard = true;
        } else if (std::strcmp(argv[i], "--log") == 0 && startCmd) {
            g_echoLog = true;
        } else if (std::strcmp(argv[i], "--evict") == 0 && startCmd) {
            g_evict = true;
        } else if (std::strcmp(argv[i], "--reconcile") == 0 && !startCmd) {
            reconcile = true;
        } else if (argv[i][0] != '-' && !root) {
            root = argv[i];
        } else {
            usage();
        }
    }
    if (!root || !appSupport) usage();
    tarnix_set_log_cb(keepCompactLine, nullptr);
    const std::string rootPath = bench::fromWorkingFolder(root);
    const std::string appSupportPath = bench::fromWorkingFolder(appSupport);
    const Roots roots(rootPath.c_str(), standard);
    if (startCmd) return startFromSnapshot(roots, appSupportPath.c_str());
    return walk(roots, appSupportPath.c_str(), reconcile);
}
