// The search run's answers, pinned: every query of bench/queries.txt on a
// fixed generated tree (the benchmark tree model with the standard folders as
// roots), its candidate count and the ids of its hits in order, compared with
// testdata/search_top50.txt. Work on the speed of the run must leave every answer
// as it is; a deliberate change of ranking writes the file anew when the test
// runs with TARNIX_WRITE_TOP50=1.
//
// Two candidate caps: the default, and one small enough that most words of
// the file select more candidates than it, so the pre-ranking before the cap
// decides what is scored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/handle.h"
#include "api/search_host.h"
#include "api/test_engine.h"
#include "core/test_support.h"
#include "query_file.h"
#include "search/run.h"
#include "tree_fill.h"

namespace search = tarnix::search;
namespace usagetest = tarnix::usagetest;

namespace {

using tarnix::Engine;

// A fixed place: hit paths and their scores depend on the roots' full paths.
constexpr const char* kRoot = "/tmp/tarnix-search-fixture";
constexpr std::uint64_t kRecords = 30'000;
// 2026-01-01 00:00 UTC: every modification time and every recency score is
// counted from it.
constexpr std::int64_t kNowNs = 1'767'225'600'000'000'000;
constexpr std::uint32_t kCaps[] = {0, 400};  // 0: the default cap

std::int64_t pinnedClock() noexcept {
    return kNowNs;
}

// With `keptAlways`, the name lengths and extension codes kept between
// searches serve every query, not only those with many candidates: the
// answers must not change.
tarnix::Seams pinnedSeams(bool keptAlways) {
    tarnix::Seams s = usagetest::fakeSeams();
    s.search.run = [](Engine& e, std::string_view text, const search::QueryVectors* vectors) {
        search::RunOptions o;
        o.wallClock = &pinnedClock;
        o.vectors = vectors;
        tarnix::EngineSearchHost host(e);
        return search::run(host, text, o);
    };
    if (keptAlways) {
        s.search.run = [](Engine& e, std::string_view text, const search::QueryVectors* vectors) {
            search::RunOptions o;
            o.wallClock = &pinnedClock;
            o.vectors = vectors;
            o.name_lengths_from = 0;
            o.ext_codes_from = 0;
            tarnix::EngineSearchHost host(e);
            return search::run(host, text, o);
        };
    }
    return s;
}

// One answer in the file's form: "cap candidates id id ... | query".
std::string answerLine(std::uint32_t cap, const tarnix_hits& hits, const std::string& query) {
    std::ostringstream out;
    out << cap << ' ' << hits.candidates;
    for (std::size_t i = 0; i < hits.count; ++i) out << ' ' << hits.hits[i].file_id;
    out << " | " << query;
    return out.str();
}

struct Collected {
    tarnix_err err = -1;
    std::string line;
    std::uint32_t cap = 0;
    const std::string* query = nullptr;
};

void collect(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* c = static_cast<Collected*>(ctx);
    c->err = err;
    if (err == 0 && hits != nullptr) c->line = answerLine(c->cap, *hits, *c->query);
}

// An answer line without its candidate count.
std::string withoutCount(const std::string& line) {
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return line;
    return line.substr(0, first) + line.substr(second);
}

std::string sourceDir() {
    const char* dir = std::getenv("TARNIX_SOURCE_DIR");
    return dir != nullptr ? dir : TARNIX_TEST_SOURCE_DIR;
}

// Every query's answer on an engine holding the fixed tree, with `cap`;
// without `tables`, before the extension tables of its base are made.
std::vector<std::string> answers(std::uint32_t cap, const std::vector<Query>& queries,
                                 bool keptAlways = false, bool tables = true) {
    usagetest::Fakes fakes;
    usagetest::g_fakes = &fakes;
    tarnix::enginetest::TempDir support;
    std::vector<std::string> roots;
    for (const char* name : treegen::kStandardFolders) {
        roots.push_back(std::string(kRoot) + "/" + name);
        std::filesystem::create_directories(roots.back());
    }
    tarnix::Options options;
    options.roots.assign(roots.begin(), roots.end());
    options.app_support = support.path();
    options.index_hidden_files = true;
    options.candidate_cap = cap;
    std::vector<std::string> out;
    auto made = Engine::create(options, pinnedSeams(keptAlways));
    EXPECT_TRUE(made) << tarnix::errorName(made.error());
    if (!made) return out;
    std::unique_ptr<Engine> e = std::move(*made);
    EXPECT_TRUE(tarnix::enginetest::waitReady(*e));
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_TRUE(
            treegen::fillIndex(e->index(), kRoot, kRecords, treegen::Layout::standard, kNowNs));
    }
    // The tree becomes the index's base, and the extension tables are made
    // for it, as the engine's maintenance does once the index is compacted.
    EXPECT_TRUE(e->compactNow());
    if (tables) e->refreshExtTables();
    for (const Query& q : queries) {
        Collected c;
        c.cap = cap;
        c.query = &q.text;
        tarnix_engine_search(tarnix::handleOf(e.get()), 1, q.text.data(), q.text.size(), collect,
                             &c);
        EXPECT_EQ(c.err, 0) << q.text;
        out.push_back(c.line);
    }
    e.reset();
    usagetest::g_fakes = nullptr;
    return out;
}

TEST(SearchFixture, EveryBenchmarkQueryKeepsItsHitsAndTheirOrder) {
    ASSERT_EQ(std::filesystem::canonical(std::filesystem::path(kRoot).parent_path()).string() +
                  "/tarnix-search-fixture",
              kRoot)
        << "the fixture's roots must not lie behind a symbolic link";
    std::vector<Query> queries;
    ASSERT_TRUE(readQueries((sourceDir() + "/bench/queries.txt").c_str(), queries));
    std::vector<std::string> got;
    for (const std::uint32_t cap : kCaps) {
        const std::vector<std::string> part = answers(cap, queries);
        const std::vector<std::string> kept = answers(cap, queries, true);
        ASSERT_EQ(kept.size(), part.size());
        for (std::size_t i = 0; i < part.size(); ++i)
            EXPECT_EQ(kept[i], part[i]) << "with the kept lengths and codes";
        // Visiting every record instead of the tables' lists gives the same
        // hits (a filter-only scan counts more candidates: it cannot stop
        // once the newest are in).
        const std::vector<std::string> visited = answers(cap, queries, true, false);
        ASSERT_EQ(visited.size(), part.size());
        for (std::size_t i = 0; i < part.size(); ++i)
            EXPECT_EQ(withoutCount(visited[i]), withoutCount(part[i])) << "without the tables";
        got.insert(got.end(), part.begin(), part.end());
    }
    const std::string file = sourceDir() + "/bench/testdata/search_top50.txt";
    if (std::getenv("TARNIX_WRITE_TOP50") != nullptr) {
        std::ofstream f(file, std::ios::trunc);
        for (const std::string& line : got) f << line << '\n';
        ASSERT_TRUE(f.good()) << file;
        GTEST_SKIP() << "wrote " << file;
    }
    std::ifstream f(file);
    ASSERT_TRUE(f) << file;
    std::vector<std::string> want;
    for (std::string line; std::getline(f, line);) want.push_back(line);
    ASSERT_EQ(want.size(), got.size()) << "a query was added or removed: write the file anew";
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

}  // namespace
