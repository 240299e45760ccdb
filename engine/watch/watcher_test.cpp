// The watcher over the scripted fake backend and a fake host: batches handed
// to a recording sink, cursors, state gating.
#include "watch/watcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/watch/fake_watch_backend.h"
#include "watch/watcher_test_util.h"

namespace delta = tarnix::delta;
namespace enginetest = tarnix::enginetest;
namespace watcher = tarnix::watcher;
namespace watchtest = tarnix::watchtest;

namespace {

namespace fs = std::filesystem;
namespace pw = tarnix::platform::watch;
namespace flag = tarnix::platform::watch::flag;
using namespace std::chrono_literals;
using enginetest::LogCapture;
using enginetest::TempDir;
using tarnix::State;
using watchtest::Config;
using watchtest::FakeHost;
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

// ---- the watcher driven on the test thread ------------------------------------------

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
        host_.reset();
    }

    // Each test builds its own watcher over a fake host and drives its loop
    // by hand (fake.pump), so every step is deterministic.
    void makeHost(Config c = {}) {
        if (c.roots.empty()) c.roots = {a_, b_};
        host_ = std::make_shared<FakeHost>(c, sink_);
    }

    void startWatcher(bool acceptSavedIds = false) {
        auto fake = std::make_unique<pw::FakeWatchBackend>();
        fake_ = fake.get();
        fake_->setAcceptSavedIds(acceptSavedIds);
        w_ = std::make_shared<watcher::Watcher>(host_.get(), host_, std::move(fake));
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
    std::shared_ptr<FakeHost> host_;
    pw::FakeWatchBackend* fake_ = nullptr;
    std::shared_ptr<watcher::Watcher> w_;
};

TEST_F(WatcherTest, CoalescesAndClassifiesByWhatIsOnDisk) {
    makeHost();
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
    makeHost();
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

TEST_F(WatcherTest, ChangesInsideAFolderMovedInTheSameBatchBecomeARescanOfItsNewPath) {
    makeHost();
    startWatcher();
    // On disk the folder is already at its new name; the events inside it
    // came before the move, under the old one.
    fs::create_directories(a_ + "/new/inner");
    touch(a_ + "/new/inner/kept");
    touch(a_ + "/new/inner/made");
    fs::create_directory(a_ + "/quiet2");
    const std::uint64_t moved = watchtest::inodeOf(a_ + "/new");
    const std::uint64_t quiet = watchtest::inodeOf(a_ + "/quiet2");

    push(0, a_ + "/old/inner/kept", flag::kItemModified | flag::kItemIsFile);
    push(0, a_ + "/old/inner/made", flag::kItemCreated | flag::kItemIsFile);
    push(0, a_ + "/old/inner/was", flag::kItemRenamed | flag::kItemIsFile);  // its pair is gone too
    push(0, a_ + "/gone", flag::kItemRemoved | flag::kItemIsFile);  // outside: still a removal
    push(0, a_ + "/old", flag::kItemRenamed | flag::kItemIsDir, moved);
    push(0, a_ + "/new", flag::kItemRenamed | flag::kItemIsDir, moved);
    push(0, a_ + "/quiet", flag::kItemRenamed | flag::kItemIsDir, quiet);  // nothing inside changed
    push(0, a_ + "/quiet2", flag::kItemRenamed | flag::kItemIsDir, quiet);
    settle();

    const std::vector<Rec> want = {
        rec(a_ + "/gone", Kind::removed),
        rec(a_ + "/old", Kind::renamed_from, moved, 0, 1),
        rec(a_ + "/new", Kind::renamed_to, moved, 0, 1),
        rec(a_ + "/new", Kind::rescan_dir, moved, 0, 1),
        rec(a_ + "/quiet", Kind::renamed_from, quiet, 0, 1),
        rec(a_ + "/quiet2", Kind::renamed_to, quiet, 0, 1),
    };
    EXPECT_EQ(applied(), want);
}

// The same changes cut into a batch of their own ahead of the rename (the
// batches are cut by time, so a loaded machine splits them): they are applied
// as removals, and the rename that follows rescans the folder's new path.
TEST_F(WatcherTest, ChangesInsideAFolderMovedInTheNextBatchBecomeARescanOfItsNewPath) {
    makeHost();
    startWatcher();
    fs::create_directories(a_ + "/new/inner");
    touch(a_ + "/new/inner/kept");
    touch(a_ + "/new/inner/made");
    fs::create_directory(a_ + "/quiet2");
    const std::uint64_t moved = watchtest::inodeOf(a_ + "/new");
    const std::uint64_t quiet = watchtest::inodeOf(a_ + "/quiet2");

    push(0, a_ + "/old/inner/kept", flag::kItemModified | flag::kItemIsFile);
    push(0, a_ + "/old/inner/made", flag::kItemCreated | flag::kItemIsFile);
    push(0, a_ + "/gone", flag::kItemRemoved | flag::kItemIsFile);  // beside, not inside
    settle();
    const std::vector<Rec> first = {
        rec(a_ + "/old/inner/kept", Kind::removed),
        rec(a_ + "/old/inner/made", Kind::removed),
        rec(a_ + "/gone", Kind::removed),
    };
    EXPECT_EQ(applied(), first);

    push(0, a_ + "/old", flag::kItemRenamed | flag::kItemIsDir, moved);
    push(0, a_ + "/new", flag::kItemRenamed | flag::kItemIsDir, moved);
    push(0, a_ + "/quiet", flag::kItemRenamed | flag::kItemIsDir, quiet);
    push(0, a_ + "/quiet2", flag::kItemRenamed | flag::kItemIsDir, quiet);
    settle();
    std::vector<Rec> want = first;
    for (const Rec& r : {rec(a_ + "/old", Kind::renamed_from, moved, 0, 1),
                         rec(a_ + "/new", Kind::renamed_to, moved, 0, 1),
                         rec(a_ + "/new", Kind::rescan_dir, moved, 0, 1),
                         rec(a_ + "/quiet", Kind::renamed_from, quiet, 0, 1),
                         rec(a_ + "/quiet2", Kind::renamed_to, quiet, 0, 1)})
        want.push_back(r);
    EXPECT_EQ(applied(), want);
}

TEST_F(WatcherTest, ThreeWayExchangeThroughATemporaryNameBecomesThreeRenames) {
    makeHost();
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
    makeHost();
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
    makeHost(c);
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
    makeHost(c);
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
    makeHost();
    startWatcher();
    const std::string longest = a_ + "/" + std::string(4095 - a_.size() - 1, 'x');
    ASSERT_EQ(longest.size(), 4095u);
    push(0, longest + "y", flag::kItemRemoved);
    push(0, longest, flag::kItemRemoved);
    settle();
    EXPECT_EQ(applied(), std::vector<Rec>{rec(longest, Kind::removed)});
}

TEST_F(WatcherTest, EngineStateGatesTheBatch) {
    makeHost();
    startWatcher();
    // Error: dropped for good.
    host_->setState(State::Error);
    push(0, a_ + "/f", flag::kItemRemoved);
    settle();
    host_->setState(State::Ready);
    settle();
    EXPECT_TRUE(applied().empty());
    EXPECT_EQ(w_->pendingCount(), 0u);

    // Walking (and cold): the events wait, retried every 100 ms.
    for (State busy : {State::Walking, State::Cold}) {
        sink_.clear();
        host_->setState(busy);
        push(0, a_ + "/g", flag::kItemRemoved);
        settle();
        settle();
        EXPECT_TRUE(applied().empty());
        EXPECT_EQ(w_->pendingCount(), 1u);
        EXPECT_EQ(fake_->armedTimers(), 1u);
        host_->setState(State::Refreshing);  // a reconcile lets batches through
        settle();
        EXPECT_EQ(applied(), std::vector<Rec>{rec(a_ + "/g", Kind::removed)});
    }
}

TEST_F(WatcherTest, BatchesGoInChunksThatNeverSplitARenamePair) {
    makeHost();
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
    makeHost(onDisk(appSupport()));
    LogCapture log;
    startWatcher();
    sink_.failNext(1, tarnix::Error::OutOfMemory);
    for (int i = 0; i < 300; ++i) push(0, a_ + "/f" + std::to_string(i), flag::kItemRemoved);
    settle();
    EXPECT_EQ(sink_.chunks().size(), 2u);  // the next chunk is still applied
    EXPECT_TRUE(log.has("watch: applyFsEvents failed: OutOfMemory"));
    EXPECT_EQ(w_->cursorSlot(0), 0u);
    EXPECT_FALSE(fs::exists(cursorFile()));

    const std::uint64_t id = push(0, a_ + "/g", flag::kItemRemoved);
    settle();
    EXPECT_EQ(w_->cursorSlot(0), id);
    EXPECT_TRUE(fs::exists(cursorFile()));
}

TEST_F(WatcherTest, CursorFileRoundTripsARootWithSpaces) {
    makeHost(onDisk(appSupport()));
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
        std::lock_guard lk(host_->searchLock());
        EXPECT_EQ(host_->cursorText(), want);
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
    makeHost(onDisk(appSupport()));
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
    makeHost(onDisk(appSupport()));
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
    makeHost();
    host_->mutableCounters().walk_counter.fetch_add(1);
    host_->mutableCounters().walk_entries.fetch_add(10);
    startWatcher();
    host_->mutableCounters().walk_counter.fetch_sub(1);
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
    makeHost(onDisk(appSupport()));
    std::ofstream(cursorFile()) << (watchtest::deviceOf(a_) + 1) << " 42 " << a_ << "\n";
    host_->mutableCounters().walk_counter.fetch_add(1);
    startWatcher();
    host_->mutableCounters().walk_counter.fetch_sub(1);
    EXPECT_FALSE(w_->rescanFlagged(0));
    EXPECT_FALSE(w_->rescanFlagged(1));
    push(0, a_ + "/f", flag::kItemRemoved);
    settle();
    const std::vector<Rec> want = {rec(a_ + "/f", Kind::removed)};
    EXPECT_EQ(applied(), want);
}

}  // namespace
