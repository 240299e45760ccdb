// The inotify backend's table of watched folders: paths rebuilt from names,
// folders moving with everything below them, anchors.
#include "platform/watch/watch_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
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

// The table against a plain model over thousands of folders: links, moves,
// anchors and removals in a random order, with few distinct names so that
// names are often taken over, slot tables that grow and shrink their runs,
// and dropped names (short and long) squeezed out of the shared buffer.
struct Model {
    std::map<int, std::pair<int, std::string>> nodes;  // wd -> parent, name
    std::map<std::pair<int, std::string>, int> children;

    bool within(int wd, int top) const {
        for (int guard = 0; guard < 4096 && wd >= 0; ++guard) {
            if (wd == top) return true;
            auto it = nodes.find(wd);
            wd = it == nodes.end() ? -1 : it->second.first;
        }
        return false;
    }
    void unlinkKey(int wd) {
        const auto& [parent, name] = nodes.at(wd);
        auto key = children.find({parent, name});
        if (parent >= 0 && key != children.end() && key->second == wd) children.erase(key);
    }
    void relink(int wd, int parent, const std::string& name) {
        if (!nodes.count(wd)) return;
        unlinkKey(wd);
        nodes[wd] = {parent, name};
        children[{parent, name}] = wd;
    }
    void link(int wd, int parent, const std::string& name) {
        if (auto it = nodes.find(wd); it != nodes.end()) {
            if (parent < 0 || !nodes.count(parent) || it->second == std::pair{parent, name}) return;
            if (!within(parent, wd)) relink(wd, parent, name);
            return;
        }
        nodes[wd] = {parent, name};
        if (parent >= 0) children[{parent, name}] = wd;
    }
    void anchor(int wd, const std::string& path) {
        if (!nodes.count(wd)) return;
        unlinkKey(wd);
        nodes[wd] = {-1, path};
    }
    void erase(int wd) {
        if (!nodes.count(wd)) return;
        unlinkKey(wd);
        nodes.erase(wd);
    }
};

TEST(WatchTreeTest, AgreesWithAPlainModelOverManyChanges) {
    std::mt19937 rng(76);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    // Some names and anchors are long enough for a length of two or three
    // bytes in the shared buffer.
    const auto nameOf = [&] {
        const int tail = pick(8) == 0 ? 120 + pick(200) : pick(40);
        return "n" + std::to_string(pick(12)) + std::string(tail, 'x');
    };
    WatchTree t;
    Model m;
    int nextWd = 1;
    for (int step = 0; step < 60'000; ++step) {
        // Mostly new folders first, then mostly moves and removals.
        const int newShare = step < 30'000 ? 6 : 1;
        const int op = step < 3 || pick(10) < newShare ? 0 : 6 + pick(4);
        const int wd = 1 + pick(nextWd);
        const int parent = op == 0 && step < 3 ? -1 : 1 + pick(nextWd);
        const std::string name = parent < 0 ? "/r" + std::to_string(step) : nameOf();
        switch (op) {
            case 0:  // a new folder
                t.link(nextWd, parent, name);
                m.link(nextWd, parent, name);
                ++nextWd;
                break;
            case 6:
                t.link(wd, parent, name);
                m.link(wd, parent, name);
                break;
            case 7:
                if (!m.within(parent, wd)) {
                    t.relink(wd, parent, name);
                    m.relink(wd, parent, name);
                }
                break;
            case 8: {
                const std::string path =
                    "/a" + std::to_string(step) + std::string(pick(50) == 0 ? 20'000 : 0, 'y');
                t.anchor(wd, path);
                m.anchor(wd, path);
                break;
            }
            default:
                t.erase(wd);
                m.erase(wd);
        }
        if (step % 5'000 != 4'999) continue;
        std::vector<int> expected;
        for (const auto& [w, n] : m.nodes) expected.push_back(w);
        ASSERT_EQ(sorted(t.watches()), expected) << "step " << step;
        for (const auto& [w, n] : m.nodes) {
            ASSERT_EQ(t.find(w)->parent, n.first) << "step " << step << " wd " << w;
            const auto key = m.children.find(n);
            ASSERT_EQ(t.child(n.first, n.second),
                      key == m.children.end() ? std::nullopt : std::optional<int>(key->second))
                << "step " << step << " wd " << w;
        }
        for (int w = 1; w < nextWd; w += 97) {
            std::optional<std::string> path;
            std::vector<std::string> parts;
            for (int cur = w, guard = 0; guard < 4096; ++guard) {
                auto it = m.nodes.find(cur);
                if (it == m.nodes.end()) break;
                parts.push_back(it->second.second);
                if (it->second.first < 0) {
                    path = parts.back();
                    for (auto p = parts.rbegin() + 1; p != parts.rend(); ++p) *path += "/" + *p;
                    break;
                }
                cur = it->second.first;
            }
            ASSERT_EQ(t.pathOf(w), path) << "step " << step << " wd " << w;
        }
    }
}

}  // namespace
