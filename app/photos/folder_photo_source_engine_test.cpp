// The folder source over a real engine indexing a temporary tree.
#include "photos/folder_photo_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"
#include "engine_client/engine_client.h"
#include "engine_client/stored_roots.h"
#include "photos/photo_test_clock.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos {
namespace {

using engine_client::EngineClient;

TEST(FolderSourceEngineTest, FindsEveryImageExtensionAndOnlyIndexedCaptures) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    settings::UserPaths paths;
    paths.home = tmp / "home";
    paths.configHome = tmp / "home/.config";
    paths.appSupportDir = tmp / "support";
    std::filesystem::create_directories(paths.configHome);
    const std::string tree = tmp / "tree";
    const std::string elsewhere = tmp / "elsewhere";
    std::filesystem::create_directories(tree);
    std::filesystem::create_directories(elsewhere);
    for (const char* name : {"a.webp", "b.NEF", "c.jpg", "d.srw", "notes.txt"})
        std::ofstream(tree + "/" + name) << "x";
    std::ofstream(elsewhere + "/e.jpg") << "x";

    settings::SettingsStore store(paths.settingsFile(), paths, [](std::string_view) {});
    store.update([&](settings::Settings& s) {
        s.roots = {{"tree", tree, true, false, std::nullopt}};
        s.includeExtensions.clear();  // every file type, RAW ones too
    });
    engine_client::StoredRoots roots;
    EngineClient::Options o;
    o.store = &store;
    o.roots = &roots;
    o.appSupport = paths.appSupportDir;
    o.home = paths.home;
    o.pollInterval = std::chrono::milliseconds(5);
    EngineClient client(std::move(o));
    ASSERT_NE(client.engine(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return client.status().state == engine_client::TarnixIndexState::ready &&
                   client.status().fileCount > 0;
        },
        20000));

    testing::TestClock clock;
    EngineClientPhotoSearch search(client);
    auto dates = std::make_shared<PhotoCaptureDateCache>(std::nullopt);
    FolderPhotoSource source(&search, clock.calendar(), dates);
    const auto run = [&](const PhotoQuestion& question) {
        std::optional<FolderPhotoSource::Result> result;
        source.items(question, 600, [&](FolderPhotoSource::Result r) { result = std::move(r); });
        while (!result)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        std::vector<std::string> names;
        for (const PhotoItem& item : result->items) names.push_back(item.filename);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(run(PhotoQuestion{}),
              (std::vector<std::string>{"a.webp", "b.NEF", "c.jpg", "d.srw"}));

    // Remembered captures in March 2024 of files touched today: only the
    // one the index holds comes back.
    const Instant march = clock.at({2024, 3, 10, 12});
    for (const std::string& path : {tree + "/c.jpg", elsewhere + "/e.jpg"})
        dates->store(path, PhotoFileMetadata::localFile(path)->mtimeNs, march);
    PhotoQuestion inMarch;
    inMarch.range = PhotoDateRange{clock.at({2024, 3, 1}), clock.at({2024, 4, 1}), ""};
    EXPECT_EQ(run(inMarch), (std::vector<std::string>{"c.jpg"}));
}

}  // namespace
}  // namespace tarnix::photos
