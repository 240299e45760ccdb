// tarnix-bench content DIR [--bodies N] [--body-kib K] [--runs R] [--reuse] [--each]
//
// Builds a full-text store of N generated text bodies (default 50,000 of
// about K KiB each, default 10: some 500 MiB of text) in
// DIR/index/content.sqlite through the content indexer (its redaction and
// fold, batches, bulk run and commits, the texts handed in as a PDF's text
// is), and a name index in memory holding every stored path. Then
// opens the store as the main program does (read-only) and times content
// matches of 1, 2 and 3 words (every word a term the body must hold, as the
// search asks for "content:a content:b" without name words: limit 200, the
// record predicate of the search applied), --runs passes (default 5) after
// one warm-up pass. Prints the build time, the database size, p50/p99/max
// per word count and the mean ids returned; then the memory of the stamps a
// writable store keeps per body. With --reuse an existing database is used
// as it is, for example one `content-index` built (DIR is then its work
// folder's "tarnix"); the name index holds the paths it stores.
//
// The text: sentences of words drawn with a Zipf-like law from a fixed
// vocabulary (English letter frequencies, a few accented letters), so that
// common words match most bodies and rare ones a handful, like real documents.
#include "content_cmd.h"
#include "text_corpus.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "content/body.h"
#include "content/content.h"
#include "content/test_support.h"
#include "core/fsutil.h"
#include "core/redact.h"
#include "index/index.h"

namespace {

using tarnix::content::Content;
using tarnix::content::testing::ScriptedHost;
using tarnix::index::Kind;

double nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

std::string pathOf(std::size_t i) {
    return "/bench/d" + std::to_string(i / 500) + "/note" + std::to_string(i) + ".txt";
}

}  // namespace

int contentCommand(int argc, char** argv) {
    std::string dir;
    std::size_t bodies = 50'000, kib = 10;
    int runs = 5;
    bool reuse = false, each = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bodies") == 0 && i + 1 < argc) {
            bodies = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--body-kib") == 0 && i + 1 < argc) {
            kib = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--reuse") == 0) {
            reuse = true;
        } else if (std::strcmp(argv[i], "--each") == 0) {
            each = true;
        } else if (argv[i][0] != '-' && dir.empty()) {
            dir = argv[i];
        } else {
            dir.clear();
            break;
        }
    }
    if (dir.empty() || bodies == 0 || runs <= 0) {
        std::fprintf(
            stderr,
            "usage: tarnix-bench content DIR [--bodies N] [--body-kib K] [--runs R] [--reuse] "
            "[--each]\n");
        return 2;
    }
    const std::string dbFile = dir + "/index/content.sqlite";
    const auto words = benchtext::vocabulary();
    const benchtext::Zipf zipf(words.size());

    if (!reuse || !std::filesystem::exists(dbFile)) {
        std::filesystem::remove(dbFile);
        std::filesystem::remove(dbFile + "-wal");
        std::filesystem::remove(dbFile + "-shm");
        // The indexer writes the store as it writes a user's: bodies handed
        // in as texts from outside (as a PDF's text comes), batches, bulk
        // runs and their commits. A few batches wait in the queue at a time.
        auto w = Content::open(dir, true, 0, std::make_unique<ScriptedHost>(), false);
        if (!w || (*w)->inMemory()) {
            std::fprintf(stderr, "tarnix-bench: cannot create %s\n", dbFile.c_str());
            return 1;
        }
        const double t0 = nowMs();
        std::mt19937_64 rng(1);
        std::uint64_t textBytes = 0;
        constexpr std::size_t kQueued = 3 * tarnix::content::kBatchItems;
        std::size_t made = 0;
        do {
            for (; made < bodies && (*w)->pending() < kQueued; ++made) {
                const std::size_t size = kib * 1024 / 2 + rng() % (kib * 1024 + 1);
                std::string t = benchtext::makeBody(words, zipf, rng, size);
                textBytes += t.size();
                const tarnix::content::Known stamp{1, t.size()};
                (*w)->push(
                    tarnix::content::Item::pdfResult(pathOf(made), stamp, std::move(t), false));
            }
        } while ((*w)->workOnce());
        if ((*w)->files() != bodies) {
            std::fprintf(stderr, "tarnix-bench: stored %u of %zu bodies\n", (*w)->files(), bodies);
            return 1;
        }
        std::printf("store: %zu bodies, %.1f MiB of text, built in %.1f s\n", bodies,
                    static_cast<double>(textBytes) / 1048576.0, (nowMs() - t0) / 1e3);
    }
    std::error_code ec;
    std::printf("database: %.1f MiB\n",
                static_cast<double>(std::filesystem::file_size(dbFile, ec)) / 1048576.0);

    // The name index: every stored path, its folders made as they come.
    tarnix::index::Index index;
    std::map<std::string, std::uint32_t, std::less<>> folders;
    const auto folderOf = [&](auto& self, std::string_view path) -> std::uint32_t {
        if (path.empty() || path == "/") return 0;
        if (auto it = folders.find(path); it != folders.end()) return it->second;
        const std::size_t slash = path.rfind('/');
        const std::uint32_t parent = self(self, path.substr(0, slash == 0 ? 1 : slash));
        const std::string name(parent == 0 ? path : path.substr(slash + 1));
        const std::uint32_t id =
            index.addRecordFull(parent, name, Kind::directory, 0, 0, 0, 0, 0).value();
        folders.emplace(std::string(path), id);
        return id;
    };
    std::size_t stored = 0;
    if (!tarnix::content::testing::forEachStoredPath(dbFile, [&](std::string_view path) {
            const std::size_t slash = path.rfind('/');
            if (slash == std::string_view::npos || slash == 0) return true;
            ++stored;
            return index
                .addRecordFull(folderOf(folderOf, path.substr(0, slash)), path.substr(slash + 1),
                               Kind::file, 0, 1, 1, 0, 0)
                .ok();
        })) {
        std::fprintf(stderr, "tarnix-bench: cannot read the stored paths\n");
        return 1;
    }
    std::printf("name index: %zu stored paths\n", stored);

    auto store = Content::openReadOnly(dir);
    if (!store) {
        std::fprintf(stderr, "tarnix-bench: read-only open failed (%s)\n",
                     std::string(tarnix::errorName(store.error())).c_str());
        return 1;
    }
    // The search's record predicate: a live, non-root record.
    const tarnix::content::MatchPredicate pred{&index, [](void* ctx, std::uint32_t id) {
                                                   const auto& ix =
                                                       *static_cast<tarnix::index::Index*>(ctx);
                                                   const auto* r = ix.getRaw(id);
                                                   return r && r->parent != 0 && !ix.isDead(id);
                                               }};

    // 40 queries per word count: words of ranks spread from common to rare.
    std::mt19937_64 qrng(5);
    std::vector<std::vector<std::string>> queries[3];
    for (int n = 1; n <= 3; ++n) {
        for (int q = 0; q < 40; ++q) {
            std::vector<std::string> terms;
            for (int k = 0; k < n; ++k) {
                const std::size_t rank = (q * 37 + k * 11) % 40 < 10 ? qrng() % 50 : qrng() % 5000;
                terms.push_back(words[rank]);
            }
            queries[n - 1].push_back(terms);
        }
    }
    std::printf("%-8s %7s %9s %9s %9s %9s %9s\n", "words", "queries", "p50 ms", "p99 ms", "max ms",
                "mean ids", "capped");
    for (int n = 0; n < 3; ++n) {
        std::vector<double> times;
        double ids = 0;
        std::size_t capped = 0;
        for (int run = 0; run <= runs; ++run) {
            for (const auto& terms : queries[n]) {
                std::vector<std::string_view> tv(terms.begin(), terms.end());
                std::vector<std::uint32_t> out;
                const double t0 = nowMs();
                const auto st = (*store)->matchIds(index, tv, true, 200, &pred, out);
                const double dt = nowMs() - t0;
                if (!st) {
                    std::fprintf(stderr, "tarnix-bench: match failed (%s)\n",
                                 std::string(tarnix::errorName(st.error())).c_str());
                    return 1;
                }
                if (run == 0) continue;  // warm-up
                times.push_back(dt);
                ids += static_cast<double>(out.size());
                capped += (*store)->walkCut() ? 1 : 0;
                if (each && run == 1) {
                    std::string joined;
                    for (const auto& t : terms) joined += (joined.empty() ? "" : " ") + t;
                    // A digest of the ids in their order, to compare two builds' answers.
                    std::uint64_t digest = 1469598103934665603ull;
                    for (const std::uint32_t id : out) digest = (digest ^ id) * 1099511628211ull;
                    std::printf("  %8.3f ms %5zu ids %016llx%s  %s\n", dt, out.size(),
                                static_cast<unsigned long long>(digest),
                                (*store)->walkCut() ? " capped" : "", joined.c_str());
                }
            }
        }
        std::printf("%-8d %7zu %9.3f %9.3f %9.3f %9.1f %8.0f%%\n", n + 1, queries[n].size(),
                    quantile(times, 0.5), quantile(times, 0.99), quantile(times, 1.0),
                    ids / static_cast<double>(times.size()),
                    100.0 * static_cast<double>(capped) / static_cast<double>(times.size()));
    }

    auto writable = Content::open(dir, true, 0);
    if (writable) {
        const auto& k = (*writable)->known();
        std::printf("stamps: %zu bodies, %zu bytes, %.1f bytes per body\n", k.size(), k.bytes(),
                    static_cast<double>(k.bytes()) /
                        static_cast<double>(std::max<std::size_t>(1, k.size())));
    }
    return 0;
}
