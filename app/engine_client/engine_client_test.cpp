/*
 * Runs the client with a real engine over a small temporary folder tree, driven by the Qt event
 * loop. The fixture lays out the tree and a settings store; a test puts its settings into the
 * store, makes a client, waits in ready() until the index holds the expected number of items, and
 * then searches through published(), which waits for hitsChanged. Later settings changes go
 * through the store, and a reload is started by saving it. Item counts are exact, so a change to
 * the fixture's tree changes the numbers in the tests.
 */
#include "engine_client/engine_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"
#include "engine_client/stored_roots.h"
#include "testing/qt_test_app.h"

namespace tarnix::engine_client {
namespace {

using settings::Settings;

// Splits on blanks; "key:value" words are filters.
std::vector<QueryTerm> words(std::string_view q) {
    // "docs kind:folder" gives the term "docs" without a key and the term "kind:folder" with the
    // key "kind".
    std::vector<QueryTerm> out;
    std::size_t i = 0;
    while (i < q.size()) {
        // Without a further blank, find() returns npos and min() turns that into the end of the
        // query, so the last word is taken too.
        const std::size_t end = std::min(q.find(' ', i), q.size());
        // Two blanks in a row give end == i; such an empty word is skipped.
        if (end > i) {
            std::string t(q.substr(i, end - i));
            const std::size_t colon = t.find(':');
            std::optional<std::string> key;
            // A leading "!" stays in the term but not in the key: in "!kind:folder" the colon is
            // at 5, so the key is the 4 characters from position 1, "kind". A word that starts
            // with the colon gets no key.
            if (colon != std::string::npos && colon > 0)
                key = t.substr(t[0] == '!' ? 1 : 0, colon - (t[0] == '!' ? 1 : 0));
            out.push_back({t, key});
        }
        i = end + 1;
    }
    return out;
}

class EngineClientTest : public ::testing::Test {
  protected:
    EngineClientTest() {
        // The application object comes first: the client's timer and the waits in the tests need
        // an event loop.
        qt_test::qtTestApp();
        paths.home = tmp / "home";
        paths.configHome = tmp / "home/.config";
        paths.appSupportDir = tmp / "support";
        // Creates the home folder as well, being its parent. The support folder is not created
        // here, so a test that writes a file there first has to make it.
        std::filesystem::create_directories(paths.configHome);
        tree = tmp / "tree";
        for (const char* dir : {"tree/Ärger", "tree/docs", "tree/Projekte"})
            std::filesystem::create_directories(tmp / dir);
        // These four files, their three folders and the root itself are the 8 items the tests wait
        // for.
        for (const char* f : {"tree/Ärger/Übersicht 😀 plan.txt", "tree/docs/plan.md",
                              "tree/docs/notes.txt", "tree/Projekte/plan-b.txt"}) {
            std::ofstream(tmp / f) << "x";
        }
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
    }

    // The client borrows the store and the roots, so a test must let go of it before the fixture
    // is destroyed; a local variable in the test body does. The helper and the embedder are left
    // out.
    std::unique_ptr<EngineClient> makeClient() {
        EngineClient::Options o;
        o.store = store.get();
        o.followSaves = true;
        o.roots = &roots;
        o.queryTerms = words;
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        // Short, so that status changes show up within a few milliseconds instead of a second.
        o.pollInterval = std::chrono::milliseconds(5);
        return std::make_unique<EngineClient>(std::move(o));
    }

    // Changes the live settings without saving. That is enough before makeClient(); a client that
    // is already running reloads only after a save.
    void enableTree() {
        store->update([&](Settings& s) { s.roots = {{"tree", tree, true, false, std::nullopt}}; });
    }

    // Runs the event loop until the client has published a ready status
    // with `files` entries (the engine's walk has ended).
    static ::testing::AssertionResult ready(EngineClient& c, std::uint32_t files) {
        // State and count are tested together: after a reconfiguration the old ready status may
        // still be published, and only the new count tells the two apart.
        const bool ok = QTest::qWaitFor(
            [&] {
                return c.status().state == TarnixIndexState::ready && c.status().fileCount == files;
            },
            20000);
        if (ok) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "status: " << c.status().message;
    }

    static void published(EngineClient& c, const std::string& query) {
        // The spy is connected before the search, so no signal is missed. wait() sees only signals
        // that come after it starts, hence the count is looked at first.
        QSignalSpy spy(&c, &EngineClient::hitsChanged);
        c.search(query);
        ASSERT_TRUE(spy.count() > 0 || spy.wait(5000));
    }

    // Declared first, so it is destroyed after the store and the paths that refer to it.
    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::string tree;
    std::unique_ptr<settings::SettingsStore> store;
    StoredRoots roots;
};

// What the client publishes while no folder is enabled: the error state,
// the choose-a-folder text and nothing else.
TarnixStatus noRootStatus() {
    TarnixStatus s;
    s.state = TarnixIndexState::error;
    // Written out rather than taken from kNoRootMessage, so that a change to the constant's text
    // fails the tests.
    s.message = "Choose or enable a folder in Settings → Index to begin.";
    return s;
}

TEST_F(EngineClientTest, WithoutAnEnabledRootThereIsNoEngine) {
    store->update([](Settings& s) { s.roots.clear(); });
    auto client = makeClient();
    EXPECT_EQ(client->engine(), nullptr);
    EXPECT_EQ(client->status(), noRootStatus());
    // The poll has nothing to replace it with.
    QTest::qWait(30);
    // The 30 ms cover several poll intervals of 5 ms.
    EXPECT_EQ(client->status(), noRootStatus());
    client->search("plan");
    EXPECT_TRUE(client->hits().empty());
    EXPECT_TRUE(client->hits("plan").empty());

    // Enabling a folder creates the engine and polls at once.
    enableTree();
    store->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->engine() != nullptr; }, 5000));
    // No event runs between the end of the wait and this check, so the message must be there as
    // soon as the engine is. The number is left open, since the walk may still be going on.
    EXPECT_TRUE(client->status().message.starts_with("Index contains "));
    EXPECT_TRUE(ready(*client, 8));
}

TEST_F(EngineClientTest, SearchPublishesRecordsWithUtf16Spans) {
    enableTree();
    auto client = makeClient();
    ASSERT_NE(client->engine(), nullptr);
    ASSERT_TRUE(ready(*client, 8));
    EXPECT_EQ(client->status().message, "Index contains 8 items");

    published(*client, "plan");
    const auto& hits = client->hits();
    // Found by name, so the test does not depend on the ranking.
    const auto it = std::find_if(hits.begin(), hits.end(),
                                 [](const Hit& h) { return h.basename.starts_with("Übersicht"); });
    ASSERT_NE(it, hits.end());
    EXPECT_EQ(it->path, tree + "/Ärger/Übersicht 😀 plan.txt");
    EXPECT_EQ(it->id(), std::to_string(it->fileId) + ":" + it->path);
    // "plan" follows "Übersicht 😀 " : 9 + 1 + 2 + 1 UTF-16 units (13 bytes more in UTF-8).
    ASSERT_FALSE(it->spans.empty());
    EXPECT_EQ(it->spans[0].field, 0);
    EXPECT_EQ(it->spans[0].start, 13);
    EXPECT_EQ(it->spans[0].length, 4);
    EXPECT_EQ(client->lastQuery(), "plan");
    EXPECT_EQ(client->queryTimesMilliseconds().size(), 1u);
    EXPECT_GT(client->lastSearchStats().scored, 0u);
}

TEST_F(EngineClientTest, OnlyTheNewestQueryIsPublished) {
    enableTree();
    auto client = makeClient();
    ASSERT_TRUE(ready(*client, 8));
    QSignalSpy spy(client.get(), &EngineClient::hitsChanged);
    // No event loop turn lies between the two searches, so the first is outdated before its result
    // can be published.
    client->search("notes");
    client->search("plan");
    ASSERT_TRUE(spy.wait(5000));
    // wait() returns at the first signal; this turn gives a second, unwanted one the chance to
    // arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(client->lastQuery(), "plan");
    EXPECT_EQ(client->queryTimesMilliseconds().size(), 1u);
    // Both searches took an id, the outdated one too. One-off queries count from
    // kFirstAdHocQueryId instead.
    EXPECT_EQ(client->currentQueryId(), 2u);

    // A one-off query answers at once and disturbs nothing.
    const auto before = client->hits();
    const auto adHoc = client->hits("notes");
    ASSERT_EQ(adHoc.size(), 1u);
    EXPECT_EQ(adHoc[0].basename, "notes.txt");
    // "before" is a copy, not a reference to the client's list, so the comparison means something.
    EXPECT_EQ(client->hits(), before);
}

TEST_F(EngineClientTest, FoldersShowOnlyWhenAskedFor) {
    enableTree();
    auto client = makeClient();
    ASSERT_TRUE(ready(*client, 8));
    auto folders = [&](const std::string& q) {
        published(*client, q);
        return std::count_if(client->hits().begin(), client->hits().end(),
                             [](const Hit& h) { return h.kind == kKindDirectory; });
    };
    EXPECT_EQ(folders("docs"), 0);
    // The key "kind", as words() reads it, makes the client show folders for this query.
    EXPECT_EQ(folders("docs kind:folder"), 1);
    // Not saved: the next search has to follow the live settings without a reload.
    store->update([](Settings& s) { s.showFolders = true; });
    EXPECT_EQ(folders("docs"), 1);
}

// With folders hidden, the engine leaves them out itself: a query whose
// best hits are folders still lists the files that match, however many
// folders would have filled the hits; showing folders asks again.
TEST_F(EngineClientTest, HiddenFoldersLeaveTheHitsToFiles) {
    // Adds "names" and its ten subfolders; with the two files below that is 13 more items, 21 in
    // all.
    for (int i = 0; i < 10; ++i)
        std::filesystem::create_directories(tree + "/names/n" + std::to_string(i));
    // Old files: the newer folders rank above them.
    for (const char* f : {"/names/n0/first.txt", "/names/n0/second.txt"}) {
        std::ofstream(tree + f) << "x";
        std::filesystem::last_write_time(
            tree + f, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
    enableTree();
    // Fewer than the 11 folders that match, so filtering folders out after the search could leave
    // no room for the two files.
    store->update([](Settings& s) { s.maxResults = 3; });
    auto client = makeClient();
    ASSERT_TRUE(ready(*client, 21));
    auto names = [&] {
        std::vector<std::string> out;
        for (const Hit& h : client->hits()) out.push_back(h.basename);
        std::sort(out.begin(), out.end());
        return out;
    };
    published(*client, "path:names");
    EXPECT_EQ(names(), (std::vector<std::string>{"first.txt", "second.txt"}));

    // Connected after the first result, so the wait ends only on the one the reload brings; the
    // test itself does not search again.
    QSignalSpy republished(client.get(), &EngineClient::hitsChanged);
    store->updateAndSave([](Settings& s) { s.showFolders = true; });
    ASSERT_TRUE(republished.wait(5000));
    EXPECT_EQ(client->hits().size(), 3u);
    EXPECT_TRUE(std::any_of(client->hits().begin(), client->hits().end(),
                            [](const Hit& h) { return h.kind == kKindDirectory; }));
}

// The status carries the settings' notices for the footer and the
// Diagnostics, and follows them: a damaged file's until it was shown.
TEST_F(EngineClientTest, TheStatusCarriesTheSettingsNotices) {
    std::filesystem::create_directories(paths.appSupportDir);
    std::ofstream(paths.settingsFile()) << R"({"maxResults": "many", "showFolders": true})";
    // The fixture's store was built before this file existed, so a new one has to read it.
    store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                      [](std::string_view) {});
    // The bad maxResults costs only its own value and one notice; the valid setting next to it is
    // still read.
    ASSERT_TRUE(store->settings().showFolders);
    ASSERT_EQ(store->notices().size(), 1u);
    auto client = makeClient();
    EXPECT_EQ(client->status().notices, store->notices());
    QSignalSpy published(client.get(), &EngineClient::statusChanged);
    store->noticeShown();
    // No event loop turn in between: the signal has to come from within noticeShown().
    ASSERT_GE(published.count(), 1);
    EXPECT_TRUE(client->status().notices.empty());
}

TEST_F(EngineClientTest, SettingsChangesReachTheEngineOnlyWhenTheyFeedIt) {
    enableTree();
    auto client = makeClient();
    ASSERT_TRUE(ready(*client, 8));
    // Read once the index is ready, so the activation at the start is not counted.
    const int activations = roots.activations;

    // An assistant setting alone: nothing is re-activated.
    store->update([](Settings& s) { s.assist.ollamaModel = "llama"; });
    store->save();
    QTest::qWait(0);
    // Waits until the reload has happened; otherwise an unchanged count would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client->appliedSettings().assist.ollamaModel == "llama"; }, 5000));
    EXPECT_EQ(roots.activations, activations);

    // An exclusion reconfigures the running engine; its walk drops the folder.
    store->update([](Settings& s) { s.excludeNames.push_back("docs"); });
    store->save();
    EXPECT_TRUE(ready(*client, 5)) << "docs and its two files left out";
    EXPECT_EQ(roots.activations, activations + 1);

    // Removing the last root frees the engine and empties the results.
    published(*client, "plan");
    // Makes sure there are results to lose before the root goes.
    EXPECT_FALSE(client->hits().empty());
    std::vector<TarnixStatus> statuses;
    QObject::connect(client.get(), &EngineClient::statusChanged,
                     [&](const TarnixStatus& s) { statuses.push_back(s); });
    store->update([](Settings& s) { s.roots.clear(); });
    store->save();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->engine() == nullptr; }, 5000));
    EXPECT_TRUE(client->hits().empty());
    EXPECT_EQ(client->lastSearchStats(), SearchStats{});
    EXPECT_EQ(client->status(), noRootStatus());
    ASSERT_FALSE(statuses.empty());
    // The last status sent must match too, so that a listener is not left with an older one.
    EXPECT_EQ(statuses.back(), noRootStatus());
}

// The stores close so their files can go, and reopen as new ones.
TEST_F(EngineClientTest, StoresCloseAndReopenAroundTheirDeletion) {
    enableTree();
    // Without content indexing there would be no content store to close.
    store->update([](Settings& s) { s.indexContent = true; });
    auto client = makeClient();
    ASSERT_TRUE(ready(*client, 8));
    const std::string content = paths.appSupportDir + "/index/content.sqlite";
    ASSERT_TRUE(std::filesystem::exists(content));
    client->closeStores();
    std::filesystem::remove(content);
    client->reopenStores();
    // Checked without a wait: reopenStores() must have created the file by the time it returns.
    EXPECT_TRUE(std::filesystem::exists(content));  // a fresh store, opened again
}

}  // namespace
}  // namespace tarnix::engine_client
