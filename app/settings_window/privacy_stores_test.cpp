/*
 * Tests the deletion of private stores on files in a temporary folder. A fake for the helper and
 * engine logs the steps in order and notes whether the file still exists, and it holds back the
 * helper's end until a test releases it. That lets the tests look at the disk both during the wait
 * and after it. The last test checks the list of stores without touching any file.
 */
#include "settings_window/privacy_stores.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

using enginetest::TempDir;

// Records the sequence and checks, at each step, what is on disk.
struct FakeHolders final : StoreHolders {
    // The file that the close and reopen steps look for; a test sets it before starting an engine
    // store's deletion.
    std::string path;
    std::vector<std::string> steps;
    // The rest of the deletion, kept until a test calls it to play the helper's end.
    std::function<void()> pendingStop;
    void stopHelper(std::function<void()> done) override {
        steps.push_back("stop helper");
        pendingStop = std::move(done);  // the helper ends later
    }
    void closeEngineStores() override {
        // The state goes into the step's text, so one comparison of steps proves both the order
        // and that the file went between close and reopen.
        steps.push_back(std::filesystem::exists(path) ? "close (file there)" : "close (file gone)");
    }
    void reopenEngineStores() override {
        steps.push_back(std::filesystem::exists(path) ? "reopen (file there)"
                                                      : "reopen (file gone)");
    }
    void restartHelper() override { steps.push_back("restart helper"); }
    void reindex() override { steps.push_back("reindex"); }
};

void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(StoreDeletionTest, AnEngineStoreGoesOnlyOnceTheHelperStoppedAndTheEngineClosedIt) {
    qt_test::widgetTestApp();
    TempDir dir;
    const std::string db = dir / "content.sqlite";
    // The empty suffix stands for the database itself, next to its two companions.
    for (const char* suffix : {"", "-wal", "-shm"}) touch(db + suffix);
    FakeHolders holders;
    holders.path = db;
    StoreDeletion deletion(&holders);
    // The outer optional tells whether finished ran at all, the inner one holds its error.
    std::optional<std::optional<std::string>> result;
    ASSERT_TRUE(
        deletion.start({"content.sqlite", db, true, {}}, [&](auto error) { result = error; }));
    // Nothing is removed while the helper may still hold the file.
    EXPECT_EQ(holders.steps, std::vector<std::string>{"stop helper"});
    EXPECT_TRUE(std::filesystem::exists(db));
    EXPECT_FALSE(deletion.start({"semantic.sqlite", db, true, {}}, [](auto) {}));  // one at a time
    // The helper ends now, and the remaining steps run within this call.
    holders.pendingStop();
    EXPECT_EQ(holders.steps,
              (std::vector<std::string>{"stop helper", "close (file there)", "reopen (file gone)",
                                        "restart helper", "reindex"}));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::nullopt);
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_FALSE(std::filesystem::exists(db + suffix)) << suffix;
    EXPECT_FALSE(deletion.running());
}

TEST(StoreDeletionTest, OtherStoresAreForgottenThenRemovedAtOnce) {
    qt_test::widgetTestApp();
    TempDir dir;
    const std::string file = dir / "activity-history.json";
    // Shares the suffix of a SQLite companion but belongs to a .json file, so it must survive.
    const std::string companion = file + "-wal";
    touch(file);
    touch(companion);
    FakeHolders holders;
    StoreDeletion deletion(&holders);
    bool forgotten = false;
    // Starts with a text so that an empty value afterwards proves the callback ran and reported
    // success.
    std::optional<std::string> error = "not called";
    deletion.start(
        {"activity-history.json", file, false, [&] { forgotten = std::filesystem::exists(file); }},
        [&](auto e) { error = e; });
    // The forget callback stored whether the file existed when it ran, so true means it came
    // before the removal.
    EXPECT_TRUE(forgotten);  // before the file went
    EXPECT_EQ(error, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(companion));  // only SQLite stores have companions
    // Holders are present, yet a store without the engine flag must not stop the helper.
    EXPECT_TRUE(holders.steps.empty());

    // The file does not exist, so unlink fails and its error text is passed on. The empty forget
    // is skipped.
    deletion.start({"photo-labels.json", dir / "missing.json", false, {}},
                   [&](auto e) { error = e; });
    EXPECT_TRUE(error.has_value());
}

TEST(StoreDeletionTest, TheListNamesTheStoresInOrder) {
    int forgotLabels = 0;
    int forgotText = 0;
    // Two separate counters would reveal the label and text callbacks being attached to each
    // other's store.
    const std::vector<PrivacyStore> stores = privacyStores(
        "/s", "/s/activity-history.json", {}, [&] { ++forgotLabels; }, [&] { ++forgotText; });
    ASSERT_EQ(stores.size(), 5u);
    EXPECT_EQ(stores[0].path, "/s/index/content.sqlite");
    EXPECT_TRUE(stores[0].engineStore);
    EXPECT_EQ(stores[1].path, "/s/index/semantic.sqlite");
    EXPECT_TRUE(stores[1].engineStore);
    EXPECT_EQ(stores[2].path, "/s/photo-labels.json");
    ASSERT_TRUE(stores[2].forget);
    stores[2].forget();
    EXPECT_EQ(forgotLabels, 1);
    EXPECT_EQ(stores[3].path, "/s/photo-text.json");
    ASSERT_TRUE(stores[3].forget);
    stores[3].forget();
    EXPECT_EQ(forgotText, 1);
    EXPECT_EQ(stores[4].name, "activity-history.json");
    EXPECT_FALSE(stores[4].engineStore);
}

}  // namespace
}  // namespace tarnix::settings_window
