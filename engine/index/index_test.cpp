#include "index/index.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "index/layer.h"
#include "index/test_base.h"

namespace tarnix::index {
namespace {

using testing::TestBase;

std::string pathOf(const Index& idx, std::uint32_t id) {
    std::array<char, kPathMax> buf;
    const auto p = idx.writePath(id, buf);
    return p ? std::string(*p) : std::string("<error>");
}

std::uint32_t add(Index& idx, std::uint32_t parent, std::string_view name, Kind kind = Kind::file,
                  std::int64_t mtime = 0) {
    const auto id = idx.addRecordFull(parent, name, kind, 0, 0, mtime, 0, 0);
    EXPECT_TRUE(id.ok());
    return id.ok() ? *id : 0;
}

TEST(IndexRecord, GetRawBounds) {
    Index idx;
    EXPECT_EQ(idx.getRaw(0), nullptr);
    EXPECT_EQ(idx.getRaw(1), nullptr);
    const auto root = add(idx, 0, "/r", Kind::directory);
    const auto a = add(idx, root, "a.txt");
    EXPECT_EQ(idx.lastId(), a);
    ASSERT_NE(idx.getRaw(a), nullptr);
    EXPECT_EQ(idx.name(*idx.getRaw(a)), "a.txt");
    EXPECT_EQ(idx.getRaw(a)->parent, root);
    EXPECT_EQ(idx.getRaw(a + 1), nullptr);
    auto mut = idx.getMut(a + 1);
    ASSERT_TRUE(mut.ok());
    EXPECT_EQ(*mut, nullptr);
    mut = idx.getMut(0);
    ASSERT_TRUE(mut.ok());
    EXPECT_EQ(*mut, nullptr);
}

TEST(IndexRecord, LongNamesAreCut) {
    Index idx;
    const std::string name(70000, 'n');
    const auto id = add(idx, 0, name, Kind::directory);
    EXPECT_EQ(idx.getRaw(id)->name_len, 65535);
    EXPECT_EQ(idx.name(*idx.getRaw(id)), name.substr(0, 65535));
}

TEST(IndexRecord, RecordFieldsAndCounts) {
    Index idx;
    const auto root = add(idx, 0, "/r", Kind::directory);
    const auto id = idx.addRecordFull(root, ".x", Kind::symlink, flag::hidden, 12, -5, 99, 0);
    ASSERT_TRUE(id.ok());
    const Record& r = *idx.getRaw(*id);
    EXPECT_EQ(r.kind, Kind::symlink);
    EXPECT_EQ(r.flags, flag::hidden);
    EXPECT_EQ(r.size, 12u);
    EXPECT_EQ(r.mtime_ns, -5);
    EXPECT_EQ(r.ino, 99u);
    EXPECT_EQ(r.repo_id, 0u);
    EXPECT_NE(r.name_off & kDeltaName, 0u);
    add(idx, root, "p", Kind::package);
    add(idx, root, "f");
    add(idx, root, "free", Kind::free);
    const KindCounts c = idx.counts();
    EXPECT_EQ(c.files, 1u);
    EXPECT_EQ(c.directories, 1u);
    EXPECT_EQ(c.packages, 1u);
    EXPECT_EQ(c.symlinks, 1u);
}

TEST(IndexRecord, BaseRecordsAndOverrides) {
    TestBase tb;
    const auto root = tb.add(0, "/base", Kind::directory);
    const auto f = tb.add(root, "f.txt", Kind::file, 10);
    tb.buildPaths();
    const snapshot::View view = tb.view();
    Index idx(view);
    EXPECT_EQ(idx.lastId(), f);
    EXPECT_EQ(idx.counts().files, 1u);
    EXPECT_EQ(pathOf(idx, f), "/base/f.txt");
    EXPECT_EQ(idx.lookupPath("/base/f.txt"), f);

    auto mut = idx.getMut(f);
    ASSERT_TRUE(mut.ok());
    ASSERT_NE(*mut, nullptr);
    (*mut)->size = 777;
    EXPECT_EQ(idx.getRaw(f)->size, 777u);
    EXPECT_EQ(view.records[f].size, 0u);  // the base is never written
    EXPECT_EQ(*idx.getMut(f), *mut);      // one override per id

    // A record appended after the base continues the ids.
    EXPECT_EQ(add(idx, root, "g.txt"), f + 1);
    EXPECT_EQ(pathOf(idx, f + 1), "/base/g.txt");
}

TEST(IndexRecord, LayeredReadsDuringFreeze) {
    TestBase tb;
    const auto root = tb.add(0, "/base", Kind::directory);
    const auto b1 = tb.add(root, "b1", Kind::file);
    tb.buildPaths();
    Index idx(tb.view());

    const auto beforeFreeze = add(idx, root, "frozen-file");
    (*idx.getMut(b1))->size = 1;
    ASSERT_TRUE(idx.freeze().ok());
    ASSERT_NE(idx.frozen(), nullptr);
    EXPECT_EQ(idx.freeze().error(), Error::InvalidArg);  // one frozen layer at a time

    const auto afterFreeze = add(idx, beforeFreeze, "active-file");
    EXPECT_EQ(afterFreeze, beforeFreeze + 1);
    EXPECT_EQ(idx.lastId(), afterFreeze);

    // An id appended before the freeze reads the frozen layer's record.
    EXPECT_EQ(idx.name(*idx.getRaw(beforeFreeze)), "frozen-file");
    // An id appended after the freeze reads the active layer's record, and
    // its path crosses both layers and the base.
    EXPECT_EQ(pathOf(idx, afterFreeze), "/base/frozen-file/active-file");
    // The frozen override is seen until the active layer overrides again.
    EXPECT_EQ(idx.getRaw(b1)->size, 1u);
    (*idx.getMut(b1))->size = 2;
    (*idx.getMut(beforeFreeze))->size = 3;
    EXPECT_EQ(idx.getRaw(b1)->size, 2u);
    EXPECT_EQ(idx.getRaw(beforeFreeze)->size, 3u);
    EXPECT_EQ(idx.frozen()->getRaw(b1)->size, 1u);  // the frozen layer is untouched
    EXPECT_EQ(idx.frozen()->getRaw(beforeFreeze)->size, 0u);
    EXPECT_EQ(idx.frozen()->getRaw(afterFreeze), nullptr);
    // The override keeps the name that lies in the frozen layer's name bytes.
    EXPECT_EQ(idx.name(*idx.getRaw(beforeFreeze)), "frozen-file");

    // Lookups see all three layers; kills in the active layer hide lower ones.
    EXPECT_EQ(idx.lookupPath("/base/b1"), b1);
    EXPECT_EQ(idx.lookupPath("/base/frozen-file"), beforeFreeze);
    EXPECT_EQ(idx.lookupPath("/base/frozen-file/active-file"), afterFreeze);
    ASSERT_TRUE(idx.markDead(beforeFreeze).ok());
    EXPECT_TRUE(idx.isDead(beforeFreeze));
    EXPECT_FALSE(idx.frozen()->isDead(beforeFreeze));
    EXPECT_EQ(idx.lookupPath("/base/frozen-file"), 0u);
}

TEST(IndexPath, WritePathForms) {
    Index idx;
    const auto docs = add(idx, 0, "/Volumes/Data/docs/", Kind::directory);
    const auto a = add(idx, docs, "a.txt");
    const auto slash = add(idx, 0, "/", Kind::directory);
    const auto x = add(idx, slash, "x", Kind::directory);
    const auto y = add(idx, x, "y");
    EXPECT_EQ(pathOf(idx, a), "/Volumes/Data/docs/a.txt");
    EXPECT_EQ(pathOf(idx, docs), "/Volumes/Data/docs");
    EXPECT_EQ(pathOf(idx, slash), "/");
    EXPECT_EQ(pathOf(idx, x), "/x");
    EXPECT_EQ(pathOf(idx, y), "/x/y");
    EXPECT_EQ(pathOf(idx, 0), "");
    EXPECT_EQ(idx.lookupPath("/Volumes/Data/docs/a.txt/"), a);
    EXPECT_EQ(idx.lookupPath("/Volumes/Data/docs//"), docs);
    EXPECT_EQ(idx.lookupPath("/"), slash);
    EXPECT_EQ(idx.lookupPath("///"), slash);
    EXPECT_EQ(idx.lookupPath("/x/y"), y);
    EXPECT_EQ(idx.lookupPath("/X/y"), 0u);  // case-sensitive
    EXPECT_TRUE(idx.pathMatches(a, "/Volumes/Data/docs/a.txt"));
    EXPECT_FALSE(idx.pathMatches(a, "/Volumes/Data/docs/a.txt/"));
    // The hash the walk computes without building the path is the same.
    EXPECT_EQ(childPathHash("/Volumes/Data/docs/", "a.txt"), pathHash("/Volumes/Data/docs/a.txt"));
    EXPECT_EQ(childPathHash("/", "x"), pathHash("/x"));
    EXPECT_EQ(pathHash("/x//"), XXH64("/x", 2, 0));
    EXPECT_EQ(pathHash("//"), XXH64("/", 1, 0));

    // A damaged store can hold a live record with an empty name; when it is the
    // first name the index holds, its bytes have no storage at all.
    Index empty;
    const auto nameless = add(empty, 0, "", Kind::directory);
    const auto under = add(empty, nameless, "");
    EXPECT_EQ(pathOf(empty, nameless), "");
    EXPECT_EQ(pathOf(empty, under), "/");
}

TEST(IndexPath, Limits) {
    Index idx;
    // 256 components below a root make 257 records: the longest chain allowed.
    std::uint32_t id = add(idx, 0, "/", Kind::directory);
    std::vector<std::uint32_t> chain{id};
    for (int depth = 1; depth < 300; ++depth) {
        id = add(idx, id, "d", Kind::directory);
        chain.push_back(id);
    }
    EXPECT_EQ(pathOf(idx, chain[256]).size(), 256u * 2);
    EXPECT_EQ(pathOf(idx, chain[257]), "<error>");
    EXPECT_EQ(pathOf(idx, chain[299]), "<error>");
    // Added without a given hash, a record whose path cannot be built gets no
    // path entry and is never found.
    const std::size_t entries = idx.delta().paths.size();
    EXPECT_NE(add(idx, chain[299], "leaf"), 0u);
    EXPECT_EQ(idx.delta().paths.size(), entries);
    std::string deepPath;
    for (int i = 0; i < 299; ++i) deepPath += "/d";
    EXPECT_EQ(idx.lookupPath(deepPath + "/leaf"), 0u);

    // Byte length: exactly the buffer fits, one more does not.
    Index lengths;
    const auto root = add(lengths, 0, "/r", Kind::directory);
    const std::string fits(kPathMax - 3, 'a');  // "/r/" + name
    const auto ok = add(lengths, root, fits);
    const auto tooLong = add(lengths, root, fits + "b");
    EXPECT_EQ(pathOf(lengths, ok).size(), kPathMax);
    EXPECT_EQ(pathOf(lengths, tooLong), "<error>");
    EXPECT_EQ(lengths.lookupPath("/r/" + fits), ok);
    EXPECT_EQ(lengths.lookupPath("/r/" + fits + "b"), 0u);
    std::array<char, 8> small;
    EXPECT_EQ(lengths.writePath(ok, small).error(), Error::NoSpaceLeft);
}

TEST(IndexPath, BrokenChainAndCycle) {
    Index idx;
    const auto orphan = add(idx, 42, "orphan");  // parent beyond the last id
    EXPECT_EQ(pathOf(idx, orphan), "<error>");
    const auto a = add(idx, 0, "/a", Kind::directory);
    const auto b = add(idx, a, "b", Kind::directory);
    (*idx.getMut(a))->parent = b;  // a corrupt chain: a <-> b
    EXPECT_EQ(pathOf(idx, b), "<error>");
}

// Every path hashes alike, so every lookup meets collisions.
std::uint64_t collidingHash(std::string_view) noexcept {
    return 7;
}

TEST(IndexPath, HashCollisionsNeverYieldAWrongRecord) {
    TestBase tb;
    const auto root = tb.add(0, "/c", Kind::directory);
    const auto b1 = tb.add(root, "one", Kind::file);
    const auto b2 = tb.add(root, "two", Kind::file);
    tb.buildPaths(&collidingHash);
    const snapshot::View view = tb.view();
    ASSERT_EQ(view.pathHashes.size(), 3u);
    Index idx(view, &collidingHash);
    const auto d1 = add(idx, root, "three");
    const auto d2 = add(idx, root, "four");  // beside d1's entry in the active map
    EXPECT_EQ(idx.lookupPath("/c"), root);
    EXPECT_EQ(idx.lookupPath("/c/one"), b1);
    EXPECT_EQ(idx.lookupPath("/c/two"), b2);
    EXPECT_EQ(idx.lookupPath("/c/four"), d2);
    EXPECT_EQ(idx.lookupPath("/c/three"), d1);
    EXPECT_EQ(idx.lookupPath("/c/five"), 0u);
    // A dead record is not found even though its entries remain.
    ASSERT_TRUE(idx.markDead(b2).ok());
    EXPECT_EQ(idx.lookupPath("/c/two"), 0u);
    EXPECT_EQ(idx.lookupHashed(7, "/c/one/"), b1);
}

TEST(IndexPath, PathEntriesOfARename) {
    Index idx;
    const auto root = add(idx, 0, "/r", Kind::directory);
    const auto dir = add(idx, root, "old", Kind::directory);
    const auto oldHash = pathHash("/r/old");
    idx.removePath(oldHash, dir + 1);  // held by another id: kept
    EXPECT_EQ(idx.lookupPath("/r/old"), dir);
    idx.removePath(oldHash, dir);
    EXPECT_EQ(idx.lookupPath("/r/old"), 0u);
    const auto off = idx.appendName("new");
    ASSERT_TRUE(off.ok());
    Record* r = *idx.getMut(dir);
    r->name_off = *off;
    r->name_len = 3;
    ASSERT_TRUE(idx.putPath(pathHash("/r/new"), dir).ok());
    EXPECT_EQ(idx.lookupPath("/r/new"), dir);
}

TEST(IndexPath, PathMapOfAppendedAndOtherEntries) {
    // Hashes whose upper halves (the tags appended entries are placed and
    // told apart by) repeat in groups of 13: probe chains run long,
    // deletions shift entries back across them, and many ids share a tag.
    // A lookup accepts an id as the callers do, by its record's path: here
    // the hash each id's record has now.
    struct Case {
        const char* what;
        std::uint32_t maxTable;
        bool highBits;  // upper halves that differ above the tag's 24 bits too
    };
    const Case cases[] = {
        {"upper halves that differ in their low bits", PathMap::kMaxTable, false},
        // Half of the appended records beside the full table, the other half
        // in it under tags that agree while their hashes do not (the erasures
        // make room again for the later ones).
        {"upper halves that agree in the tag's 24 bits only", 4000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto h = [&](std::uint32_t i) {
            const std::uint64_t upper = (i % 13 + 1) | (c.highBits ? (i % 7) << 24 : 0);
            return (upper << 32) | i;
        };
        std::map<std::uint32_t, std::uint64_t> pathOf;
        PathMap m(c.maxTable);
        const auto find = [&](std::uint64_t hash) {
            return m.find(hash, [&](std::uint32_t id) {
                const auto it = pathOf.find(id);
                return it != pathOf.end() && it->second == hash;
            });
        };
        constexpr std::uint32_t kFirst = 1000;
        constexpr std::uint32_t kLast = 9000;
        for (std::uint32_t id = kFirst; id <= kLast; ++id) {
            if (id % 97 == 0) continue;  // a record whose path could not be formed
            ASSERT_TRUE(m.putAppended(h(id), id).ok());
            pathOf[id] = h(id);
        }
        const auto listed = [&](std::uint32_t id) { return id % 97 != 0 && id % 2 != 0; };
        // The records stay: the entries go, so their records are no longer found.
        for (std::uint32_t id = kFirst; id <= kLast; id += 2) m.erase(h(id), id);
        m.erase(h(kFirst + 1), kFirst + 3);  // another id under that hash: nothing
        for (std::uint32_t id = kFirst; id <= kLast; ++id)
            ASSERT_EQ(find(h(id)), listed(id) ? id : 0u) << id;
        EXPECT_EQ(find(h(5)), 0u);

        // Put again: an appended entry's own hash changes nothing; another id or
        // another hash goes beside it and answers first; a later appended record
        // under the hash takes it back.
        const std::size_t n = m.size();
        ASSERT_TRUE(m.put(h(kFirst + 1), kFirst + 1).ok());
        EXPECT_EQ(m.size(), n);
        ASSERT_TRUE(m.put(h(kFirst + 1), 7).ok());
        pathOf[7] = h(kFirst + 1);
        EXPECT_EQ(find(h(kFirst + 1)), 7u);
        ASSERT_TRUE(m.put(h(1), kFirst + 3).ok());  // a path after a rename
        pathOf[kFirst + 3] = h(1);
        EXPECT_EQ(find(h(1)), kFirst + 3);
        EXPECT_EQ(find(h(kFirst + 3)), 0u);  // the old path is no longer its
        ASSERT_TRUE(m.putAppended(h(kFirst + 1), kLast + 1).ok());
        pathOf[kLast + 1] = h(kFirst + 1);
        EXPECT_EQ(find(h(kFirst + 1)), kLast + 1);
        ASSERT_TRUE(m.put(h(kFirst + 1), kFirst + 1).ok());  // its own hash: the side entry goes
        EXPECT_EQ(find(h(kFirst + 1)), kLast + 1);           // the latest appended one answers
        m.erase(h(kLast + 1), kLast + 1);                    // never listed under that hash
        EXPECT_EQ(find(h(kFirst + 1)), kLast + 1);
        ASSERT_TRUE(m.putAppended(h(kLast + 10000), kLast + 10000).ok());  // far above: beside
        pathOf[kLast + 10000] = h(kLast + 10000);
        EXPECT_EQ(find(h(kLast + 10000)), kLast + 10000);
        m.erase(h(kLast + 10000), kLast + 10000);
        EXPECT_EQ(find(h(kLast + 10000)), 0u);

        // Every entry once: the side map's with their hash, the appended
        // records' by id; each of them is found under its record's path.
        std::size_t seen = 0;
        m.forEach(
            [&](std::uint64_t hash, std::uint32_t id) {
                ++seen;
                EXPECT_EQ(find(hash), id);
            },
            [&](std::uint32_t id) {
                ++seen;
                EXPECT_NE(find(pathOf[id]), 0u) << id;
            });
        EXPECT_EQ(seen, m.size());
        m.dropAppended(kFirst + 5);
        EXPECT_EQ(find(h(kFirst + 5)), 0u);
        m.dropAppended(kFirst + 5);  // gone already
        m.dropAppended(5);           // never appended
        EXPECT_EQ(find(h(kFirst + 7)), kFirst + 7);
        m.clear();
        EXPECT_EQ(m.size(), 0u);
        EXPECT_EQ(find(h(kFirst + 1)), 0u);
        ASSERT_TRUE(m.putAppended(h(3), 3).ok());
        pathOf[3] = h(3);
        EXPECT_EQ(find(h(3)), 3u);
    }
}

TEST(IndexPath, APathMadeAgainAndAgainKeepsOneEntry) {
    // A file deleted and written anew (a rotated log) gets a new record each
    // time; the path table keeps the live one only.
    Index idx;
    const auto root = add(idx, 0, "/r", Kind::directory);
    std::uint32_t id = 0;
    for (int i = 0; i < 1000; ++i) {
        if (id != 0) {
            ASSERT_TRUE(idx.markDead(id).ok());
        }
        id = add(idx, root, "app.log");
    }
    EXPECT_EQ(idx.lookupPath("/r/app.log"), id);
    EXPECT_EQ(idx.delta().paths.size(), 2u);
    ASSERT_TRUE(idx.tombstone(root).ok());
    EXPECT_EQ(idx.lookupPath("/r/app.log"), 0u);
    EXPECT_EQ(idx.delta().paths.size(), 0u);
}

TEST(IndexKill, TombstoneKillsTheSubtreeOnly) {
    Index idx;
    const auto root = add(idx, 0, "/r", Kind::directory);
    const auto dir = add(idx, root, "dir", Kind::directory);
    const auto sib = add(idx, root, "sibling", Kind::directory);
    const auto f1 = add(idx, dir, "f1");
    const auto sub = add(idx, dir, "sub", Kind::directory);
    const auto f2 = add(idx, sub, "f2");
    const auto f3 = add(idx, sib, "f3");
    const auto pkg = add(idx, dir, "app", Kind::package);
    EXPECT_EQ(idx.counts().files, 3u);
    ASSERT_TRUE(idx.tombstone(dir).ok());
    for (auto id : {dir, f1, sub, f2, pkg}) EXPECT_TRUE(idx.isDead(id)) << id;
    for (auto id : {root, sib, f3}) EXPECT_TRUE(idx.isLive(id)) << id;
    EXPECT_EQ(idx.counts().files, 1u);
    EXPECT_EQ(idx.counts().directories, 2u);
    EXPECT_EQ(idx.counts().packages, 0u);
    EXPECT_EQ(idx.delta().dead.count(), 5u);
    EXPECT_EQ(idx.lookupPath("/r/dir/sub/f2"), 0u);
    // Killing again changes nothing; a file's tombstone kills only the file.
    ASSERT_TRUE(idx.tombstone(dir).ok());
    ASSERT_TRUE(idx.markDead(f1).ok());
    EXPECT_EQ(idx.delta().dead.count(), 5u);
    EXPECT_EQ(idx.counts().files, 1u);  // counted down once only
    ASSERT_TRUE(idx.tombstone(f3).ok());
    EXPECT_TRUE(idx.isLive(sib));
    EXPECT_EQ(idx.counts().files, 0u);
    // Missing ids are ignored by tombstone.
    EXPECT_TRUE(idx.tombstone(idx.lastId() + 5).ok());
}

TEST(IndexKill, RehashSubtreeAfterARename) {
    TestBase tb;
    const auto root = tb.add(0, "/r", Kind::directory);
    const auto dir = tb.add(root, "old", Kind::directory);
    const auto inner = tb.add(dir, "inner", Kind::directory);
    const auto leaf = tb.add(inner, "leaf.txt", Kind::file);
    const auto other = tb.add(root, "other.txt", Kind::file);
    tb.buildPaths();
    Index idx(tb.view());
    const auto added = add(idx, inner, "added.txt");
    // Rename "old" to "new" in place, as the event applier does.
    const auto off = idx.appendName("new");
    ASSERT_TRUE(off.ok());
    Record* r = *idx.getMut(dir);
    r->name_off = *off;
    r->name_len = 3;
    EXPECT_EQ(idx.lookupPath("/r/new/inner/leaf.txt"), 0u);
    ASSERT_TRUE(idx.rehashSubtree(dir).ok());
    EXPECT_EQ(idx.lookupPath("/r/new"), dir);
    EXPECT_EQ(idx.lookupPath("/r/new/inner"), inner);
    EXPECT_EQ(idx.lookupPath("/r/new/inner/leaf.txt"), leaf);
    EXPECT_EQ(idx.lookupPath("/r/new/inner/added.txt"), added);
    EXPECT_EQ(idx.lookupPath("/r/old/inner/leaf.txt"), 0u);  // stale entries never match
    EXPECT_EQ(idx.lookupPath("/r/other.txt"), other);
    EXPECT_EQ(idx.delta().paths.size(), 1u + 4u);  // added.txt, then the four re-hashed
}

TEST(IndexRecents, OrderAndLimits) {
    Index idx;
    const auto root = add(idx, 0, "/r", Kind::directory, 1000);
    add(idx, root, "dir", Kind::directory, 5000);
    add(idx, root, "link", Kind::symlink, 5000);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 40; ++i)
        ids.push_back(add(idx, root, "f" + std::to_string(i), Kind::file, 100 + i));
    auto rec = idx.recents();
    ASSERT_EQ(rec.size(), 30u);
    for (std::size_t i = 0; i < rec.size(); ++i) {
        EXPECT_EQ(rec[i].id, ids[39 - i]);  // newest first; no directories or links
        EXPECT_EQ(rec[i].mtime_ns, 139 - static_cast<std::int64_t>(i));
    }
    // Equal times keep the order they were offered in.
    const auto p1 = add(idx, root, "p1", Kind::package, 500);
    const auto p2 = add(idx, root, "p2", Kind::file, 500);
    rec = idx.recents();
    EXPECT_EQ(rec[0].id, p1);
    EXPECT_EQ(rec[1].id, p2);
    // Too old for a full list: not taken.
    const auto old = add(idx, root, "old", Kind::file, 1);
    for (const auto& e : idx.recents()) EXPECT_NE(e.id, old);
    EXPECT_FALSE(idx.recentsDirty());
    // A kill removes the entry and marks the list dirty; a refresh brings the
    // next-newest file back.
    ASSERT_TRUE(idx.markDead(p1).ok());
    EXPECT_EQ(idx.recents().size(), 29u);
    EXPECT_TRUE(idx.recentsDirty());
    idx.refreshRecents();
    EXPECT_FALSE(idx.recentsDirty());
    ASSERT_EQ(idx.recents().size(), 30u);
    EXPECT_EQ(idx.recents()[0].id, p2);
    EXPECT_EQ(idx.recents()[29].id, ids[11]);
    // An older time for a listed id moves it and marks the list dirty.
    idx.pushRecent(p2, 50);
    EXPECT_TRUE(idx.recentsDirty());
    EXPECT_EQ(idx.recents().back().id, p2);
    EXPECT_EQ(idx.recents().back().mtime_ns, 50);
    idx.refreshRecents();  // record p2 itself still says 500
    EXPECT_EQ(idx.recents()[0].id, p2);
}

TEST(IndexLayers, FreeDeltaKeepsCountsAndRecents) {
    Index idx;
    const auto root = add(idx, 0, "/r", Kind::directory);
    add(idx, root, "f", Kind::file, 5);
    ASSERT_TRUE(idx.markDead(root).ok());
    idx.freeDelta();
    EXPECT_EQ(idx.lastId(), 0u);
    EXPECT_EQ(idx.delta().dead.count(), 0u);
    EXPECT_EQ(idx.recents().size(), 1u);
    EXPECT_EQ(idx.counts().files, 1u);
}

}  // namespace
}  // namespace tarnix::index
