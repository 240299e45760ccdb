/*
 * Drives the index settings logic against a scripted desktop, a counted helper and engine, and a
 * meaning model held by the test, then repeats the keyboard and accessibility side on the real
 * widgets. A test scripts the answers first, calls an edit on `tab`, then compares the settings
 * store, the policy file, the alerts, the counters and the snapshot from `state()`. Settings live
 * in the store, while the choice of roots whose contents are read lives in a separate policy file,
 * and a change to that file restarts the helper. The widget fixture builds its view on the same
 * settings object, so both layers share one store. The last test stands apart and opens real file
 * dialogs.
 */
#include "settings_window/index_settings.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <set>

#include "onboarding/index_folder_test_support.h"
#include "settings/folder_chooser.h"
#include "settings/index_defaults.h"
#include "settings_window/index_tab.h"

namespace tarnix::settings_window {
namespace {

namespace fs = std::filesystem;
using settings::ContentRootPolicy;
using settings::IndexDefaults;
using Strings = std::vector<std::string>;

// The helper and the engine as the tab drives them: counted.
struct CountingMaintenance final : IndexMaintenance {
    void restartHelper() override { ++restarts; }
    void reindex() override { ++reindexes; }
    int restarts = 0, reindexes = 0;
};

// The meaning model: present or not as the test says; a download waits
// for the test to finish it.
struct HeldModel final : MeaningModel {
    bool available() const override { return present; }
    std::string statusDescription() const override { return "Model text."; }
    // Keeps the callback instead of calling it, so the tab stays in its downloading state until
    // the test calls `pending` itself, with an error text or with nullopt for success.
    void download(std::function<void(std::optional<std::string>)> done) override {
        pending = std::move(done);
    }
    bool present = false;
    std::function<void(std::optional<std::string>)> pending;
};

// The desktop as the tab meets it: its folder dialog and alerts those of
// the fixture, its other dialogs, disks and editor scripted by the test.
struct ScriptedDesktop final : IndexDesktop {
    // Member and parameter share a name: the initialiser binds the member reference to the
    // argument. Nothing is copied, so the fixture's dialogs must outlive this object.
    explicit ScriptedDesktop(shell::testing::ScriptedFolderDialogs& dialogs) : dialogs(dialogs) {}
    std::optional<std::string> chooseFolder(const std::string& start, const QString& message,
                                            const QString& prompt) override {
        return dialogs.chooseFolder(start, message, prompt);
    }
    int alert(forms::AlertStyle style, const QString& message, const QString& info,
              const QStringList& buttons) override {
        return dialogs.alert(style, message, info, buttons);
    }
    // Ignores the start folder and the message; nullopt, the initial value, is what the tab gets
    // from a dialog that was cancelled.
    std::optional<std::string> chooseFile(const std::string&, const QString&) override {
        return chosenFile;
    }
    std::optional<QString> askScopeName() override { return scopeName; }
    std::optional<std::string> chooseGrant(const std::string& folder,
                                           const std::string& message) override {
        // The request is recorded before the answer is given, so a cancelled grant leaves a trace
        // too. Folder and message are joined with " | " so that one comparison checks both.
        grantAsked.push_back(folder + " | " + message);
        return grantAnswer;
    }
    std::vector<MountedDisk> disks() override { return mounted; }
    bool openInEditor(const std::string& path) override {
        opened.push_back(path);
        return true;
    }

    shell::testing::ScriptedFolderDialogs& dialogs;
    std::vector<MountedDisk> mounted;
    std::vector<std::string> opened;
    std::optional<QString> scopeName;
    std::optional<std::string> chosenFile;
    std::optional<std::string> grantAnswer;
    std::vector<std::string> grantAsked;
};

// The settings window's two sentences.
struct FixedStatus final : IndexStatusText {
    std::string semanticStats() const override { return "Stats text."; }
    std::string offlineVolumeSummary() const override { return "Offline text."; }
};

class IndexSettingsTest : public shell::testing::IndexFolderFixture {
  protected:
    // The base fixture and all members below are already constructed when this body runs, so
    // `make()` can hand out their addresses.
    IndexSettingsTest() { make(); }

    // Builds a new tab from the fixture's present fields. A test that changes `policyFile` calls
    // this again to pass the new path on. It must not be called once a view exists, since the view
    // was built on the object this replaces.
    void make() {
        IndexSettings::Links l;
        l.store = store.get();
        l.bookmarks = bookmarks.get();
        l.prompt = prompt.get();
        l.home = paths.home;
        l.appSupport = paths.appSupportDir;
        l.policyFile = policyFile;
        l.desktop = &desktop;
        l.maintenance = &maintenance;
        l.model = &model;
        l.status = &status;
        tab = std::make_unique<IndexSettings>(std::move(l));
        tab->refresh();
    }
    // Returns nullopt when the file cannot be opened, which the tests take for the default policy.
    // Reading from disk, not from `state()`, shows what the helper would find.
    std::optional<ContentRootPolicy> policyOnDisk() const {
        std::ifstream in(policyFile);
        if (!in) return std::nullopt;
        // A default-constructed stream iterator, written here as {}, marks the end of the stream,
        // so the whole file is read.
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        return ContentRootPolicy::decode(text);
    }
    // Gives the contents switches as the tab shows them, in root order. This is the effective
    // value, which can differ from what the policy file literally lists.
    std::vector<bool> contents() const {
        std::vector<bool> out;
        for (const auto& row : tab->state().roots) out.push_back(row.contents);
        return out;
    }
    // Scripts the next folder dialog with one path and runs the normal add. `chosen` holds one
    // answer per dialog, so a test that opens two dialogs needs two entries.
    std::string addRootAt(const std::string& relative) {
        const std::string path = inHome(relative);
        chosen = {path};
        tab->addRoot();
        return path;
    }

    ScriptedDesktop desktop{dialogs};
    // These references are short names for the desktop's script fields. They come after `desktop`
    // because members are initialised in the order they are declared.
    std::vector<MountedDisk>& disks = desktop.mounted;
    Strings& opened = desktop.opened;
    std::optional<QString>& scopeName = desktop.scopeName;
    std::optional<std::string>& chosenFile = desktop.chosenFile;
    std::optional<std::string>& grantAnswer = desktop.grantAnswer;
    Strings& grantAsked = desktop.grantAsked;
    FixedStatus status;
    CountingMaintenance maintenance;
    HeldModel model;
    // Declared last so that it is destroyed first: it was given the addresses of the desktop, the
    // maintenance counter, the model and the status text above.
    std::unique_ptr<IndexSettings> tab;
};

TEST_F(IndexSettingsTest, RootsAreAddedThroughThePromptAndRemovedWithTheirBookmark) {
    const std::string projects = addRootAt("Projects");
    ASSERT_EQ(tab->state().roots.size(), 1u);
    EXPECT_EQ(tab->state().roots[0].label, "~/Projects");
    // The key is copied now because the root that holds it is gone by the time the bookmark is
    // checked again.
    const std::string key = *roots()[0].bookmarkKey;
    EXPECT_TRUE(bookmarks->hasBookmark(key));

    tab->setRootEnabled(0, false);
    EXPECT_FALSE(roots()[0].enabled);
    tab->setRootEnabled(5, true);  // a stale row: nothing changes
    EXPECT_FALSE(roots()[0].enabled);

    // `posted` grows by one with a save. Rows -1 and 3 are out of range with one root, so they
    // must leave the size alone; removing row 0 drops the root and its bookmark in a single save.
    const std::size_t saves = posted.size();
    tab->removeRoot(-1);
    tab->removeRoot(3);
    EXPECT_EQ(posted.size(), saves);
    tab->removeRoot(0);
    EXPECT_TRUE(roots().empty());
    EXPECT_FALSE(bookmarks->hasBookmark(key));
    EXPECT_EQ(posted.size(), saves + 1);
}

TEST_F(IndexSettingsTest, RemovingTheApplicationsRootTurnsItsSwitchOff) {
    // Puts the root straight into the store without the folder prompt, so the tab is refreshed by
    // hand before its rows are used.
    store->update([](settings::Settings& s) {
        s.indexApplications = true;
        s.roots.push_back({"A", IndexDefaults::kApplicationsPath, true, false, {}});
    });
    tab->refresh();
    EXPECT_EQ(tab->state().roots[0].label, IndexDefaults::kApplicationsPath);
    // Removing this row has to clear `indexApplications` as well, because the switch and the root
    // are two separate settings for the same folder.
    tab->removeRoot(0);
    EXPECT_FALSE(store->settings().indexApplications);
}

TEST_F(IndexSettingsTest, TheContentSwitchWritesOrDeletesThePolicyAndRestartsTheHelper) {
    const std::string a = addRootAt("A");
    const std::string b = addRootAt("B");
    tab->setIndexContent(true);
    // With no policy file, both roots count as having their contents indexed.
    EXPECT_EQ(contents(), (std::vector<bool>{true, true}));

    // On with no file says nothing new: no file, no restart.
    tab->setRootContents(0, true);
    EXPECT_FALSE(fs::exists(policyFile));
    EXPECT_EQ(maintenance.restarts, 0);

    // The policy lists the roots that stay on, not the ones switched off. With A and B on, turning
    // A off writes paths = {B} and leaves the excludes empty. This first real change of the file
    // brings the restart count to 1.
    tab->setRootContents(0, false);
    ASSERT_TRUE(policyOnDisk());
    EXPECT_EQ(policyOnDisk()->paths, Strings{b});
    EXPECT_TRUE(policyOnDisk()->exclude.empty());
    EXPECT_EQ(contents(), (std::vector<bool>{false, true}));
    EXPECT_EQ(maintenance.restarts, 1);

    // Back to every root and no excludes: the default again, the file goes.
    tab->setRootContents(0, true);
    EXPECT_FALSE(fs::exists(policyFile));
    EXPECT_EQ(contents(), (std::vector<bool>{true, true}));
    // Deleting the file changes what the helper reads just as writing it does, so it counts as the
    // second restart.
    EXPECT_EQ(maintenance.restarts, 2);
}

TEST_F(IndexSettingsTest, ContentExcludesAreAddedAndRemoved) {
    const std::string a = addRootAt("A");
    const std::string skipped = inHome("A/build");
    chosen = {skipped};
    tab->addContentExclude();
    EXPECT_EQ(asked.back().message, "Don't Index Contents");
    EXPECT_EQ(asked.back().prompt, "Skip Contents");
    ASSERT_TRUE(policyOnDisk());
    // The file keeps the absolute path, while the tab shows the same folder shortened to
    // ~/A/build.
    EXPECT_EQ(policyOnDisk()->exclude, Strings{skipped});
    EXPECT_EQ(tab->state().contentExcludes, Strings{"~/A/build"});
    // Row 4 does not exist, so the count stays at the 1 caused by the add. Removing row 0 empties
    // the excludes, which brings back the default: the file is deleted and the count becomes 2.
    tab->removeContentExclude(4);
    EXPECT_EQ(maintenance.restarts, 1);
    tab->removeContentExclude(0);
    EXPECT_FALSE(fs::exists(policyFile));
    EXPECT_TRUE(tab->state().contentExcludes.empty());
    EXPECT_EQ(maintenance.restarts, 2);
}

TEST_F(IndexSettingsTest, APolicyThatCannotBeSavedIsReportedAndTheHelperLeftAlone) {
    addRootAt("A");
    addRootAt("B");
    // A regular file stands where the policy's folder should be, so creating the policy below it
    // fails whatever the user's permissions are. The temporary stream closes, and so writes its
    // byte, at the end of this statement.
    std::ofstream(tmp.path() + "/plain") << "x";
    policyFile = tmp.path() + "/plain/content-roots.json";  // its folder is a file
    make();
    tab->setRootContents(0, false);
    EXPECT_EQ(alerts.back(), "Could not save content folders");
    // The restart must come after a successful save; restarting the helper here would make it read
    // an unchanged policy for nothing.
    EXPECT_EQ(maintenance.restarts, 0);
}

TEST_F(IndexSettingsTest, AnUnreadablePolicyShowsWhatTheHelperReads) {
    addRootAt("A");
    // A malformed file is not treated like a missing one. Without a file the switches show on, as
    // in the content switch test; here the single root has to show off.
    std::ofstream(policyFile) << "{not json";
    tab->refresh();
    // The helper reads such a file as the empty policy: no contents indexed.
    EXPECT_EQ(contents(), std::vector<bool>{false});
}

TEST_F(IndexSettingsTest, ContentOffTurnsMeaningOffAndDisablesTheSwitches) {
    addRootAt("A");
    model.present = true;
    tab->setIndexContent(true);
    tab->setIndexSemantic(true);
    IndexSettings::State s = tab->state();
    EXPECT_TRUE(s.semanticEnabled);
    EXPECT_TRUE(s.roots[0].contentsEnabled);
    EXPECT_FALSE(s.downloadVisible);
    // The model's own description comes first and the statistics are appended while semantic
    // search is on. Once it is off, further down, the model's text stands alone.
    EXPECT_EQ(s.semanticStatus, "Model text. Stats text.");

    // Turning contents off also clears the stored semantic setting. The hint about file contents
    // then takes the place of the model's text, although the model is present.
    tab->setIndexContent(false);
    s = tab->state();
    EXPECT_FALSE(store->settings().indexSemantic);
    EXPECT_FALSE(s.semanticEnabled);
    EXPECT_FALSE(s.roots[0].contentsEnabled);
    EXPECT_EQ(s.semanticStatus,
              "Turn on \u201cIndex file contents\u201d first \u2014 semantic search reads the "
              "same file bodies.");
    // Turning contents back on does not bring semantic search back; the user has to switch it on
    // again.
    tab->setIndexContent(true);
    EXPECT_FALSE(store->settings().indexSemantic);
    EXPECT_EQ(tab->state().semanticStatus, "Model text.");

    // No refresh follows this change: `state()` asks the model anew, so the next snapshot already
    // offers the download.
    model.present = false;
    s = tab->state();
    EXPECT_FALSE(s.semanticEnabled);
    EXPECT_TRUE(s.downloadVisible);
    EXPECT_EQ(s.semanticStatus, "Model text.");
}

// A download says so while it runs, once at a time; a failure is named
// until the next one.
TEST_F(IndexSettingsTest, AModelDownloadShowsWhileItRunsAndNamesAFailure) {
    struct Case {
        std::optional<std::string> failure;
        std::string status;
    } cases[] = {{"disk full", "Model download failed: disk full"}, {std::nullopt, "Model text."}};
    // Both rounds use the same tab, and their order matters. The first leaves "disk full" in the
    // status, and the second, ending without an error, must replace it with the model's plain
    // text.
    for (const Case& c : cases) {
        tab->downloadSemanticModel();
        ASSERT_TRUE(model.pending);
        EXPECT_TRUE(tab->state().downloading);
        auto done = std::move(model.pending);
        // A moved-from std::function is valid but has an unspecified value, so it is cleared
        // explicitly. Otherwise the check that the second request started nothing could see a
        // leftover.
        model.pending = nullptr;
        tab->downloadSemanticModel();
        EXPECT_FALSE(model.pending) << "one download at a time";
        done(c.failure);
        EXPECT_FALSE(tab->state().downloading);
        EXPECT_EQ(tab->state().semanticStatus, c.status);
    }
}

TEST_F(IndexSettingsTest, OfflineVolumesStatus) {
    tab->setKeepOfflineVolumes(false);
    EXPECT_EQ(tab->state().offlineStatus, "Ejected disks are forgotten when they disappear.");
    tab->setKeepOfflineVolumes(true);
    EXPECT_TRUE(store->settings().keepOfflineVolumes);
    // With the setting on, the sentence comes from the status object, here FixedStatus; with it
    // off, the tab uses its own fixed sentence.
    EXPECT_EQ(tab->state().offlineStatus, "Offline text.");
}

TEST_F(IndexSettingsTest, ExcludedFoldersAreStoredWithATildeOnce) {
    // The list is emptied first so that the comparisons below hold nothing but what this test
    // adds.
    store->update([](settings::Settings& s) { s.excludePaths.clear(); });
    const std::string downloads = inHome("Downloads/old");
    // Two equal answers serve two separate calls. The first stores the folder as ~/Downloads/old;
    // the second shortens to the same text, finds it already there and returns without saving.
    chosen = {downloads, downloads};
    tab->addExcludeFolder();
    EXPECT_EQ(store->settings().excludePaths, Strings{"~/Downloads/old"});
    const std::size_t saves = posted.size();
    tab->addExcludeFolder();
    EXPECT_EQ(posted.size(), saves);
    EXPECT_EQ(store->settings().excludePaths, Strings{"~/Downloads/old"});
    tab->removeExclude(0);
    EXPECT_TRUE(store->settings().excludePaths.empty());
}

TEST_F(IndexSettingsTest, DisplayNames) {
    // `make()` already refreshed the tab with an empty disk list, so the tab is refreshed again
    // after the disk is added.
    disks = {{tmp.path() + "/mnt/Archive", "Archive"}};
    tab->refresh();
    EXPECT_EQ(tab->displayName("~/Documents"), "~/Documents");
    EXPECT_EQ(tab->displayName(paths.home + "/Documents"), "~/Documents");
    EXPECT_EQ(tab->displayName(tmp.path() + "/mnt/Archive"), "Disk: Archive");
    // Inside a disk the last folder name is shown, not the disk's: /mnt/Archive/2019 becomes
    // "Disk: 2019". The next path is on no listed disk and is still named as one because of its
    // place under /media, while /srv/data stays as it is.
    EXPECT_EQ(tab->displayName(tmp.path() + "/mnt/Archive/2019"), "Disk: 2019");
    EXPECT_EQ(tab->displayName("/media/ann/Backup"), "Disk: Backup");
    EXPECT_EQ(tab->displayName("/srv/data"), "/srv/data");
}

TEST_F(IndexSettingsTest, FileTypeChecksFollowTheIncludeList) {
    // ADD_FAILURE records the failure but does not leave the lambda, so a value has to be returned
    // after it. Both returns must have the same type for the return type to be deduced.
    const auto group = [&](const std::string& name) {
        for (const auto& g : tab->state().groups)
            if (g.name == name) return g;
        ADD_FAILURE() << name;
        return IndexSettings::GroupCheck{};
    };
    const auto ext = [&](const std::string& e) {
        for (const auto& g : tab->state().groups)
            for (const auto& x : g.extensions)
                if (x.extension == e) return x.on;
        ADD_FAILURE() << e;
        return false;
    };
    using Check = IndexSettings::Check;
    tab->setAllTypes(true);
    // An empty include list means all types. The edits below have to keep this special meaning in
    // mind.
    EXPECT_TRUE(store->settings().includeExtensions.empty());
    EXPECT_TRUE(tab->state().allTypes);
    EXPECT_EQ(group("Documents").state, Check::on);

    // One type off: the full default list without it.
    tab->setExtension("pdf", false);
    Strings expected = IndexDefaults::includeExtensions();
    std::erase(expected, "pdf");
    EXPECT_EQ(store->settings().includeExtensions, expected);
    EXPECT_FALSE(tab->state().allTypes);
    EXPECT_FALSE(ext("pdf"));
    // The group is mixed because pdf is off while other types in Documents are still on.
    EXPECT_EQ(group("Documents").state, Check::mixed);
    tab->setGroup("Documents", true);
    EXPECT_EQ(group("Documents").state, Check::on);
    tab->setGroup("Documents", false);
    EXPECT_EQ(group("Documents").state, Check::off);
    tab->setGroup("Nonesuch", true);  // no such group: nothing

    // All types on, then off: the default list of all eight groups.
    tab->setAllTypes(true);
    // Documents was switched off just before, yet that edit does not come back: leaving "all
    // types" writes the complete default list, not the list stored earlier.
    tab->setAllTypes(false);
    EXPECT_EQ(store->settings().includeExtensions, IndexDefaults::includeExtensions());

    // An edit that would leave no type at all changes nothing.
    store->updateAndSave([](settings::Settings& s) { s.includeExtensions = {"pdf"}; });
    // Taking out the last type would leave the list empty, and an empty list means all types. The
    // edit would thus turn everything on, so it is refused and pdf stays on.
    tab->setExtension("pdf", false);
    EXPECT_EQ(store->settings().includeExtensions, Strings{"pdf"});
    EXPECT_TRUE(ext("pdf"));
}

TEST_F(IndexSettingsTest, CustomExtensions) {
    store->updateAndSave([](settings::Settings& s) { s.includeExtensions = {"pdf"}; });
    // Spaces and the leading dot are stripped before the check, so "   " and " . " both come down
    // to nothing and are refused. "  .LUA " becomes "lua": trimmed, without its dot and in lower
    // case.
    EXPECT_FALSE(tab->addCustomExtension("   "));
    EXPECT_FALSE(tab->addCustomExtension(" . "));
    EXPECT_TRUE(tab->addCustomExtension("  .LUA "));
    EXPECT_EQ(store->settings().includeExtensions, (Strings{"pdf", "lua"}));
    EXPECT_TRUE(tab->addCustomExtension(".jpg"));
    // The new type is not simply appended: jpg lands before pdf, while lua, which was added
    // earlier, stays last.
    EXPECT_EQ(store->settings().includeExtensions, (Strings{"jpg", "pdf", "lua"}));
}

TEST_F(IndexSettingsTest, ExcludedNamesAreTheTrimmedLines) {
    tab->setExcludeNamesText(QString::fromUtf8("node_modules\n\n  .git \t\r\nbuild\u2028 \u000Bx"));
    EXPECT_EQ(store->settings().excludeNames, (Strings{"node_modules", ".git", "build", "x"}));
    EXPECT_EQ(tab->state().excludeNames, "node_modules\n.git\nbuild\nx");
}

TEST_F(IndexSettingsTest, ScopeNames) {
    struct Case {
        const char* name;
        bool valid;
    };
    // Letters of other scripts are accepted, as are "-", "_" and digits; a space, a dot, an empty
    // name and "@" are not. The "@" that the tab shows in front of a scope is added for display
    // and is not part of the stored name.
    for (const Case& c :
         {Case{"my-scope_2", true}, Case{"Déjà", true}, Case{"作業", true},
          Case{"two words", false}, Case{"a.b", false}, Case{"", false}, Case{"@work", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IndexSettings::validScopeName(QString::fromUtf8(c.name)), c.valid);
    }
}

TEST_F(IndexSettingsTest, ScopesAreAddedReplacedAndRemoved) {
    const std::string work = inHome("Work");
    const std::string other = inHome("Other");
    chosen = {work};
    // The spaces around the name are trimmed before it is checked; untrimmed, they would make it
    // invalid.
    scopeName = QStringLiteral("  work ");
    tab->addScope();
    ASSERT_EQ(store->settings().scopes.size(), 1u);
    EXPECT_EQ(store->settings().scopes[0].name, "work");
    EXPECT_EQ(store->settings().scopes[0].path, work);
    EXPECT_EQ(tab->state().scopes[0].name, "@work");

    EXPECT_TRUE(tab->addScopeNamed("notes", work));
    // The list goes from {work, notes} to {notes, work}, with work now pointing at the other
    // folder. Later row numbers depend on this: removing row 0 at the end takes out notes and
    // leaves work.
    EXPECT_TRUE(tab->addScopeNamed("work", other));  // replaces, moves to the end
    ASSERT_EQ(store->settings().scopes.size(), 2u);
    EXPECT_EQ(store->settings().scopes[1].name, "work");
    EXPECT_EQ(store->settings().scopes[1].path, other);

    EXPECT_FALSE(tab->addScopeNamed("bad name", other));
    EXPECT_EQ(alerts.back(), "Invalid scope name");
    EXPECT_EQ(store->settings().scopes.size(), 2u);

    chosen = {work};
    scopeName.reset();  // the name alert cancelled
    tab->addScope();
    EXPECT_EQ(store->settings().scopes.size(), 2u);

    tab->removeScope(0);
    ASSERT_EQ(store->settings().scopes.size(), 1u);
    EXPECT_EQ(store->settings().scopes[0].name, "work");
}

TEST_F(IndexSettingsTest, TheIgnoreFile) {
    EXPECT_EQ(tab->state().ignoreLabel, "No .tarnixignore selected");
    tab->openIgnoreFile();
    EXPECT_TRUE(opened.empty());
    // The test does not create this file. The tab stores and shows the path it was given, and the
    // scripted editor just records it.
    chosenFile = paths.appSupportDir + "/.tarnixignore";
    tab->chooseIgnoreFile();
    EXPECT_EQ(store->settings().ignoreFilePath, chosenFile);
    EXPECT_EQ(tab->state().ignoreLabel, *chosenFile);
    tab->openIgnoreFile();
    EXPECT_EQ(opened, Strings{*chosenFile});
    tab->clearIgnoreFile();
    EXPECT_FALSE(store->settings().ignoreFilePath);
}

TEST_F(IndexSettingsTest, EveryEditReachesTheEngineThroughASave) {
    addRootAt("A");
    // Taken after the root was added, so that save is not counted. The five edits that follow must
    // give five saves, and the last one posted already carries the new scope.
    const std::size_t before = posted.size();
    tab->setIndexContent(true);
    tab->setKeepOfflineVolumes(true);
    tab->setExtension("pdf", false);
    tab->setExcludeNamesText("x");
    EXPECT_TRUE(tab->addScopeNamed("a", inHome("A")));
    EXPECT_EQ(posted.size(), before + 5);
    EXPECT_EQ(posted.back().scopes.size(), 1u);
    tab->reindex();
    EXPECT_EQ(maintenance.reindexes, 1);
}

TEST_F(IndexSettingsTest, AnUnreadableRootIsGrantedAgainThroughThePrompt) {
    const std::string gone = addRootAt("Gone");
    // Deleting the empty folder makes the root unreadable, which the tab reports as a missing
    // permission. The refresh makes it look at its roots again.
    fs::remove(gone);
    tab->refresh();
    IndexSettings::State s = tab->state();
    EXPECT_TRUE(s.accessRowVisible);
    EXPECT_EQ(s.accessText, "No permission to read Gone. Click Grant Access\u2026");

    // Cancelled: nothing changes.
    tab->grantAccess();
    ASSERT_EQ(grantAsked.size(), 1u);
    EXPECT_EQ(grantAsked[0], gone + " | Tarnix needs permission to read " + gone +
                                 " so it can index it. Choose that folder to grant access.");
    EXPECT_TRUE(tab->state().accessRowVisible);
    EXPECT_EQ(maintenance.reindexes, 0);

    // A new folder where the old one was: the root is added again with a
    // fresh bookmark, the old one dropped.
    const std::string oldKey = *roots()[0].bookmarkKey;
    fs::create_directories(gone);
    grantAnswer = gone;
    tab->grantAccess();
    ASSERT_EQ(roots().size(), 1u);
    EXPECT_EQ(roots()[0].path, gone);
    EXPECT_NE(*roots()[0].bookmarkKey, oldKey);
    EXPECT_FALSE(bookmarks->hasBookmark(oldKey));
    EXPECT_FALSE(tab->state().accessRowVisible);
    EXPECT_EQ(maintenance.reindexes, 1);
}

// With no unreadable root there is nothing to ask for, so no dialog may open.
TEST_F(IndexSettingsTest, GrantingWithEveryRootReadableOnlyHidesTheRow) {
    addRootAt("A");
    tab->grantAccess();
    EXPECT_TRUE(grantAsked.empty());
    EXPECT_FALSE(tab->state().accessRowVisible);
}

// The tab's real widgets, offscreen.
class IndexTabTest : public IndexSettingsTest {
  protected:
    IndexTabTest() {
        view = std::make_unique<IndexTab>(*tab);
        view->resize(680, 560);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // Finds a widget by the name a screen reader would speak, searching all levels below the view.
    // When nothing matches it fails the test and returns null, so callers check the pointer before
    // using it.
    template <class W>
    W* named(const QString& name) const {
        for (W* w : view->findChildren<W*>())
            if (w->accessibleName() == name) return w;
        ADD_FAILURE() << "no widget named " << name.toStdString();
        return nullptr;
    }

    std::unique_ptr<IndexTab> view;
};

TEST_F(IndexTabTest, RemoveActsOnTheSelectedRowOnlyAndIsDisabledWithoutOne) {
    const std::string a = addRootAt("A");
    // One answer for each of the two adds below. Together with the entries put directly into the
    // store, all three lists start with two rows.
    chosen = {inHome("A/build"), inHome("A/cache")};
    tab->addContentExclude();
    tab->addContentExclude();
    store->update([](settings::Settings& s) {
        s.excludePaths = {"/usr", "/opt"};
        s.scopes = {{"one", "/srv/one"}, {"two", "/srv/two"}};
    });
    tab->refresh();
    const auto excludes = [&] { return store->settings().excludePaths.size(); };
    // Dereferencing is possible because one exclude is left at the end, which keeps the policy
    // file in existence. Removing the last one would delete the file and leave the optional empty.
    const auto contentExcludes = [&] { return policyOnDisk()->exclude.size(); };
    const auto scopes = [&] { return store->settings().scopes.size(); };
    struct Case {
        const char* list;
        std::function<std::size_t()> count;
    };
    const std::vector<Case> cases = {
        {"Excluded folders and disks", excludes},
        {"Folders whose contents are not indexed", contentExcludes},
        {"Named scopes", scopes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        auto* list = named<QAbstractItemView>(c.list);
        auto* remove = named<QPushButton>(QStringLiteral("Remove from ") + c.list);
        ASSERT_TRUE(list && remove);
        // Entered from the keyboard, the list has a current row nobody chose.
        list->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(list->currentIndex().isValid());
        // The button depends on the selection, not on the current row. A disabled button ignores
        // `click()`, so the count stays at 2.
        EXPECT_FALSE(remove->isEnabled());
        remove->click();
        EXPECT_EQ(c.count(), 2u);

        // Making row 1 current through the view also selects it, which enables the button. The
        // final checks expect the first entries to survive, so removing row 0 by mistake would
        // show.
        list->setCurrentIndex(list->model()->index(1, 0));
        ASSERT_TRUE(remove->isEnabled());
        remove->click();
        EXPECT_EQ(c.count(), 1u);
        // The row it removed is gone, and with it the selection.
        EXPECT_FALSE(remove->isEnabled());
    }
    EXPECT_EQ(store->settings().excludePaths, Strings{"/usr"});
    EXPECT_EQ(policyOnDisk()->exclude, Strings{inHome("A/build")});
    ASSERT_EQ(store->settings().scopes.size(), 1u);
    EXPECT_EQ(store->settings().scopes[0].name, "one");
}

TEST_F(IndexTabTest, TabReachesEveryControlAndLeavesTheTables) {
    addRootAt("A");
    addRootAt("B");
    tab->setIndexContent(true);
    store->update([](settings::Settings& s) { s.scopes = {{"one", "/srv/one"}}; });
    tab->refresh();
    // Everything a keyboard user can work, in the page's order.
    std::vector<QWidget*> controls;
    // Header views are item views too, so they are left out explicitly. `isVisibleTo` asks whether
    // the widget would show within the view, and disabled controls are skipped because Tab passes
    // over them.
    for (QWidget* w : view->findChildren<QWidget*>()) {
        const bool control =
            qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
            (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w)) ||
            qobject_cast<QPlainTextEdit*>(w);
        if (control && w->isVisibleTo(view.get()) && w->isEnabled()) controls.push_back(w);
    }
    // Guards against an empty success: if the search found few or no controls, the loop below
    // would prove nothing.
    ASSERT_GT(controls.size(), 40u);
    std::set<QWidget*> reached;
    QWidget* first = controls.front();
    first->setFocus(Qt::TabFocusReason);
    // Twice as many key presses as controls leaves room for extra stops on the way. If Tab moved
    // from cell to cell inside a table, the focus would stay there and the controls after it would
    // never enter `reached`.
    for (std::size_t i = 0; i < controls.size() * 2; ++i) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        reached.insert(focused);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (QWidget* w : controls)
        EXPECT_TRUE(reached.count(w)) << "Tab never reaches " << w->metaObject()->className()
                                      << " \"" << w->accessibleName().toStdString() << "\"";
    // Shift+Tab goes back the same way.
    view->rootsTable()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->rootsTable(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), view->rootsTable());
    // Qt reports Shift+Tab as its own key, Key_Backtab, with the shift modifier still set.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), view->rootsTable());
}

// One switch a test: toggling one rebuilds the rows once the settings are
// saved, which must not race the next switch's key press.
class RootSwitchTest : public IndexTabTest, public ::testing::WithParamInterface<int> {};

TEST_P(RootSwitchTest, TheRootSwitchesAreCellsThatScreenReadersSeeAndSpaceToggles) {
    addRootAt("A");
    addRootAt("B");
    tab->setIndexContent(true);
    tab->refresh();
    QTableWidget* rootsView = view->rootsTable();
    struct Case {
        const char* what;
        int row, column;
        std::function<bool()> stored;  // the switch's setting after the key press
    };
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(rootsView);
    ASSERT_NE(table, nullptr);
    // Asks the table for the cell each time. The rows are rebuilt after a toggle, so an interface
    // fetched earlier must not be reused to read the new state.
    const auto cell = [&](int row, int column) {
        return table->tableInterface()->cellAt(row, column);
    };
    const Case cases[] = {
        {"Space on B's index switch", 1, 0, [&] { return roots()[1].enabled; }},
        // A bool, not the vector<bool> proxy into a temporary vector.
        {"Space on A's contents switch", 0, 1, [&]() -> bool { return contents()[0]; }},
    };
    // The parameter is an index into `cases`, so the values in the instantiation below have to
    // match the entries here. The table is built in the test body because its lambdas use the
    // fixture.
    const Case& c = cases[GetParam()];
    SCOPED_TRACE(c.what);
    QAccessibleInterface* before = cell(c.row, c.column);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(before->state().checkable);
    // Both switches start on: a new root is enabled, and its contents count as indexed while there
    // is no policy file. One press of Space must therefore turn the stored value to false.
    EXPECT_TRUE(before->state().checked);
    EXPECT_FALSE(before->text(QAccessible::Name).isEmpty());
    rootsView->setFocus(Qt::TabFocusReason);
    rootsView->setCurrentCell(c.row, c.column);
    QTest::keyClick(rootsView, Qt::Key_Space);
    // Keeps the event loop running until the setting has changed, or gives up after the timeout. A
    // check right after the key press could come too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !c.stored(); }));
    EXPECT_FALSE(cell(c.row, c.column)->state().checked);
    EXPECT_EQ(cell(0, 1)->text(QAccessible::Name), "Index contents of ~/A");
}

INSTANTIATE_TEST_SUITE_P(EachSwitch, RootSwitchTest, ::testing::Values(0, 1));

TEST_F(IndexTabTest, ScreenReadersReadTheStatusLinesAndToggleBoxesAsAClickDoes) {
    // Starts from off, so that one toggle has to end with the setting stored as true.
    tab->setKeepOfflineVolumes(false);
    tab->refresh();
    auto* keep = named<QCheckBox>("Keep offline volumes");
    ASSERT_NE(keep, nullptr);
    QAccessibleInterface* box = QAccessible::queryAccessibleInterface(keep);
    ASSERT_NE(box->actionInterface(), nullptr);
    // Works the box through the accessibility interface, without mouse or key. The store is
    // checked as well as the box, since a box that changed its look without saving would pass the
    // second check alone.
    box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(store->settings().keepOfflineVolumes) << "the Toggle action saves, as a click";
    EXPECT_TRUE(box->state().checked);

    // The status line under it reads its sentence, not a fixed name.
    QLabel* status = nullptr;
    // The label is found by its description because its name is the changing sentence itself. A
    // fixed accessible name would hide that sentence from a screen reader.
    for (QLabel* l : view->findChildren<QLabel*>())
        if (l->accessibleDescription() == "Offline volume status") status = l;
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name),
              "Offline text.");
}

// Uses no fixture, so it sets up the widget application and a temporary folder itself.
TEST(FileDialogsTest, NoDialogReadsAFileToTellItsType) {
    qt_test::widgetTestApp();
    enginetest::TempDir tmp;
    // A PDF without an extension: only its first bytes say what it is.
    const std::string sniffed = tmp.path() + "/notes";
    std::ofstream(sniffed) << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    const QFileInfo info(QString::fromStdString(sniffed));
    // Control check: the default icon provider recognises the file from its content. Without it, a
    // pass for the dialogs below could simply mean that nothing looks into files any more.
    ASSERT_EQ(QFileIconProvider().type(info), QStringLiteral("PDF document"))
        << "Qt no longer reads the file: this test shows nothing";

    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const std::string start = tmp.path();
    // These calls open the real dialogs and block until they are closed. The last one uses a plain
    // IndexDesktop, not the scripted one.
    const std::vector<Case> cases = {
        {"add folder",
         [&] { (void)shell::IndexFolderPrompt::showFolderDialog(start, "Add Folder", "Choose"); }},
        {"grant access", [&] { (void)settings::chooseFolderToGrant(start, "Grant"); }},
        {"ignore file",
         [&] { (void)IndexDesktop().chooseFile(start, "Choose a .tarnixignore file"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString type;
        // Queued before the dialog opens, because `open()` does not return until the dialog
        // closes; the timer fires inside the dialog's own event loop. Capturing `type` by
        // reference works since it is still in scope then.
        QTimer::singleShot(0, [&] {
            QFileDialog* dialog = nullptr;
            (void)QTest::qWaitFor([&] {
                dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return dialog != nullptr;
            });
            if (dialog == nullptr) return;
            if (dialog->iconProvider()) type = dialog->iconProvider()->type(info);
            // Closes the dialog so that `open()` returns. Its result is ignored, as what counts is
            // the type its icon provider gave for the file.
            dialog->reject();
        });
        c.open();
        // An empty type means that no dialog or no icon provider was found. Without this check
        // such a case would pass the comparison below unnoticed.
        EXPECT_FALSE(type.isEmpty());
        EXPECT_NE(type, QStringLiteral("PDF document"));
    }
}

}  // namespace
}  // namespace tarnix::settings_window
