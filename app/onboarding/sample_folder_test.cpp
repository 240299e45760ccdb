/*
 * Runs the sample folder and the what's-new check against temporary directories and real settings
 * files. Alerts are caught by lambdas and index requests by a fake IndexFolders, so the tests can
 * check both what was written and what the user would have been told. One test goes further and
 * starts an engine client over the installed folder, to prove that the search suggested in the
 * alert finds its file. The what's-new tests call the check repeatedly on one QSettings, each call
 * building on the version stored before it.
 */
#include "onboarding/sample_folder.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"
#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "testing/widget_test_app.h"

namespace tarnix::shell {
namespace {

using enginetest::slurp;
using enginetest::TempDir;

// One alert as the code under test raised it, kept so that style and texts can be compared
// afterwards.
struct Recorded {
    AlertStyle style;
    std::string message;
    std::string info;
};

// Stands in for the settings side: `covered` sets the answer to covers(), and `added` keeps the
// folders passed to addIndexed() in order.
struct RecordingFolders final : IndexFolders {
    bool covered = false;
    std::vector<std::string> added;
    bool covers(const std::string&) override { return covered; }
    bool addIndexed(const std::string& folder) override {
        added.push_back(folder);
        return true;
    }
    bool addFolder() override { return false; }
};

// Goes through trySampleFiles rather than install, so files, index request and alert are checked
// in one run.
TEST(SampleFolder, WritesSixFilesOfOneForm) {
    TempDir home;
    std::vector<Recorded> alerts;
    RecordingFolders folders;
    trySampleFiles(home.path(), folders,
                   [&](AlertStyle s, const std::string& m, const std::string& i) {
                       alerts.push_back({s, m, i});
                   });
    const std::string folder = home / "Documents/Tarnix Sample";
    ASSERT_EQ(SampleFolder::pathIn(home.path()), folder);

    // Line counts in the order of SampleFolder::files; a changed, added or reordered sample needs
    // its number changed here too.
    const std::size_t lines[] = {8, 6, 7, 8, 6, 6};
    std::size_t i = 0;
    for (const SampleFile& f : SampleFolder::files) {
        SCOPED_TRACE(std::string(f.name));
        const std::string text = slurp(folder + "/" + std::string(f.name));
        EXPECT_EQ(text, f.body);
        // The bodies have no final line break, so the lines are one more than the breaks: the
        // lease has 7 breaks and 8 lines.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, static_cast<long>(lines[i++]));
        EXPECT_NE(text.back(), '\n');
        // Name, empty line, the sample note, empty line, then the content.
        std::string name(f.name);
        // Drops the four characters of ".txt", as a file's first line is its name without the
        // extension: "Essay Brief.txt" starts with "Essay Brief".
        name.resize(name.size() - 4);
        EXPECT_TRUE(text.starts_with(name + "\n\nThis is a sample file")) << text;
        EXPECT_NE(text.find(".\n\n"), std::string::npos);
        // Read as unsigned char because plain char may be signed, and a byte such as 0xE2 would
        // then be negative and never reach 0x80.
        for (unsigned char c : text) {
            if (c >= 0x80) {
                EXPECT_EQ(f.name, "Electricity Bill.txt");  // only its en dash
            }
        }
    }
    // Shared words tie the files together.
    for (const char* name :
         {"Fernhill Lease.txt", "Electricity Bill.txt", "Group Project Outline.txt"})
        EXPECT_NE(slurp(folder + "/" + name).find("Fernhill Road"), std::string::npos) << name;
    EXPECT_NE(slurp(folder + "/Electricity Bill.txt").find("\xe2\x80\x93"), std::string::npos);

    EXPECT_EQ(folders.added, std::vector<std::string>{folder});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].style, AlertStyle::informational);
    EXPECT_EQ(alerts[0].message, "Sample files are in Documents");
    EXPECT_EQ(alerts[0].info, "Look in Documents/Tarnix Sample. Try searching for fernhill lease.");
}

// One sample name is taken beforehand by the user's own text. It must survive while a missing
// sample is still written beside it, and a covered folder must not be added again.
TEST(SampleFolder, AnExistingFolderIsLeftAsItIs) {
    TempDir home;
    const std::string folder = SampleFolder::pathIn(home.path());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Fernhill Lease.txt") << "my own notes";
    RecordingFolders folders;
    folders.covered = true;  // Documents is indexed already
    int alerts = 0;
    trySampleFiles(home.path(), folders,
                   [&](AlertStyle, const std::string&, const std::string&) { ++alerts; });
    EXPECT_EQ(slurp(folder + "/Fernhill Lease.txt"), "my own notes");
    EXPECT_EQ(slurp(folder + "/Week 6 Notes.txt"), SampleFolder::files[1].body);
    EXPECT_TRUE(folders.added.empty());
    EXPECT_EQ(alerts, 1);  // the alert shows again
}

TEST(SampleFolder, AFolderThatCannotBeMadeIsReported) {
    TempDir home;
    // A regular file named Documents makes creating the directories below it fail, whatever rights
    // the test runs with.
    std::ofstream(home / "Documents") << "a file where the folder should be";
    RecordingFolders folders;
    std::vector<Recorded> alerts;
    trySampleFiles(home.path(), folders,
                   [&](AlertStyle s, const std::string& m, const std::string& i) {
                       alerts.push_back({s, m, i});
                   });
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].style, AlertStyle::warning);
    EXPECT_EQ(alerts[0].message, "Could not add sample files");
    // Only checked for being there, since the wording comes from strerror and depends on the
    // system and locale.
    EXPECT_FALSE(alerts[0].info.empty());
    // The failure must end the run before the index is asked to take a folder that does not exist.
    EXPECT_TRUE(folders.added.empty());
}

// The suggested search finds the sample files once their folder is indexed.
TEST(SampleFolder, TheSuggestedSearchFindsThem) {
    qt_test::widgetTestApp();
    TempDir tmp;
    ASSERT_EQ(SampleFolder::install(SampleFolder::pathIn(tmp / "home")), 0);
    settings::UserPaths paths;
    paths.home = tmp / "home";
    paths.configHome = tmp / "home/.config";
    paths.appSupportDir = tmp / "support";
    settings::SettingsStore store(tmp / "settings.json", paths, [](std::string_view) {});
    store.update([&](settings::Settings& s) {
        s.roots = {{"sample", SampleFolder::pathIn(paths.home), true, false, std::nullopt}};
    });
    // The client's options point to the store and these roots, so both are declared before the
    // client and outlive it.
    engine_client::StoredRoots roots;
    engine_client::EngineClient::Options o;
    o.store = &store;
    o.roots = &roots;
    o.appSupport = paths.appSupportDir;
    o.home = paths.home;
    o.pollInterval = std::chrono::milliseconds(5);
    engine_client::EngineClient client(std::move(o));
    // Runs the event loop until the count is reached, for at most 20 seconds; on a timeout the
    // client's own status message is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.status().fileCount == 7; }, 20000))
        << client.status().message;
    auto hits = client.hits("fernhill lease");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().basename, "Fernhill Lease.txt");
    std::vector<std::string> week6;
    for (const auto& h : client.hits("week 6")) week6.push_back(h.basename);
    // Sorted because only the set of hits matters here, not their ranking. "Essay Brief.txt"
    // mentions Week 9 and must not be among them.
    std::sort(week6.begin(), week6.end());
    EXPECT_EQ(week6, (std::vector<std::string>{"Week 6 Notes.txt", "Week 6 Reading.txt"}));
}

// Walks one settings file through a series of starts; the steps depend on each other, so their
// order matters.
TEST(WhatsNew, ShownOncePerVersion) {
    TempDir dir;
    QSettings defaults(QString::fromStdString(dir / "defaults.ini"), QSettings::IniFormat);
    int shown = 0;
    std::string storedDuringAlert;
    auto alert = [&](AlertStyle style, const std::string& message, const std::string& info) {
        ++shown;
        EXPECT_EQ(style, AlertStyle::informational);
        EXPECT_EQ(message, "What\u2019s new in Tarnix");
        // Six line breaks make seven lines, the empty one included; a line added to kText changes
        // this number.
        EXPECT_EQ(std::count(info.begin(), info.end(), '\n'), 6);
        // Read from inside the alert, which is the only moment that shows whether the version was
        // stored before or after it.
        storedDuringAlert = defaults.value(WhatsNew::kVersionKey).toString().toStdString();
    };
    // One program start: the version and user state passed in, then the running total of alerts
    // and the stored version expected after it.
    struct Step {
        std::string version;
        bool newUser;
        int shownAfter;
        const char* stored;
    };
    const Step steps[] = {
        {"", false, 0, ""},        // no version: nothing at all
        {"2.1", false, 1, "2.1"},  // first start of 2.1
        {"2.1", false, 1, "2.1"},  // next start: nothing
        {"2.0", false, 2, "2.0"},  // a downgrade counts as another version
        // Not onboarded yet, but an earlier version was seen: it is new.
        {"2.2", true, 3, "2.2"},
    };
    for (const Step& s : steps) {
        WhatsNew::presentIfNeeded(defaults, s.version, alert, s.newUser);
        EXPECT_EQ(shown, s.shownAfter) << s.version;
        EXPECT_EQ(defaults.value(WhatsNew::kVersionKey).toString().toStdString(), s.stored)
            << s.version;
    }
    EXPECT_EQ(storedDuringAlert, "2.2");  // stored before the alert ran
    // In the defaults file under its designed key.
    EXPECT_NE(slurp(dir / "defaults.ini").find("tarnix.whatsNew.version=2.2"), std::string::npos)
        << slurp(dir / "defaults.ini");
}

// A first install lists nothing as new, on its first start or any later
// one, and a later version is new again.
TEST(WhatsNew, AFirstInstallHasNothingNew) {
    TempDir dir;
    QSettings defaults(QString::fromStdString(dir / "defaults.ini"), QSettings::IniFormat);
    int shown = 0;
    auto alert = [&](AlertStyle, const std::string&, const std::string&) { ++shown; };
    WhatsNew::presentIfNeeded(defaults, "2.1", alert, true);
    EXPECT_EQ(shown, 0);
    // Nothing was shown, yet the version is on record; without it the later 2.2 would also look
    // like a first install to a user still marked new.
    EXPECT_EQ(defaults.value(WhatsNew::kVersionKey).toString(), "2.1");
    WhatsNew::presentIfNeeded(defaults, "2.1", alert, true);  // first run not finished
    WhatsNew::presentIfNeeded(defaults, "2.1", alert, false);
    EXPECT_EQ(shown, 0);
    // Now 2.1 is stored and differs from 2.2, so the alert appears for the first time.
    WhatsNew::presentIfNeeded(defaults, "2.2", alert, false);
    EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace tarnix::shell
