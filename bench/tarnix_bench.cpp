// tarnix-bench: whole-engine measurements through the C interface.
//
//   tarnix-bench walk ROOT --app-support DIR [--reconcile]
//
// walk: creates an engine on ROOT (index kept under DIR, hidden files
// indexed), waits for its start-up walk and prints the entries indexed, the
// walk time, the peak resident memory and the resident memory at the end.
// With --reconcile a first engine walks and is freed, and the second start is
// measured (a reconcile once a snapshot can be loaded; until then the second
// start walks again, as its status line shows).
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include "core/tarnix.h"

namespace {

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: tarnix-bench walk ROOT --app-support DIR [--reconcile]\n");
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

// Creates an engine and waits until its start-up walk has ended.
Run start(const char* root, const char* appSupport) {
    const char* roots[] = {root};
    tarnix_config cfg{};
    cfg.app_support = appSupport;
    cfg.roots = roots;
    cfg.roots_count = 1;
    cfg.index_hidden_files = 1;
    cfg.persistent = 1;
    Run r;
    const double t0 = nowMs();
    tarnix_err err = 0;
    r.engine = tarnix_engine_new(&cfg, nullptr, nullptr, &err);
    if (!r.engine) {
        std::fprintf(stderr, "tarnix-bench: engine not created (error %d)\n", static_cast<int>(err));
        std::exit(1);
    }
    for (;;) {
        tarnix_engine_status(r.engine, &r.status);
        const std::string_view msg(r.status.message);
        const bool settled = r.status.state == TARNIX_STATE_READY ||
                             r.status.state == TARNIX_STATE_ERROR;
        if (settled && msg.rfind("starting", 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.ms = nowMs() - t0;
    return r;
}

int walk(const char* root, const char* appSupport, bool reconcile) {
    if (reconcile) {
        Run first = start(root, appSupport);
        std::printf("first start: %s\n", first.status.message);
        tarnix_engine_free(first.engine);
        resetPeak();
    }
    const std::uint64_t before = statusKiB("VmRSS");
    Run r = start(root, appSupport);
    const std::uint64_t peak = statusKiB("VmHWM");
    const std::uint64_t end = statusKiB("VmRSS");
    const std::uint32_t n = r.status.file_count;
    std::printf("status: %s\n", r.status.message);
    std::printf("entries: %u\n", n);
    std::printf("walk: %.0f ms\n", r.ms);
    std::printf("peak RSS: %.1f MiB (%.0f bytes/entry above the start)\n",
                static_cast<double>(peak) / 1024.0,
                n ? static_cast<double>(peak - before) * 1024.0 / n : 0.0);
    std::printf("RSS at end: %.1f MiB\n", static_cast<double>(end) / 1024.0);
    tarnix_engine_free(r.engine);
    return r.status.state == TARNIX_STATE_READY ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || std::strcmp(argv[1], "walk") != 0) usage();
    const char* root = nullptr;
    const char* appSupport = nullptr;
    bool reconcile = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--app-support") == 0 && i + 1 < argc) {
            appSupport = argv[++i];
        } else if (std::strcmp(argv[i], "--reconcile") == 0) {
            reconcile = true;
        } else if (argv[i][0] != '-' && !root) {
            root = argv[i];
        } else {
            usage();
        }
    }
    if (!root || !appSupport) usage();
    return walk(root, appSupport, reconcile);
}
