// Walk jobs on a whole engine: the engine's own walk seam with its stores
// and ignore files, and the engine's status read while jobs run. The walk on
// its own, against a fake host, is tested in walk/walk_test.cpp.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/test_seams.h"
#include "core/test_support.h"
#include "walk/walk.h"

namespace enginetest = tarnix::enginetest;
namespace rootignore = tarnix::rootignore;
namespace walk = tarnix::walk;

namespace {

using enginetest::TempDir;
using enginetest::writeFile;
using tarnix::Engine;
using tarnix::WalkJob;
namespace fs = std::filesystem;
namespace ix = tarnix::index;

// A status read pairs the state with its own message: a caller that sees
// Ready sees the job's summary, never the text of a job still running.
TEST(WalkEngine, StatusNeverPairsReadyWithARunningJobsMessage) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string() + "/root";
    writeFile(root + "/d/f", "");
    tarnix::Options o;
    o.roots = {root};
    auto made = Engine::create(o, enginetest::quietSeams());
    ASSERT_TRUE(made) << tarnix::errorName(made.error());
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));

    rootignore::Cache rootCache;
    walk::Stores stores;
    stores.index = &e.index();
    stores.tags = &e.tags();
    stores.repos = &e.repos();
    stores.rootCache = &rootCache;
    const walk::Hooks hooks;
    const auto runJob = [&](WalkJob::Kind kind) {
        std::lock_guard w(e.writerMutex());
        e.counters().walk_counter.fetch_add(1);
        walk::run(e, stores, hooks, WalkJob{std::nullopt, kind});
        e.counters().walk_counter.fetch_sub(1);
    };

    std::atomic<bool> done{false};
    std::vector<std::string> mismatches;
    std::thread poller([&] {
        tarnix_status s;
        while (!done.load(std::memory_order_acquire)) {
            e.status(s);
            const std::string msg = s.message;
            const bool runningText = msg == "walking" || msg == "reconciling";
            const bool running =
                s.state == TARNIX_STATE_WALKING || s.state == TARNIX_STATE_REFRESHING;
            if (runningText != running && mismatches.size() < 5)
                mismatches.push_back(std::to_string(s.state) + " \"" + msg + "\"");
        }
    });
    for (int i = 0; i < 100; ++i) {
        runJob(WalkJob::Full);
        runJob(WalkJob::Reconcile);
    }
    done.store(true, std::memory_order_release);
    poller.join();
    EXPECT_EQ(mismatches, std::vector<std::string>{});
}

// The engine's own seam: its index, tags and repositories, the roots' ignore
// files and the user's ignore file.
TEST(WalkSeam, EngineStartWalksIntoTheEngineIndex) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string() + "/root";
    fs::create_directories(root + "/proj/.git");
    writeFile(root + "/.tarnixignore", "*.skip\n");
    writeFile(root + "/a.skip", "");
    writeFile(root + "/b.user", "");
    writeFile(root + "/proj/main.c", "");
    writeFile(root + "/tagged", "");
    ASSERT_EQ(::setxattr((root + "/tagged").c_str(), "user.xdg.tags", "red", 3, 0), 0);
    writeFile(tmp / "user-ignore", "*.user\n");
    const std::string ignoreFile = tmp / "user-ignore";

    tarnix::Options o;
    o.roots = {root};
    o.index_tags = true;
    o.ignore_file = ignoreFile;
    tarnix::Seams seams = enginetest::quietSeams();
    seams.walk.runJob = tarnix::defaultSeams().walk.runJob;
    auto made = Engine::create(o, seams);
    ASSERT_TRUE(made);
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));
    EXPECT_TRUE(std::regex_match(e.statusMessage(),
                                 std::regex(R"(indexed 4 entries \(2 dirs\) in \d+ ms)")))
        << e.statusMessage();
    std::lock_guard lk(e.searchLock());
    ix::Index& index = e.index();
    EXPECT_EQ(index.lookupPath(root + "/a.skip"), 0u);
    EXPECT_EQ(index.lookupPath(root + "/b.user"), 0u);
    const std::uint32_t mainC = index.lookupPath(root + "/proj/main.c");
    ASSERT_NE(mainC, 0u);
    EXPECT_EQ(index.getRaw(mainC)->repo_id, 1u);
    EXPECT_EQ(e.repos().count(), 1u);
    EXPECT_NE(e.tags().find(index.lookupPath(root + "/tagged")), nullptr);
}

// Beside the indexing helper, the program opens the helper's content store
// to read only at its first search after the helper made it. The files a
// reconcile finds before that reach the helper all the same, through the
// delta log, rather than at the next snapshot.
TEST(WalkSeam, AReconcileBeforeTheContentStoreIsOpenStillTellsTheHelper) {
    TempDir tmp;
    const std::string base = fs::canonical(tmp.path()).string();
    const std::string root = base + "/root", support = base + "/support";
    writeFile(root + "/old.txt", "old");
    fs::create_directories(support);
    tarnix::Options o;
    o.roots = {root};
    o.app_support = support;
    o.index_content = true;
    o.helper_present = true;
    o.persistent = true;
    tarnix::Seams seams = enginetest::quietSeams();
    seams.walk.runJob = tarnix::defaultSeams().walk.runJob;
    auto made = Engine::create(o, seams);
    ASSERT_TRUE(made) << tarnix::errorName(made.error());
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));
    {
        std::lock_guard lk(e.searchLock());
        ASSERT_EQ(e.contentStore(), nullptr) << "no store made by a helper yet";
    }

    writeFile(root + "/added/new.txt", "kumquat");
    {
        std::lock_guard w(e.writerMutex());
        e.counters().walk_counter.fetch_add(1);
        seams.walk.runJob(e, WalkJob{std::nullopt, WalkJob::Reconcile});
        e.counters().walk_counter.fetch_sub(1);
    }
    std::ifstream delta(support + "/index/content-delta.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(delta, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>{"+" + root + "/added/new.txt"});
}

}  // namespace
