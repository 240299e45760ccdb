/*
 * Runs AppLifecycle with parts that write their calls into a shared journal instead of acting,
 * while the settings store and the engine client are real ones working in a temporary directory.
 * The lifecycle tests build it from parts(), call startUp and then read the journal, the log file,
 * the status item's lines or the signals. The recording roots give no folder, so the client
 * reports kNoRootMessage, which several tests expect. The last test checks startupChord alone,
 * from a table.
 */
#include "shell/app_lifecycle.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "log/tarnix_log.h"
#include "settings/settings_store.h"
#include "shell/status_line.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

using settings::Settings;

// One journal for every recording part, so the test sees the order across them.
using Journal = std::vector<std::string>;

struct RecordingHotkey : HotkeyPart {
    explicit RecordingHotkey(Journal& j) : journal(j) {}
    bool recordingSuspended() const override { return suspended; }
    void registerChord(std::uint32_t key, std::uint32_t mods) override {
        journal.push_back("hotkey register " + std::to_string(key) + " " + std::to_string(mods));
    }
    void unregisterAll() override { journal.push_back("hotkey unregister"); }
    Journal& journal;
    bool suspended = false;
};

// Keeps the callback instead of calling it, so the test itself decides when the helper has
// stopped. The callback refers to the AppLifecycle that made it and must run while that object
// lives.
struct RecordingHelper : HelperSupervisorPart {
    explicit RecordingHelper(Journal& j) : journal(j) {}
    void apply(const Settings&) override { journal.push_back("helper apply"); }
    void beginShutdown(std::function<void()> done) override {
        journal.push_back("helper shutdown");
        pendingDone = std::move(done);
    }
    Journal& journal;
    std::function<void()> pendingDone;
};

// Serves twice: the engine client activates its folders through it, and AppLifecycle stops it as
// folderAccess. Both calls therefore land in the same journal. The empty path list is what leaves
// the client without a folder.
struct RecordingRoots : engine_client::RootSource {
    explicit RecordingRoots(Journal& j) : journal(j) {}
    void activate(const Settings&) override { journal.push_back("folders activate"); }
    std::vector<std::string> activeRootPaths(const Settings&) override { return {}; }
    void stopAll() override { journal.push_back("folders stop"); }
    Journal& journal;
};

struct RecordingOpenCounts : OpenCountsPart {
    explicit RecordingOpenCounts(Journal& j) : journal(j) {}
    void flush() override { journal.push_back("open counts flush"); }
    Journal& journal;
};

struct RecordingStatusItem : StatusItemPart {
    explicit RecordingStatusItem(Journal& j) : journal(j) {}
    void install() override { journal.push_back("status item"); }
    void setStatusLine(std::string_view line) override { lines.emplace_back(line); }
    Journal& journal;
    std::vector<std::string> lines;
};

// The program's own steps: the engine client over the test's store and
// roots, the rest only journalled.
struct RecordingSteps : StartupSteps {
    RecordingSteps(Journal& j, const settings::UserPaths& p) : journal(j), paths(p) {}
    // Needs `store` and `roots` to be set, which the fixture's parts() does. `paths` is read here
    // and not at construction, so the fixture can fill it in after this object was made.
    std::unique_ptr<engine_client::EngineClient> makeEngineClient() override {
        journal.push_back("engine client");
        engine_client::EngineClient::Options o;
        o.store = store;
        o.roots = roots;
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        return std::make_unique<engine_client::EngineClient>(std::move(o));
    }
    void makePanel(engine_client::EngineClient* engine) override {
        journal.push_back(engine ? "panel over the client" : "panel without a client");
    }
    void registerLoginItem() override { journal.push_back("login item"); }
    // Calls fileCount at once, while startUp is still running, so the journal shows the number the
    // client reports at that moment.
    void showOnboardingIfNeeded(std::function<std::uint64_t()> fileCount) override {
        journal.push_back("first run, " + std::to_string(fileCount()) + " files");
    }
    void whatsNew() override { journal.push_back("what's new"); }
    Journal& journal;
    const settings::UserPaths& paths;
    settings::SettingsStore* store = nullptr;
    engine_client::RootSource* roots = nullptr;
};

// The order of the members matters. `tmp` comes first and is destroyed last, after the store that
// works in it; `journal` and `paths` come before the parts that keep references to them.
class TarnixAppTest : public ::testing::Test {
  protected:
    TarnixAppTest() {
        qt_test::qtTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "home/.config";
        paths.appSupportDir = tmp / "support";
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
        // The log path is shared by the whole program, so each test points it at its own directory
        // and reads only its own entries.
        TarnixLog::setFilePath(tmp / "tarnix.log");
    }

    // Call this after a test has replaced `store`: the raw pointers are taken here, and those from
    // an earlier call would point to the destroyed store.
    ShellParts parts() {
        ShellParts p;
        p.store = store.get();
        steps.store = store.get();
        steps.roots = &roots;
        p.steps = &steps;
        p.folderAccess = &roots;
        p.hotkey = &hotkey;
        p.helper = &helper;
        p.openCounts = &openCounts;
        p.statusItem = &statusItem;
        return p;
    }

    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::unique_ptr<settings::SettingsStore> store;
    Journal journal;
    RecordingHotkey hotkey{journal};
    RecordingHelper helper{journal};
    RecordingRoots roots{journal};
    RecordingOpenCounts openCounts{journal};
    RecordingStatusItem statusItem{journal};
    RecordingSteps steps{journal, paths};
};

TEST_F(TarnixAppTest, StartsPartsInOrderAndReleasesThemInOrderAfterTheHelperStopped) {
    AppLifecycle lifecycle(parts());
    lifecycle.startUp();
    // AppLifecycle never activates folders itself: "folders activate" comes from the client, and
    // its place shows that the client does so before the panel is made. 49 and 2048 (0x800) are
    // the default Option-Space from the settings, as no settings file exists yet.
    EXPECT_EQ(journal, (Journal{"engine client", "folders activate", "panel over the client",
                                "hotkey register 49 2048", "status item", "login item",
                                "first run, 0 files", "helper apply", "what's new"}));
    EXPECT_TRUE(enginetest::slurp(tmp / "tarnix.log").ends_with(" launched\n"));
    ASSERT_TRUE(lifecycle.lastStatus());
    EXPECT_EQ(lifecycle.lastStatus()->message, engine_client::EngineClient::kNoRootMessage);

    journal.clear();
    QSignalSpy terminated(&lifecycle, &AppLifecycle::terminated);
    lifecycle.requestQuit();
    lifecycle.requestQuit();  // a second request while quitting changes nothing
    EXPECT_EQ(journal, (Journal{"helper shutdown"}));
    EXPECT_EQ(terminated.count(), 0) << "nothing is released before the helper has stopped";
    // Plays the helper's end. finishQuit runs inside this call, so the release steps and the
    // signal can be checked right after it, without running an event loop.
    helper.pendingDone();
    EXPECT_EQ(journal, (Journal{"helper shutdown", "hotkey unregister", "folders stop",
                                "open counts flush"}));
    EXPECT_EQ(terminated.count(), 1);
}

// The closing brace is missing and "roots" is a number, so the store reports a load problem, and
// startUp writes it to the log.
TEST_F(TarnixAppTest, AnUndecodableSettingsFileIsNamedInTheProgramsLog) {
    std::filesystem::create_directories(paths.appSupportDir);
    std::ofstream(paths.settingsFile()) << "{\"roots\": 7";
    // The fixture's store was made before the file existed, so a new one is needed to read it.
    store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                      [](std::string_view) {});
    AppLifecycle lifecycle(parts());
    lifecycle.startUp();
    const std::string log = enginetest::slurp(tmp / "tarnix.log");
    const std::size_t at = log.find(" settings partly decoded, keeping what was read: ");
    ASSERT_NE(at, std::string::npos) << log;
    // Cuts the entry off at its line end, so the name of the kept file must stand in the same
    // entry as the problem and not somewhere later in the log.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("; the file was kept as settings.json.corrupt-"), std::string::npos)
        << line;
    // The no-folder status tells the user what to do next.
    EXPECT_EQ(lifecycle.lastStatus()->message, engine_client::EngineClient::kNoRootMessage);
}

TEST_F(TarnixAppTest, TheStatusLineFollowsTheEngineAndTheHelper) {
    AppLifecycle lifecycle(parts());
    lifecycle.startUp();
    ASSERT_FALSE(statusItem.lines.empty());
    EXPECT_EQ(statusItem.lines.back(), statusLine(*lifecycle.lastStatus(), std::nullopt));
    // No new engine status arrives here: helperStateChanged takes the client's present status and
    // adds the text after " · ". Passing nullopt below must remove it again, leaving the same line
    // as at the start.
    lifecycle.helperStateChanged("Starting the content helper — name search is available.");
    EXPECT_TRUE(statusItem.lines.back().ends_with(
        " · Starting the content helper — name search is available."))
        << statusItem.lines.back();
    lifecycle.helperStateChanged(std::nullopt);
    EXPECT_EQ(statusItem.lines.back(), statusLine(*lifecycle.lastStatus(), std::nullopt));
}

TEST_F(TarnixAppTest, ASuspendedHotkeyIsNotRegistered) {
    hotkey.suspended = true;
    AppLifecycle lifecycle(parts());
    lifecycle.startUp();
    // Counts by prefix, so any call that changes the shortcut would show up, whatever key and
    // modifiers it carried.
    EXPECT_EQ(std::count_if(journal.begin(), journal.end(),
                            [](const auto& e) { return e.starts_with("hotkey"); }),
              0);
}

TEST_F(TarnixAppTest, ReindexWithoutAnEngineDoesNothing) {
    AppLifecycle lifecycle(parts());
    lifecycle.startUp();
    // The spy starts after startUp, whose own status updates would otherwise be counted.
    QSignalSpy statuses(&lifecycle, &AppLifecycle::statusUpdated);
    lifecycle.reindex();
    EXPECT_EQ(statuses.count(), 0);
    EXPECT_EQ(lifecycle.lastStatus()->message, engine_client::EngineClient::kNoRootMessage);
}

// Modifier bits outside the mask are dropped first, and the check for "no modifier" comes after
// that. So 0x1000 | 0x4 becomes 0x1000 and keeps key 12, while 0x80 | 0x2000 becomes 0. In that
// case the whole chord is replaced, key included: 12 gives way to 49 with 0x800.
TEST(StartupChordTest, ModifiersMaskedAndOptionSpaceWithoutAny) {
    struct Case {
        std::uint32_t key, mods;
        Chord expected;
    };
    const Case cases[] = {
        {49, 2048, {49, 0x800}},           // the default Option-Space
        {0, 0x100 | 0x200, {0, 0x300}},    // Command-Shift-A
        {12, 0x1000 | 0x4, {12, 0x1000}},  // bits outside the mask dropped
        {12, 0, {49, 0x800}},              // no modifier at all
        {12, 0x80 | 0x2000, {49, 0x800}},  // only bits outside the mask
    };
    for (const Case& c : cases)
        EXPECT_EQ(startupChord({c.key, c.mods}), c.expected) << c.key << " " << c.mods;
}

}  // namespace
}  // namespace tarnix::shell
