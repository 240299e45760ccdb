// Candidate selection on a 1,000,000-record index: the time from a parsed
// query to its sorted candidate list, for words of 2, 3, 5 and 10 bytes,
// single and several, common and rare.
//
// Two layouts of the same tree (second argument): 0, the way a compaction
// leaves it (every record and posting list in the base snapshot layer, lists
// varint-encoded); 1, the way a first walk leaves it (records added parents
// first with addRecordFull, keys emitted into the active delta layer). Both
// carry the keys the walk gives each record: its own keys and the token keys
// of its ancestors. Each iteration is one keystroke's work: the query arena
// and the candidate lists are reset beforehand (not timed), as the engine
// does before every search. "p50_ms" and "p99_ms" are taken over the
// iterations; "candidates" is the size of the answer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/index.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "index/snapshot_view.h"
#include "index/varint.h"
#include "search/candidates.h"
#include "search/query.h"
#include "tree_model.h"

namespace query = tarnix::query;
namespace search = tarnix::search;
namespace snapshot = tarnix::snapshot;
namespace varint = tarnix::varint;

namespace {

namespace ix = tarnix::index;
using ix::Kind;

constexpr std::uint64_t kRecords = 1'000'000;
constexpr std::string_view kRoot = "/home/user";

struct Corpus {
    std::vector<ix::Record> records;
    std::string names;
    std::vector<std::uint32_t> triKeys, triOffsets;
    std::vector<std::uint8_t> triLists;
    std::vector<std::uint16_t> biKeys;
    std::vector<std::uint32_t> biOffsets;
    std::vector<std::uint8_t> biLists;
    std::unique_ptr<ix::Index> index;
};

std::uint32_t addRecord(Corpus& c, std::uint32_t parent, std::string_view name, Kind kind,
                        std::uint64_t size) {
    ix::Record r;
    r.parent = parent;
    r.name_off = static_cast<std::uint32_t>(c.names.size());
    r.name_len = static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), ix::kMaxNameLen));
    r.kind = kind;
    r.size = size;
    c.names.append(name.substr(0, r.name_len));
    c.records.push_back(r);
    return static_cast<std::uint32_t>(c.records.size() - 1);
}

void sortUnique(std::vector<std::uint32_t>& v) {
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Generates the tree below record `root`, parents first: add(parent, name,
// entry) makes each record and returns its id.
template <class Add>
void generateTree(std::uint32_t root, Add&& add) {
    std::unordered_map<std::string, std::uint32_t> dirs;
    treegen::generate(kRecords - 1, 1, [&](const treegen::Entry& e) {
        const auto slash = e.path.rfind('/');
        const std::uint32_t parent =
            slash == std::string::npos ? root : dirs.at(e.path.substr(0, slash));
        const std::string_view name = slash == std::string::npos
                                          ? std::string_view(e.path)
                                          : std::string_view(e.path).substr(slash + 1);
        const std::uint32_t id = add(parent, name, e);
        if (e.isDir) dirs.emplace(e.path, id);
    });
}

// The compacted layout: records and lists assembled here into a base view.
const Corpus& baseCorpus() {
    static const std::unique_ptr<Corpus> built = [] {
        auto c = std::make_unique<Corpus>();
        c->records.reserve(kRecords + 2);
        c->records.push_back(ix::Record{});  // slot 0
        std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> tri;
        std::vector<std::vector<std::uint32_t>> bi(65536);
        // Token keys every record below a folder inherits (trigrams, bigrams).
        struct Inherited {
            std::vector<std::uint32_t> tri;
            std::vector<std::uint32_t> bi;
        };
        std::unordered_map<std::uint32_t, Inherited> inherit;

        const auto post = [&](std::uint32_t id, const ix::KeyScratch& own, const Inherited* up) {
            std::vector<std::uint32_t> t(own.trigrams.begin(), own.trigrams.end());
            std::vector<std::uint32_t> b(own.bigrams.begin(), own.bigrams.end());
            if (up) {
                t.insert(t.end(), up->tri.begin(), up->tri.end());
                b.insert(b.end(), up->bi.begin(), up->bi.end());
            }
            sortUnique(t);
            sortUnique(b);
            for (const auto k : t) tri[k].push_back(id);
            for (const auto k : b) bi[k].push_back(id);
        };
        const auto inheritFrom = [&](std::uint32_t id, std::string_view tokenText,
                                     const Inherited* up) {
            ix::KeyScratch s;
            (void)ix::appendTokenKeys(s, tokenText);
            Inherited in;
            in.tri.assign(s.trigrams.begin(), s.trigrams.end());
            in.bi.assign(s.bigrams.begin(), s.bigrams.end());
            if (up) {
                in.tri.insert(in.tri.end(), up->tri.begin(), up->tri.end());
                in.bi.insert(in.bi.end(), up->bi.begin(), up->bi.end());
            }
            sortUnique(in.tri);
            sortUnique(in.bi);
            inherit.emplace(id, std::move(in));
        };

        const std::uint32_t root = addRecord(*c, 0, kRoot, Kind::directory, 0);
        {
            ix::KeyScratch s;
            (void)ix::appendOwnKeys(s, ix::lastComponent(kRoot));
            post(root, s, nullptr);
            inheritFrom(root, ix::lastComponent(kRoot), nullptr);
        }
        generateTree(
            root, [&](std::uint32_t parent, std::string_view name, const treegen::Entry& e) {
                const std::uint32_t id =
                    addRecord(*c, parent, name, e.isDir ? Kind::directory : Kind::file, e.size);
                ix::KeyScratch s;
                (void)ix::appendOwnKeys(s, name);
                const Inherited& up = inherit.at(parent);
                post(id, s, &up);
                if (e.isDir) inheritFrom(id, name, &up);
                return id;
            });

        std::vector<std::uint32_t> keys;
        for (const auto& [k, ids] : tri) keys.push_back(k);
        std::sort(keys.begin(), keys.end());
        c->triOffsets.push_back(0);
        for (const auto k : keys) {
            c->triKeys.push_back(k);
            varint::appendList(c->triLists, tri[k]);
            c->triOffsets.push_back(static_cast<std::uint32_t>(c->triLists.size()));
        }
        c->biOffsets.push_back(0);
        for (std::uint32_t k = 0; k < bi.size(); ++k) {
            if (bi[k].empty()) continue;
            c->biKeys.push_back(static_cast<std::uint16_t>(k));
            varint::appendList(c->biLists, bi[k]);
            c->biOffsets.push_back(static_cast<std::uint32_t>(c->biLists.size()));
        }

        snapshot::View v;
        v.records = c->records;
        v.names = c->names;
        v.trigramKeys = c->triKeys;
        v.trigramOffsets = c->triOffsets;
        v.trigramLists = c->triLists;
        v.bigramKeys = c->biKeys;
        v.bigramOffsets = c->biOffsets;
        v.bigramLists = c->biLists;
        c->index = std::make_unique<ix::Index>(v);
        return c;
    }();
    return *built;
}

// The walk's layout: every record and its keys in the active delta layer.
const Corpus& deltaCorpus() {
    static const std::unique_ptr<Corpus> built = [] {
        auto c = std::make_unique<Corpus>();
        c->index = std::make_unique<ix::Index>();
        ix::Index& index = *c->index;
        const auto add = [&](std::uint32_t parent, std::string_view name, Kind kind,
                             std::uint64_t size) {
            const std::uint32_t id = *index.addRecordFull(parent, name, kind, 0, size, 0, 0, 0);
            index.clearScratch();
            (void)index.emitOwnKeys(parent == 0 ? ix::lastComponent(name) : name);
            (void)index.emitAncestorTokenKeys(parent);
            (void)index.flushScratch(id);
            return id;
        };
        const std::uint32_t root = add(0, kRoot, Kind::directory, 0);
        generateTree(root,
                     [&](std::uint32_t parent, std::string_view name, const treegen::Entry& e) {
                         return add(parent, name, e.isDir ? Kind::directory : Kind::file, e.size);
                     });
        index.releaseScratch();
        return c;
    }();
    return *built;
}

struct Q {
    const char* label;
    const char* text;
};

// Words of the tree model: common ones come from its word and folder lists,
// rare ones from its dated and numbered names.
const Q kQueries[] = {
    {"2 common", "re"},          {"2 rare", "qz"},
    {"3 common", "rep"},         {"3 rare", "lex"},
    {"5 common", "repor"},       {"5 rare", "thesi"},
    {"10 common", "controller"}, {"10 rare", "2021-03-17"},
    {"3+3 common", "rep pdf"},   {"5+5 common", "annua repor"},
    {"6+4 rare", "lexer 2021"},  {"10+6+4", "controller helper 2024"},
    {"2+6", "re report"},
};

void BM_Candidates(benchmark::State& state) {
    const Corpus& c = state.range(1) == 0 ? baseCorpus() : deltaCorpus();
    ix::Index& index = *c.index;
    const Q& q = kQueries[state.range(0)];
    auto parsed = std::make_unique<query::Query>();
    parsed->parse(q.text, 0);
    search::Lists lists;
    std::vector<double> ms;
    std::size_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index.resetArena(8u << 20);
        lists.reset(8u << 20);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        auto r = search::candidates(index, *parsed, lists);
        const auto t1 = std::chrono::steady_clock::now();
        if (!r) {
            state.SkipWithError("candidates failed");
            return;
        }
        found = r->size();
        benchmark::DoNotOptimize(r->data());
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double p) {
        return ms.empty() ? 0.0
                          : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["candidates"] = static_cast<double>(found);
    state.SetLabel(std::string(state.range(1) == 0 ? "base, " : "delta, ") + q.label + ": \"" +
                   q.text + "\"");
}

BENCHMARK(BM_Candidates)
    ->ArgsProduct({benchmark::CreateDenseRange(0, static_cast<int>(std::size(kQueries)) - 1, 1),
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
