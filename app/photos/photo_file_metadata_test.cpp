/*
 * Checks what PhotoFileMetadata reads from image files, using pictures made on the spot. Date
 * parsing and the extension lists are tested as plain functions; the other tests use a fixture
 * that writes files into a temporary directory. There Qt encodes a small picture, which then gets
 * EXIF fields through exiv2 or hand-built PNG chunks spliced into its bytes, and the path goes to
 * info(). Tables of cases set a trace first, so a failure names its row.
 */
#include "photos/photo_file_metadata.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>

#include <sys/stat.h>
#include <zlib.h>
#include <exiv2/exiv2.hpp>

#include "core/test_support.h"
#include "photos/photo_test_clock.h"
#include "photos/photo_test_files.h"
#include "settings/index_defaults.h"

namespace tarnix::photos {
namespace {

using enginetest::TempDir;
using testing::TestClock;
using testing::utc;

// The caller owns what createTimeZone returns, hence the unique_ptr. ICU answers an unknown id
// with a zone that behaves as GMT, not with null, so a misspelt id would show up as shifted times.
std::unique_ptr<icu::TimeZone> zone(const char* id) {
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(id));
}

TEST(PhotoFileMetadataTest, DateTextsAndTheirOffsets) {
    const auto tokyo = zone("Asia/Tokyo");  // +09:00, no summer time
    // 07:08:09 in Tokyo is 22:08:09 UTC on the day before, and 8 minutes 9 seconds are the 489
    // seconds of the other rows. With "+05:30" the same text is 01:38:09 UTC, with "-03:00" it is
    // 10:08:09. The offsets "Z", "+0530" and "+25:00" are not usable, so the text is read in Tokyo
    // time instead of being dropped. Blanks and a tab before the text are accepted, a line break
    // is not.
    const struct {
        const char* text;
        std::optional<const char*> offset;
        std::optional<Instant> expected;
    } cases[] = {
        {"2024:05:06 07:08:09", std::nullopt,
         utc(2024, 5, 5, 22) + std::chrono::minutes(8) + std::chrono::seconds(9)},
        {" \t2024:05:06 07:08:09  ", std::nullopt, utc(2024, 5, 5, 22) + std::chrono::seconds(489)},
        {"2024:05:06 07:08:09.123", std::nullopt, utc(2024, 5, 5, 22) + std::chrono::seconds(489)},
        {"2024:05:06 07:08:09", "+05:30", utc(2024, 5, 6, 1) + std::chrono::seconds(38 * 60 + 9)},
        {"2024:05:06 07:08:09", "-03:00", utc(2024, 5, 6, 10) + std::chrono::seconds(489)},
        {"2024:05:06 07:08:09", "Z", utc(2024, 5, 5, 22) + std::chrono::seconds(489)},
        {"2024:05:06 07:08:09", "+0530", utc(2024, 5, 5, 22) + std::chrono::seconds(489)},
        {"2024:05:06 07:08:09", "+25:00", utc(2024, 5, 5, 22) + std::chrono::seconds(489)},
        {"0000:00:00 00:00:00", std::nullopt, std::nullopt},
        {"2024:13:06 07:08:09", std::nullopt, std::nullopt},
        {"2024:05:00 07:08:09", std::nullopt, std::nullopt},
        {"1900:05:06 07:08:09", std::nullopt, std::nullopt},
        // A time point holds dates up to April 2262; later ones are no date.
        {"2262:01:01 00:00:00", "+00:00", utc(2262, 1, 1, 0)},
        {"2262:04:12 00:00:00", "+00:00", std::nullopt},
        {"2080000:07:15 09:00:00", std::nullopt, std::nullopt},
        {"2024-05-06 07:08:09", std::nullopt, std::nullopt},
        {"2024:05:06", std::nullopt, std::nullopt},
        {"2024:05:06  07:08:09", std::nullopt, std::nullopt},
        {"\n2024:05:06 07:08:09", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.offset.value_or("-"));
        // Keeps "no offset" apart from an offset text: an empty optional must stay empty, since a
        // string_view cannot be made from a missing pointer.
        const auto offset = c.offset ? std::optional<std::string_view>(*c.offset) : std::nullopt;
        EXPECT_EQ(PhotoFileMetadata::parseEXIFDate(c.text, offset, *tokyo), c.expected);
    }
}

// GoogleTest builds a new fixture object for each test, so every test has its own dir_ and file
// names need to differ only within one test.
class PhotoFilesTest : public ::testing::Test {
  protected:
    // Stores the bytes unchanged, replacing a file of that name. The QFile closes and flushes when
    // it goes out of scope, so the file is complete once the caller has the path.
    std::string write(const std::string& name, const QByteArray& bytes) {
        const std::string path = dir_ / name;
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Encodes in memory with the format named by the caller, so the file name has no say in it.
    // That lets a test put JPEG bytes under a RAW extension.
    std::string image(const std::string& name, const char* format, QSize size = {64, 48}) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(picture.save(&buffer, format));
        return write(name, bytes);
    }
    // Writes EXIF fields (an ASCII text each) into an image file.
    static void tag(const std::string& path,
                    std::initializer_list<std::pair<const char*, const char*>> fields) {
        // The metadata is read first so that writeMetadata puts back what the file already held
        // together with the new fields. Assigning through the key adds a field that is not there
        // yet.
        auto file = Exiv2::ImageFactory::open(path);
        file->readMetadata();
        Exiv2::ExifData& exif = file->exifData();
        for (const auto& [key, value] : fields) exif[key] = std::string(value);
        file->writeMetadata();
    }
    TempDir dir_;
};

// A PNG chunk with its length and checksum.
QByteArray chunk(const char* type, const QByteArray& data) {
    // The layout is a four-byte length, four-byte type, the data and a four-byte checksum, so a
    // chunk is 12 bytes longer than its data. The offsets used in the tests below rest on this.
    QByteArray out;
    const auto length = static_cast<quint32>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((length >> shift) & 0xFF));
    // The length counts the data alone, while the checksum covers type and data but not the
    // length. A wrong checksum could make a reader reject the chunk for a reason the test does not
    // mean.
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    const uLong crc =
        ::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((crc >> shift) & 0xFF));
    return out;
}

// PNG numbers have their highest byte first: 2 becomes 00 00 00 02.
QByteArray be32(quint32 v) {
    QByteArray out;
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char((v >> shift) & 0xFF));
    return out;
}

TEST_F(PhotoFilesTest, CaptureDatesComeFromTheFirstPairThatParses) {
    // A date without an offset is read in the computer's own zone, so its expected instant cannot
    // be a constant. It is computed with the same parser and zone, and the case then checks which
    // field was chosen.
    const auto here = systemTimeZone();
    auto local = [&here](const char* text) {
        return PhotoFileMetadata::parseEXIFDate(text, std::nullopt, *here);
    };
    // In the first row an unreadable original date gives way to the digitized one with that
    // field's own offset: 07:08:09 at +02:00 is 05:08:09 UTC. In the second the original date wins
    // over the TIFF date, 03:04:05 at -05:00 being 08:04:05 UTC, with the fraction dropped. A date
    // of blanks and colons counts as none.
    const struct {
        const char* name;
        std::initializer_list<std::pair<const char*, const char*>> fields;
        std::optional<Instant> expected;
    } cases[] = {
        {"digitized.jpg",
         {{"Exif.Photo.DateTimeOriginal", "not a date"},
          {"Exif.Photo.DateTimeDigitized", "2024:05:06 07:08:09"},
          {"Exif.Photo.OffsetTimeDigitized", "+02:00"}},
         utc(2024, 5, 6, 5) + std::chrono::seconds(489)},
        {"original.jpg",
         {{"Exif.Photo.DateTimeOriginal", "2023:01:02 03:04:05.50"},
          {"Exif.Photo.OffsetTimeOriginal", "-05:00"},
          {"Exif.Image.DateTime", "2020:01:01 00:00:00"}},
         utc(2023, 1, 2, 8) + std::chrono::seconds(245)},
        {"tiff-only.jpg",
         {{"Exif.Image.DateTime", "2021:07:08 09:10:11"}},
         local("2021:07:08 09:10:11")},
        {"blanks.jpg", {{"Exif.Photo.DateTimeOriginal", "    :  :     :  :  "}}, std::nullopt},
        {"none.jpg", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = image(c.name, "JPG");
        tag(path, c.fields);
        const PhotoFileMetadata::Info info = PhotoFileMetadata::info(path);
        EXPECT_EQ(info.captureDate, c.expected);
        // Must hold before the size is dereferenced below; a failure ends the whole test, not just
        // this case.
        ASSERT_TRUE(info.pixelSize);
        EXPECT_EQ(info.pixelSize->width, 64);
        EXPECT_EQ(info.pixelSize->height, 48);
        EXPECT_FALSE(info.isAnimated);
    }
}

TEST_F(PhotoFilesTest, AnimationAndSizeFromTheHeaders) {
    const QByteArray png = [] {
        QImage picture(QSize(5, 3), QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    // An IHDR chunk has 13 bytes of data and 12 around them, which makes 25 after the 8-byte
    // signature. Chunks inserted at 33 therefore come before the image data.
    const qsizetype afterHeader = 8 + 25;  // signature and IHDR
    // The animation control chunk holds the number of frames, then the number of plays, where 0
    // means endless. Two frames make the picture animated; the variant with one frame below must
    // not.
    const QByteArray twoFrames = chunk("acTL", be32(2) + be32(0));
    QByteArray apng = png;
    apng.insert(afterHeader, twoFrames);
    QByteArray oneFrame = png;
    oneFrame.insert(afterHeader, chunk("acTL", be32(1) + be32(0)));
    QByteArray lateControl = png;
    // An IEND chunk has no data and takes 12 bytes, so this lands just before it. The control
    // chunk counts only ahead of the image data, so the file is expected to be still.
    lateControl.insert(lateControl.size() - 12, twoFrames);  // after the IDAT, before IEND
    QByteArray noHeight = png;
    // The new header is as long as the old and has a valid checksum, so the zero height is the
    // only thing wrong. The size must then be left out altogether, not given as 5 by 0.
    noHeight.replace(8, 25,
                     chunk("IHDR", be32(5) + be32(0) + QByteArray("\x08\x02\x00\x00\x00", 5)));
    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    // The file holds a single image, yet the table expects a GIF to count as animated.
    const QByteArray gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00"
        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
    const struct {
        const char* name;
        QByteArray bytes;
        bool animated;
        std::optional<launcher::PhotoItem::PixelSize> size;
    } cases[] = {
        {"still.png", png, false, {{5, 3}}},
        {"moving.png", apng, true, {{5, 3}}},
        {"one-frame.png", oneFrame, false, {{5, 3}}},
        {"late.png", lateControl, false, {{5, 3}}},
        {"no-height.png", noHeight, false, std::nullopt},
        {"one-frame.gif", gif, true, {{1, 1}}},
        {"garbage.jpg", QByteArray("not an image"), false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoFileMetadata::Info info = PhotoFileMetadata::info(write(c.name, c.bytes));
        EXPECT_EQ(info.isAnimated, c.animated);
        EXPECT_EQ(info.pixelSize, c.size);
        EXPECT_FALSE(info.captureDate);
    }
}

// Whether a file is a picture is what its bytes say, not its name; the
// screenshot tools say so in their "Software" text.
TEST_F(PhotoFilesTest, WhatTheBytesAreDecidesNotTheName) {
    using Contents = PhotoFileMetadata::Contents;
    const QByteArray png = [] {
        QImage picture(QSize(5, 3), QImage::Format_RGB32);
        picture.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        return bytes;
    }();
    const qsizetype afterHeader = 8 + 25;  // signature and IHDR
    QByteArray byTool = png;
    // A zero byte separates keyword and text in a tEXt chunk, so the length is explicit: 8 for the
    // keyword, 1 for the zero and 16 for the tool's name make 25. The editor's text below comes to
    // 18 the same way.
    byTool.insert(afterHeader, chunk("tEXt", QByteArray("Software\0gnome-screenshot", 25)));
    QByteArray byEditor = png;
    byEditor.insert(afterHeader, chunk("tEXt", QByteArray("Software\0GIMP 2.10", 18)));
    // The second row has a screenshot's file name but is only text: info() must neither call it a
    // picture nor set the screenshot flag from the name. An empty file was read, so it is
    // notPicture and not unknown. The fourth row is the reverse, a plain name whose metadata names
    // the tool.
    const struct {
        const char* name;
        QByteArray bytes;
        Contents contents;
        bool screenshot;
        std::optional<launcher::PhotoItem::PixelSize> size;
    } cases[] = {
        {"still.png", png, Contents::picture, false, {{5, 3}}},
        {"Screenshot from 2025-01-01 00-00-03.png", QByteArray("a text, no picture\n"),
         Contents::notPicture, false, std::nullopt},
        {"empty.jpg", QByteArray(), Contents::notPicture, false, std::nullopt},
        {"2025-10-07_11-42.png", byTool, Contents::picture, true, {{5, 3}}},
        {"edited.png", byEditor, Contents::picture, false, {{5, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PhotoFileMetadata::Info info = PhotoFileMetadata::info(write(c.name, c.bytes));
        EXPECT_EQ(info.contents, c.contents);
        EXPECT_EQ(info.screenshotByMetadata, c.screenshot);
        EXPECT_EQ(info.pixelSize, c.size);
    }
    // A JPEG under a camera's RAW name is a picture of its size; the camera
    // that wrote "Software" is no screenshot tool.
    const std::string renamed = image("IMG_0001.CR2", "JPEG", {64, 48});
    tag(renamed, {{"Exif.Image.Software", "Canon EOS firmware"}});
    const PhotoFileMetadata::Info jpeg = PhotoFileMetadata::info(renamed);
    EXPECT_EQ(jpeg.contents, Contents::picture);
    EXPECT_EQ(jpeg.pixelSize, (launcher::PhotoItem::PixelSize{64, 48}));
    EXPECT_FALSE(jpeg.screenshotByMetadata);
    const std::string shot = image("capture.jpg", "JPEG");
    // The text lacks the word "screenshot", so the tool has to be recognised by its own name, here
    // with a version after it.
    tag(shot, {{"Exif.Image.Software", "Spectacle 22.12"}});
    EXPECT_TRUE(PhotoFileMetadata::info(shot).screenshotByMetadata);
}

// HEIF keeps its EXIF block as an item of its own, read through libheif.
TEST_F(PhotoFilesTest, HeicDatesComeFromItsExifBlock) {
    // Whether HEVC can be encoded depends on how libheif was installed, so the test is skipped
    // there and does not fail.
    if (!testing::canWriteHeic()) GTEST_SKIP() << "libheif has no HEVC encoder here";
    const std::string dated = dir_ / "dated.heic";
    ASSERT_TRUE(testing::writeHeic(dated, 64, 48,
                                   {{"Exif.Photo.DateTimeOriginal", "2022:08:09 10:11:12"},
                                    {"Exif.Photo.OffsetTimeOriginal", "+01:00"}}));
    const PhotoFileMetadata::Info info = PhotoFileMetadata::info(dated);
    // 10:11:12 at +01:00 is 09:11:12 UTC.
    EXPECT_EQ(info.captureDate, utc(2022, 8, 9, 9) + std::chrono::seconds(11 * 60 + 12));
    EXPECT_EQ(info.pixelSize, (launcher::PhotoItem::PixelSize{64, 48}));
    EXPECT_FALSE(info.isAnimated);
    const std::string undated = dir_ / "undated.heic";
    ASSERT_TRUE(testing::writeHeic(undated, 16, 16, {}));
    EXPECT_FALSE(PhotoFileMetadata::info(undated).captureDate);
}

// A FIFO under an image name would block an open for reading forever.
TEST_F(PhotoFilesTest, OnlyRegularFilesAreOpened) {
    const std::string fifo = dir_ / "x.jpg";
    // Nothing ever opens this FIFO for writing. If info() opened it for a plain blocking read, the
    // test would hang and not report a failure.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A default Info has contents unknown, which is what a path that was never read must give;
    // notPicture would claim its bytes had been seen.
    EXPECT_EQ(PhotoFileMetadata::info(fifo), PhotoFileMetadata::Info{});
    const std::string link = dir_ / "link.jpg";
    // The type that matters is that of the link's target: a check of the link itself would not
    // reveal the FIFO behind it.
    ASSERT_EQ(::symlink(fifo.c_str(), link.c_str()), 0);
    EXPECT_EQ(PhotoFileMetadata::info(link), PhotoFileMetadata::Info{});
    EXPECT_EQ(PhotoFileMetadata::info(dir_.path()), PhotoFileMetadata::Info{});
    EXPECT_EQ(PhotoFileMetadata::info(dir_ / "missing.jpg"), PhotoFileMetadata::Info{});
    // A link to a real picture is read through.
    const std::string real = image("real.jpg", "JPG");
    const std::string toReal = dir_ / "to-real.jpg";
    ASSERT_EQ(::symlink(real.c_str(), toReal.c_str()), 0);
    EXPECT_TRUE(PhotoFileMetadata::info(toReal).pixelSize);
}

// A damaged HEIC under a picture's name, as exiv2's QuickTime reader took
// it: that reader looped without end (the folder source's worker with it).
TEST_F(PhotoFilesTest, AVideoContainerUnderAPictureNameIsNotReadAsVideo) {
    static const unsigned char kBytes[] = {
        0x2b, 0x2b, 0x00, 0x1c, 0x66, 0x74, 0x79, 0x70, 0x68, 0x65, 0x69, 0x63, 0x00, 0x00,
        0x00, 0x00, 0x6d, 0x69, 0x66, 0x31, 0x68, 0x65, 0x69, 0x63, 0x64, 0x6c, 0x72, 0x00,
        0x00, 0x00, 0x4e, 0x61, 0x6d, 0x65, 0x73, 0x3b, 0x01, 0xf9, 0xff, 0xa0, 0xea, 0xae,
        0x9a, 0xe6, 0xe0, 0x80, 0x80, 0xff, 0xf6, 0x3b, 0x42, 0x01, 0x01, 0x03, 0x70, 0x00,
        0x00, 0x03, 0x00, 0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x1e, 0x05, 0x96,
        0xea, 0xae, 0x9a, 0xe6, 0xe0, 0x80, 0x80, 0xff, 0xf6, 0x3b};
    const QByteArray bytes(reinterpret_cast<const char*>(kBytes), sizeof kBytes);
    // The same bytes go under three names, so the result may not depend on the extension. What
    // matters first is that each call returns at all; the empty date comes second.
    for (const char* name : {"damaged.jpg", "damaged.gif", "damaged.cr3"})
        EXPECT_EQ(PhotoFileMetadata::info(write(name, bytes)).captureDate, std::nullopt) << name;
}

TEST_F(PhotoFilesTest, StatusAndLivePhotoPairs) {
    // One byte of content is enough, because pairing looks at names and the status query at the
    // file's times; neither needs a picture.
    const std::string heic = write("IMG_0001.HEIC", "x");
    const std::string video = write("IMG_0001.MOV", "x");
    const std::string lone = write("IMG_0002.HEIC", "x");
    // Only the last extension is taken off, so the base name is "trip.2024" and the video beside
    // it matches.
    const std::string dotted = write("trip.2024.jpg", "x");
    write("trip.2024.mp4", "x");
    EXPECT_TRUE(PhotoFileMetadata::hasLivePhotoPair(heic));
    EXPECT_FALSE(PhotoFileMetadata::hasLivePhotoPair(video));  // the video itself
    EXPECT_FALSE(PhotoFileMetadata::hasLivePhotoPair(lone));
    EXPECT_TRUE(PhotoFileMetadata::hasLivePhotoPair(dotted));

    // The first entry is the access time, the second the modification time, which is the one read
    // back. 1,700,000,000 seconds times 1,000,000,000 plus 123,456,789 gives the expected value,
    // so the temporary directory must be on a file system that keeps nanoseconds.
    const timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, heic.c_str(), times, 0), 0);
    EXPECT_EQ(PhotoFileMetadata::localFile(heic),
              (PhotoFileMetadata::LocalFile{1'700'000'000'123'456'789, false}));
    EXPECT_FALSE(PhotoFileMetadata::localFile(dir_ / "missing.jpg"));
}

TEST(PhotoFileMetadataTest, ExtensionLists) {
    const auto all = PhotoFileMetadata::imageExtensions();
    EXPECT_EQ(all.size(), 23u);
    EXPECT_EQ(all.front(), "jpg");
    int raw = 0;
    // Each RAW extension in the list adds one. Counting over the image list also shows that the
    // RAW extensions belong to it: one left out would bring the sum to 11.
    for (const std::string_view ext : all) raw += PhotoFileMetadata::isRawExtension(ext);
    EXPECT_EQ(raw, 12);
    // The lists are lower-case and compared as they stand, so callers must lower the extension
    // first.
    EXPECT_FALSE(PhotoFileMetadata::isRawExtension("CR3"));
    // The index's default file types hold every picture photo search asks for.
    const std::vector<std::string> indexed = settings::IndexDefaults::includeExtensions();
    // Checked in one direction only: the index may hold further types, but a picture type missing
    // there fails here by name.
    for (const std::string_view ext : all)
        EXPECT_NE(std::find(indexed.begin(), indexed.end(), ext), indexed.end()) << ext;
}

}  // namespace
}  // namespace tarnix::photos
