// The inotify backend's table of watched folders: paths rebuilt from names,
// folders moving with everything below them, anchors.
#include "platform/watch/watch_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tarnix::platform::watch::WatchTree;

std::vector<int> sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// /r (1) holding a (2) holding b (3), and /r/c (4).
WatchTree sample() {
    WatchTree t;
    t.link(1, -1, "/r");
    t.link(2, 1, "a");
    t.link(3, 2, "b");
    t.link(4, 1, "c");
    return t;
}

TEST(WatchTreeTest, PathsFollowRenamesAndRemovals) {
    WatchTree t = sample();
    EXPECT_EQ(t.pathOf(3), "/r/a/b");
    EXPECT_EQ(t.child(1, "a"), 2);
    EXPECT_EQ(t.child(1, "b"), std::nullopt);

    // a moves into c under a new name: everything below it follows.
    t.relink(2, 4, "z");
    EXPECT_EQ(t.pathOf(3), "/r/c/z/b");
    EXPECT_EQ(t.child(1, "a"), std::nullopt);
    EXPECT_EQ(t.child(4, "z"), 2);

    EXPECT_EQ(sorted(t.subtree(4)), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(sorted(t.subtree(1)), (std::vector<int>{1, 2, 3, 4}));

    // A folder whose parent left the table has no path until it is linked again.
    t.erase(2);
    EXPECT_FALSE(t.contains(2));
    EXPECT_EQ(t.pathOf(3), std::nullopt);
    EXPECT_EQ(t.child(4, "z"), std::nullopt);
    EXPECT_EQ(t.pathOf(99), std::nullopt);
}

TEST(WatchTreeTest, AnAnchorTakesItsPlaceOnlyWhenItsParentIsKnown) {
    WatchTree t;
    // A root registered before the folder around it: an anchor at its path.
    t.link(5, -1, "/r/a");
    t.link(6, 5, "x");
    // Its parent's watch is not in the table: it stays an anchor.
    t.link(5, 7, "a");
    EXPECT_EQ(t.find(5)->parent, -1);
    // Once the parent is known it gets its place in the tree.
    t.link(1, -1, "/r");
    t.link(5, 1, "a");
    EXPECT_EQ(t.find(5)->parent, 1);
    EXPECT_EQ(t.child(1, "a"), 5);
    EXPECT_EQ(t.pathOf(6), "/r/a/x");
    // Linked again as an anchor, or under a folder the table does not know,
    // it keeps its place.
    t.link(5, -1, "/elsewhere");
    t.link(5, 9, "b");
    EXPECT_EQ(t.pathOf(5), "/r/a");

    // Its parent going, it becomes an anchor at its path again.
    t.anchor(5, "/r/a");
    t.erase(1);
    EXPECT_EQ(t.child(1, "a"), std::nullopt);
    EXPECT_EQ(t.pathOf(6), "/r/a/x");
    EXPECT_EQ(sorted(t.watches()), (std::vector<int>{5, 6}));
}

// A folder found again under another path (its move was never reported)
// moves there with everything below it; its old name leads nowhere.
TEST(WatchTreeTest, AFolderLinkedAgainElsewhereTakesItsNewPlace) {
    WatchTree t = sample();
    t.link(2, 4, "a2");
    EXPECT_EQ(t.pathOf(3), "/r/c/a2/b");
    EXPECT_EQ(t.child(1, "a"), std::nullopt);
    EXPECT_EQ(t.child(4, "a2"), 2);

    // Another watch found under a name the table gives to a stale entry
    // takes the name; the stale entry is no longer reached through it.
    t.link(7, 4, "a2");
    EXPECT_EQ(t.child(4, "a2"), 7);
    t.link(8, 7, "x");
    EXPECT_EQ(t.pathOf(8), "/r/c/a2/x");

    // A stale table never turns into a loop: a folder is not put below
    // itself.
    t.link(4, 3, "c");
    EXPECT_EQ(t.pathOf(4), "/r/c");
    EXPECT_EQ(sorted(t.subtree(4)), (std::vector<int>{2, 3, 4, 7, 8}));
}

}  // namespace
