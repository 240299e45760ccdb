#include "usage/repo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>

#include "core/test_support.h"

namespace enginetest = tarnix::enginetest;
namespace repo = tarnix::repo;

namespace {

using tarnix::index::Kind;

// A small name index: /work (root) with repositories below it.
class RepoTest : public ::testing::Test {
  protected:
    std::uint32_t add(std::uint32_t parent, std::string_view name, Kind kind = Kind::directory) {
        auto id = index_.addRecordFull(parent, name, kind, 0, 0, 0, 0, 0);
        EXPECT_TRUE(id.ok());
        return id.ok() ? *id : 0;
    }
    void setRepo(std::uint32_t id, std::uint32_t repoId) {
        auto rec = index_.getMut(id);
        ASSERT_TRUE(rec.ok() && *rec);
        (*rec)->repo_id = repoId;
    }
    // A directory `name` under `parent` registered as a repository, with one
    // file inside; returns the repository id.
    std::uint32_t makeRepo(std::uint32_t parent, std::string_view name,
                           std::uint32_t* file = nullptr) {
        std::uint32_t dir = add(parent, name);
        auto id = table_.registerRoot(dir);
        EXPECT_TRUE(id.ok());
        setRepo(dir, *id);
        std::uint32_t f = add(dir, "file.txt", Kind::file);
        setRepo(f, *id);
        if (file) *file = f;
        return *id;
    }

    tarnix::index::Index index_;
    repo::Table table_;
    std::optional<std::string> noContext_;
};

TEST_F(RepoTest, RegisteringTwiceGivesTheSameId) {
    std::uint32_t root = add(0, "/work");
    auto a = table_.registerRoot(root);
    auto b = table_.registerRoot(root);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(*a, 1u);
    EXPECT_EQ(*b, 1u);
    EXPECT_EQ(table_.count(), 1u);
    auto c = table_.registerRoot(add(root, "other"));
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(*c, 2u);
    EXPECT_EQ(table_.count(), 2u);
    table_.clear();
    EXPECT_EQ(table_.count(), 0u);
    EXPECT_EQ(table_.get(1), nullptr);
}

TEST_F(RepoTest, EventsDecayWithTenMinuteTimeConstant) {
    std::uint32_t file = 0;
    std::uint32_t id = makeRepo(add(0, "/work"), "proj", &file);
    const std::uint64_t t0 = 1'000'000'000;

    // Score 10 whose last event was exactly 600,000 ms ago: 10/e + 1.
    for (int i = 0; i < 10; ++i) table_.touchId(index_, file, t0);
    EXPECT_FLOAT_EQ(table_.get(id)->activity_score, 10.0f);
    table_.touchId(index_, file, t0 + 600'000);
    EXPECT_NEAR(table_.get(id)->activity_score, 4.6788f, 1e-4);
    EXPECT_EQ(table_.get(id)->last_touch_ms, t0 + 600'000);

    // An earlier event adds 1 without decay, moves last_touch back, and
    // leaves last_activity where it was.
    float before = table_.get(id)->activity_score;
    table_.touchId(index_, file, t0);
    EXPECT_FLOAT_EQ(table_.get(id)->activity_score, before + 1.0f);
    EXPECT_EQ(table_.get(id)->last_touch_ms, t0);
    EXPECT_EQ(table_.get(id)->last_activity_ms, t0 + 600'000);

    // The decay is computed for a later time without storing it.
    repo::Repo r{0, t0, 1, 20.0f};
    EXPECT_FLOAT_EQ(repo::decayedScore(r, t0), 20.0f);
    EXPECT_FLOAT_EQ(repo::decayedScore(r, t0 - 5), 20.0f);
    EXPECT_NEAR(repo::decayedScore(r, t0 + 1'200'000), 20.0f * std::exp(-2.0f), 1e-5);
    r.last_touch_ms = 0;
    EXPECT_FLOAT_EQ(repo::decayedScore(r, t0 + 1'200'000), 20.0f);

    // Records outside any repository, dead or missing, count nothing.
    std::uint32_t loose = add(1, "loose.txt", Kind::file);
    table_.touchId(index_, loose, t0);
    table_.touchId(index_, 9999, t0);
    ASSERT_TRUE(index_.markDead(file).ok());
    before = table_.get(id)->activity_score;
    table_.touchId(index_, file, t0 + 700'000);
    EXPECT_FLOAT_EQ(table_.get(id)->activity_score, before);
}

TEST_F(RepoTest, MostActiveRepositoryWithinThirtyMinutes) {
    const std::uint32_t root = add(0, "/work");
    std::uint32_t fa = 0, fb = 0;
    const std::uint32_t a = makeRepo(root, "a", &fa);
    const std::uint32_t b = makeRepo(root, "b", &fb);
    const std::uint64_t t0 = 5'000'000'000;

    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0), 0u);  // never active

    // A repository known only from a walk's file time is a candidate with
    // score 0, and wins alone.
    table_.noteFileTime(b, t0 - 10, t0);
    table_.clearCache();
    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0), b);
    table_.noteFileTime(b, t0 + 60'001, t0);  // too far in the future: ignored
    EXPECT_EQ(table_.get(b)->last_activity_ms, t0 - 10);

    // The busier one wins; its activity exactly 30 minutes old still counts,
    // one millisecond more does not.
    table_.touchId(index_, fa, t0);
    table_.touchId(index_, fa, t0);
    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0 + 1'800'000), a);
    table_.clearCache();
    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0 + 1'800'001), 0u);

    // Equal scores: the later activity wins; equal times too: the lower id.
    repo::Table tie;
    auto ta = tie.registerRoot(index_.lookupPath("/work/a"));
    auto tb = tie.registerRoot(index_.lookupPath("/work/b"));
    ASSERT_TRUE(ta.ok() && tb.ok());
    tie.noteFileTime(*ta, t0 - 100, t0);
    tie.noteFileTime(*tb, t0 - 50, t0);
    EXPECT_EQ(tie.activeRepo(index_, noContext_, t0), *tb);
    tie.noteFileTime(*ta, t0 - 50, t0);
    tie.clearCache();
    EXPECT_EQ(tie.activeRepo(index_, noContext_, t0), *ta);

    // A repository whose root died is never active.
    ASSERT_TRUE(index_.tombstone(index_.lookupPath("/work/a")).ok());
    table_.clearCache();
    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0 + 1000), b);
}

TEST_F(RepoTest, ContextFolderDecidesAndAnswersAreCachedForOneSecond) {
    const std::uint32_t root = add(0, "/work");
    std::uint32_t fa = 0, fb = 0;
    const std::uint32_t a = makeRepo(root, "a", &fa);
    const std::uint32_t b = makeRepo(root, "b", &fb);
    const std::uint32_t src = add(index_.lookupPath("/work/a"), "src");
    setRepo(src, a);
    add(root, "plain");
    const std::uint64_t t0 = 7'000'000'000;
    for (int i = 0; i < 5; ++i) table_.touchId(index_, fb, t0);  // b is busier

    struct Case {
        std::optional<std::string> context;
        std::uint32_t expect;
    } cases[] = {
        {std::nullopt, b},
        {"", b},
        {"/work/a/src", a},             // inside a, although b is busier
        {"/work/a/src///", a},          // trailing slashes dropped
        {"/work/a/src/new/deeper", a},  // not indexed: the nearest indexed ancestor
        {"/work/plain", b},             // indexed but in no repository: no ancestor tried
        {"/work/plain/x", b},
        {"/elsewhere/entirely", b},
    };
    for (const auto& c : cases) {
        table_.clearCache();
        EXPECT_EQ(table_.activeRepo(index_, c.context, t0), c.expect)
            << c.context.value_or("(none)");
    }

    // Cached for under 1,000 ms, whatever the context says meanwhile.
    table_.clearCache();
    EXPECT_EQ(table_.activeRepo(index_, std::string("/work/a"), t0), a);
    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0 + 999), a);
    EXPECT_EQ(table_.activeRepo(index_, noContext_, t0 + 1000), b);
    // An event clears the cache at once.
    EXPECT_EQ(table_.activeRepo(index_, std::string("/work/a"), t0 + 1000), b);
    table_.touchId(index_, fa, t0 + 1000);
    EXPECT_EQ(table_.activeRepo(index_, std::string("/work/a"), t0 + 1000), a);
}

TEST_F(RepoTest, DisplayNames) {
    const std::uint32_t root = add(0, "/home/me/proj/");
    auto top = table_.registerRoot(root);
    const std::uint32_t child = makeRepo(root, "lib");
    auto slash = table_.registerRoot(add(0, "/"));
    auto bare = table_.registerRoot(add(0, "relative"));
    ASSERT_TRUE(top.ok() && slash.ok() && bare.ok());
    EXPECT_EQ(table_.nameOf(index_, *top), "proj");
    EXPECT_EQ(table_.nameOf(index_, child), "lib");
    EXPECT_EQ(table_.nameOf(index_, *slash), "");
    EXPECT_EQ(table_.nameOf(index_, *bare), "relative");
    EXPECT_EQ(table_.nameOf(index_, 0), "");
    EXPECT_EQ(table_.nameOf(index_, 99), "");
}

TEST_F(RepoTest, InfoJsonIsExactAndAlwaysValid) {
    const std::uint32_t root = add(0, "/work");
    std::uint32_t file = 0;
    const std::uint32_t id = makeRepo(root, "proj", &file);
    const std::uint64_t t0 = 1'700'000'000'000;
    for (int i = 0; i < 20; ++i) table_.touchId(index_, file, t0);

    auto json = table_.infoJson(index_, noContext_, id, t0);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json,
              "{\"repo_id\":1,\"root\":\"/work/proj\",\"name\":\"proj\","
              "\"last_activity_ms\":1700000000000,\"events_per_min\":2.000,\"active\":true}");

    // Rounded to three decimals from the decayed score.
    json = table_.infoJson(index_, noContext_, id, t0 + 600'000);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"events_per_min\":0.736,"), std::string::npos) << *json;

    // Names with quotes, backslashes, control bytes and invalid UTF-8.
    const std::uint32_t odd = makeRepo(root, "q\"b\\c\n\x01\xff\xc3\xa9");
    json = table_.infoJson(index_, noContext_, odd, t0);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json,
              "{\"repo_id\":2,\"root\":\"/work/q\\\"b\\\\c\\n\\u0001\xEF\xBF\xBD\xC3\xA9\","
              "\"name\":\"q\\\"b\\\\c\\n\\u0001\xEF\xBF\xBD\xC3\xA9\",\"last_activity_ms\":0,"
              "\"events_per_min\":0.000,\"active\":false}");

    // Unknown ids and dead roots: NotFound.
    for (std::uint32_t bad : {0u, 3u, 1000u}) {
        auto r = table_.infoJson(index_, noContext_, bad, t0);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), tarnix::Error::NotFound);
    }
    ASSERT_TRUE(index_.tombstone(index_.lookupPath("/work/proj")).ok());
    auto dead = table_.infoJson(index_, noContext_, id, t0);
    ASSERT_FALSE(dead.ok());
    EXPECT_EQ(dead.error(), tarnix::Error::NotFound);
    EXPECT_EQ(table_.count(), 2u);  // it stays in the table
}

TEST_F(RepoTest, BlobRoundTripAndDamagedBlobs) {
    const std::uint32_t root = add(0, "/work");
    std::uint32_t file = 0;
    makeRepo(root, "a", &file);
    makeRepo(root, "b");
    table_.touchId(index_, file, 123456);
    auto blob = table_.serialize();
    ASSERT_TRUE(blob.ok());
    ASSERT_EQ(blob->size(), 8u + 2 * 28);
    EXPECT_EQ(std::string(blob->begin(), blob->begin() + 4), "TRP1");

    repo::Table back;
    back.restore(*blob);
    ASSERT_EQ(back.count(), 2u);
    EXPECT_EQ(back.get(1)->root_id, table_.get(1)->root_id);
    EXPECT_EQ(back.get(1)->last_touch_ms, 123456u);
    EXPECT_EQ(back.get(1)->activity_score, 1.0f);
    auto again = back.registerRoot(table_.get(2)->root_id);  // the root map was rebuilt
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, 2u);

    repo::Table empty;
    auto none = empty.serialize();
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    enginetest::LogCapture log;
    auto cut = *blob;
    cut[4] = 3;  // three rows claimed, two present
    back.restore(cut);
    EXPECT_EQ(back.count(), 0u);
    EXPECT_TRUE(log.has("repos blob truncated; ignoring"));
    log.clear();
    auto magic = *blob;
    magic[3] = '2';
    back.restore(magic);
    EXPECT_EQ(back.count(), 0u);
    back.restore(std::vector<std::uint8_t>{'T', 'R', 'P'});
    EXPECT_EQ(back.count(), 0u);
    EXPECT_TRUE(log.lines().empty());

    // A score that is not a number still gives valid JSON.
    auto nan = *blob;
    const std::uint32_t bits = 0x7FC00000;
    for (int i = 0; i < 4; ++i) nan[8 + 20 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    back.restore(nan);
    auto json = back.infoJson(index_, noContext_, 1, 200000);
    ASSERT_TRUE(json.ok());
    EXPECT_NE(json->find("\"events_per_min\":0.000"), std::string::npos) << *json;
}

TEST(RepoClock, NowIsTheWallClockInMilliseconds) {
    std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    std::uint64_t now = repo::nowMs();
    EXPECT_GE(now + 1000, before);
    EXPECT_LE(now, before + 2000);
}

}  // namespace
