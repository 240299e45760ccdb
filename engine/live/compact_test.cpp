// Snapshot loading and compaction on a fake host: what a compaction takes
// from the host and gives back, and a second host started from what it
// wrote. Whole engines (start-up, write errors, reindex, the maintenance
// tick, crashes) are in api/compact_engine_test.cpp.
#include "live/compact.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/test_support.h"
#include "index/snapshot.h"
#include "live/engine_index.h"
#include "live/test_host.h"
#include "watch/cursor.h"

namespace {

namespace compact = tarnix::compact;
namespace fs = std::filesystem;
namespace ix = tarnix::index;
namespace snapshot = tarnix::snapshot;
namespace tags = tarnix::tags;
using tarnix::State;
using tarnix::livetest::FakeHost;

// Every test gets its own temporary folder with the indexed root and the index folder side by
// side, so the files a compaction writes do not land below the root. The tests create the hosts
// themselves, which lets two of them share one index folder.
class CompactHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = fs::path(tmp.path()) / "root";
        fs::create_directories(root);
        indexDir = tmp.path() + "/index";
        options.roots = {root};
        options.index_tags = true;
    }

    // A host on `options`, its index in `dir` ("" in memory).
    void setUp(FakeHost& h, const std::string& dir) {
        ASSERT_TRUE(h.applyConfig(options));
        h.indexDir = dir;
    }

    // Adds one record with its keys, counted as a pending change. Search lock held.
    static std::uint32_t add(FakeHost& h, std::uint32_t parent, std::string_view name,
                             ix::Kind kind = ix::Kind::file) {
        ix::Index& idx = h.index();
        // The name's length serves as the size, and 0 as the hash, the value delta.cpp also passes
        // when it has none ready.
        const tarnix::Result<std::uint32_t> id =
            idx.addRecordFull(parent, name, kind, 0, name.size(), 1'000, 0, 0);
        EXPECT_TRUE(id);
        if (!id) return 0;
        // Keys gather in the index's scratch space and flushScratch files them under the new id,
        // so the space must start empty; Delta::insert keeps the same order.
        idx.clearScratch();
        EXPECT_TRUE(idx.emitOwnKeys(name));
        EXPECT_TRUE(idx.emitAncestorTokenKeys(parent));
        EXPECT_TRUE(idx.flushScratch(*id));
        h.pending().touch(tarnix::realtimeMs());
        return *id;
    }

    // The root with `files` files below it, one of them tagged "red", the
    // root a repository, and an event cursor for the root.
    void fill(FakeHost& h, int files) {
        // Held until the helper returns; it must be free again by then, since compactNow takes the
        // search lock itself.
        std::lock_guard lk(h.searchLock());
        // Parent 0 makes a top-level record, whose name is then the whole path.
        const std::uint32_t dir = add(h, 0, root, ix::Kind::directory);
        for (int i = 0; i < files; ++i) add(h, dir, "f" + std::to_string(i) + ".txt");
        tags::RawTags red;
        red.push("red");
        // Relies on ids being handed out in sequence: dir + 1 is f0.txt, the file the load test
        // looks up, so `files` must be at least 1.
        ASSERT_TRUE(h.tags().put(dir + 1, red));
        ASSERT_TRUE(h.repos().registerRoot(dir));
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        tarnix::watcher::appendCursorLine(h.cursorText(), st.st_dev, 77, root);
    }

    tarnix::enginetest::TempDir tmp;
    std::string root, indexDir;
    tarnix::Options options;
};

// Five files and the root make the 6 entries expected on both sides. The hosts have only the
// options and the index folder in common, so the records, tag and repository the second one shows
// must have come from the snapshot.
TEST_F(CompactHostTest, CompactionWritesWhatASecondHostLoads) {
    tarnix::enginetest::LogCapture log;
    FakeHost first;
    setUp(first, indexDir);
    fill(first, 5);
    ASSERT_TRUE(compact::compactNow(first));

    EXPECT_TRUE(fs::exists(indexDir + "/" + snapshot::kFileName));
    EXPECT_FALSE(fs::exists(indexDir + "/" + snapshot::kTmpName));
    EXPECT_EQ(first.counters().snapshot_generation.load(), 1u);
    EXPECT_EQ(first.counters().compact_count.load(), 1u);
    EXPECT_EQ(first.counters().file_count.load(), 6u);
    EXPECT_EQ(first.counters().snapshot_bytes.load(),
              fs::file_size(indexDir + "/" + snapshot::kFileName));
    EXPECT_EQ(first.pending().ops, 0u);
    EXPECT_EQ(first.generations().currentNumber(), 1u);
    EXPECT_EQ(first.compactions, std::vector<bool>{true}) << "told once, after writing the file";

    FakeHost second;
    setUp(second, indexDir);
    const tarnix::SnapshotLoad loaded = compact::loadSnapshot(second);
    EXPECT_TRUE(loaded.loaded);
    EXPECT_TRUE(loaded.cursor_usable);
    EXPECT_EQ(second.state(), State::Ready);
    // rfind at position 0 tests only the start of the message; what follows "in " is left open.
    EXPECT_EQ(second.message.rfind("snapshot gen 1 mapped (6 entries) in ", 0), 0u)
        << second.message;
    EXPECT_EQ(second.counters().file_count.load(), 6u);
    EXPECT_EQ(second.counters().repo_count.load(), 1u);
    EXPECT_EQ(second.counters().last_error.load(), 0u);
    std::lock_guard lk(second.searchLock());
    EXPECT_EQ(second.cursorText(), first.cursorText());
    const std::uint32_t f0 = second.index().lookupPath(root + "/f0.txt");
    ASSERT_NE(f0, 0u);
    const tags::TagSet* set = second.tags().find(f0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(second.tags().name(set->ids[0]), "red");
    EXPECT_EQ(second.repos().count(), 1u);
    EXPECT_TRUE(fs::exists(indexDir + "/" + tarnix::watcher::kCursorFile))
        << "a writer keeps the cursors it took";
}

// With an empty index folder a compaction still publishes generation 1, but the host is told false
// because no file was written. Three files and the root give the count of 4.
TEST_F(CompactHostTest, WithoutAnIndexFolderTheGenerationStaysInMemory) {
    FakeHost h;
    setUp(h, "");
    fill(h, 3);
    ASSERT_TRUE(compact::compactNow(h));
    EXPECT_EQ(h.compactions, std::vector<bool>{false});
    EXPECT_EQ(h.generations().currentNumber(), 1u);
    EXPECT_EQ(h.counters().file_count.load(), 4u);
    EXPECT_GT(h.counters().snapshot_bytes.load(), 0u);
    std::lock_guard lk(h.searchLock());
    EXPECT_NE(h.index().lookupPath(root + "/f2.txt"), 0u) << "read from the published base";
    // The records have left the delta layer, so the lookup above was answered by the base.
    EXPECT_EQ(h.index().delta().records.size(), 0u);
}

// The index folder holds no snapshot, as on a first start: the load reports false and leaves
// state, error code and message untouched.
TEST_F(CompactHostTest, NothingToLoadLeavesTheHostAsItWas) {
    FakeHost h;
    setUp(h, indexDir);
    const tarnix::SnapshotLoad loaded = compact::loadSnapshot(h);
    EXPECT_FALSE(loaded.loaded);
    EXPECT_EQ(h.state(), State::Cold);
    EXPECT_EQ(h.counters().last_error.load(), 0u) << "a first start is no error";
    EXPECT_TRUE(h.message.empty());
}

TEST_F(CompactHostTest, ReindexSeamsWorkOnTheTablesTheyAreGiven) {
    FakeHost h;
    setUp(h, "");
    fill(h, 2);
    std::lock_guard lk(h.searchLock());
    const std::uint32_t other = add(h, 0, "/elsewhere", ix::Kind::directory);
    add(h, other, "inside");
    EXPECT_EQ(ix::topLevelPaths(h.index()), (std::vector<std::string>{root, "/elsewhere"}));
    // The root to keep is given with a trailing slash and must still match its record, which is
    // stored without one.
    const std::vector<std::string> only = {root + "/"};
    const tarnix::Result<std::uint32_t> dropped = ix::dropRootsNotIn(h.index(), only);
    ASSERT_TRUE(dropped);
    // The count is of roots, not records: /elsewhere goes together with the entry inside it, and
    // the result is 1.
    EXPECT_EQ(*dropped, 1u);
    EXPECT_EQ(h.index().lookupPath("/elsewhere/inside"), 0u);

    ix::clearForReindex(h.index(), h.tags(), h.repos());
    EXPECT_EQ(h.index().lookupPath(root), 0u);
    EXPECT_EQ(h.tags().recordCount(), 0u);
    EXPECT_EQ(h.repos().count(), 0u);
}

}  // namespace
