// The watcher inside a whole engine: the engine's side of its host, its seam
// entries and thread over the scripted fake backend, and the real inotify
// backend in a temporary root as the engine starts it (after its full walk,
// or from its snapshot). A recording sink stands in front of the applier (or
// behind it, for the engine's own walk). Every wait has a generous deadline;
// nothing is timed.
#include "api/watch_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/test_seams.h"
#include "core/test_support.h"
#include "index/index.h"
#include "platform/watch/fake_watch_backend.h"
#include "platform/watch/inotify_backend.h"
#include "platform/watch/paths.h"
#include "watch/watcher.h"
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
using enginetest::LogCapture;
using enginetest::TempDir;
using tarnix::Engine;
using tarnix::State;
using watchtest::Config;
using watchtest::Kind;
using watchtest::onDisk;
using watchtest::Rec;
using watchtest::rec;
using watchtest::Sink;

std::unique_ptr<Engine> makeEngine(const Config& c, const tarnix::Seams& seams) {
    auto e = Engine::create(watchtest::options(c), seams);
    EXPECT_TRUE(e.ok()) << tarnix::errorName(e.error());
    if (!e) return nullptr;
    std::unique_ptr<Engine> out = std::move(*e);
    EXPECT_TRUE(enginetest::waitReady(*out));  // the start-up walk has ended
    return out;
}

// Quiet seams with the engine's real watcher entries, but a start that each
// test sets: the watcher it starts stops, drains and reports as in production.
tarnix::Seams watcherSeams() {
    const tarnix::Seams real = tarnix::defaultSeams();
    tarnix::Seams s = enginetest::quietSeams();
    s.watcher = real.watcher;
    return s;
}

// The engine's host with the sink in front of the applier and its serials,
// or (realApplier) behind the engine's applier, with the index's serials.
class SinkHost final : public tarnix::WatchHost {
  public:
    SinkHost(Engine& e, Sink& sink, bool realApplier = false)
        : WatchHost(e), sink_(sink), real_(realApplier) {}

    tarnix::Status apply(std::span<const delta::FsEvent> events) override {
        if (!real_) return sink_.apply(searchLock(), events);
        const tarnix::Status applied = WatchHost::apply(events);
        (void)sink_.apply(searchLock(), events);
        return applied;
    }
    std::uint64_t indexSerial(std::string_view path) override {
        return real_ ? WatchHost::indexSerial(path) : sink_.serial(path);
    }

  private:
    Sink& sink_;
    const bool real_;
};

// ---- the engine's side of the watcher's host --------------------------------------------

TEST(WatchHostTest, IndexSerialIsTheInodeOfALiveFileRecord) {
    TempDir tmp;
    const std::string a = fs::canonical(tmp.path()).string() + "/a";
    fs::create_directories(a);
    auto e = makeEngine(Config{{a}, "", false, {}, {}}, enginetest::quietSeams());
    ASSERT_TRUE(e);
    namespace ix = tarnix::index;
    tarnix::WatchHost host(*e);
    std::lock_guard lk(e->searchLock());
    ix::Index& index = e->index();
    const std::uint32_t root = *index.addRecordFull(0, a, ix::Kind::directory, 0, 0, 0, 11, 0);
    ASSERT_TRUE(index.addRecordFull(root, "f", ix::Kind::file, 0, 1, 2, 42, 0).ok());
    ASSERT_TRUE(index.addRecordFull(root, "d", ix::Kind::directory, 0, 0, 0, 43, 0).ok());
    EXPECT_EQ(host.indexSerial(a + "/f"), 42u);
    EXPECT_EQ(host.indexSerial(a + "/d"), 0u);  // not a file
    EXPECT_EQ(host.indexSerial(a + "/none"), 0u);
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
    tarnix::Seams s = watcherSeams();
    if (g_h->noApply) s.watcher.apply = nullptr;
    s.watcher.start = [](Engine& e) {
        watcher::Setup setup;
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
        watcher::startWith(e, std::make_shared<SinkHost>(e, g_h->sink), std::move(setup));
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
        return makeEngine(c, harnessSeams());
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
    EXPECT_TRUE(log.has("watch: cannot watch " + b_));
    EXPECT_TRUE(log.has("watch: watching 1 root(s), latency 500 ms"));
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
    EXPECT_TRUE(log.has("watch: no stream could be started"));
    ASSERT_TRUE(watcher::watcherFor(*e));
    e->seams().watcher.recordHistory(*e, tarnix::HistoryKind::Create, "", a_ + "/new");
    e->seams().watcher.recordHistory(*e, tarnix::HistoryKind::Rename, a_ + "/new", a_ + "/renamed");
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
         false, "watch: watcher not started: MissingSymbol"},
        {"probe: no inotify", [] { return tarnix::Status(tarnix::Error::InotifyUnavailable); },
         false, "watch: watcher not started: InotifyUnavailable"},
        {"no applier", {}, true, "watch: watcher not started: Unavailable"},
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
        e->seams().watcher.recordHistory(*e, tarnix::HistoryKind::Create, "",
                                         a_ + "/x");  // nothing to record into; no crash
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
    EXPECT_TRUE(log.has("watch: watcher not started: TooManyEngines"));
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

// When the watch limit leaves a folder unwatched, the status says what to
// raise, whole, after as much of the engine's own text as still fits.
TEST_F(EngineWatcherTest, StatusSaysWhenTheWatchLimitLeavesFoldersUnwatched) {
    auto e = make();
    ASSERT_TRUE(e);
    const std::string note =
        "; watch limit reached: raise fs.inotify.max_user_watches (unwatched folders are "
        "rescanned periodically)";
    const auto message = [&] {
        tarnix_status st{};
        e->status(st);
        return std::string(st.message);
    };
    const std::string indexed = "indexed 3 entries (1 dirs) in 1 ms";
    e->setState(State::Ready, indexed);
    EXPECT_EQ(message(), indexed);

    fs::create_directories(a_ + "/full");
    h_.fake(0)->failRegister(a_ + "/full", tarnix::Error::NoSpaceLeft);
    EXPECT_EQ(watcher::registerDirectory(*e, a_ + "/full").error(), tarnix::Error::NoSpaceLeft);
    EXPECT_TRUE(watcher::status(*e).watch_limit);

    std::string accented;  // two bytes a character
    for (int i = 0; i < 100; ++i) accented += "\xC3\xA9";
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {indexed, indexed + note},
        {"", note},
        // Cut to the characters that fit before the note: never half of one.
        {accented, accented.substr(0, (tarnix::kStatusMessageMax - note.size()) / 2 * 2) + note},
    };
    for (const Case& c : cases) {
        e->setState(State::Ready, c.text);
        EXPECT_EQ(message(), c.shown) << c.text;
    }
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

// ---- the real inotify backend under the engine's start ------------------------------------

// What the engine's watcher seam uses here; one test at a time.
struct InotifyHarness {
    Sink sink;
};
InotifyHarness* g_ih = nullptr;

// The watcher over the inotify backend, the sink in front of the applier.
tarnix::Seams inotifySeams() {
    tarnix::Seams s = watcherSeams();
    s.watcher.start = [](Engine& e) {
        watcher::startWith(e, std::make_shared<SinkHost>(e, g_ih->sink));
    };
    return s;
}

// The engine's own walk and event applier; the sink sees every hand-over once
// the applier took it. No maintenance tick: a queued rescan stays queued.
tarnix::Seams walkingSeams() {
    tarnix::Seams s = watcherSeams();
    s.walk.runJob = tarnix::defaultSeams().walk.runJob;
    s.watcher.start = [](Engine& e) {
        watcher::startWith(e, std::make_shared<SinkHost>(e, g_ih->sink, /*realApplier=*/true));
    };
    return s;
}

void append(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::app) << text;
}

class InotifyWatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_ih = &h_;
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
        g_ih = nullptr;
    }

    void start() {
        e_ = makeEngine(Config{{root_}, support_, false, {}, {}}, inotifySeams());
        ASSERT_TRUE(e_);
        ASSERT_TRUE(watcher::watcherFor(*e_));
        ASSERT_EQ(watcher::watcherFor(*e_)->activeStreams(), 1u);
    }

    bool waitRun(const std::vector<Rec>& want) { return h_.sink.waitRun(want); }
    bool waitKind(const std::string& path, Kind kind) { return h_.sink.waitKind(path, kind); }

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

    InotifyHarness h_;
    TempDir tmp_;
    std::string base_, root_, support_;
    std::unique_ptr<Engine> e_;
};

TEST_F(InotifyWatcherTest, AFirstFullWalkNeedsNoRescanAndChangesAfterItArriveLive) {
    fs::create_directories(root_ + "/a/b");
    append(root_ + "/a/b/old.txt", "o");
    e_ = makeEngine(Config{{root_}, support_, false, {}, {}},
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
    e_ = makeEngine(Config{{root_}, support_, false, {}, {}}, seams);
    ASSERT_TRUE(e_);
    ASSERT_TRUE(waitRun({rec(root_, Kind::rescan_root, 0, 0, 1)}));
    EXPECT_GT(waitCursor([&](std::uint64_t id) { return id != before; }), before);
}

}  // namespace
