/*
 * Runs the store against real folders under a temporary home, with the platform's bookmark backend
 * wrapped to count accesses and to refuse bookmarks on demand. Every store from open() uses the
 * same file, so a new one plays the part of a restarted program and knows only what was saved. A
 * store used as a temporary dies at the end of its statement and closes its accesses, while the
 * shared backend keeps counting. Both log sinks feed one list, which the tests search for exact
 * lines.
 */
#include "settings/bookmark_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/fsutil.h"
#include "core/test_support.h"
#include "platform/apps/application_folders.h"
#include "settings/index_defaults.h"
#include "settings/platform_bookmarks.h"

namespace tarnix::settings {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The platform's bookmark record, counting what it holds and able to refuse
// making bookmarks.
class RecordBackend : public PlatformBookmarkBackend {
  public:
    // Ties the counts to lifetime: construction adds to `opened`, destruction to `closed`, and the
    // real access inside is released with it.
    struct Access : FolderAccess {
        Access(RecordBackend& b, std::unique_ptr<FolderAccess> inner)
            : backend(b), inner(std::move(inner)) {
            ++backend.opened;
        }
        ~Access() override { ++backend.closed; }
        RecordBackend& backend;
        std::unique_ptr<FolderAccess> inner;
    };

    Outcome<std::string> bookmarkData(const std::string& folder) override {
        // The text "refused" comes back at the end of the store's log line, where a test looks for
        // it.
        if (refuseCreate) return {std::nullopt, "refused"};
        return PlatformBookmarkBackend::bookmarkData(folder);
    }
    std::unique_ptr<FolderAccess> startAccess(const std::string& folder) override {
        auto inner = PlatformBookmarkBackend::startAccess(folder);
        // An access the platform could not open is passed on as null and not counted.
        if (!inner) return nullptr;
        return std::make_unique<Access>(*this, std::move(inner));
    }
    int held() const { return opened - closed; }

    bool refuseCreate = false;
    int opened = 0;
    int closed = 0;
};

// Without a key, the store derives one from the path, the same text that the fixture's key()
// builds.
Settings::Root root(const std::string& path, bool enabled = true,
                    std::optional<std::string> key = {}) {
    return {"id", path, enabled, false, std::move(key)};
}

class BookmarkStoreTest : public ::testing::Test {
  protected:
    // Only the home folders are made. The "support" folder of the bookmark file is left out, so
    // the first save has to create it.
    BookmarkStoreTest() {
        for (const char* d : {"A", "B", "D", "Excluded"}) fs::create_directories(home + "/" + d);
    }
    std::unique_ptr<BookmarkStore> open() {
        BookmarkStore::Options o;
        o.fileURL = file;
        o.home = home;
        o.systemLog = [this](std::string_view l) { logs.emplace_back(l); };
        o.engineLog = [this](std::string_view l) { logs.emplace_back(l); };
        return std::make_unique<BookmarkStore>(backend, std::move(o));
    }
    // Reads the file rather than a store, so it shows what was really saved. Contents that do not
    // decode count as an empty map.
    std::map<std::string, std::string> stored() {
        return decodeBookmarkFile(enginetest::slurp(file))
            .value_or(std::map<std::string, std::string>{});
    }
    std::string key(const std::string& name) { return "auto:" + home + "/" + name; }
    bool logged(const std::string& line) {
        return std::find(logs.begin(), logs.end(), line) != logs.end();
    }

    // Declared first because `home` and `file` are built from its path.
    enginetest::TempDir tmp;
    std::string home = tmp.path() + "/home";
    std::string file = tmp.path() + "/support/bookmarks.bin";
    // The stores are locals of the tests, so they are gone, with their accesses, before this
    // member is destroyed.
    RecordBackend backend;
    Strings logs;
};

TEST_F(BookmarkStoreTest, FileFormatRoundTripsAndRefusesOtherShapes) {
    // The explicit length 3 keeps the zero byte and the "b"; without it the string would end after
    // "a". The empty value checks that a key without content survives as well.
    std::map<std::string, std::string> m = {{"auto:/x", std::string("a\0b", 3)}, {"K", ""}};
    auto bytes = encodeBookmarkFile(m);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("bplist00"));
    EXPECT_EQ(decodeBookmarkFile(*bytes), m);

    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    // XML lists carry data as base64, so "YWJj" must come back as "abc".
    EXPECT_EQ(decodeBookmarkFile(head + "<dict><key>k</key><data>YWJj</data></dict></plist>"),
              (std::map<std::string, std::string>{{"k", "abc"}}));
    // In turn: a root that is no dictionary, a value that is no data, text that is no property
    // list, and no bytes.
    for (std::string bad : {head + "<array><data>YWJj</data></array></plist>",
                            head + "<dict><key>k</key><string>abc</string></dict></plist>",
                            std::string("garbage"), std::string()})
        EXPECT_FALSE(decodeBookmarkFile(bad)) << bad;
}

TEST_F(BookmarkStoreTest, StoredBookmarksSurviveAndXmlFilesBecomeBinary) {
    // The storing store is gone after this statement, so `again` can know the key only from the
    // file.
    auto key = open()->storeBookmark(home + "/A");
    ASSERT_TRUE(key);
    // 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(key->size(), 36u);
    EXPECT_EQ(*key, Uuid::parse(*key)->text());  // upper-case UUID text
    EXPECT_EQ(backend.opened, 0);                // storing opens nothing
    auto again = open();
    EXPECT_TRUE(again->hasBookmark(*key));
    EXPECT_EQ(again->resolveBookmark(*key), home + "/A");

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next store reads it. It replaces the earlier bookmark, which is why one entry remains at the
    // end.
    std::ofstream(file)
        << R"(<?xml version="1.0"?><plist version="1.0"><dict><key>old</key><data>YWJj</data></dict></plist>)";
    auto xml = open();
    EXPECT_TRUE(xml->hasBookmark("old"));
    xml->removeBookmark("missing");  // rewrites the file anyway
    EXPECT_TRUE(enginetest::slurp(file).starts_with("bplist00"));
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(BookmarkStoreTest, ActivationBookmarksReadableRootsAndKeepsAccessWhileWanted) {
    Settings s;
    // One root of each kind: readable without a key, missing, disabled, and readable under its own
    // key "K".
    s.roots = {root(home + "/A"), root(home + "/Missing"), root(home + "/B", false),
               root(home + "/D", true, "K")};
    auto store = open();
    EXPECT_EQ(store->activate(s), Strings{home + "/Missing"});
    EXPECT_EQ(store->unreachablePaths(), Strings{home + "/Missing"});
    EXPECT_EQ(store->unreachableSummary(),
              "No permission to read Missing. Click Grant Access\u2026");
    auto m = stored();
    EXPECT_TRUE(m.contains(key("A")) && m.contains("K"));
    EXPECT_FALSE(m.contains(key("B")) || m.contains(key("Missing")));
    // A and D are held; B is disabled and Missing could not be bookmarked.
    EXPECT_EQ(backend.held(), 2);
    EXPECT_TRUE(logs.empty());  // a missing root is listed without a message

    store->activate(s);  // the same settings again: nothing opened or closed
    EXPECT_EQ(backend.opened, 2);
    EXPECT_EQ(backend.closed, 0);

    s.roots[0].enabled = false;  // closed, bookmark kept, not listed
    EXPECT_EQ(store->activate(s), Strings{home + "/Missing"});
    EXPECT_EQ(backend.held(), 1);
    EXPECT_TRUE(stored().contains(key("A")));

    // Exclude paths and scopes are held only when already bookmarked.
    ASSERT_TRUE(open()->requestAccess(home + "/Excluded", std::nullopt, [&](auto&, auto&) {
        return std::optional<std::string>(home + "/Excluded");
    }));
    auto fresh = open();
    Settings none;
    // Emptied explicitly so that only the exclude paths can ask for an access.
    none.roots = {};
    // Both have bookmarks in the file by now: Excluded from the grant, A from the first
    // activation.
    none.excludePaths = {"~/Excluded", "~/A"};
    EXPECT_TRUE(fresh->activate(none).empty());
    EXPECT_FALSE(fresh->unreachableSummary());
    fresh->activate(none);
    // Without the exclude paths, the next activation closes both accesses that `fresh` held.
    none.excludePaths.clear();
    fresh->activate(none);
    EXPECT_EQ(backend.held(), 1);  // only the first store's root D
    store->stopAll();
    // The second call must not close anything twice, which would make held() negative.
    store->stopAll();
    EXPECT_EQ(backend.held(), 0);
}

TEST_F(BookmarkStoreTest, RootRenamedWithinItsParentIsFollowed) {
    Settings s;
    s.roots = {root(home + "/A")};
    // Makes the bookmark while the folder still has its old name, then lets go of the access with
    // the temporary store.
    open()->activate(s);
    fs::rename(home + "/A", home + "/A renamed");

    // A new store has to resolve the saved data; one still holding the access would answer with
    // the old path it remembers.
    auto store = open();
    EXPECT_EQ(store->activeRootPaths(s), Strings{home + "/A renamed"});
    // The settings still name A, which no longer exists, yet the root counts as readable because
    // the bookmark leads to the renamed folder.
    EXPECT_TRUE(store->activate(s).empty());
    // The renewed data are still filed under the old name's key, as the root's path has not
    // changed.
    EXPECT_NE(stored()[key("A")].find("/A renamed"),
              std::string::npos);  // the stale bookmark was renewed
}

TEST_F(BookmarkStoreTest, DeletedOrReplacedRootIsUnreachableUntilGrantedAgain) {
    Settings s;
    s.roots = {root(home + "/A"), root(home + "/B")};
    open()->activate(s);
    // B leaves its parent and another folder takes its name. A path check alone would accept the
    // newcomer; the bookmark must not.
    fs::rename(home + "/B", tmp.path() + "/B moved away");
    fs::create_directory(home + "/B");  // another folder with the same name
    fs::remove(home + "/A");            // last, so no new folder reuses its inode number

    auto store = open();
    EXPECT_EQ(store->activate(s), (Strings{home + "/A", home + "/B"}));
    EXPECT_TRUE(logged("Tarnix: could not open access scope for " + home + "/B"));
    EXPECT_TRUE(
        logged("Tarnix: bookmark resolve failed for key " + key("B") + ": folder not found"));
    EXPECT_EQ(store->unreachableSummary(),
              "No permission to read 2 folders (A, B). Click Grant Access\u2026");
    // Neither bookmark resolves, so the paths from the settings are returned.
    EXPECT_EQ(store->activeRootPaths(s),
              (Strings{home + "/A", home + "/B"}));  // stored paths, nothing held
    EXPECT_EQ(backend.held(), 0);

    // Cancelled, then a grant of B written in another form.
    EXPECT_FALSE(store->requestAccess(home + "/B", std::nullopt,
                                      [](auto&, auto&) { return std::optional<std::string>(); }));
    // A chooser may return something other than what was asked for: the grant for D is kept under
    // D's key and does nothing for B.
    auto other = store->requestAccess(home + "/B", "Pick B", [&](auto&, const std::string& m) {
        EXPECT_EQ(m, "Pick B");
        return std::optional<std::string>(home + "/D");  // another folder: granted, B still listed
    });
    ASSERT_TRUE(other);
    EXPECT_EQ(other->key, key("D"));
    EXPECT_EQ(store->unreachablePaths(), (Strings{home + "/A", home + "/B"}));
    std::string message;
    auto grant = store->requestAccess(home + "/B", std::nullopt,
                                      [&](const std::string&, const std::string& m) {
                                          message = m;
                                          return std::optional<std::string>(home + "/./B/");
                                      });
    ASSERT_TRUE(grant);
    // "/./B/" standardizes to the path of B, so the grant replaces the bookmark that no longer
    // resolved, and the activation below reports only A.
    EXPECT_EQ(grant->key, key("B"));
    EXPECT_EQ(message, "Tarnix needs permission to read " + home + "/B so it can index it.");
    EXPECT_EQ(store->unreachablePaths(), Strings{home + "/A"});
    EXPECT_EQ(store->activate(s), Strings{home + "/A"});
}

TEST_F(BookmarkStoreTest, ActiveRootPaths) {
    // The application root is the folders of desktop entries that exist.
    enginetest::EnvGuard dataHome("XDG_DATA_HOME", tmp.path() + "/data");
    // "/absent" is never created, and neither is the data home, so the folder made next is the one
    // the catalogue must list first.
    enginetest::EnvGuard dataDirs("XDG_DATA_DIRS",
                                  tmp.path() + "/system:" + tmp.path() + "/absent");
    std::filesystem::create_directories(tmp.path() + "/system/applications");
    const std::string apps = tmp.path() + "/system/applications";
    // The expected lists below are taken from this same function, so it is first checked to see
    // the environment set here.
    ASSERT_EQ(platform::existingApplicationFolders().front(), apps);
    struct Case {
        const char* name;
        std::vector<Settings::Root> roots;
        bool indexApplications;
        Strings expected;
    } cases[] = {
        {"no roots", {}, false, {}},
        {"applications only", {}, true, platform::existingApplicationFolders()},
        {"enabled in order, disabled left out",
         {root(home + "/D"), root(home + "/A", false), root(home + "/B")},
         false,
         {home + "/D", home + "/B"}},
        {"applications once", {root(apps)}, true, platform::existingApplicationFolders()},
        {"unreachable keeps its path", {root(home + "/Nowhere")}, false, {home + "/Nowhere"}},
    };
    // No root has a bookmark here, so each one comes back by its stored path, whether or not the
    // folder exists.
    for (const Case& c : cases) {
        Settings s;
        s.roots = c.roots;
        s.indexApplications = c.indexApplications;
        EXPECT_EQ(open()->activeRootPaths(s), c.expected) << c.name;
    }
    EXPECT_FALSE(fs::exists(file));  // no bookmark is made here
}

TEST_F(BookmarkStoreTest, RemovingABookmarkClosesItsAccess) {
    auto store = open();
    auto key = store->storeBookmark(home + "/A");
    ASSERT_TRUE(key);
    EXPECT_EQ(store->startAccessing(*key), home + "/A");
    // The second call answers from the held entry, so the count below stays at one.
    EXPECT_EQ(store->startAccessing(*key), home + "/A");  // held once
    EXPECT_EQ(backend.held(), 1);
    store->removeBookmark(*key);
    EXPECT_EQ(backend.held(), 0);
    EXPECT_TRUE(stored().empty());
    // The key is unknown once removed, so there is nothing to resolve and no path comes back.
    EXPECT_FALSE(store->startAccessing(*key));
}

TEST_F(BookmarkStoreTest, FailuresAreLoggedAndKeepTheStoreRunning) {
    backend.refuseCreate = true;
    Settings s;
    s.roots = {root(home + "/A")};
    auto store = open();
    // The folder is readable; being refused a bookmark is enough to list it as unreachable.
    EXPECT_EQ(store->activate(s), Strings{home + "/A"});
    EXPECT_TRUE(logged("Tarnix: bookmark creation failed for " + home + "/A: refused"));
    EXPECT_FALSE(store->storeBookmark(home + "/A"));

    backend.refuseCreate = false;
    // A regular file stands where the store needs a folder, so saving fails whatever the user's
    // permissions are.
    std::ofstream(tmp.path() + "/blocked") << "";
    BookmarkStore::Options o;
    o.fileURL = tmp.path() + "/blocked/bookmarks.bin";
    o.home = home;
    o.systemLog = [this](std::string_view l) { logs.emplace_back(l); };
    // Built by hand because open() would use the fixture's file. Its engineLog stays empty, which
    // the store allows.
    BookmarkStore unwritable(backend, std::move(o));
    auto key = unwritable.storeBookmark(home + "/A");
    ASSERT_TRUE(key);  // kept in memory
    EXPECT_TRUE(unwritable.hasBookmark(*key));
    // Only the start is compared, since the rest names the step that failed and the system's
    // error.
    EXPECT_TRUE(logs.back().starts_with("Tarnix: bookmarks save failed: ")) << logs.back();
}

}  // namespace
}  // namespace tarnix::settings
