/*
 * Checks both routes of the change hooks against real files in a temporary folder. The fixture
 * makes a store, opens it read-only and gives the index one folder record, below which tests add
 * files. The read-only tests call the hooks and read the whole delta log back; the writable test
 * opens a store of its own and takes the queued items out by hand.
 */
#include "content/hooks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "content/content.h"
#include "content/test_support.h"
#include "core/test_support.h"
#include "index/index.h"

namespace tarnix::content {
namespace {

using enginetest::slurp;
using enginetest::TempDir;
using index::Kind;

class Hooks : public ::testing::Test {
  protected:
    void SetUp() override {
        // A read-only store needs the file the helper would have made.
        auto w = Content::open(dir.path(), true, 0);
        ASSERT_TRUE(w);
        // The writer is destroyed before the same folder is opened read-only.
        w->reset();
        auto ro = Content::openReadOnly(dir.path());
        ASSERT_TRUE(ro);
        readOnly = std::move(*ro);
        root = index.addRecordFull(0, "/Users/a", Kind::directory, 0, 0, 0, 0, 0).value();
    }
    std::string log() const { return slurp(dir / "index/content-delta.log"); }

    TempDir dir;
    std::unique_ptr<Content> readOnly;
    index::Index index;
    std::uint32_t root = 0;
};

TEST_F(Hooks, ReadOnlyStoreWritesOneLinePerChange) {
    // A child of `root`, so the logged path has to be put together from two records: /Users/a and
    // notes.md.
    const std::uint32_t file =
        index.addRecordFull(root, "notes.md", Kind::file, 0, 1, 1, 0, 0).value();
    onChanged(readOnly.get(), index, file);
    onChanged(readOnly.get(), index, 0);  // ignored
    onRemoved(readOnly.get(), "/Users/a/Projects/");
    onRemoved(readOnly.get(), "/Users/a/new\nline");
    onRemoved(readOnly.get(), "/Users/a/cr\r");
    onRemoved(readOnly.get(), "");
    onRemoved(readOnly.get(), "/" + std::string(kDeltaPathMax, 'x'));      // one byte too long
    onRemoved(readOnly.get(), "/" + std::string(kDeltaPathMax - 1, 'y'));  // 4,096 bytes are fine
    onRemoved(nullptr, "/Users/a/none");

    // Nine calls leave three lines: id 0, the two paths with line breaks, the empty path, the
    // 4,097-byte path and the null store add nothing.
    EXPECT_EQ(log(), "+/Users/a/notes.md\n-/Users/a/Projects\n-/" +
                         std::string(kDeltaPathMax - 1, 'y') + "\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "index/content-delta.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Hooks, TheLogIsEmptiedOnlyOnceAboveEightMiB) {
    const std::string file = dir / "index/content-delta.log";
    // The sizes on either side of the limit: at the first the old bytes stay, at the second they
    // go.
    for (const std::uint64_t size : {kDeltaResetBytes, kDeltaResetBytes + 1}) {
        SCOPED_TRACE(size);
        { std::ofstream(file) << std::string(size, 'z'); }
        onRemoved(readOnly.get(), "/Users/a/gone");
        const std::string now = log();
        if (size > kDeltaResetBytes) {
            EXPECT_EQ(now, "-/Users/a/gone\n");
        } else {
            // 15 bytes: the marker, 13 of the path and the newline.
            EXPECT_EQ(now.size(), size + 15);
            EXPECT_EQ(now.substr(size), "-/Users/a/gone\n");
        }
    }
}

TEST_F(Hooks, ConcurrentWritersLoseNoLine) {
    constexpr int kThreads = 4, kLines = 2000;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                onRemoved(readOnly.get(),
                          "/Users/a/t" + std::to_string(t) + "/f" + std::to_string(i));
        });
    }
    for (auto& w : writers) w.join();
    std::istringstream in(log());
    std::set<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.insert(line);
    // Thread and line number together give each line its own path, so 4 x 2,000 lines must come
    // back as 8,000 members of the set. At 19 bytes or fewer each, they stay far below the reset
    // size, so the log is not emptied on the way.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    EXPECT_EQ(lines.count("-/Users/a/t3/f1999"), 1u);
}

TEST_F(Hooks, WritableStoreQueuesItemsAndLeavesTheLogAlone) {
    auto host = std::make_unique<testing::ScriptedHost>();
    host->isIdle = false;  // queue only
    auto w = Content::open(dir.path(), true, 0, std::move(host), false);
    ASSERT_TRUE(w);
    Content& store = **w;
    const std::uint32_t file =
        index.addRecordFull(root, "a.txt", Kind::file, 0, 1, 1, 0, 0).value();
    onChanged(&store, index, file);
    onChanged(&store, index, 0);
    onRemoved(&store, "/Users/a/Projects/");
    onRemoved(&store, "");
    // Id 0 and the empty path are turned away before push, so two of the four calls count.
    EXPECT_EQ(store.pending(), 2u);
    const std::vector<Item> batch = store.takeBatch();
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].kind, Item::Kind::record);
    EXPECT_EQ(batch[0].id, file);
    EXPECT_EQ(batch[1].kind, Item::Kind::removed);
    EXPECT_EQ(batch[1].path, "/Users/a/Projects");
    EXPECT_EQ(store.pending(), 0u);
    // The first line written would create the file, so its absence shows that no line went there.
    EXPECT_EQ(::access((dir / "index/content-delta.log").c_str(), F_OK), -1);
}

}  // namespace
}  // namespace tarnix::content
