// A folder renamed while the start-up walk lists it: the engine's own walk,
// watcher and rescan queue on a real tree, with a real rename made at the
// moment the walk opens the folder. Waits poll the index with a deadline.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "api/engine.h"
#include "api/watch_host.h"
#include "core/test_support.h"
#include "platform/watch/inotify_backend.h"
#include "platform/watch/inotify_test_util.h"
#include "walk/walk.h"

namespace enginetest = tarnix::enginetest;
namespace walk = tarnix::walk;
namespace watcher = tarnix::watcher;
namespace rootignore = tarnix::rootignore;

namespace {

using enginetest::TempDir;
using tarnix::Engine;
using tarnix::WalkJob;
namespace fs = std::filesystem;
namespace ix = tarnix::index;

using Paths = std::set<std::string>;

// What the test's walk seam needs: the folder to move when the walk opens
// it, and where to.
// With `loseMoves`, the rename's events never reach the watcher: a full
// inotify queue drops them and reports an overflow instead.
struct Plan {
    std::string from, to;
    std::atomic<bool> moved{false};
    bool loseMoves = false;
    std::atomic<std::uint32_t> lost{0};
};
Plan* g_plan = nullptr;

// The engine's walk, except that the first full walk moves the planned folder
// as soon as a worker has opened it.
void walkMovingOnce(Engine& e, const WalkJob& job) {
    if (job.path || g_plan->moved.load()) return tarnix::defaultSeams().walk.runJob(e, job);
    rootignore::Cache rootCache;
    walk::Stores s;
    s.index = &e.index();
    s.tags = &e.tags();
    s.repos = &e.repos();
    s.rootCache = &rootCache;
    walk::Hooks h;
    h.watchFolder = [&e](std::string_view d) { (void)watcher::registerDirectory(e, d); };
    h.onDirectory = [](std::string_view d) {
        if (d == g_plan->from && !g_plan->moved.exchange(true)) {
            if (g_plan->loseMoves) g_plan->lost = IN_MOVED_FROM | IN_MOVED_TO;
            ASSERT_EQ(std::rename(g_plan->from.c_str(), g_plan->to.c_str()), 0);  // mv
        }
    };
    walk::run(e, s, h, job);
}

// The tree: notes/ holds three levels of folders with a file in each.
Paths buildTree(const std::string& root) {
    Paths files;
    for (const char* dir : {"notes/a/b/c", "notes/d/e", "notes/f", "other/g"}) {
        fs::create_directories(root + "/" + dir);
        std::string path = root + "/" + dir;
        for (;;) {
            const std::string file = path + "/note.txt";
            if (files.insert(file).second) std::ofstream(file) << "x";
            path = fs::path(path).parent_path().string();
            if (path == root) break;
        }
    }
    return files;
}

// The folder "root" in `tmp` with the tree; its real path.
std::string makeRoot(const TempDir& tmp) {
    fs::create_directories(tmp / "root");
    const std::string root = fs::canonical(tmp / "root").string();
    buildTree(root);
    return root;
}

// Every path below `root` on disk, and every live record below it.
Paths onDisk(const std::string& root) {
    Paths out{root};
    for (const auto& p : fs::recursive_directory_iterator(root)) out.insert(p.path().string());
    return out;
}
Paths indexed(Engine& e) {
    std::lock_guard lk(e.searchLock());
    Paths out;
    std::array<char, ix::kPathMax> buf;
    const ix::Index& index = e.index();
    for (std::uint32_t id = 1; id <= index.lastId(); ++id) {
        if (!index.isLive(id)) continue;
        if (auto p = index.writePath(id, buf)) out.emplace(*p);
    }
    return out;
}

// Polls until the index holds exactly `want`; the difference on failure.
::testing::AssertionResult indexBecomes(Engine& e, const Paths& want) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    Paths got;
    while (std::chrono::steady_clock::now() < deadline) {
        got = indexed(e);
        if (got == want) return ::testing::AssertionSuccess();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto r = ::testing::AssertionFailure();
    for (const auto& p : want)
        if (!got.count(p)) r << "\n  missing " << p;
    for (const auto& p : got)
        if (!want.count(p)) r << "\n  extra " << p;
    return r;
}

// The engine's watcher, reading its inotify queue through the plan's loss.
void startWatcherLosingEvents(Engine& e) {
    watcher::Setup setup;
    setup.makeBackend = [](tarnix::platform::watch::InotifyOptions o) {
        o.readEvents = [](int fd, void* buf, std::size_t len) {
            return tarnix::platform::watch::testing::readLosingEvents(g_plan->lost, fd, buf, len);
        };
        return tarnix::platform::watch::makeInotifyBackend(std::move(o));
    };
    watcher::startWith(e, std::make_shared<tarnix::WatchHost>(e), std::move(setup));
}

// Whether the rename's events arrive or are lost to an overflow, the
// folder ends up indexed and watched under its new name.
class WalkRenameTest : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(WalkRename, WalkRenameTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "EventsLost" : "EventsSeen"; });

TEST_P(WalkRenameTest, FolderRenamedWhileTheWalkListsItIsIndexedInFull) {
    TempDir tmp;
    const std::string root = makeRoot(tmp);
    Plan plan;
    plan.from = root + "/notes";
    plan.to = root + "/notes_1";
    plan.loseMoves = GetParam();
    g_plan = &plan;

    tarnix::Options o;
    o.roots = {root};
    tarnix::Seams seams = tarnix::defaultSeams();
    seams.walk.runJob = walkMovingOnce;
    if (plan.loseMoves) seams.watcher.start = startWatcherLosingEvents;
    auto made = Engine::create(o, seams);
    ASSERT_TRUE(made) << tarnix::errorName(made.error());
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));
    ASSERT_TRUE(plan.moved.load());
    ASSERT_TRUE(fs::exists(root + "/notes_1/a/b/c/note.txt"));

    // The same records a fresh walk would give: all of notes_1, no notes.
    EXPECT_TRUE(indexBecomes(e, onDisk(root)));

    // Its folders are watched: a file made deep inside is found.
    std::ofstream(root + "/notes_1/a/b/c/later.txt") << "y";
    EXPECT_TRUE(indexBecomes(e, onDisk(root)));
    made->reset();
    g_plan = nullptr;
}

// Changes made inside a folder moments before it is renamed reach the
// watcher under the folder's old path, in the same batch as the rename: the
// files changed and made there end up indexed under the new name, and the
// one removed is gone.
TEST(WalkRename, ChangesJustBeforeAFolderIsRenamedMoveWithIt) {
    TempDir tmp;
    const std::string root = makeRoot(tmp);
    tarnix::Options o;
    o.roots = {root};
    auto made = Engine::create(o, tarnix::defaultSeams());
    ASSERT_TRUE(made) << tarnix::errorName(made.error());
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));
    ASSERT_TRUE(indexBecomes(e, onDisk(root)));

    std::ofstream(root + "/notes/a/b/c/note.txt", std::ios::app) << "y";
    std::ofstream(root + "/notes/a/b/c/made.txt") << "m";
    fs::remove(root + "/notes/d/e/note.txt");
    ASSERT_EQ(std::rename((root + "/notes").c_str(), (root + "/notes_2").c_str()), 0);
    EXPECT_TRUE(indexBecomes(e, onDisk(root)));
    made->reset();
}

// Changes made while the walk runs, in a folder listed moments before and in
// one found but not listed yet, reach the index: each folder was watched
// before its entries were read.
TEST(WalkRename, ChangesMadeWhileTheWalkRunsAreSeen) {
    TempDir tmp;
    const std::string root = makeRoot(tmp);
    Plan plan;
    g_plan = &plan;

    tarnix::Options o;
    o.roots = {root};
    tarnix::Seams seams = tarnix::defaultSeams();
    seams.walk.runJob = [](Engine& e, const WalkJob& job) {
        if (job.path || g_plan->moved.load()) return tarnix::defaultSeams().walk.runJob(e, job);
        walk::Stores s;
        s.index = &e.index();
        s.tags = &e.tags();
        s.repos = &e.repos();
        walk::Hooks h;
        h.watchFolder = [&e](std::string_view d) { (void)watcher::registerDirectory(e, d); };
        // notes/a/b is opened only after notes/a was listed; notes/d and
        // notes/f were found with notes/a and may not be listed yet.
        const std::string root(e.config()->roots.front());
        h.onDirectory = [root](std::string_view d) {
            if (d != root + "/notes/a/b" || g_plan->moved.exchange(true)) return;
            std::ofstream(root + "/notes/a/made.txt") << "m";
            fs::create_directory(root + "/notes/a/made-dir");
            std::ofstream(root + "/notes/a/made-dir/inner.txt") << "i";
            std::ofstream(root + "/notes/f/made.txt") << "m";
            fs::remove(root + "/notes/d/e/note.txt");
        };
        walk::run(e, s, h, job);
    };
    auto made = Engine::create(o, seams);
    ASSERT_TRUE(made) << tarnix::errorName(made.error());
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));
    ASSERT_TRUE(plan.moved.load());
    EXPECT_TRUE(indexBecomes(e, onDisk(root)));
    made->reset();
    g_plan = nullptr;
}

}  // namespace
