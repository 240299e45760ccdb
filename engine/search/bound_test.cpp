#include "search/bound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "search/score_test_util.h"
#include "usage/frecency.h"
#include "usage/repo.h"

namespace tarnix::search {
namespace {

using tarnix::index::Kind;
using testing::parse;
using testing::Tree;

using testing::kDayNs;
using testing::kNow;
using testing::kNs;

std::int32_t align(std::string_view p, std::string_view h) {
    std::int32_t out = -1;
    const std::string_view hays[] = {h};
    EXPECT_TRUE(alignScores(p, hays, std::span<std::int32_t>(&out, 1)).ok());
    return out;
}

TEST(AlignCeiling, NoTextPassesItAndATextBeginningWithThePatternReachesIt) {
    EXPECT_EQ(alignCeiling(""), 0);
    EXPECT_EQ(alignCeiling("report"), 28 + 5 * 12);
    EXPECT_EQ(alignCeiling("a b"), 28 + 12 + 16);
    EXPECT_EQ(alignCeiling("a-b"), align("a-b", "a-b.txt"));

    std::mt19937 rng(99);
    const std::string alphabet = "abcab ./-_\x1F\xC3\xA9X0";
    auto text = [&](std::size_t len) {
        std::string s;
        for (std::size_t i = 0; i < len; ++i) s += alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        const std::string pattern = text(1 + rng() % (round == 0 ? 600 : 12));
        const std::int32_t ceiling = alignCeiling(pattern);
        // Spaces in the pattern meet separators: the text that reaches the
        // ceiling has one wherever the pattern has a space.
        std::string start = pattern.substr(0, 519);
        std::replace(start.begin(), start.end(), ' ', '_');
        if (pattern[0] != ' ') {  // a query's joined words never begin with one
            EXPECT_EQ(align(pattern, start + text(rng() % 20)), ceiling) << pattern;
        }
        for (int i = 0; i < 20; ++i) {
            const std::string hay = text(rng() % 80);
            ASSERT_LE(align(pattern, hay), ceiling) << pattern << " / " << hay;
        }
    }
}

// A tree of many like names, where equal scores are common (equal times) and
// some records sit in repositories or were opened.
class Bound : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* words[] = {"report", "Report_final", "rep",     "quarterly-report", "prep",
                               "notes",  "reports",      "ré-port", "budget report",    "repo"};
        const char* exts[] = {".txt", ".md", "", ".tar.gz"};
        std::mt19937 rng(11);
        for (int i = 0; ids.size() < 4000; ++i) {
            const std::string dir = std::string(words[rng() % 10]) + "/d" + std::to_string(i % 53);
            const std::string name = std::string(words[rng() % 10]) +
                                     (i % 3 == 0 ? "" : std::to_string(i % 89)) + exts[rng() % 4];
            // A third of the files share one time: their order comes down to path and id.
            const std::int64_t mtime = i % 3 == 0 ? kNow - 400 * kDayNs : kNow - (i % 40) * kDayNs;
            const auto id = tree.add(dir + "/" + name, Kind::file, mtime);
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
        std::shuffle(ids.begin(), ids.end(), rng);
    }

    // The first `keep` of the ranked entries.
    std::vector<Scored> top(ScoreOutput out, std::size_t keep, const RankInputs& in) {
        rank(tree.index, out.items, in);
        const std::size_t n = std::min(keep, out.items.size());
        sortRankedFirst(out.items, n);
        out.items.resize(n);
        return out.items;
    }

    static void expectSameHits(const std::vector<Scored>& want, const std::vector<Scored>& got) {
        ASSERT_EQ(want.size(), got.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(want[i].id, got[i].id);
            EXPECT_EQ(want[i].rank, got[i].rank);
            EXPECT_EQ(want[i].match_kind, got[i].match_kind);
            EXPECT_EQ(want[i].hit_flags, got[i].hit_flags);
            EXPECT_EQ(want[i].span_count, got[i].span_count);
        }
    }

    Tree tree{"/home/u"};
    std::vector<std::uint32_t> ids;
};

TEST_F(Bound, TheHitsAreThoseOfScoringEveryCandidate) {
    // Usage bonuses on a few records: one repository active, one opened file.
    repo::Table repos;
    const auto repoRoot = tree.add("reports", Kind::directory);
    auto repoId = repos.registerRoot(repoRoot);
    ASSERT_TRUE(repoId.ok());
    const std::int64_t nowMs = kNow / 1'000'000;
    std::vector<std::uint32_t> inRepo;
    for (std::size_t i = 0; i < ids.size(); i += 37) {
        tree.setRepo(ids[i], *repoId);
        inRepo.push_back(ids[i]);
    }
    // Beside it a repository busy within the day (a smaller bonus) and one
    // never active (none): a bound that knows the ranking's repository
    // gives each its own.
    auto busyId = repos.registerRoot(tree.add("notes", Kind::directory));
    auto quietId = repos.registerRoot(tree.add("prep", Kind::directory));
    ASSERT_TRUE(busyId.ok());
    ASSERT_TRUE(quietId.ok());
    repos.noteFileTime(*busyId, static_cast<std::uint64_t>(nowMs) - 3'600'000,
                       static_cast<std::uint64_t>(nowMs));
    for (std::size_t i = 11; i < ids.size(); i += 13) tree.setRepo(ids[i], *busyId);
    for (std::size_t i = 12; i < ids.size(); i += 17) tree.setRepo(ids[i], *quietId);
    auto store = frecency::Store::open(false, "", [nowMs] { return nowMs; });
    ASSERT_TRUE(store);
    std::array<char, tarnix::index::kPathMax> buf{};
    for (std::size_t i = 5; i < ids.size(); i += 301) {
        const auto path = tree.index.writePath(ids[i], buf);
        ASSERT_TRUE(path.ok());
        ASSERT_TRUE(store->recordOpen(*path, ids[i], 0).ok());
    }

    RankInputs plain;
    plain.now_ms = nowMs;
    RankInputs usage = plain;
    usage.frecency = store.get();
    usage.repos = &repos;
    usage.active_repo = *repoId;

    struct Case {
        const char* text;
        bool withUsage;
    };
    // Some candidates are gone: they are no hits and no scored entries.
    for (std::size_t i = 3; i < ids.size(); i += 97) ASSERT_TRUE(tree.index.markDead(ids[i]).ok());

    const Case cases[] = {
        {"report", false}, {"report", true},     {"rep", false},        {"rep", true},
        {"repo", false},   {"report txt", true}, {"budget rep", false}, {"re po", true},
        {"port", false},   {"ré", true},         {"notes", false},      {"rep !notes", false},
    };
    // All candidates, and fewer, where a sample decides whether to bound.
    for (const Case& c : cases) {
        for (const std::size_t count : {ids.size(), std::size_t{600}}) {
            for (const std::size_t keep : {1u, 7u, 50u, 400u}) {
                for (const bool rankingKnown : {false, true}) {
                    SCOPED_TRACE(std::string(c.text) + (c.withUsage ? " with usage" : "") +
                                 " keep " + std::to_string(keep) +
                                 (rankingKnown ? " ranking known" : "") + " of " +
                                 std::to_string(count));
                    auto q = parse(c.text, kNow);
                    const RankInputs& in = c.withUsage ? usage : plain;
                    const std::span<const std::uint32_t> ids = std::span(this->ids).first(count);
                    auto all = scoreCandidates(tree.index, *q, ids, kNow, 2);
                    ASSERT_TRUE(all.ok());
                    const std::size_t scoredAll = all->items.size();
                    std::vector<std::uint32_t> skipped{1, 2, 3};
                    BoundLimits limits;
                    limits.keep = keep;
                    limits.frecency = c.withUsage ? store.get() : nullptr;
                    limits.jobs = 3;
                    if (rankingKnown) limits.ranking = &in;
                    auto bounded = scoreBounded(tree.index, *q, ids, kNow, limits, skipped);
                    ASSERT_TRUE(bounded.ok());
                    EXPECT_EQ(bounded->items.size() + skipped.size(), scoredAll);
                    expectSameHits(top(std::move(*all), keep, in),
                                   top(std::move(*bounded), keep, in));
                }
            }
        }
    }
}

TEST(BoundRoot, PathLengthsBelowTheRootSlash) {
    // Below a root "/" no separator follows the root: ties between equal
    // scores fall to the path length, which the bounds must not overstate.
    for (const char* rootPath : {"/", "/srv/x/"}) {
        SCOPED_TRACE(rootPath);
        Tree t(rootPath);
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < 1800; ++i) {
            std::string rel = "report" + std::to_string(i % 7);
            for (int d = 0; d < i % 5; ++d) rel += "/f" + std::to_string(d * (i % 3));
            const std::string name = "report" + std::string(i % 4, 'x') + std::to_string(i);
            ids.push_back(t.add(rel + "/" + name + ".txt", Kind::file, kNow));
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        auto q = parse("report", kNow);
        for (const std::size_t keep : {3u, 50u}) {
            auto all = scoreCandidates(t.index, *q, ids, kNow, 1);
            std::vector<std::uint32_t> skipped;
            BoundLimits limits;
            limits.keep = keep;
            limits.jobs = 2;
            auto bounded = scoreBounded(t.index, *q, ids, kNow, limits, skipped);
            ASSERT_TRUE(all.ok() && bounded.ok());
            EXPECT_FALSE(skipped.empty());
            const auto firstOf = [&](ScoreOutput& out) {
                rank(t.index, out.items, RankInputs{});
                sortRankedFirst(out.items, keep);
                out.items.resize(keep);
                std::vector<std::pair<std::uint32_t, std::uint32_t>> v;
                for (const Scored& e : out.items) v.emplace_back(e.id, e.path_len);
                return v;
            };
            EXPECT_EQ(firstOf(*all), firstOf(*bounded));
        }
    }
}

TEST_F(Bound, LeavesCandidatesUnscoredOnlyWhenTheyCannotBeHits) {
    auto q = parse("report", kNow);
    BoundLimits limits;
    limits.keep = 50;
    limits.jobs = 1;
    std::vector<std::uint32_t> skipped;
    auto bounded = scoreBounded(tree.index, *q, ids, kNow, limits, skipped);
    ASSERT_TRUE(bounded.ok());
    // Over a third of the names hold the word; of those only the best few are scored.
    EXPECT_GT(skipped.size(), ids.size() / 3);

    // Fewer candidates, when a third of the names hold the word: a sample
    // says the bound cuts.
    auto fewer =
        scoreBounded(tree.index, *q, std::span(ids).first(kSampledFrom), kNow, limits, skipped);
    ASSERT_TRUE(fewer.ok());
    EXPECT_GT(skipped.size(), kSampledFrom / 3);

    // A negated word: its best places bound the candidates as well, and
    // those left unscored are only those scoring would keep (a path below
    // "notes/" drops one).
    {
        auto neg = parse("report !notes", kNow);
        auto out = scoreBounded(tree.index, *neg, ids, kNow, limits, skipped);
        ASSERT_TRUE(out.ok());
        EXPECT_GT(skipped.size(), ids.size() / 4);
        auto all = scoreCandidates(tree.index, *neg, ids, kNow, 1);
        ASSERT_TRUE(all.ok());
        EXPECT_EQ(out->items.size() + skipped.size(), all->items.size());
        std::array<char, tarnix::index::kPathMax> buf{};
        for (const std::uint32_t id : skipped) {
            const auto path = tree.index.writePath(id, buf);
            ASSERT_TRUE(path.ok());
            EXPECT_EQ(path->find("notes"), std::string_view::npos) << *path;
        }
    }

    // Too few candidates, no limit, or a word in no name (every candidate
    // matched through its path at best, which no bound leaves unscored):
    // everything is scored.
    for (const auto& [text, keep, count] :
         {std::tuple{"report", std::size_t{50}, kSampledFrom - 1},
          std::tuple{"report", std::size_t{0}, ids.size()},
          std::tuple{"d12 report", std::size_t{50}, kBoundFrom - 1}}) {
        SCOPED_TRACE(text);
        auto qq = parse(text, kNow);
        limits.keep = keep;
        auto out =
            scoreBounded(tree.index, *qq, std::span(ids).first(count), kNow, limits, skipped);
        ASSERT_TRUE(out.ok());
        EXPECT_TRUE(skipped.empty());
        auto all = scoreCandidates(tree.index, *qq, std::span(ids).first(count), kNow, 1);
        ASSERT_TRUE(all.ok());
        EXPECT_EQ(out->items.size(), all->items.size());
    }
}

TEST_F(Bound, AFormerNameEntryOfASkippedCandidateTakesItsOwnScore) {
    auto q = parse("report", kNow);
    BoundLimits limits;
    limits.keep = 10;
    std::vector<std::uint32_t> skipped;
    auto bounded = scoreBounded(tree.index, *q, ids, kNow, limits, skipped);
    ASSERT_TRUE(bounded.ok());
    ASSERT_GE(skipped.size(), 2u);
    const std::uint32_t former = skipped[skipped.size() / 2];
    const std::size_t before = bounded->items.size();
    const std::size_t skippedBefore = skipped.size();

    // As the run adds a file found through its former name: its own entry
    // when it was scored, a made-up one otherwise.
    Scored added;
    added.id = former;
    added.score = 1.35f;
    added.hit_flags = TARNIX_HIT_ALL_IN_NAME | TARNIX_HIT_FORMER_NAME;
    bounded->items.push_back(added);
    Scored elsewhere = bounded->items.front();  // already scored: left alone
    elsewhere.hit_flags |= TARNIX_HIT_FORMER_NAME;
    bounded->items.front() = elsewhere;

    ASSERT_TRUE(settleSkipped(tree.index, *q, kNow, *bounded, before, skipped).ok());
    EXPECT_EQ(skipped.size(), skippedBefore - 1);
    EXPECT_EQ(std::count(skipped.begin(), skipped.end(), former), 0);
    ASSERT_EQ(bounded->items.size(), before + 1);

    const std::uint32_t one[] = {former};
    auto own = scoreCandidates(tree.index, *q, one, kNow, 1);
    ASSERT_TRUE(own.ok());
    ASSERT_EQ(own->items.size(), 1u);
    const Scored& got = bounded->items.back();
    EXPECT_EQ(got.id, former);
    EXPECT_EQ(got.score, own->items[0].score);
    EXPECT_EQ(got.match_kind, own->items[0].match_kind);
    EXPECT_EQ(got.hit_flags, own->items[0].hit_flags | TARNIX_HIT_FORMER_NAME);
    ASSERT_EQ(got.span_count, own->items[0].span_count);
    for (std::uint32_t s = 0; s < got.span_count; ++s) {
        EXPECT_EQ(bounded->spans[got.span_start + s].start, own->spans[s].start);
        EXPECT_EQ(bounded->spans[got.span_start + s].length, own->spans[s].length);
    }
    EXPECT_EQ(bounded->items.front().hit_flags, elsewhere.hit_flags);
}

}  // namespace
}  // namespace tarnix::search
