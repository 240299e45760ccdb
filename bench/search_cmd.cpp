// tarnix-bench search INDEX_DIR QUERIES_FILE [--records N] [--runs N] [--each]
//                     [--standard-folders] [--settings SETTINGS_JSON]
//                     [--gap MS]
//
// Times every query of QUERIES_FILE through tarnix_engine_search: one pass to
// warm up, then --runs passes (default 5). Prints, per query class, the
// number of queries, p50, p99 and the maximum of the wall time per search in
// milliseconds, and the mean hit count; then the queries whose median is
// above 20 ms. With --each, also every query with its median time and its
// candidate count (the records its words and filters select before the
// candidate cap).
//
// The index: when INDEX_DIR (an engine's application-support folder) holds
// the snapshot an earlier walk wrote (index/snapshot.trnx, see `tarnix-bench
// walk`), the engine is opened from it the way the indexing helper opens it:
// read only, no walk, no watcher; the records are in the compacted layout
// every start serves. Otherwise the engine's name index is filled in memory
// with N records (default 1,000,000) of the benchmark tree model the way a
// walk adds them (records parents first, each with its own keys and its
// ancestors' token keys) below INDEX_DIR/home: the layout a first walk
// leaves until it is compacted. Nothing is written to disk. With
// --standard-folders the tree is the one of `make-tree --standard-folders`
// and every standard folder below INDEX_DIR/home is a root of its own.
//
// With --settings, the engine is made the way the program makes it from its
// settings file, writable, and searched while its start-up reconcile and the
// compaction after it run: see search_settings_cmd.cpp.
//
// With --hits, the warm-up pass writes every query's hits to FILE (record id,
// display score, flags, matched words and path, in hit order, after the
// query and its candidate count): two builds that must answer alike are
// compared with diff.
//
// QUERIES_FILE: "[class]" lines open a class; every other non-empty line that
// does not start with "#" is one query ("<empty>" stands for the empty query).
#include "search_cmd.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/handle.h"
#include "core/clock.h"
#include "query_file.h"
#include "tree_fill.h"

namespace history = tarnix::history;

namespace {

using tarnix::Engine;

// CPU time of the whole process (the search's parked job threads included).
double cpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The engine without a walk or a watcher: the records are put in by hand.
tarnix::Seams quietSeams() {
    tarnix::Seams s = tarnix::defaultSeams();
    s.walk.runJob = [](Engine& e, const tarnix::WalkJob& job) {
        if (!job.path) e.setState(tarnix::State::Ready);
    };
    s.watcher.start = [](Engine&) {};
    s.watcher.stop = [](Engine&) {};
    s.watcher.flushSync = [](Engine&) {};
    s.watcher.status = [](Engine&) { return tarnix::WatcherStatus{}; };
    s.watcher.recordHistory = [](Engine&, tarnix::HistoryKind, std::string_view, std::string_view) {
    };
    s.watcher.history = [](Engine&) -> history::History* { return nullptr; };
    return s;
}

struct Sample {
    double ms = 0;
    std::size_t hits = 0;
    std::uint32_t candidates = 0;
    std::uint32_t filterError = 0;
    std::string* listing = nullptr;  // the hits written out, when asked for
};

void onHits(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* s = static_cast<Sample*>(ctx);
    s->hits = err == 0 && hits ? hits->count : 0;
    s->candidates = err == 0 && hits ? hits->candidates : 0;
    s->filterError = err == 0 && hits ? hits->filter_error : 0;
    if (s->listing == nullptr) return;
    char line[64];
    std::snprintf(line, sizeof line, "  err %d candidates %u\n", static_cast<int>(err),
                  s->candidates);
    *s->listing += line;
    for (std::size_t i = 0; s->hits != 0 && i < hits->count; ++i) {
        const tarnix_hit& x = hits->hits[i];
        std::snprintf(line, sizeof line, "  %u %u %#x %#x ", x.file_id, x.score, x.hit_flags,
                      x.match_mask);
        *s->listing += line;
        s->listing->append(hits->strings + x.path_offset, x.path_len);
        *s->listing += '\n';
    }
}

}  // namespace

int searchCommand(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr,
            "usage: tarnix-bench search INDEX_DIR QUERIES_FILE [--records N] [--runs N] "
            "[--each] [--standard-folders] [--hits FILE] [--settings SETTINGS_JSON [--gap MS]]\n");
        return 2;
    }
    const std::string dir = argv[0];
    std::vector<Query> queries;
    if (!readQueries(argv[1], queries) || queries.empty()) {
        std::fprintf(stderr, "tarnix-bench: no queries in %s\n", argv[1]);
        return 2;
    }
    std::uint64_t records = 1'000'000;
    int runs = 5;
    bool each = false;
    std::string hitsFile;
    treegen::Layout layout = treegen::Layout::home;
    std::string settingsPath;
    int gapMs = 30;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--each") == 0) {
            each = true;
        } else if (std::strcmp(argv[i], "--standard-folders") == 0) {
            layout = treegen::Layout::standard;
        } else if (i + 1 < argc && std::strcmp(argv[i], "--records") == 0) {
            records = std::max<std::uint64_t>(2, std::strtoull(argv[++i], nullptr, 10));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--hits") == 0) {
            hitsFile = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && std::strcmp(argv[i], "--settings") == 0) {
            settingsPath = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--gap") == 0) {
            gapMs = std::max(0, std::atoi(argv[++i]));
        }
    }
    if (!settingsPath.empty())
        return searchWithSettings(dir, queries, settingsPath, runs, each, gapMs);

    std::error_code ec;
    const bool fromSnapshot = std::filesystem::exists(dir + "/index/snapshot.trnx", ec);
    const std::string root = dir + "/home";
    std::string realRoot;
    std::vector<std::string> rootPaths;
    tarnix::Options options;
    options.app_support = dir;
    options.index_hidden_files = true;
    if (fromSnapshot) {
        options.attach = true;  // read only: roots, records and keys come from the snapshot
    } else {
        std::filesystem::create_directories(root, ec);
        realRoot = std::filesystem::canonical(root, ec).string();
        if (layout == treegen::Layout::standard) {
            for (const char* name : treegen::kStandardFolders) {
                rootPaths.push_back(realRoot + "/" + name);
                std::filesystem::create_directories(rootPaths.back(), ec);
            }
        } else {
            rootPaths.push_back(realRoot);
        }
        options.roots.assign(rootPaths.begin(), rootPaths.end());
    }
    const double t0 = nowMs();
    auto made = Engine::create(options, quietSeams());
    if (!made) {
        std::fprintf(stderr, "tarnix-bench: engine not created (%s)\n",
                     std::string(tarnix::errorName(made.error())).c_str());
        return 1;
    }
    std::unique_ptr<Engine> e = std::move(*made);
    if (fromSnapshot) {
        std::printf("index: snapshot of %u records opened in %.0f ms\n", e->index().lastId(),
                    nowMs() - t0);
        // What the program's maintenance thread makes beside the searches
        // once a snapshot is mapped (an attached engine runs no thread).
        const double t1 = nowMs();
        e->refreshExtTables();
        std::printf("extension tables of the snapshot made in %.0f ms\n", nowMs() - t1);
    } else {
        while (e->state() != tarnix::State::Ready || e->counters().walk_counter.load() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double t1 = nowMs();
        bool filled = false;
        {
            std::lock_guard lk(e->searchLock());
            filled = treegen::fillIndex(e->index(), realRoot, records, layout,
                                        static_cast<std::int64_t>(tarnix::realtimeNs()));
        }
        if (!filled) {
            std::fprintf(stderr, "tarnix-bench: building the index failed\n");
            return 1;
        }
        std::printf("index: %llu records built in memory in %.0f ms\n",
                    static_cast<unsigned long long>(records), nowMs() - t1);
    }

    tarnix_engine* h = tarnix::handleOf(e.get());
    std::map<std::string, std::vector<double>> times, cpuTimes;
    std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // queries, total hits
    std::vector<double> all, allCpu;
    std::vector<std::vector<double>> perQuery(queries.size());
    std::vector<std::uint32_t> candidates(queries.size());
    // A filter that could not be used (a pattern that ran out of steps, for
    // one) answers with fewer hits: its time is not the whole search's.
    std::vector<std::uint32_t> filterErrors(queries.size());
    std::string listing;
    for (int pass = 0; pass <= runs; ++pass) {
        for (std::size_t qi = 0; qi < queries.size(); ++qi) {
            const Query& q = queries[qi];
            Sample s;
            if (pass == 0 && !hitsFile.empty()) {
                listing += "[" + q.cls + "] " + q.text + "\n";
                s.listing = &listing;
            }
            const double a = nowMs(), c = cpuMs();
            tarnix_engine_search(h, 1, q.text.data(), q.text.size(), onHits, &s);
            s.ms = nowMs() - a;
            const double cpu = cpuMs() - c;
            if (pass == 0) {
                candidates[qi] = s.candidates;
                filterErrors[qi] = s.filterError;
                counts[q.cls].first += 1;
                counts[q.cls].second += s.hits;
                continue;
            }
            times[q.cls].push_back(s.ms);
            perQuery[qi].push_back(s.ms);
            all.push_back(s.ms);
            cpuTimes[q.cls].push_back(cpu);
            allCpu.push_back(cpu);
        }
    }
    if (!hitsFile.empty()) {
        std::ofstream out(hitsFile, std::ios::binary | std::ios::trunc);
        out << listing;
        if (!out) {
            std::fprintf(stderr, "tarnix-bench: cannot write %s\n", hitsFile.c_str());
            return 1;
        }
    }
    // Wall time in the calling thread, then the process's CPU time over the
    // same search (every job thread's share added): the better guide on a
    // busy machine.
    std::printf("%-12s %7s %9s %9s %9s %9s %9s %9s %9s\n", "class", "queries", "p50 ms", "p99 ms",
                "max ms", "cpu p50", "cpu p99", "cpu max", "hits");
    const auto row = [](const std::string& cls, std::size_t n, const std::vector<double>& v,
                        const std::vector<double>& cpu) {
        std::printf("%-12s %7zu %9.3f %9.3f %9.3f %9.3f %9.3f %9.3f", cls.c_str(), n,
                    quantile(v, 0.5), quantile(v, 0.99), *std::max_element(v.begin(), v.end()),
                    quantile(cpu, 0.5), quantile(cpu, 0.99),
                    *std::max_element(cpu.begin(), cpu.end()));
    };
    for (const auto& [cls, v] : times) {
        const auto& c = counts[cls];
        row(cls, c.first, v, cpuTimes[cls]);
        std::printf(" %9.1f\n", static_cast<double>(c.second) / static_cast<double>(c.first));
    }
    row("all", queries.size(), all, allCpu);
    std::printf("\n");
    if (each) {
        for (std::size_t qi = 0; qi < queries.size(); ++qi) {
            std::printf("each %9.3f ms %8u candidates  [%s] %s%s\n", quantile(perQuery[qi], 0.5),
                        candidates[qi], queries[qi].cls.c_str(), queries[qi].text.c_str(),
                        filterErrors[qi] != 0 ? "  (filter not used)" : "");
        }
    }
    std::vector<std::pair<double, std::size_t>> slow;
    for (std::size_t qi = 0; qi < queries.size(); ++qi) {
        const double m = quantile(perQuery[qi], 0.5);
        if (m > 20.0) slow.emplace_back(m, qi);
    }
    std::sort(slow.rbegin(), slow.rend());
    for (const auto& [m, qi] : slow) {
        std::printf("  %9.3f ms  %8u candidates  [%s] %s%s\n", m, candidates[qi],
                    queries[qi].cls.c_str(), queries[qi].text.c_str(),
                    filterErrors[qi] != 0 ? "  (filter not used)" : "");
    }
    return 0;
}
