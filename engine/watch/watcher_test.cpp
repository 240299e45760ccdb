// The watcher over the scripted fake backend: batches handed to a recording
// sink, cursors, state gating, and the engine's seam entries.
#include "watch/watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/test_support.h"
#include "platform/watch/fake_watch_backend.h"
#include "watch/watcher_test_util.h"

namespace delta = tarnix::delta;
namespace enginetest = tarnix::enginetest;
namespace history = tarnix::history;
namespace watcher = tarnix::watcher;
namespace watchtest = tarnix::watchtest;

namespace {

namespace fs = std::filesystem;
namespace pw = tarnix::platform::watch;
namespace flag = tarnix::platform::watch::flag;
using namespace std::chrono_literals;
using tarnix::Engine;
using tarnix::State;
using enginetest::LogCapture;
using enginetest::TempDir;
using watchtest::Config;
using watchtest::Kind;
using watchtest::onDisk;
using watchtest::Rec;
using watchtest::rec;
using watchtest::Sink;

void touch(const std::string& p) {
    std::ofstream(p) << "x";
}

std::string slurp(const std::string& p) {
    return enginetest::slurp(p);
}

// ---- the watcher driven on the test thread -------------------------------------------

// Engine seams with the watcher left out: each test builds its own watcher
// and drives its loop by hand (fake.pump), so every step is deterministic.
tarnix::Seams seamsWithoutWatcher() {
    tarnix::Seams s = tarnix::defaultSeams();
    s.tick_ms = 3'600'000;
    s.walk.runJob = watchtest::noWalk;
    s.watcher.start = [](Engine&) {};
    s.watcher.stop = [](Engine&) {};
    s.watcher.flushSync = [](Engine&) {};
    return s;
}

class WatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        base_ = fs::canonical(tmp_.path()).string();
        a_ = base_ + "/a";
        b_ = base_ + "/b b";
        fs::create_directories(a_);
        fs::create_directories(b_);
    }

    void TearDown() override {
        stopWatcher();
        engine_.reset();
    }

    void makeEngine(Config c = {}) {
        if (c.roots.empty()) c.roots = {a_, b_};
        engine_ = watchtest::makeEngine(c, seamsWithoutWatcher());
        ASSERT_TRUE(engine_);
    }

    void startWatcher(bool acceptSavedIds = false) {
        auto fake = std::make_unique<pw::FakeWatchBackend>();
        fake_ = fake.get();
        fake_->setAcceptSavedIds(acceptSavedIds);
        w_ = std::make_shared<watcher::Watcher>(*engine_, sink_.hooks(), std::move(fake));
        w_->prepare();
        w_->startStreams();
    }

    void stopWatcher() {
        if (!w_) return;
        w_->releaseStreams();
        w_.reset();
        fake_ = nullptr;
    }

    std::uint64_t push(std::size_t root, const std::string& path, std::uint32_t flags,
                       std::uint64_t fileId = 0) {
        return fake_->push(w_->streamOf(root), path, flags, fileId);
    }

    // Delivers what was pushed and lets the batch timer fire.
    void settle() {
        fake_->pump();
        fake_->advance(100ms);
        fake_->pump();
    }

    std::vector<Rec> applied() { return sink_.all(); }

    std::string cursorFile() const { return appSupport() + "/index/fsevents.cursor"; }
    std::string appSupport() const { return base_ + "/support"; }

    TempDir tmp_;
    std::string base_, a_, b_;
    Sink sink_;
    std::unique_ptr<Engine> engine_;
    pw::FakeWatchBackend* fake_ = nullptr;
    std::shared_ptr<watcher::Watcher> w_;
};

TEST_F(WatcherTest, CoalescesAndClassifiesByWhatIsOnDisk) {
    makeEngine();
    startWatcher();
    touch(a_ + "/new");
    touch(a_ + "/mod");
    touch(a_ + "/attr");
    fs::create_directory(a_ + "/dir");
    const std::uint64_t ino = watchtest::inodeOf(a_ + "/new");

    push(0, a_ + "/new", flag::kItemCreated | flag::kItemIsFile, ino);
    push(0, a_ + "/mod", flag::kItemModified | flag::kItemIsFile);
    const std::uint64_t lastOfNew = push(0, a_ + "/new", flag::kItemModified | flag::kItemIsFile);
    push(0, a_ + "/tmp", flag::kItemCreated | flag::kItemIsFile, 77);  // made and gone again
    push(0, a_ + "/tmp", flag::kItemRemoved | flag::kItemIsFile);
    push(0, a_ + "/dir/", flag::kItemRemoved | flag::kItemIsDir);  // gone and there again
    push(0, a_ + "/attr", flag::kItemInodeMetaMod | flag::kItemXattrMod);
    push(0, a_ + "/typeonly", flag::kItemIsFile);  // names no change
    push(1, b_ + "/sub", flag::kMustScanSubDirs | flag::kItemIsDir);

    // Nothing goes before the batch timer, 50 ms after the first event.
    fake_->pump();
    fake_->advance(49ms);
    fake_->pump();
    EXPECT_TRUE(applied().empty());
    fake_->advance(1ms);
    fake_->pump();

    const std::vector<Rec> want = {
        rec(a_ + "/new", Kind::created, ino), rec(a_ + "/mod", Kind::modified),
        rec(a_ + "/tmp", Kind::removed, 77),  rec(a_ + "/dir", Kind::rescan_dir, 0, 0, 1),
        rec(a_ + "/attr", Kind::modified),    rec(b_ + "/sub", Kind::rescan_root, 0, 1, 1),
    };
    EXPECT_EQ(applied(), want);
    ASSERT_EQ(sink_.chunks().size(), 1u);
    const std::vector<delta::FsEvent> raw = sink_.raw();
    EXPECT_EQ(raw[0].event_id, lastOfNew);  // the largest id of the path's events
    EXPECT_EQ(raw[0].root_dev, watchtest::deviceOf(a_));
    EXPECT_EQ(raw[5].root_dev, watchtest::deviceOf(b_));
    EXPECT_GT(w_->lastActivityMs(), 0u);
    EXPECT_EQ(w_->pendingCount(), 0u);
}

TEST_F(WatcherTest, RenameHalvesPairByFileIdInEitherOrder) {
    makeEngine();
    startWatcher();
    touch(a_ + "/new1");
    fs::create_directory(a_ + "/dir2");
    touch(a_ + "/movedin");
    const std::uint64_t i1 = watchtest::inodeOf(a_ + "/new1");
    const std::uint64_t i2 = watchtest::inodeOf(a_ + "/dir2");
    const std::uint64_t i3 = watchtest::inodeOf(a_ + "/movedin");

    push(0, a_ + "/old1", flag::kItemRenamed | flag::kItemIsFile, i1);
    push(0, a_ + "/new1", flag::kItemRenamed | flag::kItemIsFile, i1);
    // Destination before its source: still one pair, at the destination's place.
    push(0, a_ + "/dir2", flag::kItemRenamed | flag::kItemIsDir, i2);
    push(0, a_ + "/gone", flag::kItemRenamed | flag::kItemIsFile);  // left the watched tree
    push(0, a_ + "/olddir2", flag::kItemRenamed, i2);
    push(0, a_ + "/movedin", flag::kItemRenamed | flag::kItemIsFile, i3);  // came from outside
    settle();

    const std::vector<Rec> want = {
        rec(a_ + "/old1", Kind::renamed_from, i1),
        rec(a_ + "/new1", Kind::renamed_to, i1),
        rec(a_ + "/olddir2", Kind::renamed_from, i2, 0, 1),
        rec(a_ + "/dir2", Kind::renamed_to, i2, 0, 1),
        rec(a_ + "/gone", Kind::removed),
        rec(a_ + "/movedin", Kind::created, i3),
    };
    EXPECT_EQ(applied(), want);
}

TEST_F(WatcherTest, ThreeWayExchangeThroughATemporaryNameBecomesThreeRenames) {
    makeEngine();
    startWatcher();
    struct Step {
        const char* from;
        const char* to;
    };
    // The same exchange of A and B, seen in two orders: the save through a
    // temporary name (A -> T, B -> A, T -> B), and its mirror image with an
    // unrelated change of A reported first.
    struct Case {
        const char* dir;
        std::vector<Step> steps;
        bool modifyFirst;
    };
    const std::vector<Case> cases = {
        {"c1", {{"A", "T"}, {"B", "A"}, {"T", "B"}}, false},
        {"c2", {{"B", "T"}, {"A", "B"}, {"T", "A"}}, true},
    };
    for (const Case& c : cases) {
        sink_.clear();
        const std::string d = a_ + "/" + c.dir + "/";
        fs::create_directory(d);
        touch(d + "A");
        touch(d + "B");
        const std::uint64_t iA = watchtest::inodeOf(d + "A");
        const std::uint64_t iB = watchtest::inodeOf(d + "B");
        sink_.setSerial(d + "A", iA);
        sink_.setSerial(d + "B", iB);
        if (c.modifyFirst) push(0, d + "A", flag::kItemModified | flag::kItemIsFile);
        for (const Step& s : c.steps) {
            const std::uint64_t moving = watchtest::inodeOf(d + s.from);
            fs::rename(d + s.from, d + s.to);
            push(0, d + s.from, flag::kItemRenamed | flag::kItemIsFile, moving);
            push(0, d + s.to, flag::kItemRenamed | flag::kItemIsFile, moving);
        }
        settle();
        // Replayed in the order that leads from the index's state to the disk's.
        std::vector<Rec> want;
        // T carries the serial of the file that went there first.
        auto serialOf = [&](std::string_view name) {
            if (name == "T") name = c.steps[0].from;
            return name == "A" ? iA : iB;
        };
        for (const Step& s : c.steps) {
            const std::uint64_t serial = serialOf(s.from);
            want.push_back(rec(d + s.from, Kind::renamed_from, serial));
            want.push_back(rec(d + s.to, Kind::renamed_to, serial, 0, 0, 0));
        }
        EXPECT_EQ(applied(), want) << c.dir;
    }
}

TEST_F(WatcherTest, RescansAlreadyCoveredAreLeftOut) {
    makeEngine();
    startWatcher();
    push(0, "", flag::kMustScanSubDirs | flag::kUserDropped);  // a drop notice without a path
    const std::uint64_t lastOfA = push(0, a_ + "/sub", flag::kMustScanSubDirs | flag::kItemIsDir);
    push(1, b_ + "/x", flag::kMustScanSubDirs | flag::kItemIsDir);
    push(1, b_ + "/x/y", flag::kMustScanSubDirs | flag::kItemIsDir);  // below b/x
    push(1, b_ + "/z", flag::kMustScanSubDirs | flag::kKernelDropped);
    settle();
    const std::vector<Rec> want = {
        rec(a_, Kind::rescan_root, 0, 0, 1),
        rec(b_ + "/x", Kind::rescan_root, 0, 1, 1),
        rec(b_ + "/z", Kind::rescan_root, 0, 1, 1),
    };
    EXPECT_EQ(applied(), want);
    EXPECT_EQ(sink_.raw()[0].event_id, lastOfA);
}

TEST_F(WatcherTest, FilterWithHiddenFilesOff) {
    Config c;
    c.excludeNames = {"skipme"};
    makeEngine(c);
    startWatcher();
    fs::create_directories(a_ + "/.git");
    fs::create_directories(a_ + "/sub");
    touch(a_ + "/sub/.gitignore");
    touch(a_ + "/.tarnixignore");
    touch(a_ + "/fine");
    const std::uint32_t mod = flag::kItemModified | flag::kItemIsFile;
    for (const char* p : {"/.hidden/f", "/.git", "/.git/HEAD", "/sub/.gitignore", "/.tarnixignore",
                          "/node_modules/x", "/skipme/f", "/sub/skipme", "/fine"}) {
        push(0, a_ + p, mod);
    }
    push(0, a_ + "/.cache", flag::kMustScanSubDirs | flag::kItemIsDir);  // drop notices always pass
    settle();
    const std::vector<Rec> want = {
        rec(a_ + "/.git", Kind::modified),
        rec(a_ + "/sub/.gitignore", Kind::modified),
        rec(a_ + "/.tarnixignore", Kind::modified),
        rec(a_ + "/fine", Kind::modified),
        rec(a_ + "/.cache", Kind::rescan_root, 0, 0, 1),
    };
    EXPECT_EQ(applied(), want);
}

TEST_F(WatcherTest, FilterWithHiddenFilesOnAndExcludedPaths) {
    Config c;
    c.hidden = true;
    c.excludePaths = {a_ + "/excluded"};
    makeEngine(c);
    startWatcher();
    fs::create_directories(a_ + "/.hidden");
    touch(a_ + "/.hidden/f");
    touch(a_ + "/excludedtoo");
    const std::uint32_t mod = flag::kItemModified | flag::kItemIsFile;
    for (const char* p : {"/.hidden/f", "/.git/HEAD", "/excluded", "/excluded/f", "/excludedtoo"}) {
        push(0, a_ + p, mod);
    }
    settle();
    const std::vector<Rec> want = {
        rec(a_ + "/.hidden/f", Kind::modified),
        rec(a_ + "/excludedtoo", Kind::modified),
    };
    EXPECT_EQ(applied(), want);
}

TEST_F(WatcherTest, PathsOf4096BytesAreDroppedAtTheCallback) {
    makeEngine();
    startWatcher();
    const std::string longest = a_ + "/" + std::string(4095 - a_.size() - 1, 'x');
    ASSERT_EQ(longest.size(), 4095u);
    push(0, longest + "y", flag::kItemRemoved);
    push(0, longest, flag::kItemRemoved);
    settle();
    EXPECT_EQ(applied(), std::vector<Rec>{rec(longest, Kind::removed)});
}

TEST_F(WatcherTest, EngineStateGatesTheBatch) {
    makeEngine();
    startWatcher();
    // Error: dropped for good.
    engine_->setState(State::Error);
    push(0, a_ + "/f", flag::kItemRemoved);
    settle();
    engine_->setState(State::Ready);
    settle();
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(w_->pendingCount(), 0u);

    // Walking (and cold): the events wait, retried every 100 ms.
    for (State busy : {State::Walking, State::Cold}) {
        sink_.clear();
        engine_->setState(busy);
        push(0, a_ + "/g", flag::kItemRemoved);
        settle();
        settle();
        EXPECT_TRUE(applied().empty());
        EXPECT_EQ(w_->pendingCount(), 1u);
        EXPECT_EQ(fake_->armedTimers(), 1u);
        engine_->setState(State::Refreshing);  // a reconcile lets batches through
        settle();
        EXPECT_EQ(applied(), std::vector<Rec>{rec(a_ + "/g", Kind::removed)});
    }
}

TEST_F(WatcherTest, BatchesGoInChunksThatNeverSplitARenamePair) {
    makeEngine();
    startWatcher();
    touch(a_ + "/to");
    const std::uint64_t ino = watchtest::inodeOf(a_ + "/to");
    for (int i = 0; i < 255; ++i) push(0, a_ + "/gone" + std::to_string(i), flag::kItemRemoved);
    push(0, a_ + "/from", flag::kItemRenamed | flag::kItemIsFile, ino);
    push(0, a_ + "/to", flag::kItemRenamed | flag::kItemIsFile, ino);
    for (int i = 0; i < 10; ++i) push(0, a_ + "/late" + std::to_string(i), flag::kItemRemoved);
    settle();
    auto chunks = sink_.chunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].size(), 255u);
    EXPECT_EQ(chunks[1].size(), 12u);
    EXPECT_EQ(chunks[1][0], rec(a_ + "/from", Kind::renamed_from, ino));
    EXPECT_EQ(chunks[1][1], rec(a_ + "/to", Kind::renamed_to, ino));

    // 4,096 waiting events go at once, without the timer.
    sink_.clear();
    for (int i = 0; i < 4096; ++i) push(1, b_ + "/n" + std::to_string(i), flag::kItemRemoved);
    fake_->pump();
    chunks = sink_.chunks();
    ASSERT_EQ(chunks.size(), 16u);
    for (const auto& c : chunks) EXPECT_EQ(c.size(), 256u);
}

TEST_F(WatcherTest, AFailedChunkKeepsTheCursorsWhereTheyWere) {
    makeEngine(onDisk(appSupport()));
    LogCapture log;
    startWatcher();
    sink_.failNext(1, tarnix::Error::OutOfMemory);
    for (int i = 0; i < 300; ++i) push(0, a_ + "/f" + std::to_string(i), flag::kItemRemoved);
    settle();
    EXPECT_EQ(sink_.chunks().size(), 2u);  // the next chunk is still applied
    EXPECT_TRUE(log.has("watcher: applyFsEvents failed: OutOfMemory"));
    EXPECT_EQ(w_->cursorSlot(0), 0u);
    EXPECT_FALSE(fs::exists(cursorFile()));

    const std::uint64_t id = push(0, a_ + "/g", flag::kItemRemoved);
    settle();
    EXPECT_EQ(w_->cursorSlot(0), id);
    EXPECT_TRUE(fs::exists(cursorFile()));
}

TEST_F(WatcherTest, CursorFileRoundTripsARootWithSpaces) {
    makeEngine(onDisk(appSupport()));
    startWatcher();
    push(0, a_ + "/x", flag::kItemRemoved);
    const std::uint64_t idA = push(0, a_ + "/y", flag::kItemRemoved);
    const std::uint64_t idB = push(1, b_ + "/z", flag::kItemRemoved);
    settle();
    const std::string want = std::to_string(watchtest::deviceOf(a_)) + " " + std::to_string(idA) +
                             " " + a_ + "\n" + std::to_string(watchtest::deviceOf(b_)) + " " +
                             std::to_string(idB) + " " + b_ + "\n";
    EXPECT_EQ(slurp(cursorFile()), want);
    {
        std::lock_guard lk(engine_->searchLock());
        EXPECT_EQ(engine_->cursorText(), want);
    }
    struct stat st {};
    ASSERT_EQ(::stat(cursorFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A batch that moves no cursor leaves the file alone (every write would
    // otherwise be a change on disk that asks for the next one).
    const std::uint64_t before = watchtest::inodeOf(cursorFile());
    push(0, a_ + "/.hidden", flag::kItemRemoved);  // filtered out: no id counts
    settle();
    EXPECT_EQ(watchtest::inodeOf(cursorFile()), before);
    const std::uint64_t idA2 = push(0, a_ + "/w", flag::kItemRemoved);
    settle();
    EXPECT_NE(watchtest::inodeOf(cursorFile()), before);

    // Restart: both roots find their cursors, the backend refuses to replay
    // from them, and each root is rescanned from now.
    sink_.clear();
    stopWatcher();
    startWatcher();
    EXPECT_EQ(w_->cursorSlot(0), idA2);
    EXPECT_EQ(w_->cursorSlot(1), idB);
    for (std::size_t root : {0u, 1u}) {
        EXPECT_TRUE(w_->rescanFlagged(root));
        auto info = fake_->stream(w_->streamOf(root));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->since, pw::kSinceNow);
    }
    EXPECT_EQ(fake_->streamIds().size(), 4u);  // the refused ones were invalidated
    EXPECT_EQ(fake_->armedTimers(), 1u);       // the rescan goes even without events
    settle();
    const std::vector<Rec> want2 = {
        rec(a_, Kind::rescan_root, 0, 0, 1),
        rec(b_, Kind::rescan_root, 0, 1, 1),
    };
    EXPECT_EQ(applied(), want2);
    // The history-done notices carried ids: the cursors moved to them.
    EXPECT_NE(w_->cursorSlot(0), idA2);
    EXPECT_NE(w_->cursorSlot(0), 0u);
}

TEST_F(WatcherTest, RootsWithoutACursorLineAreRescanned) {
    makeEngine(onDisk(appSupport()));
    // No file: nothing is flagged.
    startWatcher();
    EXPECT_FALSE(w_->rescanFlagged(0));
    EXPECT_FALSE(w_->rescanFlagged(1));
    stopWatcher();

    // A file that names only the first root (on its device), and a line for
    // the second on another device.
    std::ofstream(cursorFile()) << watchtest::deviceOf(a_) << " 42 " << a_ << "\n"
                                << (watchtest::deviceOf(b_) + 1) << " 43 " << b_ << "\n";
    startWatcher(/*acceptSavedIds=*/true);
    EXPECT_FALSE(w_->rescanFlagged(0));
    EXPECT_TRUE(w_->rescanFlagged(1));
    EXPECT_EQ(fake_->stream(w_->streamOf(0))->since, 42u);
    EXPECT_EQ(fake_->stream(w_->streamOf(1))->since, pw::kSinceNow);
}

TEST_F(WatcherTest, WrappedIdsEndTheRootsCursorForTheRun) {
    makeEngine(onDisk(appSupport()));
    startWatcher();
    push(0, a_, flag::kEventIdsWrapped);
    push(0, a_ + "/f", flag::kItemRemoved);
    const std::uint64_t idB = push(1, b_ + "/f", flag::kItemRemoved);
    settle();
    const std::vector<Rec> want = {
        rec(a_, Kind::rescan_root, 0, 0, 1),
        rec(a_ + "/f", Kind::removed),
        rec(b_ + "/f", Kind::removed, 0, 1),
    };
    EXPECT_EQ(applied(), want);
    EXPECT_FALSE(w_->cursorValid(0));
    push(0, a_ + "/g", flag::kItemRemoved);
    settle();
    const std::string onlyB =
        std::to_string(watchtest::deviceOf(b_)) + " " + std::to_string(idB) + " " + b_ + "\n";
    EXPECT_EQ(slurp(cursorFile()), onlyB);
}

TEST_F(WatcherTest, AWalkThatListedBeforeTheStreamsStartedRescansTheRoots) {
    makeEngine();
    engine_->counters().walk_counter.fetch_add(1);
    engine_->counters().walk_entries.fetch_add(10);
    startWatcher();
    engine_->counters().walk_counter.fetch_sub(1);
    EXPECT_TRUE(w_->rescanFlagged(0));
    EXPECT_TRUE(w_->rescanFlagged(1));
    settle();
    const std::vector<Rec> want = {
        rec(a_, Kind::rescan_root, 0, 0, 1),
        rec(b_, Kind::rescan_root, 0, 1, 1),
    };
    EXPECT_EQ(applied(), want);
}

TEST_F(WatcherTest, AStartUpWalkYetToListCoversRootsWithoutHistory) {
    // Cursors for neither root: each would be rescanned, but the start-up
    // walk (counted, nothing listed yet) walks them anyway.
    makeEngine(onDisk(appSupport()));
    std::ofstream(cursorFile()) << (watchtest::deviceOf(a_) + 1) << " 42 " << a_ << "\n";
    engine_->counters().walk_counter.fetch_add(1);
    startWatcher();
    engine_->counters().walk_counter.fetch_sub(1);
    EXPECT_FALSE(w_->rescanFlagged(0));
    EXPECT_FALSE(w_->rescanFlagged(1));
    push(0, a_ + "/f", flag::kItemRemoved);
    settle();
    const std::vector<Rec> want = {rec(a_ + "/f", Kind::removed)};
    EXPECT_EQ(applied(), want);
}

TEST_F(WatcherTest, DefaultIndexSerialIsTheInodeOfALiveFileRecord) {
    makeEngine();
    namespace ix = tarnix::index;
    const watcher::Hooks hooks = watcher::defaultHooks();
    ASSERT_TRUE(hooks.indexSerial);
    std::lock_guard lk(engine_->searchLock());
    ix::Index& index = engine_->index();
    const std::uint32_t root = *index.addRecordFull(0, a_, ix::Kind::directory, 0, 0, 0, 11, 0);
    ASSERT_TRUE(index.addRecordFull(root, "f", ix::Kind::file, 0, 1, 2, 42, 0).ok());
    ASSERT_TRUE(index.addRecordFull(root, "d", ix::Kind::directory, 0, 0, 0, 43, 0).ok());
    EXPECT_EQ(hooks.indexSerial(*engine_, a_ + "/f"), 42u);
    EXPECT_EQ(hooks.indexSerial(*engine_, a_ + "/d"), 0u);  // not a file
    EXPECT_EQ(hooks.indexSerial(*engine_, a_ + "/none"), 0u);
}

// ---- the watcher as the engine runs it -----------------------------------------------------

// What the engine's watcher seams use in these tests; one test at a time.
struct Harness {
    Sink sink;
    std::mutex m;
    std::vector<pw::FakeWatchBackend*> fakes;
    std::vector<pw::InotifyOptions> options;
    std::vector<std::string> failStart;
    std::function<tarnix::Status()> probe;
    bool noApply = false;
    // Walks after the start-up one block until released.
    std::atomic<bool> blockWalks{false};
    std::mutex walkM;
    std::condition_variable walkCv;
    bool walkGo = false;

    pw::FakeWatchBackend* fake(std::size_t i) {
        std::lock_guard lk(m);
        return fakes.at(i);
    }
};
Harness* g_h = nullptr;

tarnix::Seams harnessSeams() {
    tarnix::Seams s = tarnix::defaultSeams();
    s.tick_ms = 3'600'000;
    s.watcher.start = [](Engine& e) {
        watcher::Setup setup;
        setup.hooks = g_h->sink.hooks();
        if (g_h->noApply) setup.hooks.apply = nullptr;
        setup.probe = g_h->probe;
        setup.makeBackend =
            [](pw::InotifyOptions o) -> tarnix::Result<std::unique_ptr<pw::WatchBackend>> {
            auto f = std::make_unique<pw::FakeWatchBackend>();
            std::lock_guard lk(g_h->m);
            for (const auto& p : g_h->failStart) f->failStart(p, tarnix::Error::AccessDenied);
            g_h->fakes.push_back(f.get());
            g_h->options.push_back(std::move(o));
            return std::unique_ptr<pw::WatchBackend>(std::move(f));
        };
        watcher::startWith(e, std::move(setup));
    };
    s.walk.runJob = [](Engine& e, const tarnix::WalkJob& job) {
        if (!g_h->blockWalks) {
            if (!job.path) e.setState(State::Ready);
            return;
        }
        e.setState(State::Walking);
        std::unique_lock lk(g_h->walkM);
        g_h->walkCv.wait(lk, [] { return g_h->walkGo; });
        e.setState(State::Ready);
    };
    return s;
}

class EngineWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_h = &h_;
        base_ = fs::canonical(tmp_.path()).string();
        a_ = base_ + "/a";
        b_ = base_ + "/b";
        fs::create_directories(a_);
        fs::create_directories(b_);
    }
    void TearDown() override { g_h = nullptr; }

    std::unique_ptr<Engine> make(Config c = {}) {
        if (c.roots.empty()) c.roots = {a_, b_};
        return watchtest::makeEngine(c, harnessSeams());
    }

    // Pushes into a started stream of the fake that the watcher's thread runs.
    static std::uint64_t push(pw::FakeWatchBackend& f, std::size_t stream, const std::string& path,
                              std::uint32_t flags) {
        return f.push(f.streamIds().at(stream), path, flags);
    }

    // Moves the fake clock until the sink holds what `pred` wants.
    bool advanceUntil(pw::FakeWatchBackend& f,
                      const std::function<bool(const std::vector<Rec>&)>& pred) {
        for (int i = 0; i < 2000; ++i) {
            if (pred(h_.sink.all())) return true;
            f.advance(100ms);
            std::this_thread::sleep_for(5ms);
        }
        return h_.sink.waitFor(pred, std::chrono::seconds(1));
    }

    Harness h_;
    TempDir tmp_;
    std::string base_, a_, b_;
};

TEST_F(EngineWatcherTest, StartsStreamsLogsAndStops) {
    LogCapture log;
    h_.failStart = {b_};
    const std::string support = base_ + "/support";
    auto e = make(onDisk(support));
    ASSERT_TRUE(e);
    EXPECT_TRUE(log.has("watcher: cannot watch " + b_));
    EXPECT_TRUE(log.has("watcher: watching 1 root(s), latency 500 ms"));
    ASSERT_EQ(h_.options.size(), 1u);
    EXPECT_EQ(h_.options[0].excludedPrefix, support);
    EXPECT_EQ(h_.options[0].eventIdFile, support + "/index/fsevents.eventid");
    std::shared_ptr<watcher::Watcher> w = watcher::watcherFor(*e);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->activeStreams(), 1u);

    // Live events reach the sink through the watcher's own thread.
    pw::FakeWatchBackend& f = *h_.fake(0);
    push(f, 0, a_ + "/gone", flag::kItemRemoved);
    EXPECT_TRUE(advanceUntil(f, [&](const auto& got) { return got.size() == 1; }));
    EXPECT_EQ(h_.sink.all(), std::vector<Rec>{rec(a_ + "/gone", Kind::removed)});
    tarnix::WatcherStatus st = watcher::status(*e);
    EXPECT_GT(st.last_activity_ms, 0u);

    // flushSync asks every active stream to deliver, then waits for quiet.
    const int before = f.flushSyncCalls();
    watcher::flushSync(*e);
    EXPECT_EQ(f.flushSyncCalls(), before + 1);

    w.reset();
    e.reset();  // stops the watcher: its thread ends, it leaves the table and goes
}

TEST_F(EngineWatcherTest, NoStreamKeepsTheWatcherForItsHistory) {
    LogCapture log;
    h_.failStart = {a_, b_};
    auto e = make();
    ASSERT_TRUE(e);
    EXPECT_TRUE(log.has("watcher: no stream could be started"));
    ASSERT_TRUE(watcher::watcherFor(*e));
    tarnix::historyHook(*e, 2, "", a_ + "/new");
    tarnix::historyHook(*e, 0, a_ + "/new", a_ + "/renamed");
    EXPECT_EQ(watcher::status(*e).history_events, 2u);
    history::History* hist = watcher::historyLog(*e);
    ASSERT_NE(hist, nullptr);
    EXPECT_EQ(hist->count(), 2u);
}

TEST_F(EngineWatcherTest, StartFailuresLeaveTheEngineWithoutAWatcher) {
    struct Case {
        const char* what;
        std::function<tarnix::Status()> probe;
        bool noApply;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"probe: facility missing", [] { return tarnix::Status(tarnix::Error::MissingSymbol); },
         false, "watcher: watcher not started: MissingSymbol"},
        {"probe: no inotify", [] { return tarnix::Status(tarnix::Error::InotifyUnavailable); },
         false, "watcher: watcher not started: InotifyUnavailable"},
        {"no applier", {}, true, "watcher: watcher not started: Unavailable"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        h_.probe = c.probe;
        h_.noApply = c.noApply;
        auto e = make();
        ASSERT_TRUE(e);
        EXPECT_TRUE(log.has(c.line)) << c.what;
        EXPECT_FALSE(watcher::watcherFor(*e)) << c.what;
        EXPECT_EQ(watcher::historyLog(*e), nullptr);
        EXPECT_EQ(watcher::status(*e).history_events, 0u);
        EXPECT_EQ(watcher::registerDirectory(*e, a_).error(), tarnix::Error::Unavailable);
        tarnix::historyHook(*e, 2, "", a_ + "/x");  // nothing to record into; no crash
    }
}

TEST_F(EngineWatcherTest, ANinthEngineRunsWithoutAWatcher) {
    LogCapture log;
    std::vector<std::unique_ptr<Engine>> engines;
    for (int i = 0; i < 8; ++i) {
        engines.push_back(make());
        ASSERT_TRUE(engines.back());
        ASSERT_TRUE(watcher::watcherFor(*engines.back()));
    }
    auto ninth = make();
    ASSERT_TRUE(ninth);
    EXPECT_TRUE(log.has("watcher: watcher not started: TooManyEngines"));
    EXPECT_FALSE(watcher::watcherFor(*ninth));
    engines.front().reset();  // frees a slot
    auto tenth = make();
    ASSERT_TRUE(tenth);
    EXPECT_TRUE(watcher::watcherFor(*tenth));
}

TEST_F(EngineWatcherTest, RegisterDirectoryReachesTheBackend) {
    auto e = make();
    ASSERT_TRUE(e);
    fs::create_directories(a_ + "/sub");
    EXPECT_TRUE(watcher::registerDirectory(*e, a_ + "/sub"));
    EXPECT_EQ(watcher::registerDirectory(*e, base_ + "/elsewhere").error(),
              tarnix::Error::NotFound);
    EXPECT_EQ(h_.fake(0)->registered(), std::vector<std::string>{a_ + "/sub"});
}

TEST_F(EngineWatcherTest, EventsPilingUpDuringAWalkBecomeOneRescanPerRoot) {
    auto e = make();
    ASSERT_TRUE(e);
    pw::FakeWatchBackend& f = *h_.fake(0);
    std::shared_ptr<watcher::Watcher> w = watcher::watcherFor(*e);
    ASSERT_TRUE(w);

    // A reindex: the maintenance thread's full walk, held open.
    h_.blockWalks = true;
    e->requestReindex();
    std::thread tick([&] { e->maintenanceTick(); });
    for (int i = 0;
         i < 4000 && (e->counters().walk_counter.load() != 1 || e->state() != State::Walking);
         ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(e->counters().walk_counter.load(), 1u);
    ASSERT_EQ(e->state(), State::Walking);

    const pw::StreamId stream = f.streamIds().at(0);
    for (int i = 0; i < 200'001; ++i)
        f.push(stream, a_ + "/f" + std::to_string(i), flag::kItemRemoved);
    f.flushSync(stream);               // every event delivered to the watcher
    EXPECT_EQ(w->pendingCount(), 0u);  // more than 200,000 waiting: dropped
    EXPECT_TRUE(h_.sink.all().empty());

    {
        std::lock_guard lk(h_.walkM);
        h_.walkGo = true;
    }
    h_.walkCv.notify_all();
    tick.join();
    ASSERT_EQ(e->state(), State::Ready);
    ASSERT_TRUE(advanceUntil(f, [](const auto& got) { return got.size() >= 2; }));
    const std::vector<Rec> want = {
        rec(a_, Kind::rescan_root, 0, 0, 1),
        rec(b_, Kind::rescan_root, 0, 1, 1),
    };
    EXPECT_EQ(h_.sink.all(), want);
}

}  // namespace
