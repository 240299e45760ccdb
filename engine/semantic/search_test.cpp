#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "semantic/store.h"
#include "semantic/test_support.h"
#include "semantic/vec_format.h"

namespace enginetest = tarnix::enginetest;

namespace {

namespace sem = tarnix::semantic;
using enginetest::LogCapture;
using enginetest::TempDir;
using semantictest::Chunks;
using semantictest::RawDb;
using semantictest::storeFile;
using tarnix::Error;

class SemSearch : public ::testing::Test {
  protected:
    void SetUp() override {
        auto s = sem::Store::open(dir.path(), true, 4);
        ASSERT_TRUE(s);
        store = std::move(s).value();
    }
    void put(std::uint64_t hash, std::vector<std::vector<float>> vectors) {
        Chunks c{std::move(vectors), {}};
        c.snippets.assign(c.vectors.size(), "");
        semantictest::write(*store, hash, c);
    }
    std::vector<sem::Hit> find(std::vector<float> query) {
        std::vector<sem::Hit> hits;
        const tarnix::Status st = store->search(query, hits);
        EXPECT_TRUE(st) << tarnix::errorName(st.error());
        return hits;
    }

    TempDir dir;
    std::unique_ptr<sem::Store> store;
};

TEST_F(SemSearch, BestChunkPerFileAboveTheThreshold) {
    EXPECT_TRUE(find({1, 0, 0, 0}).empty()) << "empty store";
    put(1, {{0.5f, 0, 0, 0}, {0.7f, 0, 0, 0}, {0.1f, 0, 0, 0}});
    put(2, {{0.2f, 0, 0, 0}});      // exactly the threshold: passes
    put(3, {{0.19999f, 0, 0, 0}});  // just below: out
    put(4, {{0, 0, 0, 0}});         // a zero vector scores 0
    put(5, {{-0.9f, 0, 0, 0}});
    const auto hits = find({1, 0, 0, 0});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].path_hash, 1u);
    EXPECT_EQ(hits[0].score, 0.7f);
    EXPECT_EQ(hits[1].path_hash, 2u);
    EXPECT_EQ(hits[1].score, sem::kMinScore);
}

TEST_F(SemSearch, KeepsTheBest200WithTiesBySmallerHash) {
    // 250 files above the threshold; scores fall with i, and every pair of
    // files shares a score so that ties are decided by the unsigned hash.
    std::vector<std::pair<float, std::uint64_t>> want;
    for (std::uint64_t i = 0; i < 250; ++i) {
        const float score = 0.9f - static_cast<float>(i / 2) * 0.002f;
        // Odd i: a hash with the top bit set, stored as a negative integer.
        const std::uint64_t hash = i % 2 ? (std::uint64_t{1} << 63) + i : 1000 - i;
        put(hash, {{score, 0, 0, 0}});
        want.push_back({score, hash});
    }
    std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    const auto hits = find({1, 0, 0, 0});
    ASSERT_EQ(hits.size(), sem::kMaxHits);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        EXPECT_EQ(hits[i].path_hash, want[i].second) << i;
        EXPECT_EQ(hits[i].score, want[i].first) << i;
    }
}

TEST_F(SemSearch, ALargeScanSharedOutRanksLikeOnePass) {
    // Enough rows, nearly all above the threshold, for the scan to be shared
    // out and each job to thin what it gathered. Values in eighths keep every
    // sum exact, so scores tie in large groups and the 200th file falls
    // inside one: the answer must be the one ranking of all rows, ties by
    // the unsigned hash. Along the first axis a ninth of the rows share the
    // top score, so each job's own 200th file ties with rows still to come.
    struct Row {
        std::uint64_t hash;
        float v[4];
    };
    std::vector<Row> rows;
    std::mt19937_64 rng(11);
    {
        RawDb raw(storeFile(dir));
        raw.exec("BEGIN");
        for (int f = 0; f < 20000; ++f) {
            const std::uint64_t hash = rng();
            for (int chunk = 0; chunk < 8; ++chunk) {
                Row r{hash, {}};
                for (float& x : r.v) x = static_cast<float>(rng() % 9) / 8.0f;
                raw.putRaw(hash, chunk, r.v, sizeof r.v);
                rows.push_back(r);
            }
        }
        raw.exec("COMMIT");
    }
    for (const std::vector<float>& query :
         {std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}, std::vector<float>{1, 0, 0, 0}}) {
        SCOPED_TRACE(query[1]);
        std::map<std::uint64_t, float> best;  // by file
        for (const Row& r : rows) {
            float score = 0;
            for (int i = 0; i < 4; ++i) score += query[i] * r.v[i];
            if (score < sem::kMinScore) continue;
            auto [it, fresh] = best.try_emplace(r.hash, score);
            if (!fresh) it->second = std::max(it->second, score);
        }
        std::vector<std::pair<float, std::uint64_t>> want;
        for (const auto& [hash, score] : best) want.push_back({score, hash});
        std::sort(want.begin(), want.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        want.resize(sem::kMaxHits);
        const auto hits = find(query);
        ASSERT_EQ(hits.size(), want.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].path_hash, want[i].second) << i;
            EXPECT_EQ(hits[i].score, want[i].first) << i;
        }
        // The 200th file ties with files left out.
        const auto tied = [&](const auto& f) { return f.second == want.back().first; };
        const auto tiedWanted = [&](const auto& w) { return w.first == want.back().first; };
        EXPECT_GT(std::count_if(best.begin(), best.end(), tied),
                  std::count_if(want.begin(), want.end(), tiedWanted));
    }
}

TEST_F(SemSearch, ScoresAreThePlainLoopsSums) {
    // Many rows of an odd dimension across several blocks: every score must
    // be bit-for-bit the in-order sum of rounded products, and the best
    // files the same whether one thread scans the table or several share it.
    struct Case {
        std::uint64_t files;
        int chunks;
    };
    for (const Case c : {Case{60, 5}, Case{2'000, 8}}) {
        SCOPED_TRACE(c.files);
        TempDir other;
        auto opened = sem::Store::open(other.path(), false, 37);
        ASSERT_TRUE(opened);
        sem::Store& s = **opened;
        std::mt19937 rng(7);
        std::normal_distribution<float> dist(0.0f, 1.0f);
        auto unit = [&] {
            std::vector<float> v(37);
            for (float& x : v) x = dist(rng);
            sem::normalize(v);
            return v;
        };
        std::vector<float> query = unit();
        std::map<std::uint64_t, float> best;
        for (std::uint64_t file = 1; file <= c.files; ++file) {
            Chunks chunks;
            for (int k = 0; k < c.chunks; ++k) {
                // Lean towards the query so that many rows pass the threshold.
                std::vector<float> v = unit();
                for (std::size_t i = 0; i < v.size(); ++i) v[i] += query[i] * 0.8f;
                sem::normalize(v);
                float sum = 0;
                for (std::size_t i = 0; i < v.size(); ++i) {
                    const float product = query[i] * v[i];
                    sum += product;
                }
                if (sum >= sem::kMinScore && (!best.count(file) || sum > best[file]))
                    best[file] = sum;
                chunks.vectors.push_back(std::move(v));
                chunks.snippets.push_back("");
            }
            semantictest::write(s, file, chunks);
        }
        std::vector<std::pair<float, std::uint64_t>> want;
        for (const auto& [file, score] : best) want.push_back({score, file});
        std::sort(want.begin(), want.end(), [](const auto& x, const auto& y) {
            return x.first != y.first ? x.first > y.first : x.second < y.second;
        });
        want.resize(std::min<std::size_t>(want.size(), sem::kMaxHits));
        ASSERT_GT(want.size(), 10u);
        std::vector<sem::Hit> hits;
        ASSERT_TRUE(s.search(query, hits));
        ASSERT_EQ(hits.size(), want.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].path_hash, want[i].second) << i;
            EXPECT_EQ(hits[i].score, want[i].first) << i;
        }
    }
}

TEST(ScoreKernels, BothMatchThePlainLoop) {
    using sem::VectorTable;
    constexpr std::size_t kDim = 50;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> query(kDim), block(kDim * VectorTable::kLanes);
    for (float& x : query) x = dist(rng);
    for (float& x : block) x = dist(rng);
    float want[VectorTable::kLanes];
    for (std::size_t lane = 0; lane < VectorTable::kLanes; ++lane) {
        float sum = 0;
        for (std::size_t i = 0; i < kDim; ++i) {
            const float product = query[i] * block[i * VectorTable::kLanes + lane];
            sum += product;
        }
        want[lane] = sum;
    }
    float got[VectorTable::kLanes];
    VectorTable::scoreSse(query.data(), block.data(), kDim, got);
    for (std::size_t lane = 0; lane < VectorTable::kLanes; ++lane)
        EXPECT_EQ(got[lane], want[lane]) << "SSE lane " << lane;
    if (!VectorTable::hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
    VectorTable::scoreAvx2(query.data(), block.data(), kDim, got);
    for (std::size_t lane = 0; lane < VectorTable::kLanes; ++lane)
        EXPECT_EQ(got[lane], want[lane]) << "AVX2 lane " << lane;
}

TEST_F(SemSearch, FollowsTheWritersChanges) {
    put(1, {{1, 0, 0, 0}});
    put(2, {{0, 1, 0, 0}});
    ASSERT_EQ(find({1, 0, 0, 0}).size(), 1u);
    put(2, {{0.8f, 0.6f, 0, 0}});
    put(3, {{0.5f, 0, 0, 0}});
    store->forget(1);
    const auto hits = find({1, 0, 0, 0});
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].path_hash, 2u);
    EXPECT_EQ(hits[1].path_hash, 3u);
}

TEST_F(SemSearch, QueryOfAnotherLength) {
    std::vector<sem::Hit> hits;
    EXPECT_EQ(store->search(std::vector<float>{1, 0, 0}, hits).error(), Error::DimMismatch);
    EXPECT_TRUE(hits.empty());
}

TEST_F(SemSearch, UntrustedBlobsAreSkipped) {
    put(1, {{0.9f, 0, 0, 0}});
    {
        RawDb raw(storeFile(dir));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float withNaN[4] = {nan, 0, 0, 0};
        const float tooLong[5] = {1, 0, 0, 0, 0};
        raw.putRaw(2, 0, withNaN, sizeof withNaN);
        raw.putRaw(3, 0, tooLong, sizeof tooLong);
        raw.putRaw(4, 0, tooLong, 3);  // shorter than one float
        raw.putRaw(5, 0, nullptr, 0);  // empty
    }
    // The store reads the other connection's rows on its next search.
    LogCapture log;
    const auto hits = find({1, 0, 0, 0});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].path_hash, 1u);
    EXPECT_EQ(log.count("semantic: skipped 2 stored vectors whose length is not 16 bytes"), 1);
}

TEST_F(SemSearch, FileWithMoreRowsThanChunksStillYieldsTheBestFiles) {
    // A damaged file may give one file far more rows than eight; the best
    // 200 files must still come out, each once.
    for (std::uint64_t f = 10; f < 260; ++f) put(f, {{0.5f, 0, 0, 0}});
    {
        RawDb raw(storeFile(dir));
        raw.exec("BEGIN");
        const float v[4] = {0.9f, 0, 0, 0};
        for (int chunk = 0; chunk < 2000; ++chunk) raw.putRaw(1, chunk, v, sizeof v);
        raw.exec("COMMIT");
    }
    const auto hits = find({1, 0, 0, 0});
    ASSERT_EQ(hits.size(), sem::kMaxHits);
    EXPECT_EQ(hits[0].path_hash, 1u);
    for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_EQ(hits[i].path_hash, 9 + i) << i;
}

// A reader beside a writer: after each change the reader's answers equal
// those of a reader that reads the whole file afresh, while it reads only
// the rows the change wrote.
TEST(SemReader, FollowsAnotherConnectionsChangesRowByRow) {
    TempDir dir;
    auto opened = sem::Store::open(dir.path(), true, 4);
    ASSERT_TRUE(opened);
    std::unique_ptr<sem::Store> writer = std::move(opened).value();
    // File f's chunks point into the first quadrant, each a little apart.
    const auto chunks = [](std::uint64_t f, std::size_t n) {
        Chunks c;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<float> v = {1.0f, 0.1f * static_cast<float>(f % 7),
                                    0.2f * static_cast<float>(i), 0.05f * static_cast<float>(f)};
            sem::normalize(v);
            c.vectors.push_back(v);
        }
        c.snippets.assign(n, "");
        return c;
    };
    const auto put = [&](std::uint64_t f, std::size_t n) {
        semantictest::write(*writer, f, chunks(f, n));
    };
    for (std::uint64_t f = 1; f <= 20; ++f) put(f, f % 3 + 1);
    auto ro = sem::Store::openReadOnly(dir.path(), 4);
    ASSERT_TRUE(ro);
    sem::Store& reader = **ro;

    const std::vector<std::vector<float>> queries = {
        {1, 0, 0, 0}, {0.6f, 0.8f, 0, 0}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 1}};
    const auto search = [&](sem::Store& s) {
        std::vector<std::vector<sem::Hit>> all;
        for (const auto& q : queries) {
            std::vector<sem::Hit> hits;
            EXPECT_TRUE(s.search(q, hits));
            all.push_back(hits);
        }
        return all;
    };
    const auto same = [](const std::vector<std::vector<sem::Hit>>& a,
                         const std::vector<std::vector<sem::Hit>>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].size() != b[i].size()) return false;
            for (std::size_t k = 0; k < a[i].size(); ++k) {
                if (a[i][k].path_hash != b[i][k].path_hash || a[i][k].score != b[i][k].score)
                    return false;
            }
        }
        return true;
    };
    (void)search(reader);  // reads every row once

    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t rowsWritten;  // what the reader may read to follow it
    };
    const Step steps[] = {
        {"a new file", [&] { put(21, 2); }, 2},
        {"a file written again with fewer chunks", [&] { put(5, 1); }, 1},
        {"a file forgotten", [&] { writer->forget(7); }, 0},
        {"a file left with nothing to embed", [&] { put(9, 0); }, 0},
        {"the newest file written again", [&] { put(21, 3); }, 3},
        {"the newest file forgotten, another of as many rows written",
         [&] {
             writer->forget(21);
             put(22, 3);
         },
         3},
        {"several commits: a file written twice, one forgotten, one new",
         [&] {
             put(3, 2);
             put(3, 1);
             writer->forget(4);
             put(23, 1);
         },
         2},
        {"a writer started again forgets the newest file and writes another",
         [&] {
             writer.reset();
             auto again = sem::Store::open(dir.path(), true, 4);
             ASSERT_TRUE(again);
             writer = std::move(again).value();
             writer->forget(23);
             put(24, 1);
         },
         1},
        {"another connection's rows",
         [&] {
             RawDb raw(storeFile(dir));
             const float v[4] = {0.8f, 0.6f, 0, 0};
             raw.putRaw(30, 0, v, sizeof v);
             raw.putRaw(31, 0, v, 3);  // of the wrong length: never scored
         },
         2},
        {"the wrong-length row deleted",
         [&] { RawDb(storeFile(dir)).exec("DELETE FROM vec WHERE path_hash = 31"); }, 0},
        {"nothing", [] {}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::uint64_t before = reader.rowsRead();
        const auto got = search(reader);
        EXPECT_LE(reader.rowsRead() - before, step.rowsWritten);
        auto fresh = sem::Store::openReadOnly(dir.path(), 4);
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(same(got, search(**fresh)));
        EXPECT_EQ(reader.vectorCount(), (*fresh)->vectorCount());
    }
}

TEST(SemSearchFailure, AScanThatStopsPartWayIsAnError) {
    TempDir dir;
    {
        auto s = sem::Store::open(dir.path(), true, 64);
        ASSERT_TRUE(s);
        Chunks c;
        c.vectors.assign(8, std::vector<float>(64, 0.125f));
        c.snippets.assign(8, std::string_view());
        for (std::uint64_t f = 1; f <= 400; ++f) semantictest::write(**s, f, c);
    }
    RawDb(storeFile(dir)).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    // Overwrite a page well inside the table with garbage; page 1 (the
    // header and user_version) stays intact.
    {
        const auto size = std::filesystem::file_size(storeFile(dir));
        ASSERT_GT(size, 64u * 4096);
        std::FILE* f = std::fopen(storeFile(dir).c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::vector<unsigned char> junk(4096 * 8, 0xA5);
        std::fseek(f, static_cast<long>(size / 2 / 4096 * 4096), SEEK_SET);
        std::fwrite(junk.data(), 1, junk.size(), f);
        std::fclose(f);
    }
    auto r = sem::Store::openReadOnly(dir.path(), 64);
    ASSERT_TRUE(r);
    std::vector<sem::Hit> hits;
    const tarnix::Status st = (*r)->search(std::vector<float>(64, 0.125f), hits);
    EXPECT_FALSE(st);
    EXPECT_TRUE(hits.empty());
}

}  // namespace
