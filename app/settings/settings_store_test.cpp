/*
 * Drives SettingsStore against real files in a temporary folder: a test writes settings.json,
 * opens a store on it and checks the record, the bytes on disk, the copies kept beside the file
 * and the collected signals and log lines. The fixture's open() can connect to settingsDidChange
 * only after the constructor has run, so it recognises a save made while loading by the changed
 * inode and adds that record to `posted` itself. Opening the same path again plays the next
 * program start. SettingsMigration adds a home folder and index files, and its load() runs the
 * checks common to files that need an upgrade.
 */
#include "settings/settings_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "settings/index_defaults.h"
#include "settings/settings_json.h"
#include "settings/settings_store_test_util.h"

namespace tarnix::settings {
namespace {

namespace fs = std::filesystem;
using enginetest::slurp;
using testing::FileSizeLimit;
using testing::StoreFixture;

// Lists the copies made of damaged files, in no particular order. The extension of a finished copy
// is ".corrupt-<seconds>", so leaving out ".tmp" drops just a copy that was begun and not
// completed. The iterator throws when `dir` does not exist, so a test must have created the folder
// first.
std::vector<fs::path> corruptCopies(const std::string& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("settings.json.corrupt-") &&
            e.path().extension() != ".tmp")
            out.push_back(e.path());
    return out;
}

// Gives the permission bits without the file type. The struct starts zeroed, so a path that cannot
// be read gives 0 and fails the comparison with 0600 or 0700.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

using SettingsStoreTest = StoreFixture;

TEST_F(SettingsStoreTest, FirstStartKeepsDefaultsAndWritesNothing) {
    auto store = open();
    EXPECT_EQ(store->settings(), Settings());
    // The fixture creates the home and config folders but not this one, so its absence shows that
    // loading a missing file did not even make the folder.
    EXPECT_FALSE(fs::exists(paths.appSupportDir));
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(logs.empty());
}

TEST_F(SettingsStoreTest, SaveWritesAPrivateFileThatDecodesToTheRecordAndPosts) {
    auto store = open();
    store->update([](Settings& s) { s.maxResults = 12; });
    ASSERT_TRUE(store->save());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], store->settings());
    EXPECT_EQ(modeOf(settingsFile()), 0600u);
    // The folder did not exist before, so this is the mode save() itself gave it.
    EXPECT_EQ(modeOf(paths.appSupportDir), 0700u);
    DecodeResult back = decodeSettings(slurp(settingsFile()));
    ASSERT_TRUE(back.settings);
    EXPECT_EQ(*back.settings, store->settings());

    // An unchanged record is saved and announced again; the file is replaced.
    ASSERT_TRUE(store->save());
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_FALSE(fs::exists(settingsFile() + ".tmp"));
    // Reopening without an upgrade leaves the inode as it was, so open() adds nothing to `posted`
    // here.
    EXPECT_EQ(open()->settings().maxResults, 12);
}

TEST_F(SettingsStoreTest, AssignmentsAreEmittedBeforeTheyAreStored) {
    auto store = open();
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;  // (old, new)
    QObject::connect(store.get(), &SettingsStore::settingsWillChange, [&](const Settings& next) {
        // Reading the store from inside the slot is the point: settings() must still give the old
        // value while `next` carries the new one.
        seen.emplace_back(store->settings().maxResults, next.maxResults);
    });
    store->update([](Settings& s) { s.maxResults = 7; });
    // 50 is the default of maxResults, as no file was loaded; one assignment gives the one pair
    // (50, 7).
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, std::int64_t>>{{50, 7}}));
    EXPECT_TRUE(posted.empty());  // assigning neither saves nor posts
}

TEST_F(SettingsStoreTest, EmptyObjectLoadsDefaultsAndSavesOnceForTheSourceGroup) {
    writeFile(settingsFile(), "{}");
    auto store = open();
    Settings expected;
    // An empty object decodes, so unlike a missing file it goes through the upgrades. They change
    // nothing but these two flags, and that alone is reason enough to save.
    expected.sourceExtensionsMigrated = true;
    expected.photoExtensionsMigrated = true;
    EXPECT_EQ(store->settings(), expected);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], expected);
    // The decoded value is an optional; an empty one compares unequal to the record, so a failed
    // decode fails the check without being dereferenced.
    EXPECT_EQ(decodeSettings(slurp(settingsFile())).settings, expected);

    posted.clear();
    // A save during this load would put a new file in place, and open() would add it to `posted`.
    open();  // nothing left to upgrade: no second save
    EXPECT_TRUE(posted.empty());
}

TEST_F(SettingsStoreTest, UndecodableFileIsRescuedThenReplacedByTheNextSave) {
    writeFile(settingsFile(), "not json");
    auto store = open();
    // The migrated flags are still unset: the upgrades do not run on a file that failed to decode,
    // so nothing is saved over it during the load.
    EXPECT_EQ(store->settings(), Settings());
    EXPECT_TRUE(posted.empty());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].starts_with("Tarnix: settings decode failed, keeping defaults: "))
        << logs[0];
    EXPECT_EQ(slurp(settingsFile()), "not json");
    auto copies = corruptCopies(paths.appSupportDir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), "not json");
    EXPECT_EQ(modeOf(copies[0]), 0600u);
    ASSERT_EQ(store->notices().size(), 1u);
    EXPECT_TRUE(store->notices()[0].starts_with("Tarnix couldn't read its settings file"));

    store->update([](Settings& s) { s.showFolders = true; });
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(open()->settings().showFolders);
    // The copy was made while loading, so the save needed no second one, and the file it wrote
    // decodes on the next start.
    EXPECT_EQ(corruptCopies(paths.appSupportDir).size(), 1u);
}

// One value of the wrong type costs that value alone: the folders, snippets
// and plug-ins beside it stay, the file is kept aside and the user is told
// once, with the copy's name.
TEST_F(SettingsStoreTest, ADamagedFileKeepsEveryValueThatReads) {
    Settings mine;
    mine.roots = {{"docs", "/home/ann/Documents", true, false, std::nullopt}};
    mine.enabledPlugins = {"word-count"};
    mine.snippets = {{Uuid::random(), "sig", "Best, Ann", std::nullopt}};
    // With both flags set no upgrade has anything to do, so the loaded record can be compared with
    // `mine` as a whole.
    mine.sourceExtensionsMigrated = mine.photoExtensionsMigrated = true;
    std::string text = encodeSettings(mine);
    // maxResults is left at its default in `mine`. The damaged value falls back to that same 50,
    // so the full comparison below holds only if every other value was read. The search text must
    // match the encoder's spacing exactly; the assertion after it stops the test before replace()
    // would throw on npos.
    const std::string good = "\"maxResults\": 50";
    ASSERT_NE(text.find(good), std::string::npos);
    text.replace(text.find(good), good.size(), "\"maxResults\": \"many\"");
    writeFile(settingsFile(), text);

    auto store = open();
    EXPECT_EQ(store->settings(), mine);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(
        logs[0].starts_with("Tarnix: settings partly decoded, keeping what was read: "
                            "maxResults: "))
        << logs[0];
    const auto copies = corruptCopies(paths.appSupportDir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), text);
    ASSERT_EQ(store->notices().size(), 1u);
    // notices() returns a new vector each time, so the text is copied out of the temporary.
    const std::string notice = store->notices()[0];
    EXPECT_NE(notice.find("(maxResults)"), std::string::npos) << notice;
    EXPECT_NE(notice.find("every other setting was kept"), std::string::npos) << notice;
    EXPECT_NE(notice.find(copies[0].filename().string()), std::string::npos) << notice;
    ASSERT_TRUE(store->loadProblem());
    EXPECT_NE(store->loadProblem()->find(copies[0].filename().string()), std::string::npos);

    // Told once; a save keeps the copy and the values that were read.
    int told = 0;
    QObject::connect(store.get(), &SettingsStore::noticeChanged, [&] { ++told; });
    store->noticeShown();
    // The second call has no damaged-file notice left to clear and must not emit noticeChanged,
    // hence a count of 1 below.
    store->noticeShown();
    EXPECT_TRUE(store->notices().empty());
    EXPECT_EQ(told, 1);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(open()->settings(), mine);
    EXPECT_EQ(corruptCopies(paths.appSupportDir).size(), 1u);
}

TEST_F(SettingsStoreTest, UndecodableFileIsNotReplacedBeforeItsCopyExists) {
    // 204800 bytes against a limit of 65536: the copy cannot be completed, while an encoded
    // settings record fits well below the limit.
    const std::string garbage(200 * 1024, '#');
    writeFile(settingsFile(), garbage);
    // Declared outside the block so that the same store, with its copy still owed, can save again
    // once the limit is lifted.
    std::unique_ptr<SettingsStore> store;
    {
        FileSizeLimit limit(64 * 1024);  // the copy cannot be written, a settings file can
        store = open();
        EXPECT_TRUE(corruptCopies(paths.appSupportDir).empty());
        store->update([](Settings& s) { s.maxResults = 3; });
        // The new settings file would fit, so what stops this save is the missing copy: replacing
        // the file now would lose the user's only version of it.
        EXPECT_FALSE(store->save());
        EXPECT_EQ(slurp(settingsFile()), garbage);
        EXPECT_TRUE(posted.empty());
        EXPECT_TRUE(logs.back().starts_with("Tarnix: settings save failed: ")) << logs.back();
    }
    // The limit ended with the block. This save first makes the copy it still owes and then
    // replaces the file.
    ASSERT_TRUE(store->save());
    auto copies = corruptCopies(paths.appSupportDir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(slurp(copies[0]), garbage);
    EXPECT_EQ(posted.size(), 1u);
}

// A save that writes nothing (the disk is full) is not shown as made: the
// record goes back to the one saved, which the next start would load, and
// the notice says so until a save succeeds.
TEST_F(SettingsStoreTest, FailedSaveKeepsTheOldFileAndTakesTheChangeBack) {
    auto store = open();
    store->update([](Settings& s) { s.maxResults = 7; });
    ASSERT_TRUE(store->save());
    // A copy, because settings() returns a reference to the live record, which would follow the
    // change made below.
    const Settings saved = store->settings();
    const std::string before = slurp(settingsFile());
    posted.clear();
    std::vector<Settings> failures;
    QObject::connect(store.get(), &SettingsStore::saveFailed,
                     [&](const Settings& kept) { failures.push_back(kept); });
    store->update([](Settings& s) {
        s.showFolders = true;
        // 500 names of 29 characters come to 14500 bytes of text, far past the 100 bytes of room
        // the limit leaves.
        s.excludeNames.assign(500, "a-long-name-to-pass-the-limit");
    });
    {
        // Set from the size of the present file, so the write starts and then fails partway, as it
        // does when a disk fills up.
        FileSizeLimit limit(before.size() + 100);
        EXPECT_FALSE(store->save());
    }
    EXPECT_EQ(slurp(settingsFile()), before);
    EXPECT_FALSE(fs::exists(settingsFile() + ".tmp"));
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(store->settings(), saved);
    EXPECT_EQ(failures, std::vector<Settings>{saved});
    EXPECT_TRUE(logs.back().starts_with("Tarnix: settings save failed: ")) << logs.back();
    ASSERT_EQ(store->notices().size(), 1u);
    EXPECT_TRUE(store->notices()[0].starts_with("Settings couldn't be saved"))
        << store->notices()[0];
    EXPECT_NE(store->notices()[0].find("the settings saved before are kept"), std::string::npos);

    // The change has to be made again, since the failed save took showFolders back along with the
    // long list.
    store->update([](Settings& s) { s.showFolders = true; });
    ASSERT_TRUE(store->save());
    EXPECT_TRUE(store->notices().empty());
    EXPECT_TRUE(open()->settings().showFolders);

    // A folder that cannot be made: a plain file stands where it should be.
    posted.clear();
    writeFile(tmp.path() + "/blocked", "");
    auto elsewhere = open(tmp.path() + "/blocked/settings.json");
    EXPECT_FALSE(elsewhere->save());
    EXPECT_TRUE(posted.empty());
    // One notice, the failed save's: loading from a path that cannot exist counts as a missing
    // file and raises none.
    EXPECT_EQ(elsewhere->notices().size(), 1u);
}

// ---- upgrades of older layouts ----

class SettingsMigration : public StoreFixture {
  protected:
    // Documents and Music are the standard folders that exist in this home, which fixes the roots
    // the version 1 upgrade produces. The index files are placeholders whose presence alone is
    // checked. Also called in the middle of a test to put back files an upgrade has deleted.
    void SetUp() override {
        fs::create_directories(paths.home + "/Documents");
        fs::create_directories(paths.home + "/Music");
        fs::create_directories(paths.indexDir());
        for (const char* f : {"snapshot.trnx", "snapshot.trnx.bak", "content.sqlite"})
            writeFile(paths.indexDir() + "/" + f, "x");
    }
    bool snapshotKept() const { return fs::exists(paths.indexDir() + "/snapshot.trnx"); }
    // Writes a root that is disabled and has a bookmark key, the opposite of what an upgrade adds,
    // so tests can tell kept roots from new ones. The path goes in unescaped and must hold no
    // quotes or backslashes.
    std::string rootJson(const std::string& id, const std::string& path,
                         bool defaultHome = false) const {
        return R"({"id": ")" + id + R"(", "path": ")" + path +
               R"(", "enabled": false, "isDefaultHome": )" + (defaultHome ? "true" : "false") +
               R"(, "bookmarkKey": "k"})";
    }
    std::vector<std::string> rootPaths(const Settings& s) const {
        std::vector<std::string> out;
        for (const auto& r : s.roots) out.push_back(r.path);
        return out;
    }
    // Loads `json` as settings.json and checks what every upgrade shares.
    Settings load(const std::string& json) {
        // Suits only files that some upgrade changes, since it expects a save. `posted` is cleared
        // first so that an earlier load in the same test is not counted, and the record is copied
        // out before the temporary store is destroyed.
        writeFile(settingsFile(), json);
        posted.clear();
        Settings s = open()->settings();
        EXPECT_EQ(posted.size(), 1u);
        EXPECT_EQ(decodeSettings(slurp(settingsFile())).settings, s);
        EXPECT_TRUE(s.sourceExtensionsMigrated);
        EXPECT_TRUE(s.photoExtensionsMigrated);
        return s;
    }
    const std::string apps = IndexDefaults::kApplicationsPath;
};

// A root counts as the home root by either sign: the isDefaultHome flag with any path, or the home
// path without the flag. Standing alone, it is replaced by the standard folders, and the snapshot
// with its backup is deleted while content.sqlite stays.
TEST_F(SettingsMigration, VersionOneHomeRootBecomesTheStandardFolders) {
    for (const std::string& root :
         {rootJson("home", "/elsewhere", true), rootJson("home", paths.home)}) {
        SCOPED_TRACE(root);
        Settings s = load(R"({"version": 1, "showRecents": false, "roots": [)" + root + "]}");
        EXPECT_EQ(s.version, 3);
        EXPECT_TRUE(s.indexApplications && s.showRecents && s.historySidebar);
        EXPECT_EQ(s.roots, IndexDefaults::folderRoots(paths.home, paths.configHome));
        EXPECT_EQ(rootPaths(s), (std::vector<std::string>{paths.home + "/Documents",
                                                          paths.home + "/Music", apps}));
        EXPECT_FALSE(snapshotKept());
        EXPECT_FALSE(fs::exists(paths.indexDir() + "/snapshot.trnx.bak"));
        EXPECT_TRUE(fs::exists(paths.indexDir() + "/content.sqlite"));
        // The first pass deleted the snapshot; without restoring it the second pass would find it
        // gone whatever the upgrade did.
        SetUp();
    }
}

// Here roots are kept and the applications root is appended unless that exact path is present. The
// first case shows that a home root beside another root is not replaced; the last, that a trailing
// slash makes a different path, so both stay.
TEST_F(SettingsMigration, VersionOneOtherRootsGainTheApplicationsRootOnce) {
    struct Case {
        std::vector<std::string> roots;
        std::vector<std::string> expected;
    } cases[] = {
        {{paths.home, "/data"}, {paths.home, "/data", apps}},
        {{}, {apps}},
        {{"/data", apps}, {"/data", apps}},
        {{apps + "/"}, {apps + "/", apps}},  // exact text only
    };
    for (const Case& c : cases) {
        std::string list;
        for (const auto& p : c.roots) list += (list.empty() ? "" : ", ") + rootJson("r", p);
        SCOPED_TRACE(list);
        Settings s = load(R"({"version": 1, "roots": [)" + list + "]}");
        EXPECT_EQ(rootPaths(s), c.expected);
        for (std::size_t i = 0; i < s.roots.size(); ++i) {
            // Additions go to the end, so the index separates old from new: for the home folder
            // and "/data", 0 and 1 are the written roots and 2 is the added one.
            bool existing = i < c.roots.size();  // existing roots keep their values
            EXPECT_EQ(s.roots[i].enabled, !existing);
            EXPECT_EQ(s.roots[i].id, existing ? "r" : "applications");
            EXPECT_EQ(s.roots[i].bookmarkKey.has_value(), existing);
        }
        EXPECT_TRUE(s.indexApplications);
    }
}

// The same empty list is read differently by version: version 1 gets the full defaults, to which
// the other upgrades add nothing, while version 2 keeps its empty list and the group upgrades do
// not fill it.
TEST_F(SettingsMigration, EmptyIncludeListOfVersionOneGetsTheDefaultsOfVersionTwoStaysEmpty) {
    Settings v1 = load(R"({"version": 1, "includeExtensions": []})");
    EXPECT_EQ(v1.includeExtensions, IndexDefaults::includeExtensions());
    Settings v2 = load(R"({"version": 2, "includeExtensions": []})");
    EXPECT_TRUE(v2.includeExtensions.empty());
}

TEST_F(SettingsMigration, VersionTwoTurnsOnThePanelSwitchesAndKeepsTheRest) {
    Settings s =
        load(R"({"version": 2, "showRecents": false, "historySidebar": false, "roots": [)" +
             rootJson("home", paths.home, true) + R"(], "includeExtensions": ["pdf"]})");
    EXPECT_EQ(s.version, 3);
    EXPECT_TRUE(s.showRecents && s.historySidebar);
    EXPECT_TRUE(s.indexApplications);  // from the decoder: the key was missing
    // Unlike in version 1, a lone home root is left in place with its flag.
    ASSERT_EQ(s.roots.size(), 1u);
    EXPECT_TRUE(s.roots[0].isDefaultHome);
    // "pdf" alone is neither the old default list nor a sign of the images group, so neither group
    // is added.
    EXPECT_EQ(s.includeExtensions, (std::vector<std::string>{"pdf"}));
    EXPECT_FALSE(snapshotKept());
}

TEST_F(SettingsMigration, OldDefaultListGainsTheSourceGroupWithoutTouchingTheSnapshot) {
    std::string list;
    for (const auto& e : IndexDefaults::legacyIncludeExtensions())
        list += (list.empty() ? "\"" : ", \"") + e + "\"";
    // The extra " .JPG", with its space, dot and capitals, must not keep the list from being
    // recognised as the old default one. The file names no version, and that alone does not start
    // the version upgrade, so the snapshot stays.
    Settings s = load(R"({"includeExtensions": [" .JPG", )" + list + "]}");
    // 68 entries before the upgrades, 22 from the source group and 11 camera formats make 101. The
    // camera formats come last, hence "srw" at the end.
    EXPECT_EQ(s.includeExtensions.size(), 68u + 22u + 11u);
    EXPECT_EQ(s.includeExtensions.back(), "srw");
    EXPECT_TRUE(snapshotKept());
}

TEST_F(SettingsMigration, CameraFormatsJoinOnceUnlessTheImagesGroupWasTurnedOff) {
    // "jpg" in the list stands for the images group being on, so the eleven formats are appended
    // in this order after the user's own entries.
    Settings s = load(
        R"({"version": 3, "sourceExtensionsMigrated": true, "includeExtensions": ["pdf", "jpg"]})");
    EXPECT_EQ(s.includeExtensions,
              (std::vector<std::string>{"pdf", "jpg", "avif", "cr2", "cr3", "nef", "nrw", "arw",
                                        "raf", "orf", "rw2", "pef", "srw"}));
    EXPECT_TRUE(snapshotKept());

    // Turned off since: the next start leaves the list alone.
    writeFile(settingsFile(),
              R"({"version": 3, "sourceExtensionsMigrated": true, "photoExtensionsMigrated": true,
                  "includeExtensions": ["pdf", "jpg"]})");
    posted.clear();
    EXPECT_EQ(open()->settings().includeExtensions, (std::vector<std::string>{"pdf", "jpg"}));
    EXPECT_TRUE(posted.empty());

    // Without "jpg" the list stays as it is, yet load() still expects a save: the flag is set
    // either way, so the question is not asked again.
    s = load(R"({"version": 3, "sourceExtensionsMigrated": true, "includeExtensions": ["pdf"]})");
    EXPECT_EQ(s.includeExtensions, (std::vector<std::string>{"pdf"}));
}

// Written and opened by hand because load() expects a save, and here there must be none. Version 4
// is above the current 3 and is not lowered, and showRecents stays off, though the upgrade from
// version 1 or 2 would turn it on.
TEST_F(SettingsMigration, LaterVersionsAndUpgradedFilesAreLeftAlone) {
    writeFile(settingsFile(),
              R"({"version": 4, "sourceExtensionsMigrated": true, "photoExtensionsMigrated": true,
                  "showRecents": false})");
    auto store = open();
    EXPECT_EQ(store->settings().version, 4);
    EXPECT_FALSE(store->settings().showRecents);
    EXPECT_FALSE(store->migrateIfNeeded());
    EXPECT_FALSE(store->migrateSourceExtensionsIfNeeded());
    EXPECT_FALSE(store->migratePhotoExtensionsIfNeeded());
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(snapshotKept());
}

// The version 1 record is upgraded and saved at its own path, but the index belongs to the folder
// in `paths`, and this file is not that folder's settings.json, so its snapshot must stay.
TEST_F(SettingsMigration, AStoreOfAnotherFileNeverDeletesTheSnapshot) {
    const std::string other = tmp.path() + "/other/settings.json";
    writeFile(other, R"({"version": 1})");
    auto store = open(other);
    EXPECT_EQ(store->settings().version, 3);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_TRUE(snapshotKept());
}

}  // namespace
}  // namespace tarnix::settings
