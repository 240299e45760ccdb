// The folder source over a real engine indexing a temporary tree.
#include "photos/folder_photo_source.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <exiv2/exiv2.hpp>

#include "photos/photo_capture_date_reader.h"
#include "photos/photo_test_clock.h"
#include "photos/photo_test_engine.h"

namespace tarnix::photos {
namespace {

using engine_client::EngineClient;

// The bytes of a small JPEG: a file is a picture by what it holds, under
// any image name, RAW ones too.
const std::string& jpegBytes() {
    static const std::string bytes = [] {
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPEG");
        return out.toStdString();
    }();
    return bytes;
}

TEST(FolderSourceEngineTest, FindsEveryImageExtensionAndOnlyIndexedCaptures) {
    testing::IndexedPictures pictures;
    const std::string& tree = pictures.tree;
    const std::string elsewhere = pictures.tmp / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    for (const char* name : {"a.webp", "b.NEF", "c.jpg", "d.srw"})
        std::ofstream(tree + "/" + name) << jpegBytes();
    std::ofstream(tree + "/notes.txt") << "x";
    std::ofstream(elsewhere + "/e.jpg") << jpegBytes();
    // Every file type, RAW ones too.
    pictures.start([](settings::Settings& s) { s.includeExtensions.clear(); });
    ASSERT_TRUE(pictures.ready(1));
    EngineClient& client = *pictures.client;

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

// The panel lists 50 results, the photo search looks at 600 candidates: the
// source's queries take as many as it asks for, and what lies beyond its
// limit is counted.
TEST(FolderSourceEngineTest, TheSourceTakesItsOwnLimitNotThePanels) {
    testing::IndexedPictures pictures;
    // 700 pictures, ten a day over the last 70 days.
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 700; ++i) {
        const std::string path = pictures.tree + "/IMG_" + std::to_string(i) + ".jpg";
        std::ofstream(path) << jpegBytes();
        ASSERT_TRUE(testing::IndexedPictures::touch(
            path, now - std::chrono::hours(24 * (i / 10) + 1) - std::chrono::minutes(i % 10)));
    }
    pictures.start([](settings::Settings& s) { s.maxResults = 50; });
    ASSERT_TRUE(pictures.ready(700));
    EngineClient& client = *pictures.client;
    ASSERT_EQ(client.hits("ext:jpg").size(), 50u);  // the panel's number

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
    EngineClientPhotoSearch search(client);
    FolderPhotoSource source(&search, *calendar,
                             std::make_shared<PhotoCaptureDateCache>(std::nullopt));
    PhotoQuestion recent;
    recent.range = PhotoDateRange{now - std::chrono::hours(24 * 100), now, ""};
    std::optional<FolderPhotoSource::Result> result;
    source.items(recent, 600, [&](FolderPhotoSource::Result r) { result = std::move(r); });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(result->items.size(), 600u);
    EXPECT_EQ(result->unreached, 100);
    EXPECT_FALSE(result->more);
    EXPECT_EQ(result->items.front().filename, "IMG_0.jpg");  // the newest
}

// Taken on 4 July 2024, copied in today: the first date question after the
// capture dates were read in the background finds it by the day it was
// taken, though nothing asked for it before.
TEST(FolderSourceEngineTest, APictureCopiedTodayIsFoundByItsCaptureDate) {
    testing::IndexedPictures pictures;
    const std::string copied = pictures.tree + "/IMG_0704.jpg";
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    ASSERT_TRUE(picture.save(QString::fromStdString(copied), "JPEG"));
    auto file = Exiv2::ImageFactory::open(copied);
    file->readMetadata();
    file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string("2024:07:04 18:30:00");
    file->exifData()["Exif.Photo.OffsetTimeOriginal"] = std::string("+02:00");
    file->writeMetadata();
    pictures.start();
    ASSERT_TRUE(pictures.ready(1));

    testing::TestClock clock;
    EngineClientPhotoSearch search(*pictures.client);
    PhotoQuestion july;
    july.range = PhotoDateRange{clock.at({2024, 7, 1}), clock.at({2024, 8, 1}), ""};
    const auto ask = [&](const std::shared_ptr<PhotoCaptureDateCache>& dates) {
        FolderPhotoSource source(&search, clock.calendar(), dates);
        std::optional<FolderPhotoSource::Result> result;
        source.items(july, 600, [&](FolderPhotoSource::Result r) { result = std::move(r); });
        while (!result)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return result->items;
    };
    // Nothing read it yet: its file date (today) keeps it out of July 2024.
    EXPECT_TRUE(ask(std::make_shared<PhotoCaptureDateCache>(std::nullopt)).empty());

    auto dates = std::make_shared<PhotoCaptureDateCache>(std::nullopt);
    PhotoCaptureDateReader::Options o;
    o.engine = &search;
    o.dates = dates;
    PhotoCaptureDateReader reader(o, clock.calendar());
    QSignalSpy finished(&reader, &PhotoCaptureDateReader::passFinished);
    reader.indexReported(pictures.client->status());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.at(0).at(0).value<PhotoCaptureDateReader::Pass>().read, 1);
    const auto found = ask(dates);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].filename, "IMG_0704.jpg");
    EXPECT_EQ(found[0].date, clock.at({2024, 7, 4, 18, 30}));
    EXPECT_FALSE(found[0].dateIsFileDate);
}

}  // namespace
}  // namespace tarnix::photos
