// The supervisor against the real tarnix-helper on temporary trees, and
// against small stand-in scripts for the endings a real helper does not
// choose (a failure on demand, ignoring QUIT). Restart delays run on a fake
// clock; the teardown's waits are shortened.
#include "supervisor/content_helper.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/capi_test_engine.h"
#include "core/test_support.h"
#include "engine_client/stored_roots.h"
#include "supervisor/pdf_test_support.h"
#include "tarnix.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

namespace fs = std::filesystem;
using enginetest::TempDir;
using Kind = HelperState::Kind;

class FakeClock final : public HelperClock {
  public:
    double now() override { return now_; }
    Token schedule(double seconds, std::function<void()> fn) override {
        pending_.emplace(++last_, Item{seconds, std::move(fn)});
        return last_;
    }
    void cancel(Token token) override { pending_.erase(token); }
    // Delays still scheduled, in the order they were scheduled.
    std::vector<double> delays() const {
        std::vector<double> d;
        for (const auto& [token, item] : pending_) d.push_back(item.seconds);
        return d;
    }
    // Runs the latest scheduled call at its time.
    void fireLast() {
        ASSERT_FALSE(pending_.empty());
        auto it = std::prev(pending_.end());
        Item item = std::move(it->second);
        pending_.erase(it);
        now_ += item.seconds;
        item.fn();
    }
    double now_ = 1000;

  private:
    struct Item {
        double seconds;
        std::function<void()> fn;
    };
    Token last_ = 0;
    std::map<Token, Item> pending_;
};

settings::Settings contentSettings() {
    settings::Settings s;
    s.indexContent = true;
    return s;
}

std::string writeScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
}

class Supervised : public ::testing::Test {
  protected:
    void SetUp() override {
        ::signal(SIGPIPE, SIG_IGN);
        qt_test::qtTestApp();
        fs::create_directories(tree_.path());
    }
    ContentHelper::Options options(std::string helper, HelperClock* clock) {
        ContentHelper::Options o;
        o.appSupport = app_.path();
        o.home = "/nonexistent-home";
        o.roots = &treeRoot_;
        o.helperPath = [helper]() -> std::optional<std::string> { return helper; };
        o.clock = clock;
        o.quitWait = std::chrono::milliseconds(150);
        o.terminateWait = std::chrono::milliseconds(150);
        o.log = [this](std::string_view line) { logged_.emplace_back(line); };
        return o;
    }
    std::size_t launches() const {
        return static_cast<std::size_t>(
            std::count(logged_.begin(), logged_.end(), "helper child started"));
    }
    static bool waitFor(const std::function<bool()>& cond, int ms = 20'000) {
        return QTest::qWaitFor(cond, ms);
    }

    TempDir app_, tree_, scripts_;
    engine_client::FixedRoots treeRoot_{{tree_.path()}};
    engine_client::FixedRoots treeAndStored_{{tree_.path()}, true};
    std::vector<std::string> logged_;
};

// A helper that ends with the status written in the file "die" as soon as
// that file exists.
std::string dyingHelper(const TempDir& dir) {
    return writeScript(dir.path() + "/helper", "read policy\nwhile [ ! -e '" + dir.path() +
                                                   "/die' ]; do sleep 0.02; done\nexit $(cat '" +
                                                   dir.path() + "/die')\n");
}

void setDie(const TempDir& dir, const char* status) {
    std::ofstream(dir.path() + "/die") << status;
}

TEST_F(Supervised, RestartsBackOffThenGiveUp) {
    FakeClock clock;
    setDie(scripts_, "1");
    ContentHelper helper(options(dyingHelper(scripts_), &clock));
    helper.apply(contentSettings());
    for (double delay : {1.0, 2.0, 4.0, 8.0}) {
        ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::restarting; }));
        EXPECT_EQ(helper.state(), HelperState::restarting(delay));
        EXPECT_EQ(clock.delays(), std::vector<double>{delay});
        clock.fireLast();
        ASSERT_TRUE(waitFor([&] { return helper.state().kind != Kind::restarting; }));
    }
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::failed; }));
    EXPECT_EQ(
        helper.state().statusLine(),
        "Content indexing is not running (stopped 5 times in a row). Name search is unaffected.");
    EXPECT_TRUE(clock.delays().empty());
    EXPECT_EQ(launches(), 5u);
    EXPECT_NE(std::find(logged_.begin(), logged_.end(), "helper exited (status 1, failure 5)"),
              logged_.end());

    // A new snapshot generation starts it again with a fresh count: one
    // more failure is the first of a new series, not the end.
    helper.update(7, 0);
    ASSERT_TRUE(
        waitFor([&] { return launches() == 6u && helper.state().kind == Kind::restarting; }));
    EXPECT_EQ(helper.state(), HelperState::restarting(1));
    EXPECT_EQ(helper.consecutiveFailures(), 1);
}

TEST_F(Supervised, NothingStartsWhileTheDataFolderIsRefused) {
    FakeClock clock;
    ContentHelper helper(options(dyingHelper(scripts_), &clock));
    ASSERT_EQ(::chmod(app_.path().c_str(), 0777), 0);  // writable by others: the program refuses it
    helper.apply(contentSettings());
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::failed; }));
    EXPECT_EQ(helper.state(), HelperState::failed(ContentHelper::kRefusedFolderReason));
    helper.update(5, 0);  // a snapshot generation does not start it either
    QTest::qWait(50);
    EXPECT_EQ(launches(), 0u);
    EXPECT_TRUE(clock.delays().empty());
    EXPECT_EQ(std::count_if(logged_.begin(), logged_.end(),
                            [](const std::string& l) {
                                return l.starts_with("helper not started: the data folder ");
                            }),
              1);

    // Once the folder is private again, the next settings change starts it.
    ASSERT_EQ(::chmod(app_.path().c_str(), 0700), 0);
    settings::Settings changed = contentSettings();
    changed.indexHiddenFiles = true;
    helper.apply(changed);
    ASSERT_TRUE(waitFor([&] { return launches() == 1u; }));
}

TEST_F(Supervised, ARunOfThirtySecondsClearsTheCount) {
    FakeClock clock;
    setDie(scripts_, "1");
    ContentHelper helper(options(dyingHelper(scripts_), &clock));
    helper.apply(contentSettings());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::restarting; }));
        fs::remove(scripts_.path() + "/die");
        clock.fireLast();
        ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::starting; }));
        if (i < 2) setDie(scripts_, "1");
    }
    // The fourth run lives 45 s before it fails: counted as the first.
    clock.now_ += 45;
    setDie(scripts_, "1");
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::restarting; }));
    EXPECT_EQ(helper.state(), HelperState::restarting(1));
    EXPECT_EQ(helper.consecutiveFailures(), 1);
}

TEST_F(Supervised, NoIndexYetWaitsForTheFirstSnapshot) {
    FakeClock clock;
    // The real helper on a folder without an index ends with status 3.
    ContentHelper helper(options(TARNIX_HELPER_PATH, &clock));
    helper.apply(contentSettings());
    ASSERT_TRUE(waitFor([&] {
        return std::find(logged_.begin(), logged_.end(), "helper waits for the first index") !=
               logged_.end();
    }));
    // The designed first start is not logged as a helper that failed.
    EXPECT_EQ(std::find_if(logged_.begin(), logged_.end(),
                           [](const std::string& l) { return l.starts_with("helper exited"); }),
              logged_.end());
    EXPECT_EQ(helper.state().kind, Kind::starting);
    EXPECT_TRUE(clock.delays().empty());  // no relaunch every second
    EXPECT_EQ(helper.consecutiveFailures(), 0);
    EXPECT_EQ(launches(), 1u);
    EXPECT_NE(std::find_if(
                  logged_.begin(), logged_.end(),
                  [](const std::string& l) { return l.starts_with("tarnix-helper: no index at"); }),
              logged_.end());
    // A poll with the same generation starts nothing; a new one does.
    helper.update(0, 0);
    QTest::qWait(50);
    EXPECT_EQ(launches(), 1u);
    helper.update(1, 0);
    ASSERT_TRUE(waitFor([&] { return launches() == 2u; }));
}

TEST_F(Supervised, NoIndexAfterTheGenerationMovedRestartsAfterOneSecond) {
    FakeClock clock;
    ContentHelper helper(options(dyingHelper(scripts_), &clock));
    helper.apply(contentSettings());
    ASSERT_TRUE(waitFor([&] { return launches() == 1u; }));
    helper.update(4, 0);  // a snapshot appeared while the helper started
    setDie(scripts_, "3");
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::restarting; }));
    EXPECT_EQ(helper.state(), HelperState::restarting(1));
    EXPECT_EQ(*helper.state().statusLine(),
              "Content indexing stopped unexpectedly. Restarting in 1s \u2014 name search is "
              "unaffected.");
    EXPECT_EQ(helper.consecutiveFailures(), 0);
}

TEST_F(Supervised, TeardownEscalatesWhenQuitIsIgnored) {
    struct Case {
        const char* trap;  // what the stand-in does with SIGTERM
        const char* signals;
    };
    for (const Case c :
         {Case{"", ""}, Case{"trap 'echo term >> \"$D/signals\"' TERM\n", "term\n"}}) {
        TempDir dir;
        const std::string helperPath =
            writeScript(dir.path() + "/helper", "D='" + dir.path() + "'\n" + c.trap +
                                                    "echo $$ > \"$D/pid\"\n"
                                                    "read policy\necho READY\n"
                                                    // "wait" gives way to a caught signal at once.
                                                    "while :; do sleep 5 & wait $!; done\n");
        ContentHelper::Options o = options(helperPath, nullptr);
        o.quitWait = o.terminateWait = std::chrono::milliseconds(300);
        ContentHelper helper(std::move(o));
        helper.apply(contentSettings());
        ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::running; }));
        pid_t pid = 0;
        std::ifstream(dir.path() + "/pid") >> pid;
        ASSERT_GT(pid, 0);
        bool done = false;
        QElapsedTimer elapsed;
        elapsed.start();
        helper.beginShutdown([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        EXPECT_GE(elapsed.elapsed(), 300);
        EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
        std::stringstream got;
        got << std::ifstream(dir.path() + "/signals").rdbuf();
        EXPECT_EQ(got.str(), c.signals);
        // A second stop sends nothing and is done as well.
        bool again = false;
        helper.beginShutdown([&] { again = true; });
        EXPECT_TRUE(waitFor([&] { return again; }));
    }
}

using MainEngine = tarnix::enginetest::CapiMainEngine;

TEST_F(Supervised, RealHelperIndexesTextAndPdfAndFollowsChanges) {
    std::ofstream(tree_.path() + "/notes.txt") << "wombat burrow";
    std::ofstream(tree_.path() + "/paper.pdf", std::ios::binary)
        << testing::onePagePdf("quokka meadow");
    MainEngine engine(app_.path(), tree_.path());
    ASSERT_TRUE(waitFor([&] { return engine.status().snapshot_generation > 0; }));

    ContentHelper helper(options(TARNIX_HELPER_PATH, nullptr));
    QSignalSpy revisions(&helper, &ContentHelper::filesDidChange);
    // The engine client's status poll, faster.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const tarnix_status s = engine.status();
        helper.update(s.snapshot_generation, s.last_event_ms);
    });
    poll.start(100);
    helper.apply(contentSettings());
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::running; }));
    const auto found = [&](const std::string& query, const std::string& path) {
        const std::vector<std::string> hits = engine.search(query);
        return std::find(hits.begin(), hits.end(), path) != hits.end();
    };
    ASSERT_TRUE(waitFor([&] { return found("content:wombat", tree_.path() + "/notes.txt"); }));
    // The PDF's text came from the main program's extraction.
    ASSERT_TRUE(waitFor([&] { return found("content:quokka", tree_.path() + "/paper.pdf"); }));
    ASSERT_TRUE(waitFor([&] { return helper.files() >= 2 && helper.pending() == 0; }));
    EXPECT_GE(revisions.count(), 1);

    // A file saved under the root reaches the helper through content-delta.log.
    QElapsedTimer saved;
    saved.start();
    std::ofstream(tree_.path() + "/fresh.txt") << "platypus river";
    ASSERT_TRUE(waitFor([&] { return found("content:platypus", tree_.path() + "/fresh.txt"); }));
    std::printf("saved file found by content: after %lld ms (engine poll every 100 ms)\n",
                static_cast<long long>(saved.elapsed()));

    poll.stop();
    bool done = false;
    helper.beginShutdown([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(std::find_if(logged_.begin(), logged_.end(),
                           [](const std::string& l) { return l.starts_with("helper exited"); }),
              logged_.end());
}

TEST_F(Supervised, SettingsDecideWhetherItRuns) {
    FakeClock clock;
    ContentHelper helper(options(dyingHelper(scripts_), &clock));
    QSignalSpy states(&helper, &ContentHelper::stateChanged);
    helper.apply(settings::Settings{});  // content indexing off
    EXPECT_EQ(helper.state().kind, Kind::disabled);
    EXPECT_EQ(states.count(), 0);  // already disabled: no call
    helper.update(3, 3);           // not wanted: nothing sent, nothing started
    QTest::qWait(50);
    EXPECT_EQ(launches(), 0u);

    helper.apply(contentSettings());
    ASSERT_TRUE(waitFor([&] { return launches() == 1u; }));
    helper.apply(contentSettings());  // the same settings: nothing changes
    QTest::qWait(50);
    EXPECT_EQ(launches(), 1u);
    // A new model: the helper is stopped and started again with the same settings.
    helper.restartForNewModel();
    ASSERT_TRUE(waitFor([&] { return launches() == 2u; }));
    EXPECT_EQ(helper.state().kind, Kind::starting);
    helper.apply(settings::Settings{});
    EXPECT_EQ(helper.state().kind, Kind::disabled);
}

TEST_F(Supervised, OnlyWhatTheHelperUsesRestartsItAndABurstRestartsItOnce) {
    FakeClock clock;
    ContentHelper helper(options(dyingHelper(scripts_), &clock));
    settings::Settings s = contentSettings();
    helper.apply(s);
    ASSERT_TRUE(waitFor([&] { return launches() == 1u; }));
    // Its readiness limit runs on the clock beside any restart.
    const auto settling = [&] { return std::ranges::count(clock.delays(), 2.0); };

    // Settings the helper never reads leave the run alone.
    s.maxResults = 20;
    s.clipboardHistory = true;
    s.showRecents = false;
    helper.apply(s);
    QCoreApplication::processEvents();
    EXPECT_EQ(settling(), 0);
    EXPECT_EQ(launches(), 1u);

    // Three edits the helper reads, made one after the other, and a new
    // content-roots.json: one restart, once they settle.
    s.excludeNames.push_back("build");
    helper.apply(s);
    s.indexHiddenFiles = true;
    helper.apply(s);
    helper.reloadPolicy();
    s.excludePaths.push_back("/srv/old");
    helper.apply(s);
    EXPECT_EQ(settling(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(launches(), 1u);
    clock.fireLast();
    ASSERT_TRUE(waitFor([&] { return launches() == 2u; }));
    EXPECT_EQ(settling(), 0);

    // Turned off meanwhile, nothing restarts at all.
    s.excludeNames.push_back("dist");
    helper.apply(s);
    helper.apply(settings::Settings{});
    EXPECT_EQ(helper.state().kind, Kind::disabled);
    EXPECT_TRUE(clock.delays().empty());
}

TEST_F(Supervised, ChangesThatArriveWhileARestartSettlesGoToTheNextHelper) {
    FakeClock clock;
    // Each run notes its process id in "order", answers READY and writes
    // every line it is sent to a file named by its id.
    const std::string runs = scripts_.path() + "/runs";
    fs::create_directories(runs);
    const std::string helperScript =
        writeScript(scripts_.path() + "/echo-helper",
                    "echo $$ >> '" + runs +
                        "/order'\nread policy\necho READY\nwhile read line; do "
                        "echo \"$line\" >> '" +
                        runs + "/'$$; done\n");
    ContentHelper::Options o = options(helperScript, &clock);
    o.roots = &treeAndStored_;
    ContentHelper helper(std::move(o));
    settings::Settings s = contentSettings();
    helper.apply(s);
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::running; }));

    // A folder is added: the settings change, and the engine's walk of it
    // writes its files to the delta log before the restart is due.
    s.roots.push_back({"B", tree_.path() + "/added", true, false, {}});
    helper.apply(s);
    fs::create_directories(app_.path() + "/index");
    std::ofstream(app_.path() + "/index/content-delta.log")
        << "+" << tree_.path() << "/added/a.txt\n";
    helper.update(0, 1);
    QCoreApplication::processEvents();
    clock.fireLast();  // the settled restart
    ASSERT_TRUE(waitFor([&] { return launches() == 2u && helper.state().kind == Kind::running; }));
    const std::string want = "CHANGED " + tree_.path() + "/added/a.txt";
    // The second run is told, and the first never was.
    const auto told = [&](std::size_t run) {
        std::ifstream order(runs + "/order");
        std::string pid;
        for (std::size_t i = 0; i <= run; ++i) std::getline(order, pid);
        std::ifstream in(runs + "/" + pid);
        for (std::string line; std::getline(in, line);)
            if (line == want) return true;
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return told(1); }));
    EXPECT_FALSE(told(0));
    bool done = false;
    helper.beginShutdown([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

// A helper that is killed may not have stored the changes it was sent, and
// the next one reads the newest snapshot, which may lack them: the lines
// since before that snapshot are sent to it again after READY; older ones,
// which the snapshot holds, are not.
TEST_F(Supervised, ChangesSentToAHelperThatWasKilledReachTheNextOne) {
    FakeClock clock;
    const std::string runs = scripts_.path() + "/runs";
    fs::create_directories(runs);
    const std::string helperScript =
        writeScript(scripts_.path() + "/echo-helper",
                    "echo $$ >> '" + runs +
                        "/order'\nread policy\necho READY\nwhile read line; do "
                        "echo \"$line\" >> '" +
                        runs + "/'$$; done\n");
    ContentHelper helper(options(helperScript, &clock));
    helper.apply(contentSettings());
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::running; }));
    const auto pidOf = [&](std::size_t run) {
        std::ifstream order(runs + "/order");
        std::string pid;
        for (std::size_t i = 0; i <= run; ++i) std::getline(order, pid);
        return pid;
    };
    const auto toldTo = [&](std::size_t run) {
        std::vector<std::string> lines;
        std::ifstream in(runs + "/" + pidOf(run));
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("CHANGED ")) lines.push_back(line.substr(8));
        return lines;
    };
    // Each file saved, then the poll that sees it, with a new snapshot each time.
    fs::create_directories(app_.path() + "/index");
    std::ofstream log(app_.path() + "/index/content-delta.log");
    std::uint64_t generation = 0;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        log << "+" << tree_.path() << "/" << name << "\n" << std::flush;
        ++generation;
        helper.update(generation, generation);
    }
    const std::vector<std::string> all{tree_.path() + "/a.txt", tree_.path() + "/b.txt",
                                       tree_.path() + "/c.txt"};
    ASSERT_TRUE(waitFor([&] { return toldTo(0).size() == 3u; }));
    EXPECT_EQ(toldTo(0), all);

    ASSERT_EQ(::kill(std::stoi(pidOf(0)), SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return helper.state().kind == Kind::restarting; }));
    clock.fireLast();
    ASSERT_TRUE(waitFor([&] { return launches() == 2u && helper.state().kind == Kind::running; }));
    // a.txt was in the snapshot before the newest; b.txt may not be in the newest.
    // The lines come in their order: once c.txt is there, a.txt would be too.
    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> told = toldTo(1);
        return !told.empty() && told.back() == all[2];
    }));
    EXPECT_EQ(toldTo(1), (std::vector<std::string>{all[1], all[2]}));
    bool done = false;
    helper.beginShutdown([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
}

}  // namespace
}  // namespace tarnix::shell
