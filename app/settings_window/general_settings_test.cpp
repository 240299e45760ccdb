/*
 * Runs the General tab's controller against a real settings store and real files in a temporary
 * directory, so the checks cover what reaches the disk as well as what state() returns. The
 * fixture puts a recording file manager, a scripted alert and a fixed clock in place of the
 * desktop. A test usually calls an action, then compares the settings, the recorded alerts or
 * reveals, and state(). One test goes through GeneralTab itself, because it is about what a box
 * shows after a failed save.
 */
#include "settings_window/general_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>
#include <QSignalSpy>
#include <QTest>

#include <deque>
#include <filesystem>
#include <fstream>

#include "actions/delayed_call.h"
#include "actions/open_metrics_store.h"
#include "core/test_support.h"
#include "platform/session/autostart.h"
#include "settings/index_defaults.h"
#include "settings/settings_store_test_util.h"
#include "settings_window/fake_file_manager.h"
#include "settings_window/general_tab.h"
#include "settings_window/history_store.h"
#include "settings_window/updater.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

using enginetest::TempDir;
using forms::kFirstButton;

// Holds the collaborators that GeneralSettings reaches through pointers, so they have to live as
// long as the controller does.
class GeneralSettingsTest : public ::testing::Test {
  protected:
    // The application object comes first because the tab test creates widgets. The home directory
    // is created here, but the support directory is not, and the reveal test relies on that.
    GeneralSettingsTest() {
        qt_test::widgetTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "config";
        paths.appSupportDir = tmp / "support";
        std::filesystem::create_directories(paths.home);
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
        // Records a copy of the settings for each announcement, so a test can count the saves and
        // look at the last one.
        QObject::connect(store.get(), &settings::SettingsStore::settingsDidChange,
                         [this](const settings::Settings& s) { posted.push_back(s); });
        // The clipboard and storeHolders links stay null: a pause is seen only through the stored
        // defaults, and stores are deleted without stopping anything.
        GeneralSettings::Links l;
        l.store = store.get();
        l.loginItem = &login;
        l.defaults = &defaults;
        l.history = &history;
        l.updater = &updater;
        l.home = paths.home;
        l.privacyStores =
            privacyStores(paths.appSupportDir, paths.appSupportDir + "/activity-history.json", {});
        l.files = &files;
        // Answers are taken from the front of the queue, and an empty queue gives the first
        // button, which confirms. A test therefore queues an answer only where it wants to
        // decline.
        l.alert = [this](forms::AlertStyle, const QString& message, const QString&,
                         const QStringList&) {
            alerts.push_back(message.toStdString());
            const int answer = answers.empty() ? kFirstButton : answers.front();
            if (!answers.empty()) answers.pop_front();
            return answer;
        };
        // The clock stands at 05:46:40 UTC on 6 December 2025, and with the UTC zone below the
        // date in the pause line does not depend on the machine.
        l.now = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
        };
        l.zone = QTimeZone::utc();
        general = std::make_unique<GeneralSettings>(std::move(l));
    }

    // Declared before the members whose initialisers build paths from it.
    TempDir tmp;
    settings::UserPaths paths;
    std::unique_ptr<settings::SettingsStore> store;
    platform::LaunchAtLogin login{tmp / "config", "/usr/bin/tarnix"};
    QSettings defaults{QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat};
    actions::OpenMetricsStore openCounts{defaults, std::make_unique<actions::TimerDelayedCall>()};
    HistoryStore history{defaults, openCounts};
    UpdaterController updater;
    std::vector<settings::Settings> posted;
    FakeFileManager files;
    std::vector<std::string>& revealed = files.revealed;
    std::vector<std::string> alerts;
    std::deque<int> answers;
    // Declared last so that it is destroyed first, while the objects behind its links still exist.
    std::unique_ptr<GeneralSettings> general;
};

TEST_F(GeneralSettingsTest, EveryEditIsSavedAtOnceAndAnnounced) {
    QSignalSpy changed(general.get(), &GeneralSettings::changed);
    general->setShowFolders(true);
    general->setPinned(true);
    general->setIndexHiddenFiles(true);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_TRUE(posted.back().showFolders && posted.back().overlayPinned &&
                posted.back().indexHiddenFiles);
    EXPECT_GE(changed.count(), 3);  // each save redraws the tab
    // A second store reads the same file, which shows that the edit reached the disk and not just
    // the first store's memory.
    settings::SettingsStore reread(paths.settingsFile(), paths, [](std::string_view) {});
    EXPECT_TRUE(reread.settings().overlayPinned);

    // A save made elsewhere (another tab, the hotkey controller) redraws too.
    const int before = changed.count();
    store->update([](settings::Settings& s) { s.showRecents = false; });
    store->save();
    EXPECT_EQ(changed.count(), before + 1);
    EXPECT_FALSE(general->state().recents);
}

// A box ticked while the settings cannot be saved (the disk is full) does
// not stay ticked: the tab shows what is kept, and the status carries the
// reason for the panel's footer and the Diagnostics.
TEST_F(GeneralSettingsTest, ASettingThatCouldNotBeSavedIsNotShownAsSaved) {
    // Shows that saving works before the limit is set, so the failure further down can only come
    // from the limit.
    ASSERT_TRUE(store->save());
    GeneralTab tab(*general);
    // The tab keeps its boxes private, so this one is found by its label; changing that text in
    // the tab breaks the search.
    QCheckBox* folders = nullptr;
    for (QCheckBox* box : tab.findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Show folders in search results")) folders = box;
    ASSERT_NE(folders, nullptr);
    ASSERT_FALSE(folders->isChecked());
    {
        // The limit lasts only for this block, as the second click has to save normally.
        settings::testing::FileSizeLimit full(64);
        // Aims at the tick mark on the left. The default target is the widget's centre, which can
        // lie outside the clickable part when the box is wider than its label.
        QTest::mouseClick(folders, Qt::LeftButton, {}, QPoint(8, folders->height() / 2));
    }
    EXPECT_FALSE(folders->isChecked());
    EXPECT_FALSE(store->settings().showFolders);
    ASSERT_EQ(store->notices().size(), 1u);
    EXPECT_TRUE(store->notices()[0].starts_with("Settings couldn't be saved"))
        << store->notices()[0];

    // The same click now succeeds, and the successful save also takes back the earlier notice.
    QTest::mouseClick(folders, Qt::LeftButton, {}, QPoint(8, folders->height() / 2));
    EXPECT_TRUE(folders->isChecked());
    EXPECT_TRUE(settings::SettingsStore(paths.settingsFile(), paths, [](std::string_view) {})
                    .settings()
                    .showFolders);
    EXPECT_TRUE(store->notices().empty());
}

TEST_F(GeneralSettingsTest, MaximumResultsAreClamped) {
    // Text without leading digits counts as 0 and is raised to 1, while 500 is lowered to 200. In
    // the last case the leading space and the trailing x are ignored, leaving 17.
    const std::pair<const char*, int> cases[] = {{"0", 1},     {"-5", 1},  {"abc", 1},
                                                 {"500", 200}, {"42", 42}, {" 17x", 17}};
    for (const auto& [text, stored] : cases) {
        general->setMaxResultsText(text);
        EXPECT_EQ(store->settings().maxResults, stored) << text;
        EXPECT_EQ(general->state().maxResults, stored) << text;
    }
}

TEST_F(GeneralSettingsTest, TheLoginItemFollowsTheBoxAndItsFailuresAreShown) {
    // Starts from a known off state, so that turning it on below is a real change whatever the
    // default is.
    general->setLaunchAtLogin(false);
    EXPECT_FALSE(store->settings().launchAtLogin);
    general->setLaunchAtLogin(true);
    EXPECT_TRUE(std::filesystem::exists(tmp / "config/autostart/tarnix.desktop"));
    EXPECT_TRUE(store->settings().launchAtLogin);
    EXPECT_TRUE(general->state().loginOn);
    EXPECT_EQ(general->state().loginStatus, platform::LaunchAtLogin::kOn);
    EXPECT_TRUE(alerts.empty());

    general->setLaunchAtLogin(false);
    // A directory with something in it takes the name of the temporary file, so it can neither be
    // opened as a file nor removed by a plain delete.
    std::filesystem::create_directories(
        tmp / "config/autostart/tarnix.desktop.tmp/x");  // blocks the write
    const std::size_t saves = posted.size();
    general->setLaunchAtLogin(true);
    EXPECT_EQ(alerts, std::vector<std::string>{"Could not change login item"});
    EXPECT_EQ(posted.size(), saves);  // the setting stays
    EXPECT_FALSE(store->settings().launchAtLogin);
    EXPECT_FALSE(general->state().loginOn);
    // The status line must carry the reason for the failure, not simply say that the login item is
    // off.
    EXPECT_NE(general->state().loginStatus.find("autostart entry"), std::string::npos);
}

TEST_F(GeneralSettingsTest, ScopeSwitchesAskFirstAndKeepTheApplicationsRoot) {
    const std::string apps = settings::IndexDefaults::kApplicationsPath;
    // Empties the roots so that the size checks below count only what the switch adds.
    store->update([](settings::Settings& s) { s.roots.clear(); });
    // Only one answer is queued, so the first request is declined and the later ones are
    // confirmed.
    answers = {kFirstButton + 1};  // Cancel
    general->setIndexApplications(true);
    EXPECT_FALSE(store->settings().indexApplications);
    EXPECT_TRUE(store->settings().roots.empty());

    general->setIndexApplications(true);
    general->setIndexApplications(false);
    general->setIndexApplications(true);
    ASSERT_EQ(store->settings().roots.size(), 1u);  // re-enabled, not added twice
    EXPECT_EQ(store->settings().roots[0].path, apps);
    EXPECT_EQ(store->settings().roots[0].id, "applications");
    EXPECT_TRUE(store->settings().roots[0].enabled);
    general->setIndexApplications(false);
    EXPECT_FALSE(store->settings().roots[0].enabled);
    // The three alerts are the declined request and the two confirmed ones; the two calls that
    // turned the switch off added none.
    EXPECT_EQ(alerts.size(), 3u);  // turning off asks nothing

    answers = {kFirstButton + 1};
    general->setIndexEntireDisk(true);
    EXPECT_FALSE(store->settings().indexEntireDisk);
    general->setIndexEntireDisk(true);
    EXPECT_TRUE(store->settings().indexEntireDisk);
}

TEST_F(GeneralSettingsTest, ClearHistoryEmptiesTheUsageMemoryOnlyWhenConfirmed) {
    // Fills three of the places that clearing must empty: the recents, the suggestion choices and
    // the open counts.
    defaults.setValue("TarnixRecentPaths", QStringList{"/a"});
    defaults.setValue(HistoryStore::kSuggestionUsesKey, 3);
    openCounts.record("/a");
    QSignalSpy cleared(&history, &HistoryStore::historyDidClear);
    answers = {kFirstButton + 1};
    general->clearHistory();
    // Declining must stop everything, including the signal, since its listeners would empty their
    // own copies.
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(openCounts.size(), 1u);
    general->clearHistory();
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(openCounts.size(), 0u);
    EXPECT_FALSE(defaults.contains("TarnixRecentPaths"));
    EXPECT_FALSE(defaults.contains(HistoryStore::kSuggestionUsesKey));
}

TEST_F(GeneralSettingsTest, ClipboardPauseLineAndPanelSize) {
    EXPECT_EQ(general->state().clipboardPauseLine, "Clipboard capture is not paused.");
    general->pauseClipboardForAnHour();
    // The pause is stored as its end in seconds since 1970: 1'765'000'000 plus 3'600.
    EXPECT_EQ(defaults.value("tarnix.clipboard.pauseUntil").toDouble(), 1'765'003'600.0);
    // Compares only the start of the line, so the wording of the time after the date is left open.
    EXPECT_EQ(general->state().clipboardPauseLine.rfind("Paused until 6 Dec 2025", 0), 0u)
        << general->state().clipboardPauseLine;
    // The key is still present but its moment has passed, so an expired pause must read as no
    // pause without anyone removing it.
    defaults.setValue("tarnix.clipboard.pauseUntil", 1'000.0);  // in the past
    EXPECT_EQ(general->state().clipboardPauseLine, "Clipboard capture is not paused.");

    general->resetPanelSize();
    EXPECT_EQ(general->state().panelSize, "Panel size: 1140 \u00d7 600");
    EXPECT_FALSE(general->state().updatesAvailable);
    // Linux has no Full Disk Access: nothing about it is shown.
    EXPECT_EQ(general->state().accessStatus, "");
    EXPECT_EQ(general->state().accessHint, "");
}

TEST_F(GeneralSettingsTest, StoresAreRevealedOrDeletedAfterAsking) {
    const std::string activity = paths.appSupportDir + "/activity-history.json";
    const auto& stores = general->privacyStores();
    // Looks the store up by name so the test does not depend on the list's order. If it were not
    // found, the index would equal the size and the assertion below would stop the test.
    const int history =
        int(std::find_if(stores.begin(), stores.end(),
                         [](const PrivacyStore& s) { return s.name == "activity-history.json"; }) -
            stores.begin());
    ASSERT_LT(history, int(stores.size()));
    general->revealPrivacyStore(history);  // neither the file nor its folder exists
    EXPECT_TRUE(revealed.empty());
    std::filesystem::create_directories(paths.appSupportDir);
    // With the folder there but not the file, the folder is shown instead.
    general->revealPrivacyStore(history);
    EXPECT_EQ(revealed, std::vector<std::string>{paths.appSupportDir});
    std::ofstream(activity) << "[]";
    general->revealPrivacyStore(history);
    EXPECT_EQ(revealed.back(), activity);
    // An index of 9 must reveal nothing, even though the support folder exists by now.
    general->revealPrivacyStore(9);
    EXPECT_EQ(revealed.size(), 2u);

    answers = {kFirstButton + 1};
    general->deletePrivacyStore(history);
    EXPECT_TRUE(std::filesystem::exists(activity));
    general->deletePrivacyStore(history);
    EXPECT_FALSE(std::filesystem::exists(activity));
    // Deleting a store whose file is already gone reports that.
    general->deletePrivacyStore(history);
    EXPECT_EQ(alerts.back(), "activity-history.json is not there");
}

}  // namespace
}  // namespace tarnix::settings_window
