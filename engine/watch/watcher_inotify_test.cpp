// The watcher over the real inotify backend, in a temporary root, with a
// recording sink in place of the applier. Every wait has a generous deadline;
// nothing is timed.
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

namespace {

namespace fs = std::filesystem;
namespace pw = platform::watch;
using engine::Engine;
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

engine::Seams inotifySeams() {
    engine::Seams s = engine::defaultSeams();
    s.tick_ms = 3'600'000;
    s.walk.runJob = watchtest::noWalk;
    s.watcher.start = [](Engine& e) {
        watchtest::waitWalkIdle(e);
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

    // The saved id cannot be replayed: the root is rescanned, and the ids of
    // the new run continue above the old ones.
    start();
    ASSERT_TRUE(waitRun({rec(root_, Kind::rescan_root, 0, 0, 1)}));
    EXPECT_GT(waitCursor([&](std::uint64_t id) { return id != before; }), before);
}

}  // namespace
