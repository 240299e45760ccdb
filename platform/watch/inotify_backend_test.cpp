#include "platform/watch/inotify_backend.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/fsutil.h"
#include "core/log.h"
#include "core/test_support.h"
#include "platform/watch/event_recorder_test_util.h"
#include "platform/watch/inotify_test_util.h"

namespace tlog = tarnix::tlog;

namespace pw = tarnix::platform::watch;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pw::flag::kItemCreated, pw::flag::kItemRemoved, pw::flag::kItemRenamed,
    pw::flag::kItemModified, pw::flag::kItemIsDir, pw::flag::kItemIsFile,
    pw::flag::kMustScanSubDirs, pw::flag::kRootChanged;

using pw::testing::Got;

namespace {

std::uint64_t inode(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

void writeFile(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::app) << text;
}

using tarnix::enginetest::LogCapture;

// A temporary tree with a root folder, a backend whose loop runs on its own
// thread, and the events it delivered.
class WatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tarnix-watch-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = fs::canonical(tmpl);
        root_ = base_ / "root";
        fs::create_directory(root_);
    }

    void TearDown() override {
        stopLoop();
        backend_.reset();
        std::error_code ec;
        fs::remove_all(base_, ec);
    }

    void makeBackend(pw::InotifyOptions opt = {}) {
        auto b = pw::makeInotifyBackend(std::move(opt));
        ASSERT_TRUE(b.ok()) << tarnix::errorName(b.error());
        backend_ = std::move(b.value());
    }

    pw::StreamId watch(const fs::path& root, std::chrono::milliseconds latency = 20ms,
                       std::uint64_t since = pw::kSinceNow) {
        pw::StreamParams p;
        p.path = root.string();
        p.since = since;
        p.latency = latency;
        p.callback = rec_.callback();
        auto id = backend_->createStream(std::move(p));
        EXPECT_TRUE(id.ok());
        return id.ok() ? id.value() : 0;
    }

    pw::StreamId watchStarted(const fs::path& root, std::chrono::milliseconds latency = 20ms) {
        pw::StreamId id = watch(root, latency);
        auto st = backend_->startStream(id);
        EXPECT_TRUE(st.ok()) << tarnix::errorName(st.error());
        return id;
    }

    void startLoop() {
        loop_ = std::thread([this] {
            while (backend_->run(200ms) != pw::RunResult::Stopped) {
            }
        });
    }

    void stopLoop() {
        if (!loop_.joinable()) return;
        backend_->stop();
        loop_.join();
    }

    bool waitFor(const std::function<bool(const std::vector<Got>&)>& pred) {
        return rec_.waitFor(pred);
    }

    bool waitForEvent(const fs::path& p, std::uint32_t flags) {
        return waitFor([&](const std::vector<Got>& g) { return find(g, p, flags).has_value(); });
    }

    static std::optional<Got> find(const std::vector<Got>& g, const fs::path& p,
                                   std::uint32_t flags) {
        for (const Got& e : g) {
            if (e.path == p.string() && (e.flags & flags) == flags) return e;
        }
        return std::nullopt;
    }

    static int countRootChanged(const std::vector<Got>& g, const fs::path& root) {
        int n = 0;
        for (const Got& e : g) n += e.path == root.string() && (e.flags & kRootChanged);
        return n;
    }

    std::vector<Got> events() { return rec_.events(); }
    void clearEvents() { rec_.clear(); }

    // Ids must increase strictly within each stream.
    void expectIncreasingIds() {
        std::map<pw::StreamId, std::uint64_t> last;
        for (const Got& e : events()) {
            EXPECT_NE(e.id, 0u);
            EXPECT_NE(e.id, pw::kSinceNow);
            EXPECT_GT(e.id, last[e.stream]) << e.path;
            last[e.stream] = e.id;
        }
    }

    fs::path base_, root_;
    std::unique_ptr<pw::WatchBackend> backend_;
    std::thread loop_;
    pw::testing::Recorder rec_;
    // Read by the loop thread until TearDown stops it, so it outlives the
    // test body.
    std::atomic<bool> injectOverflow_{false};
    std::atomic<std::uint32_t> loseEvents_{0};

    // The watch limit, as the kernel shows it to a folder whose path holds
    // "full": refused with ENOSPC while `limited_`; `tried_` counts the tries.
    void limitFull(pw::InotifyOptions& opt) {
        opt.addWatch = [this](int fd, const char* path, std::uint32_t mask) {
            if (std::string_view(path).find("full") != std::string_view::npos) {
                ++tried_;
                if (limited_) {
                    errno = ENOSPC;
                    return -1;
                }
            }
            return ::inotify_add_watch(fd, path, mask);
        };
    }
    std::atomic<bool> limited_{true};
    std::atomic<int> tried_{0};
};

TEST_F(WatchTest, CreateWriteRemoveReachTheStreamWithTypesAndIds) {
    makeBackend();
    watchStarted(root_);
    startLoop();
    writeFile(root_ / "f.txt", "hello");
    ::symlink("f.txt", (root_ / "link").c_str());
    fs::create_directory(root_ / "d");
    ASSERT_TRUE(waitForEvent(root_ / "d", kItemCreated | kItemIsDir));
    std::vector<Got> g = events();
    std::optional<Got> created = find(g, root_ / "f.txt", kItemCreated | kItemIsFile);
    ASSERT_TRUE(created.has_value());
    EXPECT_EQ(created->fileId, inode(root_ / "f.txt"));
    EXPECT_TRUE(find(g, root_ / "link", kItemCreated | pw::flag::kItemIsSymlink).has_value());

    writeFile(root_ / "f.txt", " again");
    ASSERT_TRUE(waitForEvent(root_ / "f.txt", kItemModified | kItemIsFile));
    ::chmod((root_ / "f.txt").c_str(), 0600);
    ASSERT_TRUE(waitForEvent(root_ / "f.txt", pw::flag::kItemInodeMetaMod));

    fs::remove(root_ / "f.txt");
    fs::remove(root_ / "d");
    ASSERT_TRUE(waitForEvent(root_ / "f.txt", kItemRemoved));
    ASSERT_TRUE(waitForEvent(root_ / "d", kItemRemoved | kItemIsDir));
    expectIncreasingIds();
    EXPECT_GE(backend_->currentEventId(), events().back().id);
}

TEST_F(WatchTest, RenamesArePairedWithTheDestinationInode) {
    makeBackend();
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
    watchStarted(root_);
    ASSERT_TRUE(backend_->registerDirectory((root_ / "a").string()).ok());
    ASSERT_TRUE(backend_->registerDirectory((root_ / "b").string()).ok());
    writeFile(root_ / "a" / "f", "x");
    startLoop();
    ASSERT_TRUE(waitForEvent(root_ / "a" / "f", kItemCreated));

    struct Case {
        fs::path from, to;
    };
    const Case cases[] = {
        {root_ / "a" / "f", root_ / "a" / "g"},  // within one folder
        {root_ / "a" / "g", root_ / "b" / "g"},  // across folders
        {root_ / "b" / "g", root_ / "top"},      // up to the root
    };
    for (const Case& c : cases) {
        clearEvents();
        fs::rename(c.from, c.to);
        ASSERT_TRUE(waitForEvent(c.to, kItemRenamed)) << c.to;
        std::vector<Got> g = events();
        std::uint64_t ino = inode(c.to);
        ASSERT_EQ(g.size(), 2u) << c.to;
        EXPECT_EQ(g[0].path, c.from.string());
        EXPECT_EQ(g[1].path, c.to.string());
        for (const Got& e : g) {
            EXPECT_EQ(e.flags & (kItemRenamed | kItemIsFile), kItemRenamed | kItemIsFile) << e.path;
            EXPECT_EQ(e.fileId, ino) << e.path;
        }
        EXPECT_LT(g[0].id, g[1].id);
    }
}

TEST_F(WatchTest, RenamedFolderKeepsWatchingUnderItsNewName) {
    makeBackend();
    fs::create_directories(root_ / "d" / "sub");
    watchStarted(root_);
    ASSERT_TRUE(backend_->registerDirectory((root_ / "d" / "sub").string()).ok());
    startLoop();
    fs::rename(root_ / "d", root_ / "e");
    ASSERT_TRUE(waitForEvent(root_ / "e", kItemRenamed | kItemIsDir));
    writeFile(root_ / "e" / "sub" / "new", "x");
    ASSERT_TRUE(waitForEvent(root_ / "e" / "sub" / "new", kItemCreated));
    EXPECT_FALSE(find(events(), root_ / "d" / "sub" / "new", 0).has_value());
}

// Events lost to a queue overflow leave the table with old names; the
// rescan that follows registers the folders where they are now, and those
// places win: a folder that moved unreported is watched under its new path,
// and a new folder under an old name gets a watch of its own.
TEST_F(WatchTest, FoldersRegisteredAfterLostEventsAreWatchedWhereTheyAreNow) {
    pw::InotifyOptions opt;
    opt.readEvents = [this](int fd, void* buf, std::size_t len) -> ssize_t {
        return pw::testing::readLosingEvents(loseEvents_, fd, buf, len);
    };
    makeBackend(std::move(opt));
    fs::create_directories(root_ / "d" / "sub");
    watchStarted(root_);
    ASSERT_TRUE(backend_->registerDirectory((root_ / "d" / "sub").string()).ok());
    startLoop();

    loseEvents_ = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE;
    fs::rename(root_ / "d", root_ / "e");
    fs::create_directory(root_ / "d");
    writeFile(root_ / "marker", "x");  // its creation is lost, its write is not
    ASSERT_TRUE(waitForEvent(root_ / "marker", kItemModified));
    ASSERT_TRUE(find(events(), root_, pw::flag::kKernelDropped).has_value());
    loseEvents_ = 0;

    // What the rescan of the root registers.
    for (const char* dir : {"d", "e", "e/sub"}) {
        ASSERT_TRUE(backend_->registerDirectory((root_ / dir).string()).ok()) << dir;
    }
    EXPECT_EQ(backend_->registerDirectory((root_ / "d" / "sub").string()).error(),
              tarnix::Error::FileNotFound);
    writeFile(root_ / "e" / "sub" / "new", "x");
    writeFile(root_ / "d" / "new", "x");
    ASSERT_TRUE(waitForEvent(root_ / "e" / "sub" / "new", kItemCreated));
    ASSERT_TRUE(waitForEvent(root_ / "d" / "new", kItemCreated));
    for (const Got& e : events()) EXPECT_NE(e.path, (root_ / "d" / "sub" / "new").string());
}

TEST_F(WatchTest, FolderMovedOutIsNoLongerWatched) {
    makeBackend();
    fs::create_directories(root_ / "d");
    fs::create_directories(base_ / "outside");
    watchStarted(root_);
    ASSERT_TRUE(backend_->registerDirectory((root_ / "d").string()).ok());
    startLoop();
    fs::rename(root_ / "d", base_ / "outside" / "d");
    ASSERT_TRUE(waitForEvent(root_ / "d", kItemRenamed | kItemIsDir));
    std::optional<Got> src = find(events(), root_ / "d", kItemRenamed);
    ASSERT_TRUE(src.has_value());
    EXPECT_EQ(src->fileId, 0u);  // no partner: left the watched folders
    // The moved folder's watch is gone: nothing of it is reported, and a
    // later change in the root still is.
    writeFile(base_ / "outside" / "d" / "x", "x");
    writeFile(root_ / "marker", "x");
    ASSERT_TRUE(waitForEvent(root_ / "marker", kItemCreated));
    for (const Got& e : events()) EXPECT_EQ(e.path.find("/d/x"), std::string::npos) << e.path;
}

TEST_F(WatchTest, RemovingATreeReportsEveryItem) {
    makeBackend();
    watchStarted(root_);
    startLoop();
    fs::create_directory(root_ / "t");
    ASSERT_TRUE(waitForEvent(root_ / "t", kItemCreated | kItemIsDir));
    fs::create_directory(root_ / "t" / "u");
    ASSERT_TRUE(waitForEvent(root_ / "t" / "u", kItemCreated | kItemIsDir));
    writeFile(root_ / "t" / "u" / "f", "x");
    ASSERT_TRUE(waitForEvent(root_ / "t" / "u" / "f", kItemCreated));
    clearEvents();
    fs::remove_all(root_ / "t");
    ASSERT_TRUE(waitForEvent(root_ / "t", kItemRemoved | kItemIsDir));
    ASSERT_TRUE(waitForEvent(root_ / "t" / "u" / "f", kItemRemoved));
    ASSERT_TRUE(waitForEvent(root_ / "t" / "u", kItemRemoved | kItemIsDir));
    // The same name can be watched again afterwards.
    clearEvents();
    fs::create_directory(root_ / "t");
    ASSERT_TRUE(waitForEvent(root_ / "t", kItemCreated | kItemIsDir));
    writeFile(root_ / "t" / "again", "x");
    ASSERT_TRUE(waitForEvent(root_ / "t" / "again", kItemCreated));
    expectIncreasingIds();
}

TEST_F(WatchTest, TreeMovedInIsWatchedAndRescanned) {
    makeBackend();
    fs::create_directories(base_ / "outside" / "t" / "u" / "v");
    writeFile(base_ / "outside" / "t" / "u" / "file", "x");
    watchStarted(root_);
    startLoop();
    fs::create_directory(root_ / "empty");  // nothing in it to rescan
    ASSERT_TRUE(waitForEvent(root_ / "empty", kItemCreated | kItemIsDir));
    fs::rename(base_ / "outside" / "t", root_ / "t");
    ASSERT_TRUE(waitForEvent(root_ / "t", kMustScanSubDirs | kItemIsDir));
    std::optional<Got> moved = find(events(), root_ / "t", kItemRenamed | kItemIsDir);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->fileId, inode(root_ / "t"));
    // Every folder of the tree is watched at once.
    writeFile(root_ / "t" / "u" / "v" / "deep", "x");
    ASSERT_TRUE(waitForEvent(root_ / "t" / "u" / "v" / "deep", kItemCreated));
    EXPECT_FALSE(find(events(), root_ / "empty", kMustScanSubDirs).has_value());
}

TEST_F(WatchTest, RootRenamedDeletedAndRecreatedIsRootChanged) {
    makeBackend();
    fs::create_directories(root_ / "sub");
    watchStarted(root_);
    ASSERT_TRUE(backend_->registerDirectory((root_ / "sub").string()).ok());
    startLoop();

    fs::rename(root_, base_ / "moved");
    ASSERT_TRUE(waitForEvent(root_, kRootChanged));
    // The moved tree's watches were let go with it.
    writeFile(base_ / "moved" / "sub" / "x", "x");

    fs::create_directory(root_);
    ASSERT_TRUE(
        waitFor([&](const std::vector<Got>& g) { return countRootChanged(g, root_) >= 2; }));
    writeFile(root_ / "fresh", "x");
    ASSERT_TRUE(waitForEvent(root_ / "fresh", kItemCreated));
    for (const Got& e : events()) EXPECT_EQ(e.path.find("sub/x"), std::string::npos) << e.path;

    clearEvents();
    fs::remove_all(root_);
    ASSERT_TRUE(waitForEvent(root_, kRootChanged));
    EXPECT_EQ(backend_->registerDirectory((root_ / "sub").string()).error(),
              tarnix::Error::NotFound);
}

TEST_F(WatchTest, FolderOnTheWayToTheRootRenamedIsRootChanged) {
    makeBackend();
    fs::path deep = base_ / "p" / "q" / "root";
    fs::create_directories(deep);
    watchStarted(deep);
    startLoop();
    fs::rename(base_ / "p", base_ / "p2");
    ASSERT_TRUE(waitForEvent(deep, kRootChanged));
    fs::rename(base_ / "p2", base_ / "p");
    // Back in place: reported again, and watched from then on (what changed
    // in between is for the root's rescan to find).
    ASSERT_TRUE(waitFor([&](const std::vector<Got>& g) { return countRootChanged(g, deep) >= 2; }));
    writeFile(deep / "back", "x");
    ASSERT_TRUE(waitForEvent(deep / "back", kItemCreated));
}

TEST_F(WatchTest, MissingRootIsWatchedOnceItAppears) {
    makeBackend();
    fs::path later = base_ / "later" / "root";
    watchStarted(later);
    startLoop();
    // Each folder that appears on the way is a change of the root.
    fs::create_directory(later.parent_path());
    ASSERT_TRUE(
        waitFor([&](const std::vector<Got>& g) { return countRootChanged(g, later) >= 1; }));
    fs::create_directory(later);
    ASSERT_TRUE(
        waitFor([&](const std::vector<Got>& g) { return countRootChanged(g, later) >= 2; }));
    writeFile(later / "f", "x");
    ASSERT_TRUE(waitForEvent(later / "f", kItemCreated));
}

TEST_F(WatchTest, SavedIdIsRefusedAndTheStartFromNowReportsHistoryDone) {
    makeBackend();
    pw::StreamId refused = watch(root_, 20ms, 4821930);
    EXPECT_EQ(backend_->startStream(refused).error(), tarnix::Error::Unavailable);
    backend_->invalidateStream(refused);
    pw::StreamId now = watchStarted(root_);
    startLoop();
    writeFile(root_ / "f", "x");
    ASSERT_TRUE(waitForEvent(root_ / "f", kItemCreated));
    std::vector<Got> g = events();
    ASSERT_GE(g.size(), 2u);
    EXPECT_EQ(g[0].stream, now);
    EXPECT_EQ(g[0].path, root_.string());
    EXPECT_EQ(g[0].flags, pw::flag::kHistoryDone);
}

TEST_F(WatchTest, EventIdsKeepIncreasingAcrossRuns) {
    pw::InotifyOptions opt;
    opt.eventIdFile = (base_ / "ids").string();
    std::uint64_t lastOfFirstRun = 0;
    for (int run = 0; run < 2; ++run) {
        makeBackend(opt);
        watchStarted(root_);
        startLoop();
        for (int i = 0; i < 3; ++i) writeFile(root_ / ("f" + std::to_string(run * 10 + i)), "x");
        std::string last = "f" + std::to_string(run * 10 + 2);
        ASSERT_TRUE(waitForEvent(root_ / last, kItemCreated));
        expectIncreasingIds();
        if (run == 1) {
            EXPECT_GT(events().front().id, lastOfFirstRun);
        }
        lastOfFirstRun = events().back().id;
        stopLoop();
        backend_.reset();
        clearEvents();
    }
}

TEST_F(WatchTest, WrappedIdsAreReportedOnEveryRoot) {
    pw::InotifyOptions opt;
    opt.eventIdFile = (base_ / "ids").string();
    std::ofstream(opt.eventIdFile) << (pw::kSinceNow - 1) << "\n";
    makeBackend(opt);
    watchStarted(root_);
    // Written before the loop runs, so each file's creation and write are
    // read together and share one id.
    writeFile(root_ / "a", "x");
    writeFile(root_ / "b", "x");
    startLoop();
    ASSERT_TRUE(waitForEvent(root_, pw::flag::kEventIdsWrapped));
    ASSERT_TRUE(waitForEvent(root_ / "b", kItemCreated));
    std::optional<Got> wrapped = find(events(), root_, pw::flag::kEventIdsWrapped);
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(wrapped->id, 1u);
    EXPECT_EQ(find(events(), root_ / "b", kItemCreated)->id, 2u);
}

TEST_F(WatchTest, RepeatedWritesWhileStagedBecomeOneEventPerFile) {
    makeBackend();
    watchStarted(root_);
    writeFile(root_ / "one", "");
    writeFile(root_ / "two", "");
    // Interleaved, so the kernel cannot merge them itself; the loop is not
    // running yet, so all of them are staged together.
    for (int i = 0; i < 500; ++i) {
        writeFile(root_ / "one", "x");
        writeFile(root_ / "two", "y");
    }
    startLoop();
    writeFile(root_ / "marker", "");
    ASSERT_TRUE(waitForEvent(root_ / "marker", kItemCreated));
    std::map<std::string, int> perPath;
    for (const Got& e : events()) ++perPath[e.path];
    EXPECT_EQ(perPath[(root_ / "one").string()], 1);
    EXPECT_EQ(perPath[(root_ / "two").string()], 1);
    EXPECT_TRUE(find(events(), root_ / "one", kItemCreated | kItemModified));
}

TEST_F(WatchTest, FlushSyncDeliversDespiteTheLatency) {
    makeBackend();
    pw::StreamId id = watchStarted(root_, 60s);
    startLoop();
    writeFile(root_ / "first", "x");  // delivered at once: first after a quiet period
    ASSERT_TRUE(waitForEvent(root_ / "first", kItemCreated));
    writeFile(root_ / "held", "x");
    backend_->flushSync(id);
    EXPECT_TRUE(find(events(), root_ / "held", kItemCreated).has_value());
}

// The overflow is injected through the read seam: shrinking
// fs.inotify.max_queued_events instead would change it for every process on
// the machine, including tests running beside this one.
TEST_F(WatchTest, OverflowAsksEveryRootForARescan) {
    pw::InotifyOptions opt;
    opt.readEvents = [this](int fd, void* buf, std::size_t len) -> ssize_t {
        return pw::testing::readInjectingOverflow(injectOverflow_, fd, buf, len);
    };
    makeBackend(std::move(opt));
    fs::path other = base_ / "other";
    fs::create_directory(other);
    watchStarted(root_);
    watchStarted(other);
    startLoop();
    injectOverflow_ = true;
    writeFile(root_ / "poke", "x");
    const std::uint32_t dropped = kMustScanSubDirs | pw::flag::kKernelDropped;
    ASSERT_TRUE(waitForEvent(root_, dropped));
    ASSERT_TRUE(waitForEvent(other, dropped));
}

// The kernel's own queue overflows while nobody reads it, and the changes
// made then are lost with their notices: a folder renamed, a watched folder
// deleted (its watch gone without a word) and another made in its place.
// The overflow asks for a rescan; once the rescan has registered the
// folders where they are, every folder's events carry its path as it is now,
// and the deleted folder's old watch answers for no name.
TEST_F(WatchTest, RealQueueOverflowLeavesTheTableRightAfterTheRescan) {
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limitFile >> limit) || limit <= 0 || limit > 1'000'000) {
        GTEST_SKIP() << "no usable fs.inotify.max_queued_events";
    }
    makeBackend();
    for (const char* dir : {"d/sub", "gone/inner", "busy"}) fs::create_directories(root_ / dir);
    watchStarted(root_);
    for (const char* dir : {"d", "d/sub", "gone", "gone/inner", "busy"}) {
        ASSERT_TRUE(backend_->registerDirectory((root_ / dir).string()).ok()) << dir;
    }
    // Nobody reads yet: two notices a file until the queue is past full.
    const fs::path churn = root_ / "busy" / "x";
    for (long i = 0; i < limit / 2 + 64; ++i) {
        tarnix::Fd made(::open(churn.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(made);
        ASSERT_EQ(::unlink(churn.c_str()), 0);
    }
    fs::rename(root_ / "d", root_ / "e");
    fs::remove_all(root_ / "gone");
    fs::create_directory(root_ / "gone");
    startLoop();
    ASSERT_TRUE(waitForEvent(root_, kMustScanSubDirs | pw::flag::kKernelDropped));

    // What the rescan of the root registers, parents first.
    for (const char* dir : {"busy", "e", "e/sub", "gone"}) {
        ASSERT_TRUE(backend_->registerDirectory((root_ / dir).string()).ok()) << dir;
    }
    EXPECT_EQ(backend_->registerDirectory((root_ / "d" / "sub").string()).error(),
              tarnix::Error::FileNotFound);
    EXPECT_EQ(backend_->registerDirectory((root_ / "gone" / "inner").string()).error(),
              tarnix::Error::FileNotFound);
    clearEvents();
    for (const char* file : {"e/sub/a", "e/b", "gone/c", "busy/d"}) writeFile(root_ / file, "x");
    for (const char* file : {"e/sub/a", "e/b", "gone/c", "busy/d"}) {
        EXPECT_TRUE(waitForEvent(root_ / file, kItemCreated)) << file;
    }
    // The new folder answers for its name: its rename moves it, not the old watch.
    fs::rename(root_ / "gone", root_ / "back");
    ASSERT_TRUE(waitForEvent(root_ / "back", kItemRenamed | kItemIsDir));
    writeFile(root_ / "back" / "f", "x");
    EXPECT_TRUE(waitForEvent(root_ / "back" / "f", kItemCreated));
    for (const Got& e : events()) {
        EXPECT_EQ(e.path.find((root_ / "d").string() + "/"), std::string::npos) << e.path;
        EXPECT_NE(e.path, (root_ / "gone" / "f").string());
    }
}

TEST_F(WatchTest, WatchLimitWarnsOnceAndRescansTheParentPeriodically) {
    LogCapture log;
    pw::InotifyOptions opt;
    opt.reconcileInterval = 50ms;
    // Read by the loop thread until TearDown stops it.
    limitFull(opt);
    makeBackend(std::move(opt));
    fs::create_directories(root_ / "a" / "full1");
    fs::create_directories(root_ / "a" / "full2");
    watchStarted(root_);
    startLoop();
    ASSERT_TRUE(backend_->registerDirectory((root_ / "a").string()).ok());
    EXPECT_FALSE(backend_->watchLimitReached());
    EXPECT_EQ(backend_->registerDirectory((root_ / "a" / "full1").string()).error(),
              tarnix::Error::NoSpaceLeft);
    EXPECT_EQ(backend_->registerDirectory((root_ / "a" / "full2").string()).error(),
              tarnix::Error::NoSpaceLeft);
    int warnings = 0;
    for (const auto& [level, l] : log.lines()) {
        warnings += l.find("fs.inotify.max_user_watches") != std::string::npos;
    }
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(backend_->watchLimitReached());
    // The parent is rescanned at once and again at each reconcile (once for
    // each folder), where the kernel is asked once: its refusal holds for the
    // other folder.
    const auto rescans = [&](const std::vector<Got>& g) {
        int n = 0;
        for (const Got& e : g)
            n += e.path == (root_ / "a").string() && (e.flags & kMustScanSubDirs);
        return n;
    };
    ASSERT_TRUE(waitFor([&](const std::vector<Got>& g) { return rescans(g) >= 8; }));
    const int triedBy = tried_;
    const int reconciles = (rescans(events()) - 2) / 2;
    EXPECT_LE(triedBy, 1 + reconciles + 1);  // + 1: a reconcile not yet delivered
    EXPECT_TRUE(backend_->watchLimitReached());

    // The limit raised: the next reconcile watches both folders, and no
    // folder is left to rescan.
    limited_ = false;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (backend_->watchLimitReached() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(backend_->watchLimitReached());
    writeFile(root_ / "a" / "full2" / "new", "x");
    EXPECT_TRUE(waitForEvent(root_ / "a" / "full2" / "new", kItemCreated));
}

// Past the watch limit a folder is not offered to the kernel again on every
// rescan that registers it (each refusal costs the path lookup a watch costs):
// only once a watch is freed, here by a watched folder's deletion, are the
// folders left unwatched tried again, and watched.
TEST_F(WatchTest, FoldersPastTheLimitAreTriedAgainOnlyOnceAWatchIsFreed) {
    pw::InotifyOptions opt;
    opt.reconcileInterval = std::chrono::hours(1);
    limitFull(opt);
    makeBackend(std::move(opt));
    for (const char* dir : {"a/full1", "a/full2", "a/gone"}) fs::create_directories(root_ / dir);
    watchStarted(root_);
    startLoop();
    ASSERT_TRUE(backend_->registerDirectory((root_ / "a" / "gone").string()).ok());
    for (int round = 0; round < 3; ++round) {
        for (const char* dir : {"full1", "full2"}) {
            EXPECT_EQ(backend_->registerDirectory((root_ / "a" / dir).string()).error(),
                      tarnix::Error::NoSpaceLeft);
        }
    }
    EXPECT_EQ(tried_, 1);
    limited_ = false;  // room the backend learns of only from a freed watch
    EXPECT_EQ(backend_->registerDirectory((root_ / "a" / "full2").string()).error(),
              tarnix::Error::NoSpaceLeft);
    EXPECT_EQ(tried_, 1);

    clearEvents();
    fs::remove(root_ / "a" / "gone");
    ASSERT_TRUE(waitFor([&](const std::vector<Got>& g) {
        return find(g, root_ / "a", kMustScanSubDirs).has_value();
    }));
    EXPECT_EQ(tried_, 3);
    EXPECT_FALSE(backend_->watchLimitReached());
    for (const char* dir : {"full1", "full2"}) writeFile(root_ / "a" / dir / "new", "x");
    for (const char* dir : {"full1", "full2"}) {
        EXPECT_TRUE(waitForEvent(root_ / "a" / dir / "new", kItemCreated)) << dir;
    }
}

// A watched folder deleted while the kernel's queue overflows loses its
// IN_IGNORED with the rest: the watch is gone from the kernel all the same.
// After the overflow the backend drops it from its table as the notice
// would have, and so also learns that the limit has room again.
TEST_F(WatchTest, AWatchWhoseRemovalNoticeWasLostIsDroppedAfterTheOverflow) {
    pw::InotifyOptions opt;
    opt.reconcileInterval = std::chrono::hours(1);
    opt.readEvents = [this](int fd, void* buf, std::size_t len) -> ssize_t {
        return pw::testing::readLosingEvents(loseEvents_, fd, buf, len);
    };
    limitFull(opt);
    makeBackend(std::move(opt));
    for (const char* dir : {"a/full", "a/gone"}) fs::create_directories(root_ / dir);
    watchStarted(root_);
    startLoop();
    ASSERT_TRUE(backend_->registerDirectory((root_ / "a" / "gone").string()).ok());
    EXPECT_EQ(backend_->registerDirectory((root_ / "a" / "full").string()).error(),
              tarnix::Error::NoSpaceLeft);
    limited_ = false;

    loseEvents_ = IN_IGNORED | IN_DELETE_SELF;
    fs::remove(root_ / "a" / "gone");
    ASSERT_TRUE(waitForEvent(root_, kMustScanSubDirs | pw::flag::kKernelDropped));
    loseEvents_ = 0;
    writeFile(root_ / "a" / "full" / "new", "x");
    EXPECT_TRUE(waitForEvent(root_ / "a" / "full" / "new", kItemCreated));
}

TEST_F(WatchTest, ExcludedPrefixIsNeitherWatchedNorReported) {
    fs::path support = root_ / ".local" / "Tarnix";
    fs::create_directories(support);
    pw::InotifyOptions opt;
    opt.excludedPrefix = support.string() + "/";
    makeBackend(std::move(opt));
    watchStarted(root_);
    ASSERT_TRUE(backend_->registerDirectory((root_ / ".local").string()).ok());
    EXPECT_TRUE(backend_->registerDirectory(support.string()).ok());
    startLoop();
    writeFile(support / "snapshot.trnx", "x");
    fs::create_directory(support / "index");
    writeFile(root_ / ".local" / "visible", "x");
    ASSERT_TRUE(waitForEvent(root_ / ".local" / "visible", kItemCreated));
    for (const Got& e : events()) EXPECT_EQ(e.path.find("Tarnix"), std::string::npos) << e.path;
}

TEST_F(WatchTest, RegistrationErrorsAndMissingIntermediateFolders) {
    makeBackend();
    fs::create_directories(root_ / "x" / "y" / "z");
    fs::create_directories(base_ / "elsewhere");
    writeFile(root_ / "file", "x");
    watchStarted(root_);
    struct Case {
        fs::path path;
        std::optional<tarnix::Error> err;
    };
    const Case cases[] = {
        {base_ / "elsewhere", tarnix::Error::NotFound},
        {root_ / "missing", tarnix::Error::FileNotFound},
        {root_ / "file", tarnix::Error::NotDir},
        {root_ / "x" / "y" / "z", std::nullopt},  // registers x and x/y on the way
        {root_ / "x" / "y" / "z", std::nullopt},  // already watched
        {root_, std::nullopt},
    };
    for (const Case& c : cases) {
        auto st = backend_->registerDirectory(c.path.string());
        if (c.err) {
            EXPECT_EQ(st.ok() ? std::optional<tarnix::Error>{} : st.error(), c.err) << c.path;
        } else {
            EXPECT_TRUE(st.ok()) << c.path;
        }
    }
    startLoop();
    writeFile(root_ / "x" / "in-x", "x");
    writeFile(root_ / "x" / "y" / "z" / "in-z", "x");
    ASSERT_TRUE(waitForEvent(root_ / "x" / "in-x", kItemCreated));
    ASSERT_TRUE(waitForEvent(root_ / "x" / "y" / "z" / "in-z", kItemCreated));
}

TEST_F(WatchTest, NestedRootsBothSeeTheirEvents) {
    makeBackend();
    fs::path inner = root_ / "inner";
    fs::create_directory(inner);
    pw::StreamId outer = watchStarted(root_);
    pw::StreamId in = watchStarted(inner);
    startLoop();
    writeFile(inner / "f", "x");
    writeFile(root_ / "g", "x");
    auto seen = [](const std::vector<Got>& g, pw::StreamId id, const fs::path& p) {
        return std::any_of(g.begin(), g.end(),
                           [&](const Got& e) { return e.stream == id && e.path == p.string(); });
    };
    ASSERT_TRUE(waitFor([&](const std::vector<Got>& g) {
        return seen(g, outer, inner / "f") && seen(g, in, inner / "f") &&
               seen(g, outer, root_ / "g");
    }));
    for (const Got& e : events()) {
        EXPECT_FALSE(e.stream == in && e.path == (root_ / "g").string());
    }
    // Stopping the outer root keeps the inner one watched.
    backend_->stopStream(outer);
    clearEvents();
    writeFile(inner / "after", "x");
    ASSERT_TRUE(waitForEvent(inner / "after", kItemCreated));
    for (const Got& e : events()) EXPECT_EQ(e.stream, in);
}

// Mounted in a child's private mount namespace: the host's mounts never change.
TEST_F(WatchTest, MountsAtAndInsideTheRootAreReported) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    std::string why;
    const std::optional<std::string> failed = tarnix::enginetest::inMountNamespace(
        [&]() -> std::string {
            makeBackend();
            fs::create_directory(root_ / "mnt");
            watchStarted(root_);
            startLoop();
            const std::string point = (root_ / "mnt").string();
            if (::mount("tarnix-test", point.c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string(
                           "\x01"
                           "cannot mount tmpfs here: ") +
                       std::strerror(errno);
            if (!waitForEvent(point, pw::flag::kMount)) return "no mount event";
            if (::umount(point.c_str()) != 0) return "umount failed";
            if (!waitForEvent(point, pw::flag::kUnmount)) return "no unmount event";
            return ::testing::Test::HasFailure() ? "a check failed in the child" : "";
        },
        why);
    if (!failed) GTEST_SKIP() << why;
    EXPECT_EQ(*failed, "");
}

TEST_F(WatchTest, TimersWakeAndStop) {
    makeBackend();
    std::atomic<int> fired{0};
    pw::TimerId cancelled = backend_->armTimer(10ms, [&](pw::TimerId) { fired += 100; });
    backend_->armTimer(10ms, [&](pw::TimerId) { ++fired; });
    backend_->cancelTimer(cancelled);
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (fired == 0 && std::chrono::steady_clock::now() < deadline) backend_->run(50ms);
    EXPECT_EQ(fired, 1);

    backend_->wake();
    EXPECT_EQ(backend_->run(5s), pw::RunResult::Woken);
    EXPECT_EQ(backend_->run(1ms), pw::RunResult::TimedOut);

    std::thread stopper([&] {
        std::this_thread::sleep_for(20ms);
        backend_->stop();
    });
    EXPECT_EQ(backend_->run(10s), pw::RunResult::Stopped);
    stopper.join();
    EXPECT_EQ(backend_->run(10s), pw::RunResult::Stopped);  // stays stopped
}

}  // namespace
