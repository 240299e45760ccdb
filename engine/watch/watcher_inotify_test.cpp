// The watcher over the real inotify backend, in a temporary root, on its own
// thread, with a fake host whose sink stands in for the applier. Every wait
// has a generous deadline; nothing is timed.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/watch/inotify_backend.h"
#include "platform/watch/inotify_test_util.h"
#include "platform/watch/paths.h"
#include "watch/watcher.h"
#include "watch/watcher_test_util.h"

namespace enginetest = tarnix::enginetest;
namespace watcher = tarnix::watcher;
namespace watchtest = tarnix::watchtest;

namespace {

namespace fs = std::filesystem;
namespace pw = tarnix::platform::watch;
using enginetest::TempDir;
using watchtest::FakeHost;
using watchtest::Kind;
using watchtest::rec;
using watchtest::Rec;
using watchtest::Sink;

// Creates the file when it is missing, so the first call for a path yields a creation and a later
// one a modification. The temporary stream closes before the function returns, so the text is on
// disk by then.
void append(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::app) << text;
}

class InotifyWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Symlinks are resolved first, so that paths built from base_ compare equal to those in
        // the events.
        base_ = fs::canonical(tmp_.path()).string();
        root_ = base_ + "/my root";
        support_ = root_ + "/app data";  // the engine's own folder, inside the root
        fs::create_directories(root_);
    }

    void TearDown() override {
        // Null when the test never got as far as start().
        if (!host_) return;
        // Ends the watcher's thread first, so the sink is complete when it is checked below. It
        // also has to happen while the fixture lives, because the backend's read hook captures
        // `this`.
        watcher::stop(host_.get());
        // The watcher's own writes (cursor file, history) never come back.
        for (const Rec& r : sink_.all()) EXPECT_FALSE(pw::under(r.path, support_)) << r.path;
        host_.reset();
    }

    void start() {
        host_ =
            std::make_shared<FakeHost>(watchtest::Config{{root_}, support_, false, {}, {}}, sink_);
        watcher::Setup setup;
        setup.makeBackend = [this](pw::InotifyOptions o) {
            o.readEvents = [this](int fd, void* buf, std::size_t len) {
                return pw::testing::readInjectingOverflow(injectOverflow_, fd, buf, len);
            };
            return pw::makeInotifyBackend(std::move(o));
        };
        // A failed start is only logged, so the table entry and the stream count (one root, one
        // stream) are checked instead.
        watcher::startWith(host_.get(), host_, std::move(setup));
        ASSERT_TRUE(watcher::watcherFor(host_.get()));
        ASSERT_EQ(watcher::watcherFor(host_.get())->activeStreams(), 1u);
    }

    // Registers a folder as the walk does before listing it.
    void registerDir(const std::string& dir) {
        ASSERT_TRUE(watcher::registerDirectory(host_.get(), dir)) << dir;
    }

    bool waitRun(const std::vector<Rec>& want) { return sink_.waitRun(want); }
    bool waitKind(const std::string& path, Kind kind) { return sink_.waitKind(path, kind); }

    std::string cursorFile() const { return support_ + "/index/fsevents.cursor"; }

    TempDir tmp_;
    std::string base_, root_, support_;
    Sink sink_;
    // Set on the test thread and read by the backend's read hook, hence atomic.
    std::atomic<bool> injectOverflow_{false};
    std::shared_ptr<FakeHost> host_;
};

TEST_F(InotifyWatcherTest, CreateWriteMoveAndRemoveReachTheSink) {
    // Made before the start, so its creation is not reported; for the same reason it must be
    // registered by hand.
    fs::create_directories(root_ + "/sub");
    start();
    registerDir(root_ + "/sub");

    const std::string f = root_ + "/f.txt";
    append(f, "one");
    // A rename keeps the inode, so this one number identifies the file through both moves below.
    const std::uint64_t ino = watchtest::inodeOf(f);
    ASSERT_TRUE(waitRun({rec(f, Kind::created, ino)}));

    sink_.clear();
    append(f, "two");
    ASSERT_TRUE(waitRun({rec(f, Kind::modified)}));

    const std::string g = root_ + "/g.txt";
    fs::rename(f, g);
    ASSERT_TRUE(waitRun({rec(f, Kind::renamed_from, ino), rec(g, Kind::renamed_to, ino)}));

    const std::string moved = root_ + "/sub/g.txt";
    fs::rename(g, moved);
    ASSERT_TRUE(waitRun({rec(g, Kind::renamed_from, ino), rec(moved, Kind::renamed_to, ino)}));

    fs::remove_all(root_ + "/sub");
    ASSERT_TRUE(waitKind(moved, Kind::removed));
    ASSERT_TRUE(waitRun({rec(root_ + "/sub", Kind::removed, 0, 0, 1)}));

    // Every applied batch moved the root's cursor; the file names the root as configured.
    const std::string text = enginetest::slurp(cursorFile());
    // A cursor line is device, event id and path. The space before and the newline after make the
    // whole path match, including the space inside it. Earlier batches have already written the
    // file, so the last one need not have finished.
    EXPECT_NE(text.find(" " + root_ + "\n"), std::string::npos) << text;
}

TEST_F(InotifyWatcherTest, ATreeMovedInIsRescannedAndWatched) {
    start();
    // Beside the root and so unwatched: only the arrival of the tree is seen, not the making of
    // its contents.
    const std::string outside = base_ + "/outside/tree";
    fs::create_directories(outside + "/x/y");
    append(outside + "/x/y/file", "z");
    const std::string tree = root_ + "/tree";
    fs::rename(outside, tree);
    ASSERT_TRUE(waitKind(tree, Kind::rescan_root));

    // No folder of the tree was registered by the test, so an event this deep shows that the
    // backend watches the lower levels too.
    const std::string deep = tree + "/x/y/new";
    append(deep, "n");
    ASSERT_TRUE(waitKind(deep, Kind::created));
}

TEST_F(InotifyWatcherTest, TheRootRenamedAwayAndBackIsRescanned) {
    start();
    const std::string away = base_ + "/elsewhere";
    fs::rename(root_, away);
    ASSERT_TRUE(waitKind(root_, Kind::rescan_root));
    // Otherwise the rescan from the move away would satisfy the wait for the move back.
    sink_.clear();
    fs::rename(away, root_);
    ASSERT_TRUE(waitKind(root_, Kind::rescan_root));
    const std::string after = root_ + "/after";
    append(after, "a");
    ASSERT_TRUE(waitKind(after, Kind::created));
}

TEST_F(InotifyWatcherTest, AKernelQueueOverflowRescansTheRoot) {
    start();
    // Set before the write, which gives the backend something to read.
    injectOverflow_ = true;
    append(root_ + "/poke", "p");
    ASSERT_TRUE(waitRun({rec(root_, Kind::rescan_root, 0, 0, 1)}));
}

}  // namespace
