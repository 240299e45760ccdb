// tarnix-bench semantic DIR [--files N] [--chunks N] [--dim N] [--snippet BYTES]
//                           [--runs N] [--seed N] [--alike PERCENT] [--reuse]
//
// Fills a fresh vector store under DIR (DIR/index/semantic.sqlite; DIR must
// not hold one yet, unless --reuse takes the one an earlier run with the
// same options left) the way the content indexer does: one transaction per
// file, files in random path-hash order, --chunks unit vectors of --dim
// Gaussian values each (defaults: 100,000 files, 8 chunks, dimension 50) and
// a snippet of --snippet bytes per chunk (default 0). It prints the write
// time, the file sizes (the store, its -wal and -shm, after the writer
// closed) and the bytes per vector.
//
// Then, as the main program with an indexing helper does, it opens the file
// read-only and times sem: scans (Store::search) with --runs random unit
// queries (default 200):
//   - first search: reads every vector into the in-memory copy, then scores;
//   - steady state: scans of an unchanged store (scoring only), p50/p99/max;
//   - after a commit: the writer writes one file, the next search follows
//     it (reading the new rows + scoring), p50/p99 over --runs / 10 rounds,
//     with the rows it read;
// and the same steady-state scans on the writer's own store, whose copy its
// writes keep current. Each line gives wall-clock times and the process's
// CPU time over the search (the scan's pooled threads included), which a
// busy machine inflates less.
//
// Dimension 50 is what the engine meets on Linux: the word-vector model the
// helper's embedding library serves.
//
// Memory: no program holds both copies. The main program beside a helper
// holds the read-only store's, the main program without one the writable
// store's, and the helper's own writable store never reads one (it does not
// search). So the reader is closed before the writer's copy is read, and the
// peak resident memory of each part is printed: the reader from its open to
// its last search, the writer's copy from its first search on (the peak is
// reset at the start of each through /proc/self/clear_refs, so /usr/bin/time
// sees the last part only; the whole run's peak is printed). The scan's bytes
// per second are set against the machine's memory read bandwidth, measured
// last, once the stores are closed, on a 128 MiB buffer (four times the
// largest caches this runs on) with one thread and with four, freed again;
// the peak of the whole run closes the report.
#include "semantic_cmd.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/embedder.h"
#include "semantic/embed.h"
#include "semantic/store.h"
#include "semantic/vec_format.h"

namespace {

namespace sem = tarnix::semantic;

struct Options {
    std::string dir;
    std::uint64_t files = 100'000;
    std::uint64_t chunks = 8;
    std::uint64_t dim = 50;
    std::uint64_t snippet = 0;
    std::uint64_t runs = 200;
    std::uint64_t seed = 1;
    std::uint64_t alike = 0;
    bool reuse = false;
};

double clockMs(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}
double nowMs() {
    return clockMs(CLOCK_MONOTONIC);
}

std::uint64_t fileSize(const std::string& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

std::uint64_t peakKiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Starts the peak resident memory (VmHWM) again from the current figure.
void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

double peakMiB() {
    return static_cast<double>(peakKiB()) / 1024.0;
}

struct Stats {
    double p50 = 0, p99 = 0, max = 0;
};

Stats stats(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))];
    };
    return {at(0.5), at(0.99), ms.back()};
}

// Gaussian unit vectors; with `alike` percent, each also leans towards one
// direction they all share, so that two of them have about that cosine (as
// averaged word vectors do: most of them pass the threshold against most
// queries).
class Vectors {
  public:
    Vectors(std::uint64_t dim, std::uint64_t seed, std::uint64_t alike)
        : dim_(dim), rng_(seed), shared_(dim) {
        const double c = static_cast<double>(alike) / 100.0;
        lean_ = static_cast<float>(std::sqrt(c / (1.0 - c) * static_cast<double>(dim)));
        std::mt19937_64 fixed(0x5eed);
        for (float& x : shared_) x = dist_(fixed);
        sem::normalize(shared_);
    }
    std::vector<float> unit() {
        std::vector<float> v(dim_);
        for (std::size_t i = 0; i < dim_; ++i) v[i] = dist_(rng_) + lean_ * shared_[i];
        sem::normalize(v);
        return v;
    }
    std::uint64_t hash() { return rng_(); }

  private:
    std::uint64_t dim_;
    std::mt19937_64 rng_;
    std::normal_distribution<float> dist_{0.0f, 1.0f};
    std::vector<float> shared_;  // unit length
    float lean_ = 0;
};

void writeFile(sem::Store& s, Vectors& gen, std::uint64_t hash, std::uint32_t id, const Options& o,
               const std::string& snippet) {
    std::vector<std::vector<float>> vecs;
    std::vector<std::span<const float>> spans;
    std::vector<std::string_view> snippets(o.chunks, snippet);
    for (std::uint64_t c = 0; c < o.chunks; ++c) vecs.push_back(gen.unit());
    for (const auto& v : vecs) spans.emplace_back(v);
    s.writeChunks(hash, id, spans, snippets);
}

// Wall and CPU times of searches.
struct Times {
    std::vector<double> wall, cpu;
};

// Times one search into `t` (wall clock, and the process's CPU time, which a
// busy machine inflates less); returns its wall milliseconds and adds its
// hit count.
double timedSearch(sem::Store& s, const std::vector<float>& q, std::uint64_t& hits,
                   Times* t = nullptr) {
    std::vector<sem::Hit> out;
    const double t0 = nowMs(), c0 = clockMs(CLOCK_PROCESS_CPUTIME_ID);
    const tarnix::Status st = s.search(q, out);
    const double ms = nowMs() - t0, cpu = clockMs(CLOCK_PROCESS_CPUTIME_ID) - c0;
    if (t != nullptr) {
        t->wall.push_back(ms);
        t->cpu.push_back(cpu);
    }
    if (!st) {
        std::fprintf(stderr, "search failed: %s\n",
                     std::string(tarnix::errorName(st.error())).c_str());
        std::exit(1);
    }
    hits += out.size();
    return ms;
}

void printRow(const char* what, const Times& t) {
    const Stats w = stats(t.wall), c = stats(t.cpu);
    std::printf(
        "  %-34s n=%-4zu wall p50 %7.2f p99 %7.2f max %7.2f ms | cpu p50 %7.2f p99 %7.2f ms\n",
        what, t.wall.size(), w.p50, w.p99, w.max, c.p50, c.p99);
}

// Read bandwidth in GB/s: the best of five passes summing `buf` (far larger
// than the caches) split over `threads` threads.
double readBandwidth(const std::vector<std::uint64_t>& buf, unsigned threads) {
    double best = 1e300;
    std::vector<std::uint64_t> sums(threads);
    for (int pass = 0; pass < 5; ++pass) {
        const double t0 = nowMs();
        std::vector<std::thread> pool;
        const std::size_t part = buf.size() / threads;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::uint64_t a = 0, b = 0, c = 0, d = 0;
                const std::uint64_t* p = buf.data() + t * part;
                for (std::size_t i = 0; i + 4 <= part; i += 4) {
                    a += p[i];
                    b += p[i + 1];
                    c += p[i + 2];
                    d += p[i + 3];
                }
                sums[t] = a + b + c + d;
            });
        }
        for (auto& th : pool) th.join();
        best = std::min(best, nowMs() - t0);
    }
    std::uint64_t all = 0;
    for (const auto v : sums) all += v;
    if (all == 1) std::printf(" ");  // keeps the sums
    return static_cast<double>(buf.size() * sizeof(std::uint64_t)) / (best * 1e6);
}

bool parse(int argc, char** argv, Options& o) {
    if (argc < 1) return false;
    o.dir = argv[0];
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reuse") == 0) {
            o.reuse = true;
            continue;
        }
        std::uint64_t* target = nullptr;
        if (std::strcmp(argv[i], "--files") == 0)
            target = &o.files;
        else if (std::strcmp(argv[i], "--chunks") == 0)
            target = &o.chunks;
        else if (std::strcmp(argv[i], "--dim") == 0)
            target = &o.dim;
        else if (std::strcmp(argv[i], "--snippet") == 0)
            target = &o.snippet;
        else if (std::strcmp(argv[i], "--runs") == 0)
            target = &o.runs;
        else if (std::strcmp(argv[i], "--seed") == 0)
            target = &o.seed;
        else if (std::strcmp(argv[i], "--alike") == 0)
            target = &o.alike;
        if (target == nullptr || i + 1 >= argc) return false;
        *target = std::strtoull(argv[++i], nullptr, 10);
    }
    return o.chunks >= 1 && o.chunks <= sem::kMaxChunks && o.runs >= 10 && o.snippet <= 800 &&
           o.alike <= 99;
}

}  // namespace

int semanticCommand(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: tarnix-bench semantic DIR [--files N] [--chunks 1-8] [--dim N] "
                     "[--snippet 0-800] [--runs N>=10] [--seed N] [--alike 0-99] [--reuse]\n");
        return 2;
    }
    const std::string file = o.dir + "/index/semantic.sqlite";
    if (std::filesystem::exists(file) && !o.reuse) {
        std::fprintf(stderr, "%s exists; give a fresh folder or --reuse\n", file.c_str());
        return 2;
    }
    const bool fill = !std::filesystem::exists(file);
    auto opened = sem::Store::open(o.dir, true, o.dim);
    if (!opened || (*opened)->inMemory()) {
        std::fprintf(stderr, "cannot open the store under %s\n", o.dir.c_str());
        return 1;
    }
    std::unique_ptr<sem::Store> writer = std::move(opened).value();
    Vectors gen(o.dim, o.seed, o.alike);
    const std::string snippet(o.snippet, 'x');

    double t0 = nowMs();
    std::vector<std::uint64_t> hashes;
    for (std::uint64_t f = 0; f < o.files; ++f) {
        hashes.push_back(gen.hash());
        if (fill)
            writeFile(*writer, gen, hashes.back(), static_cast<std::uint32_t>(f + 1), o, snippet);
    }
    const double writeMs = nowMs() - t0;
    const std::uint32_t vectors = writer->vectorCount();
    writer.reset();  // the last connection checkpoints and removes the -wal file

    const std::uint64_t main = fileSize(file), wal = fileSize(file + "-wal"),
                        shm = fileSize(file + "-shm");
    std::printf("store: %llu files x %llu chunks, dim %llu, snippet %llu bytes: %u vectors\n",
                static_cast<unsigned long long>(o.files), static_cast<unsigned long long>(o.chunks),
                static_cast<unsigned long long>(o.dim), static_cast<unsigned long long>(o.snippet),
                vectors);
    if (fill)
        std::printf("  written in %.1f s (%.1f us per file, one transaction each)\n", writeMs / 1e3,
                    writeMs * 1e3 / static_cast<double>(o.files));
    std::printf("  on disk: %llu bytes (-wal %llu, -shm %llu): %.1f bytes per vector\n",
                static_cast<unsigned long long>(main), static_cast<unsigned long long>(wal),
                static_cast<unsigned long long>(shm),
                static_cast<double>(main + wal + shm) / std::max<std::uint32_t>(vectors, 1));

    // The most the process held in every part before the last, which the
    // last reset of the peak hides from /usr/bin/time.
    double runPeak = peakMiB();
    resetPeak();
    auto ro = sem::Store::openReadOnly(o.dir, o.dim);
    if (!ro) {
        std::fprintf(stderr, "read-only open failed: %s\n",
                     std::string(tarnix::errorName(ro.error())).c_str());
        return 1;
    }
    sem::Store& reader = **ro;
    std::uint64_t hits = 0;
    const double first = timedSearch(reader, gen.unit(), hits);
    Times steady;
    for (std::uint64_t r = 0; r < o.runs; ++r) timedSearch(reader, gen.unit(), hits, &steady);
    std::printf("sem: scans, read-only store (another process's writer):\n");
    std::printf("  %-34s %.1f ms (reading every vector + scoring)\n", "first search", first);
    printRow("unchanged store (scoring)", steady);
    std::printf("  mean hits per search: %.1f\n",
                static_cast<double>(hits) / static_cast<double>(o.runs + 1));

    // The writer commits between searches: each search reads the store again.
    auto w = sem::Store::open(o.dir, true, o.dim);
    if (!w) return 1;
    Times afterCommit;
    const std::uint64_t readBefore = reader.rowsRead();
    for (std::uint64_t r = 0; r < o.runs / 10; ++r) {
        writeFile(**w, gen, hashes[r % hashes.size()], 1, o, snippet);
        timedSearch(reader, gen.unit(), hits, &afterCommit);
    }
    printRow("after a commit (reading + scoring)", afterCommit);
    std::printf("  rows read per commit followed: %.1f\n",
                static_cast<double>(reader.rowsRead() - readBefore) /
                    static_cast<double>(std::max<std::uint64_t>(1, o.runs / 10)));
    std::printf("  split at p50 (cpu): reading %.2f ms, scoring %.2f ms\n",
                stats(afterCommit.cpu).p50 - stats(steady.cpu).p50, stats(steady.cpu).p50);
    // What one scan reads: the vectors (rows padded to blocks of 16) and a
    // hash per row.
    const double scanBytes = static_cast<double>(reader.vectorCount()) *
                             static_cast<double>(o.dim * sizeof(float) + sizeof(std::uint64_t));
    const double readerPeak = peakMiB();
    runPeak = std::max(runPeak, readerPeak);
    ro.value().reset();

    // The writer's own store: its copy follows its writes, a file written
    // again or a new one (forgotten at the end, so that --reuse finds the
    // store as it was).
    resetPeak();
    Times own;
    std::vector<std::uint64_t> added;
    (void)timedSearch(**w, gen.unit(), hits);
    for (std::uint64_t r = 0; r < o.runs; ++r) {
        if (r % 20 == 0) writeFile(**w, gen, hashes[r % hashes.size()], 1, o, snippet);
        if (r % 20 == 10) {
            added.push_back(gen.hash());
            writeFile(**w, gen, added.back(), 1, o, snippet);
        }
        timedSearch(**w, gen.unit(), hits, &own);
    }
    std::printf("sem: scans, writable store (main program without a helper):\n");
    printRow("with a commit every 10 searches", own);
    const double writerPeak = peakMiB();
    runPeak = std::max(runPeak, writerPeak);
    for (const std::uint64_t h : added) (*w)->forget(h);
    w.value().reset();

    double bw1 = 0, bw4 = 0;
    {
        std::vector<std::uint64_t> buf((128u << 20) / sizeof(std::uint64_t));
        for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = i;
        bw1 = readBandwidth(buf, 1);
        bw4 = readBandwidth(buf, 4);
    }
    std::printf(
        "read-only scan reads %.1f MB: %.1f GB/s at wall p50, %.1f GB/s at cpu p50; memory read "
        "bandwidth %.1f GB/s (one thread), %.1f GB/s (four threads)\n",
        scanBytes / 1e6, scanBytes / (stats(steady.wall).p50 * 1e6),
        scanBytes / (stats(steady.cpu).p50 * 1e6), bw1, bw4);
    runPeak = std::max(runPeak, peakMiB());
    std::printf(
        "peak resident memory: read-only store %.1f MiB, writable store's copy %.1f MiB, whole "
        "run %.1f MiB\n",
        readerPeak, writerPeak, runPeak);
    return 0;
}
