/*
 * Checks the list rules on hand-built content, without a model or a view. Most tests are tables
 * whose cases carry the expected rows, order or position, with a label printed on failure. Rows
 * come from buildRows where the link between rows and content matters, and are written out by hand
 * where only their kinds count. Expected positions depend on the exact row layout, so a change to
 * the row order in buildRows shifts the numbers in several tests.
 */
#include "results/result_rows.h"

#include <gtest/gtest.h>

#include "results/results_test_support.h"

namespace tarnix::panel {
namespace {

using test::hit;
using test::launcher;

// Reduces hits to their basenames, so that a wrong order shows up as a readable list of names.
std::vector<std::string> names(const std::vector<Hit>& hits) {
    std::vector<std::string> out;
    for (const auto& h : hits) out.push_back(h.basename);
    return out;
}

TEST(ResultRowsTest, RowsAreBuiltFromNoticeSuggestionsHitsAndCaption) {
    const LauncherRow notice = launcher("notice");
    struct Case {
        const char* name;
        ListContent content;
        std::vector<Row> rows;
    };
    // The contents build on each other by copying, so a change to hitsOnly also reaches the
    // suggestion, notice and launcher cases.
    ListContent hitsOnly;
    hitsOnly.hits = {hit("/a/x"), hit("/a/y")};
    ListContent withSuggestions = hitsOnly;
    withSuggestions.suggestions = {launcher("s1"), launcher("s2")};
    withSuggestions.suggestionsHeader = "Applications";
    ListContent suggestionsNoHits;
    suggestionsNoHits.suggestions = {launcher("s1")};
    suggestionsNoHits.emptyCaption = "No files";
    ListContent captionOnly;
    captionOnly.emptyCaption = "No matches";
    ListContent emptyCaption;
    emptyCaption.emptyCaption = "";
    ListContent withNotice = hitsOnly;
    withNotice.listNotice = notice;
    // Carries hits, suggestions and a notice as well, to show that launcher rows displace them
    // all.
    ListContent launcherMode = withSuggestions;
    launcherMode.listNotice = notice;
    launcherMode.launcherRows =
        std::vector<LauncherRow>{launcher("l1"), launcher("l2"), launcher("l3")};
    // Present but empty launcher rows still mean launcher mode, so neither the hits nor the notice
    // may appear.
    ListContent emptyLauncherMode = withNotice;
    emptyLauncherMode.launcherRows = std::vector<LauncherRow>{};

    const std::vector<Case> cases{
        {"hits alone, no header", hitsOnly, {Row::hit(0), Row::hit(1)}},
        {"suggestions then Files",
         withSuggestions,
         {Row::header("Applications"), Row::suggestion(0), Row::suggestion(1), Row::header("Files"),
          Row::hit(0), Row::hit(1)}},
        {"no Files header without hits; the caption follows",
         suggestionsNoHits,
         {Row::header("Results"), Row::suggestion(0), Row::header("No files")}},
        {"caption alone", captionOnly, {Row::header("No matches")}},
        {"an empty caption adds no row", emptyCaption, {}},
        {"notice first", withNotice, {Row::notice(), Row::hit(0), Row::hit(1)}},
        {"launcher rows alone",
         launcherMode,
         {Row::suggestion(0), Row::suggestion(1), Row::suggestion(2)}},
        {"an empty launcher mode is an empty list", emptyLauncherMode, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buildRows(c.content), c.rows) << c.name;
    }
}

TEST(ResultRowsTest, SortOrdersKeepDeletedHitsLastInTheirOrder) {
    // Sets just the fields the four orders compare, plus the deleted flag.
    auto make = [](const char* path, std::uint16_t score, std::int64_t mtime, std::uint64_t size,
                   bool deleted = false) {
        Hit h = hit(path, score, deleted ? engine_client::kHitDeleted : 0);
        h.mtimeNs = mtime;
        h.size = size;
        return h;
    };
    // The deleted hits have the two highest scores, and gone-b stands before gone-a, against both
    // name and score order. Any sort that reached into the deleted tail would swap them or move
    // them up.
    const std::vector<Hit> given{
        make("/d/gone-b", 900, 9, 9, true), make("/d/file10", 500, -5, 10),
        make("/d/Beta", 700, 3, 1),         make("/d/file9", 500, 7, 30),
        make("/d/gone-a", 999, 8, 8, true), make("/d/alpha", 100, 3, 20),
    };
    struct Case {
        ResultSort sort;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases{
        {ResultSort::relevance, {"Beta", "file9", "file10", "alpha", "gone-b", "gone-a"}},
        {ResultSort::name, {"alpha", "Beta", "file9", "file10", "gone-b", "gone-a"}},
        // Equal times keep the given order; negative times are older.
        {ResultSort::modified, {"file9", "Beta", "alpha", "file10", "gone-b", "gone-a"}},
        {ResultSort::size, {"file9", "alpha", "file10", "Beta", "gone-b", "gone-a"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(sortHits(given, c.sort)), c.order) << static_cast<int>(c.sort);
    }
}

TEST(ResultRowsTest, KeysAndRowsFollowIdentityNotPosition) {
    ListContent before;
    before.listNotice = launcher("notice");
    before.suggestions = {launcher("app.a"), launcher("app.b")};
    before.hits = {hit("/x/1"), hit("/x/2")};
    const auto rows = buildRows(before);  // notice, header, s0, s1, Files, h0, h1
    // Picks the notice (0), a header (1), app.b (3), /x/2 (6) and a position past the seven rows
    // (99). The header and 99 must drop out, leaving three keys.
    const std::vector<int> selected{0, 1, 3, 6, 99};
    const auto keys = keysOf(selected, rows, before);
    ASSERT_EQ(keys.size(), 3u) << "headers and stale rows give no key";
    EXPECT_EQ(keys[0], (SelectionKey{SelectionKey::Kind::suggestion, "notice"}));
    EXPECT_EQ(keys[1], (SelectionKey{SelectionKey::Kind::suggestion, "app.b"}));
    EXPECT_EQ(keys[2], (SelectionKey{SelectionKey::Kind::hit, "/x/2"}));

    // Both surviving entries move: app.b goes from launcher position 1 to 0 and from row 3 to row
    // 1, /x/2 from hit 1 to 0 and from row 6 to row 3. Restoring by position would select
    // something else.
    ListContent after;
    after.suggestions = {launcher("app.b")};
    after.hits = {hit("/x/2"), hit("/x/3")};
    const auto newRows = buildRows(after);  // header, s0, Files, h0, h1
    EXPECT_EQ(rowOfKey(keys[0], newRows, after), std::nullopt) << "the notice is gone";
    EXPECT_EQ(rowOfKey(keys[1], newRows, after), 1);
    EXPECT_EQ(rowOfKey(keys[2], newRows, after), 3);
}

// Headers stand at the start, in the middle and at the end, so each walk meets one as a gap or as
// a border.
TEST(ResultRowsTest, WalksCountSelectableRowsAndStopAtTheEnds) {
    const std::vector<Row> rows{Row::header("A"), Row::suggestion(0), Row::header("Files"),
                                Row::hit(0),      Row::hit(1),        Row::header("tail")};
    EXPECT_EQ(firstSelectable(rows), 1);
    EXPECT_EQ(walkSelectable(rows, 1, 1), 3) << "the header is skipped";
    // Steps go 1 to 3, then 3 to 4. The third finds just the tail header and ends the walk at 4.
    EXPECT_EQ(walkSelectable(rows, 1, 3), 4) << "past the last selectable row the walk stops";
    EXPECT_EQ(walkSelectable(rows, 4, 1), 4);
    // Backwards, 4 to 3 to 1, with the Files header at 2 not counted as a step.
    EXPECT_EQ(walkSelectable(rows, 4, -2), 1);
    // Only a header lies above row 1, so the selection stays where it is.
    EXPECT_EQ(walkSelectable(rows, 1, -1), 1);
    const std::vector<Row> headers{Row::header("only")};
    EXPECT_EQ(firstSelectable(headers), std::nullopt);
}

// A fresh list selects its first row, but a notice never takes the
// selection from the launcher or suggestion rows the user typed for.
TEST(ResultRowsTest, AFreshListPrefersTheTypedForRowOverANotice) {
    struct Case {
        const char* what;
        std::vector<Row> rows;
        std::optional<int> preferred;
    };
    // The notice gives way to a suggestion only. Above hits or a caption it keeps the selection,
    // and a list of headers has nothing to select.
    const Case cases[] = {
        {"notice above a suggestion",
         {Row::notice(), Row::header("Results"), Row::suggestion(0), Row::suggestion(1)},
         2},
        {"notice above hits alone", {Row::notice(), Row::hit(0)}, 0},
        {"notice alone", {Row::notice(), Row::header("No files match")}, 0},
        {"suggestions and hits", {Row::header("Results"), Row::suggestion(0), Row::hit(0)}, 1},
        {"headers only", {Row::header("No files match")}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(preferredRow(c.rows), c.preferred) << c.what;
}

TEST(ResultRowsTest, RowHeightsByKindAndLineage) {
    ListContent c;
    Hit renamed = hit("/a/renamed");
    renamed.lineageLine = "was old · renamed 2 days ago";
    Hit emptyLineage = hit("/a/plain");
    emptyLineage.lineageLine = "";
    // One hit per case: no lineage line, a filled one, deleted without a line, and an empty line.
    // The second and third get the taller row.
    c.hits = {hit("/a/x"), renamed, hit("/a/gone", 1, engine_client::kHitDeleted), emptyLineage};
    c.suggestions = {launcher("s")};
    const auto rows = buildRows(c);  // header, s0, Files, h0..h3
    // Headers are 26 high, plain rows 44 and lineage rows 58.
    const std::vector<int> expected{26, 44, 26, 44, 58, 58, 44};
    for (int r = 0; r < static_cast<int>(rows.size()); ++r)
        EXPECT_EQ(rowHeight(rows, r, c), expected[static_cast<std::size_t>(r)]) << r;
    // A position outside the list falls back to the plain height.
    EXPECT_EQ(rowHeight(rows, 99, c), 44);
}

}  // namespace
}  // namespace tarnix::panel
