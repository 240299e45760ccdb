/*
 * Checks the capacity rule of the path pool and the hits that buildHits() makes from small
 * in-memory trees. Most cases that need real scores go through write(), which scores, ranks and
 * sorts before building; the others make their items directly, to reach states such as a missing
 * record or a broken parent chain. The expected offsets follow from paths and spans being packed
 * in hit order without gaps.
 */
#include "search/hits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "search/score_test_util.h"

namespace tarnix::search {
namespace {

using tarnix::index::Kind;
using testing::parse;
using testing::Tree;

using testing::kNow;

// Compares raw bytes, padding included. That works for skipped hits because calloc zeroes the
// whole array and nothing writes to them later.
bool allZero(const tarnix_hit& h) {
    static const tarnix_hit zero{};
    return std::memcmp(&h, &zero, sizeof h) == 0;
}

// The steps from 0 are 128, 320, 608 and 1040, so a need of 129 takes two and 700 takes four. From
// kMax - 10 a step would overflow and saturates, while from kMax / 2 one step still fits.
TEST(PoolGrowth, GrowsByHalfPlus128UntilItFits) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    struct Case {
        std::size_t cap, need, want;
    } cases[] = {
        {0, 1, 128},
        {0, 128, 128},
        {0, 129, 320},
        {128, 200, 320},
        {320, 321, 608},
        {320, 320, 320},
        {0, 700, 1040},
        {kMax - 10, kMax, kMax},
        {kMax / 2, kMax / 2 + 1, kMax / 2 + kMax / 4 + 128},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(poolGrowth(c.cap, c.need), c.want) << c.cap << " " << c.need;
    }
}

TEST(BuildHits, NoItemsGiveNoArrays) {
    Tree t("/home/u");
    auto buf = buildHits(t.index, {}, {}, HitContext{});
    ASSERT_TRUE(buf.ok());
    tarnix_hits h{};
    // A junk pointer, to show that fill() overwrites it with null rather than leaving the field
    // alone.
    h.hits = reinterpret_cast<const tarnix_hit*>(1);
    buf->fill(h);
    EXPECT_EQ(h.hits, nullptr);
    EXPECT_EQ(h.count, 0u);
    EXPECT_EQ(h.strings, nullptr);
    EXPECT_EQ(h.strings_len, 0u);
    EXPECT_EQ(h.spans, nullptr);
    EXPECT_EQ(h.span_count, 0u);
}

// Scored hits for a query, ranked, written into a buffer.
struct Written {
    // The items and spans stay beside the buffer so that a test can compare hits with them or
    // build again from the same input.
    std::vector<Scored> items;
    std::vector<Span> spans;
    HitBuffer buf;
};
// Returns the hits in ranked order, whatever the order of `ids`. The checks inside are EXPECT
// because the fatal ASSERT forms work only in functions returning void.
Written write(Tree& t, std::string_view text, std::vector<std::uint32_t> ids, HitContext ctx = {}) {
    auto q = parse(text, kNow);
    auto out = scoreCandidates(t.index, *q, ids, kNow, 1);
    EXPECT_TRUE(out.ok());
    Written w;
    w.items = out->items;
    w.spans = out->spans;
    rank(t.index, w.items, RankInputs{});
    sortRanked(w.items);
    auto buf = buildHits(t.index, w.items, w.spans, ctx);
    EXPECT_TRUE(buf.ok());
    // Moved, since a HitBuffer cannot be copied. After a failed build the returned buffer stays
    // empty.
    if (buf.ok()) w.buf = std::move(*buf);
    return w;
}

TEST(BuildHits, FieldsPoolAndSpans) {
    Tree t("/home/u");
    const auto a = t.add("src/report.txt", Kind::file, 1234, 99);
    // The time is negative to show that it reaches the hit with its sign.
    const auto b = t.add("docs/old/report-draft.md", Kind::file, -5, 7);
    t.setRepo(b, 4);
    // The ids go in as b, a while the hits are expected as a, b, so the order must come from the
    // ranking.
    Written w = write(t, "report", {b, a});
    const auto hits = w.buf.hits();
    ASSERT_EQ(hits.size(), 2u);

    const std::string pa = "/home/u/src/report.txt", pb = "/home/u/docs/old/report-draft.md";
    EXPECT_EQ(w.buf.strings(), pa + pb);  // exact match first, no separators
    const tarnix_hit& h0 = hits[0];
    EXPECT_EQ(h0.file_id, a);
    EXPECT_EQ(h0.score, w.items[0].display);
    EXPECT_EQ(h0.hit_flags, TARNIX_HIT_ALL_IN_NAME);
    EXPECT_EQ(h0.path_offset, 0u);
    EXPECT_EQ(h0.path_len, pa.size());
    EXPECT_EQ(h0.name_len, 10u);
    EXPECT_EQ(h0.name_offset, pa.size() - 10);
    EXPECT_EQ(h0.size, 99u);
    EXPECT_EQ(h0.mtime_ns, 1234);
    EXPECT_EQ(h0.kind, TARNIX_KIND_FILE);
    EXPECT_EQ(h0.flags, 0u);
    EXPECT_EQ(h0.match_mask, 1u);
    EXPECT_EQ(h0.span_start, 0u);
    EXPECT_EQ(h0.span_count, 1u);
    EXPECT_EQ(h0.repo_id, 0u);

    const tarnix_hit& h1 = hits[1];
    EXPECT_EQ(h1.file_id, b);
    // The second path and span start exactly where the first hit's end.
    EXPECT_EQ(h1.path_offset, h0.path_len);
    EXPECT_EQ(h1.span_start, h0.span_count);
    // A name is found by adding both offsets, as name_offset counts from the start of the hit's
    // own path.
    EXPECT_EQ(w.buf.strings().substr(h1.path_offset + h1.name_offset, h1.name_len),
              "report-draft.md");
    EXPECT_EQ(h1.mtime_ns, -5);
    EXPECT_EQ(h1.repo_id, 4u);

    const auto spans = w.buf.spans();
    ASSERT_EQ(spans.size(), 2u);
    // This is the second hit's span: the 6 bytes of "report" at the start of "report-draft.md".
    EXPECT_EQ(spans[1].field, TARNIX_SPAN_NAME);
    EXPECT_EQ(spans[1].atom, 0u);
    EXPECT_EQ(spans[1].start, 0u);
    EXPECT_EQ(spans[1].length, 6u);

    tarnix_hits c{};
    w.buf.fill(c);
    // The same address, so fill() lends the buffer's own array instead of copying it.
    EXPECT_EQ(c.hits, hits.data());
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.strings_len, pa.size() + pb.size());
    EXPECT_EQ(c.span_count, 2u);
}

// The path comes out without the trailing slash: 20 bytes, of which "Projects" is the last 8, so
// the name starts at 12.
TEST(BuildHits, RootRecordBaseNameIsItsLastComponent) {
    Tree t("/media/Data/Projects/");
    Scored e = directEntry(t.index, DirectMode::recents, t.root, 0, true);
    const Scored items[] = {e};
    auto buf = buildHits(t.index, items, {}, HitContext{});
    ASSERT_TRUE(buf.ok());
    const tarnix_hit& h = buf->hits()[0];
    EXPECT_EQ(buf->strings(), "/media/Data/Projects");
    EXPECT_EQ(h.path_len, 20u);
    EXPECT_EQ(h.name_len, 8u);
    EXPECT_EQ(h.name_offset, 12u);
    EXPECT_EQ(h.kind, TARNIX_KIND_DIR);
    EXPECT_EQ(h.score, 1000u);
    EXPECT_EQ(h.hit_flags, TARNIX_HIT_RECENT);
}

TEST(BuildHits, VanishedRecordsGiveAllZeroHitsInPlace) {
    Tree t("/home/u");
    const auto a = t.add("a/notes.txt");
    const auto b = t.add("b/notes.md");
    const auto c = t.add("c/notes.rtf");
    Written w = write(t, "notes", {a, b, c});
    ASSERT_EQ(w.items.size(), 3u);
    // The middle one goes away between ranking and the hit buffer.
    ASSERT_TRUE(t.index.markDead(w.items[1].id).ok());
    // Built a second time from the same items, because w.buf was filled while all three records
    // were alive.
    auto buf = buildHits(t.index, w.items, w.spans, HitContext{});
    ASSERT_TRUE(buf.ok());
    const auto hits = buf->hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].file_id, w.items[0].id);
    EXPECT_TRUE(allZero(hits[1]));
    EXPECT_EQ(hits[2].file_id, w.items[2].id);
    // The dead record added no path and no span, so the third hit follows the first directly in
    // both arrays, leaving two spans in total.
    EXPECT_EQ(hits[2].path_offset, hits[0].path_len);
    EXPECT_EQ(hits[2].span_start, 1u);
    EXPECT_EQ(buf->spans().size(), 2u);
    // So does an id that never existed.
    Scored ghost;
    // Past the last id in use, so the index has no record to return.
    ghost.id = t.index.lastId() + 10;
    ghost.display = 700;
    const Scored items[] = {ghost};
    auto gone = buildHits(t.index, items, {}, HitContext{});
    ASSERT_TRUE(gone.ok());
    ASSERT_EQ(gone->hits().size(), 1u);
    EXPECT_TRUE(allZero(gone->hits()[0]));
    EXPECT_TRUE(gone->strings().empty());
}

TEST(BuildHits, OfflineVolumesAndActiveRepository) {
    Tree t("/");
    const auto usb = t.add("media/usb", Kind::directory);
    // The offline root lies three parents up, above "2024" and "photos", so the flag depends on
    // the walk through the ancestors.
    const auto photo = t.add("media/usb/photos/2024/a.jpg");
    const auto local = t.add("home/u/a.jpg");
    t.setRepo(local, 2);
    const std::uint32_t roots[] = {usb};
    HitContext ctx;
    ctx.offline_roots = roots;
    ctx.active_repo = 2;
    // The volume root is offered as a candidate too, but its name does not match "a.jpg", which
    // leaves two items.
    Written w = write(t, "a.jpg", {photo, local, usb}, ctx);
    ASSERT_EQ(w.items.size(), 2u);
    for (const tarnix_hit& h : w.buf.hits()) {
        SCOPED_TRACE(h.file_id);
        if (h.file_id == photo) {
            EXPECT_EQ(h.flags, TARNIX_FLAG_OFFLINE);
            EXPECT_EQ(h.hit_flags & TARNIX_HIT_ACTIVE_PROJECT, 0);
        } else {
            EXPECT_EQ(h.file_id, local);
            EXPECT_EQ(h.flags, 0u);
            EXPECT_EQ(h.hit_flags & TARNIX_HIT_ACTIVE_PROJECT, TARNIX_HIT_ACTIVE_PROJECT);
        }
    }
    // The volume root itself is offline too; without an active repository no
    // record gets the flag.
    Scored e;
    // The id equals the offline root, so the walk finds it at level 0 before going to any parent.
    e.id = usb;
    const Scored items[] = {e};
    HitContext none;
    none.offline_roots = roots;
    auto buf = buildHits(t.index, items, {}, none);
    ASSERT_TRUE(buf.ok());
    EXPECT_EQ(buf->hits()[0].flags, TARNIX_FLAG_OFFLINE);
    // Here active_repo is 0, which must not be taken as equal to the record's own repo_id of 0.
    EXPECT_EQ(buf->hits()[0].hit_flags, 0);
    EXPECT_EQ(buf->strings(), "/media/usb");
}

TEST(BuildHits, UnwritablePathGivesEmptyPathAndOtherwiseFullHit) {
    Tree t("/home/u");
    // A record whose parent chain is broken cannot have its path written.
    auto orphan =
        t.index.addRecordFull(t.index.lastId() + 50, "lost.txt", Kind::file, 0, 3, 9, 0, 0);
    // The record itself is live, so the hit is not skipped; only writing its path fails.
    ASSERT_TRUE(orphan.ok());
    Scored e;
    e.id = *orphan;
    // The real length of "lost.txt". The hit must still report 0, because the name length is
    // capped by the empty path.
    e.name_len = 8;
    e.display = 321;
    e.match_mask = 1;
    const Scored items[] = {e};
    auto buf = buildHits(t.index, items, {}, HitContext{});
    ASSERT_TRUE(buf.ok());
    const tarnix_hit& h = buf->hits()[0];
    EXPECT_EQ(h.file_id, *orphan);
    EXPECT_EQ(h.path_len, 0u);
    EXPECT_EQ(h.name_len, 0u);
    EXPECT_EQ(h.name_offset, 0u);
    EXPECT_EQ(h.score, 321u);
    EXPECT_EQ(h.size, 3u);
    EXPECT_EQ(h.mtime_ns, 9);
    EXPECT_EQ(h.match_mask, 1u);
}

// The paths add up to 42,990 bytes. The first takes 114 and fits into 128, the second brings the
// total to 229 and forces 320, and growth goes on from there, so earlier paths must survive each
// reallocation.
TEST(BuildHits, ManyLongPathsGrowThePool) {
    Tree t("/home/u");
    std::vector<Scored> items;
    std::string expect;
    for (int i = 0; i < 200; ++i) {
        const std::string rel = std::string(100 + i, 'a' + i % 26) + "/file" + std::to_string(i);
        Scored e = directEntry(t.index, DirectMode::mtime, t.add(rel),
                               static_cast<std::uint32_t>(i), false);
        items.push_back(e);
        expect += "/home/u/" + rel;
    }
    auto buf = buildHits(t.index, items, {}, HitContext{});
    ASSERT_TRUE(buf.ok());
    EXPECT_EQ(buf->strings(), expect);
    // A running sum of the lengths shows that no gap or overlap appears where the pool grew.
    std::size_t offset = 0;
    for (const tarnix_hit& h : buf->hits()) {
        EXPECT_EQ(h.path_offset, offset);
        offset += h.path_len;
    }
    // Moving hands over the arrays.
    HitBuffer moved = std::move(*buf);
    // The moved-to buffer has the full pool and the source reads as empty, so both can be
    // destroyed without freeing an array twice.
    EXPECT_EQ(moved.strings(), expect);
    EXPECT_TRUE(buf->strings().empty());
}

}  // namespace
}  // namespace tarnix::search
