// The watcher over the real inotify backend, in a temporary root, with a
// recording sink in place of the applier (behind it, for the engine's
// start-up walk). Every wait has a generous deadline; nothing is timed.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/watch/inotify_backend.h"
#include "platform/watch/paths.h"
#include "watch/watcher.h"
#include "watch/watcher_test_util.h"

namespace delta = tarnix::delta;
namespace enginetest = tarnix::enginetest;
namespace watcher = tarnix::watcher;
namespace watchtest = tarnix::watchtest;

namespace {

namespace fs = std::filesystem;
namespace pw = tarnix::platform::watch;
using tarnix::Engine;
using enginetest::TempDir;
using watchtest::containsRun;
using watchtest::Kind;
using watchtest::rec;
using watchtest::Rec;
using watchtest::Sink;

// What the engine's watcher seam uses here; one test at a time.
struct Harness {
    Sink sink;
    std::atomic<bool> injectOverflow{false};
};
Harness* g_h = nullptr;

// Reads the inotify queue, putting an overflow notice in front when asked to.
ssize_t readEvents(int fd, void* buf, std::size_t len) {
    if (!g_h->injectOverflow.exchange(false)) return ::read(fd, buf, len);
    inotify_event ev{};
    ev.wd = -1;
    ev.mask = IN_Q_OVERFLOW;
    std::memcpy(buf, &ev, sizeof ev);
    ssize_t n = ::read(fd, static_cast<char*>(buf) + sizeof ev, len - sizeof ev);
    return static_cast<ssize_t>(sizeof ev) + (n > 0 ? n : 0);
}

tarnix::Seams inotifySeams() {
    tarnix::Seams s = tarnix::defaultSeams();
    s.tick_ms = 3'600'000;
    s.walk.runJob = watchtest::noWalk;
    s.watcher.start = [](Engine& e) {
        watcher::Setup setup;
        setup.hooks = g_h->sink.hooks();
        setup.makeBackend = [](pw::InotifyOptions o) {
            o.readEvents = readEvents;
            return pw::makeInotifyBackend(std::move(o));
        };
        watcher::startWith(e, std::move(setup));
    };
    return s;
}

// The engine's own walk and event applier; the sink sees every hand-over once
// the applier took it. No maintenance tick: a queued rescan stays queued.
tarnix::Seams walkingSeams() {
    tarnix::Seams s = tarnix::defaultSeams();
    s.tick_ms = 3'600'000;
    s.watcher.start = [](Engine& e) {
        const watcher::Hooks real = watcher::defaultHooks();
        const watcher::Hooks seen = g_h->sink.hooks();
        watcher::Setup setup;
        setup.hooks.indexSerial = real.indexSerial;
        setup.hooks.apply = [real, seen](Engine& en, std::span<const delta::FsEvent> events) {
            const tarnix::Status applied = real.apply(en, events);
            (void)seen.apply(en, events);
            return applied;
        };
        watcher::startWith(e, std::move(setup));
    };
    return s;
}

void append(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::app) << text;
}

class InotifyWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_h = &h_;
        base_ = fs::canonical(tmp_.path()).string();
        root_ = base_ + "/my root";
        support_ = root_ + "/app data";  // the engine's own folder, inside the root
        fs::create_directories(root_);
    }

    void TearDown() override {
        if (e_) {
            // The engine's own writes (cursor file, history) never come back.
            for (const Rec& r : h_.sink.all()) EXPECT_FALSE(pw::under(r.path, support_)) << r.path;
        }
        e_.reset();
        g_h = nullptr;
    }

    void start() {
        e_ = watchtest::makeEngine(watchtest::Config{{root_}, support_, false, {}, {}},
                                   inotifySeams());
        ASSERT_TRUE(e_);
        ASSERT_TRUE(watcher::watcherFor(*e_));
        ASSERT_EQ(watcher::watcherFor(*e_)->activeStreams(), 1u);
    }

    // Registers a folder as the walk does before listing it.
    void registerDir(const std::string& dir) {
        ASSERT_TRUE(watcher::registerDirectory(*e_, dir)) << dir;
    }

    bool waitRun(const std::vector<Rec>& want) {
        return h_.sink.waitFor([&](const auto& got) { return containsRun(got, want); });
    }

    bool waitKind(const std::string& path, Kind kind) {
        return h_.sink.waitFor([&](const auto& got) {
            return std::any_of(got.begin(), got.end(),
                               [&](const Rec& r) { return r.path == path && r.kind == kind; });
        });
    }

    std::string cursorFile() const { return support_ + "/index/fsevents.cursor"; }

    // The root's saved cursor once `pred` holds for it (generous deadline).
    std::uint64_t waitCursor(const std::function<bool(std::uint64_t)>& pred) {
        const std::uint64_t dev = watchtest::deviceOf(root_);
        std::uint64_t id = 0;
        for (int i = 0; i < 2000; ++i) {
            id = watcher::cursorForRoot(enginetest::slurp(cursorFile()), root_, dev).value_or(0);
            if (pred(id)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return id;
    }

    Harness h_;
    TempDir tmp_;
    std::string base_, root_, support_;
    std::unique_ptr<Engine> e_;
};

TEST_F(InotifyWatcherTest, CreateWriteMoveAndRemoveReachTheSink) {
    fs::create_directories(root_ + "/sub");
    start();
    registerDir(root_ + "/sub");

    const std::string f = root_ + "/f.txt";
    append(f, "one");
    const std::uint64_t ino = watchtest::inodeOf(f);
    ASSERT_TRUE(waitRun({rec(f, Kind::created, ino)}));

    h_.sink.clear();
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
    EXPECT_NE(text.find(" " + root_ + "\n"), std::string::npos) << text;
}

TEST_F(InotifyWatcherTest, AFirstFullWalkNeedsNoRescanAndChangesAfterItArriveLive) {
    fs::create_directories(root_ + "/a/b");
    append(root_ + "/a/b/old.txt", "o");
    e_ = watchtest::makeEngine(watchtest::Config{{root_}, support_, false, {}, {}},
                               walkingSeams());  // returns once the full walk made it ready
    ASSERT_TRUE(e_);
    ASSERT_EQ(e_->state(), tarnix::State::Ready);
    {
        std::lock_guard lk(e_->searchLock());
        ASSERT_NE(e_->index().lookupPath(root_ + "/a/b/old.txt"), 0u);
    }

    // A new file in a folder that only the walk registered with the watcher.
    const std::string f = root_ + "/a/b/new.txt";
    append(f, "n");
    ASSERT_TRUE(waitKind(f, Kind::created));
    {
        std::lock_guard lk(e_->searchLock());
        EXPECT_NE(e_->index().lookupPath(f), 0u);
    }
    // A root flagged for a rescan goes out with the first batch the ready
    // engine lets through, so it would be in the sink by now.
    for (const Rec& r : h_.sink.all()) EXPECT_NE(r.kind, Kind::rescan_root) << r.path;
    tarnix_status st{};
    e_->status(st);
    EXPECT_EQ(st.rescans_queued, 0u);
}

TEST_F(InotifyWatcherTest, ATreeMovedInIsRescannedAndWatched) {
    start();
    const std::string outside = base_ + "/outside/tree";
    fs::create_directories(outside + "/x/y");
    append(outside + "/x/y/file", "z");
    const std::string tree = root_ + "/tree";
    fs::rename(outside, tree);
    ASSERT_TRUE(waitKind(tree, Kind::rescan_root));

    const std::string deep = tree + "/x/y/new";
    append(deep, "n");
    ASSERT_TRUE(waitKind(deep, Kind::created));
}

TEST_F(InotifyWatcherTest, TheRootRenamedAwayAndBackIsRescanned) {
    start();
    const std::string away = base_ + "/elsewhere";
    fs::rename(root_, away);
    ASSERT_TRUE(waitKind(root_, Kind::rescan_root));
    h_.sink.clear();
    fs::rename(away, root_);
    ASSERT_TRUE(waitKind(root_, Kind::rescan_root));
    const std::string after = root_ + "/after";
    append(after, "a");
    ASSERT_TRUE(waitKind(after, Kind::created));
}

TEST_F(InotifyWatcherTest, AKernelQueueOverflowRescansTheRoot) {
    start();
    h_.injectOverflow = true;
    append(root_ + "/poke", "p");
    ASSERT_TRUE(waitRun({rec(root_, Kind::rescan_root, 0, 0, 1)}));
}

TEST_F(InotifyWatcherTest, ARestartResumesThroughARescanWithLaterIds) {
    start();
    append(root_ + "/f", "x");
    ASSERT_TRUE(waitKind(root_ + "/f", Kind::created));
    const std::uint64_t before = waitCursor([](std::uint64_t id) { return id != 0; });
    ASSERT_NE(before, 0u);
    e_.reset();
    h_.sink.clear();

    // The engine starts from its snapshot and cursors (no start-up walk), but
    // the saved id cannot be replayed: the root is rescanned, and the ids of
    // the new run continue above the old ones.
    tarnix::Seams seams = inotifySeams();
    seams.snapshot.load = [](Engine& e) {
        e.setState(tarnix::State::Ready);
        return tarnix::SnapshotLoad{.loaded = true, .cursor_usable = true};
    };
    e_ = watchtest::makeEngine(watchtest::Config{{root_}, support_, false, {}, {}}, seams);
    ASSERT_TRUE(e_);
    ASSERT_TRUE(waitRun({rec(root_, Kind::rescan_root, 0, 0, 1)}));
    EXPECT_GT(waitCursor([&](std::uint64_t id) { return id != before; }), before);
}

}  // namespace
