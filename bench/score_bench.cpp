// Scoring 8,000 candidates (the default candidate cap) on one thread and on
// the scoring threads, for 1-, 3- and 8-word queries over realistic names,
// and the worst case of 8 words of 64 bytes that every candidate contains.
//
// The tree lies under a deep root whose components are the query words, so
// every candidate survives word matching and goes through the alignment: the
// most work a capped search can meet with these queries. Each repetition is
// one call; "p99" is taken over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/index.h"
#include "search/hits.h"
#include "search/query.h"
#include "search/score.h"
#include "tree_model.h"

namespace query = tarnix::query;
namespace search = tarnix::search;

namespace {

using tarnix::index::Index;
using tarnix::index::Kind;

constexpr std::size_t kCap = 8000;
constexpr std::int64_t kNow = 1'700'000'000'000'000'000;
constexpr const char* kRoot = "/home/alex/Documents/clients/acme/reports/2024/shared";

struct Corpus {
    Index index;
    std::vector<std::uint32_t> candidates;
};

// 100,000 generated entries under kRoot; 8,000 of them, picked at random, are
// the candidates.
const Corpus& treeCorpus() {
    static const std::unique_ptr<Corpus> corpus = [] {
        auto c = std::make_unique<Corpus>();
        const std::uint32_t root =
            *c->index.addRecordFull(0, kRoot, Kind::directory, 0, 0, 0, 0, 0);
        std::unordered_map<std::string, std::uint32_t> ids;
        std::vector<std::uint32_t> all;
        treegen::generate(100'000, 1, [&](const treegen::Entry& e) {
            const auto slash = e.path.rfind('/');
            const std::uint32_t parent =
                slash == std::string::npos ? root : ids.at(e.path.substr(0, slash));
            const std::string name = slash == std::string::npos ? e.path : e.path.substr(slash + 1);
            const auto id =
                c->index.addRecordFull(parent, name, e.isDir ? Kind::directory : Kind::file, 0,
                                       e.size, kNow - 86'400'000'000'000, 0, 0);
            ids.emplace(e.path, *id);
            all.push_back(*id);
        });
        std::mt19937 rng(42);
        std::shuffle(all.begin(), all.end(), rng);
        all.resize(kCap);
        c->candidates = std::move(all);
        return c;
    }();
    return *corpus;
}

std::string longWord(int i) {
    std::string w;
    for (int k = 0; k < 64; ++k) w += static_cast<char>('a' + (i * 7 + k * 3) % 26);
    return w;
}

std::string longQuery() {
    std::string q;
    for (int i = 0; i < 8; ++i) q += (i ? " " : "") + longWord(i);
    return q;
}

// 8,000 records whose names are the 8 long words (519 bytes), each under a
// folder of its own: 519 x 640 alignment cells per candidate.
const Corpus& longCorpus() {
    static const std::unique_ptr<Corpus> corpus = [] {
        auto c = std::make_unique<Corpus>();
        const std::uint32_t root =
            *c->index.addRecordFull(0, kRoot, Kind::directory, 0, 0, 0, 0, 0);
        const std::string name = longQuery();
        for (std::size_t i = 0; i < kCap; ++i) {
            const auto dir = *c->index.addRecordFull(root, "folder-" + std::to_string(i),
                                                     Kind::directory, 0, 0, 0, 0, 0);
            c->candidates.push_back(
                *c->index.addRecordFull(dir, name, Kind::file, 0, 1, kNow, 0, 0));
        }
        return c;
    }();
    return *corpus;
}

const char* const kQueries[] = {
    "report",
    "acme report 2024",
    "home alex documents clients acme reports 2024 shared",
};

void run(benchmark::State& state, const Corpus& c, const std::string& text, unsigned jobs) {
    auto q = std::make_unique<query::Query>();
    q->parse(text, kNow);
    std::size_t scored = 0;
    for (auto _ : state) {
        auto out = search::scoreCandidates(c.index, *q, c.candidates, kNow, jobs);
        if (!out) {
            state.SkipWithError("scoring failed");
            return;
        }
        scored = out->items.size();
        benchmark::DoNotOptimize(out->items.data());
    }
    state.counters["scored"] = static_cast<double>(scored);
    state.counters["words"] = static_cast<double>(q->word_count);
}

// args: query index (0..2) or 3 for the long words; jobs (0: the automatic split).
void BM_Score(benchmark::State& state) {
    const auto which = state.range(0);
    const auto jobs = static_cast<unsigned>(state.range(1));
    if (which == 3) {
        run(state, longCorpus(), longQuery(), jobs);
    } else {
        run(state, treeCorpus(), kQueries[which], jobs);
    }
}

// The whole tail of a search: scoring, ranking, order and 50 hits.
void BM_ScoreRankHits(benchmark::State& state) {
    const Corpus& c = treeCorpus();
    auto q = std::make_unique<query::Query>();
    q->parse(kQueries[state.range(0)], kNow);
    for (auto _ : state) {
        auto out = search::scoreCandidates(c.index, *q, c.candidates, kNow);
        if (!out) {
            state.SkipWithError("scoring failed");
            return;
        }
        search::RankInputs in;
        in.now_ms = kNow / 1'000'000;
        search::rank(c.index, out->items, in);
        search::sortRanked(out->items);
        const auto first = std::span<const search::Scored>(out->items)
                               .first(std::min<std::size_t>(50, out->items.size()));
        auto hits = search::buildHits(c.index, first, out->spans, search::HitContext{});
        benchmark::DoNotOptimize(hits);
    }
}

double p99(const std::vector<double>& v) {
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s.empty() ? 0 : s[std::min(s.size() - 1, s.size() * 99 / 100)];
}

void warm(const benchmark::State&) {
    treeCorpus();
    longCorpus();
}

}  // namespace

BENCHMARK(BM_Score)
    ->ArgsProduct({{0, 1, 2}, {1, 0}})
    ->Args({3, 1})
    ->Args({3, 0})
    ->ArgNames({"query", "jobs"})
    ->Setup(warm)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(100)
    ->ComputeStatistics("p99", p99)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_ScoreRankHits)
    ->DenseRange(0, 2)
    ->ArgName("query")
    ->Setup(warm)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(100)
    ->ComputeStatistics("p99", p99)
    ->ReportAggregatesOnly(true);
