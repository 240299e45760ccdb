/*
 * Checks the library source against a real Shotwell database written for each fixture test, and
 * against a fake library where the number of photos handed out matters. SetUp() fills the database
 * and writes small files beside it, and ids maps each file name to its library id for the tests to
 * use. source() then opens that same directory, so a test may add photos, replace files or lock
 * the database before it asks. Expected lists run newest first, which ties them to the days given
 * in SetUp().
 */
#include "photos/library_photo_source.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <filesystem>
#include <map>

#include <unicode/timezone.h>

#include "core/test_support.h"
#include "photos/photo_search.h"
#include "platform/photolib/fake_photo_library.h"
#include "platform/photolib/shotwell_fixture.h"
#include "platform/photolib/shotwell_library.h"
#include "platform/photolib/shotwell_schema.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos {
namespace {

namespace lib = platform::photolib;
using enginetest::TempDir;

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kStart = 1704067200;  // 2024-01-01 00:00 UTC

// Days count from 0 and the hour defaults to noon, so at(0) is 1704067200 + 43200 = 1704110400.
// The default matters to the time-of-day case, where noon must not count as morning.
std::int64_t at(int day, int hour = 12) {
    return kStart + day * kDay + hour * 3600;
}

Instant instant(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}

// Fixed to UTC so that the hours given to at() are the hours the source sees, whatever the
// machine's zone. The calendar takes ownership of the time zone, so it is not deleted here.
std::unique_ptr<icu::Calendar> utcCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> c(
        icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"), status));
    return c;
}

// Sets no file time, size or flag, so the exposure time alone dates the photo.
lib::LibraryPhoto libraryPhoto(std::int64_t id, std::string path, std::int64_t exposure) {
    lib::LibraryPhoto p;
    p.id = id;
    p.path = std::move(path);
    p.exposureTime = exposure;
    return p;
}

std::vector<std::string> names(const std::vector<PhotoItem>& items) {
    std::vector<std::string> out;
    for (const PhotoItem& i : items) out.push_back(i.filename);
    return out;
}

// A Shotwell library of a few dozen photos beside their files.
class LibrarySourceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        lib::ShotwellFixture f(dir / "data/photo.db");
        // The titles overlap on purpose: "paris" and "trip" are both found in the second and the
        // third, the latter by substring alone.
        const auto beach = f.addEvent("Beach 2024");
        const auto trip = f.addEvent("Paris Trip 2023");
        const auto trips = f.addEvent("Parisian trips");
        f.addEvent("");  // untitled
        using Photo = lib::ShotwellFixture::Photo;
        // Writes the database row and, unless file is false, the photo's file. more() runs after
        // the defaults and can override them, as undated.jpg does with its file time.
        const auto add = [&](const std::string& name, std::optional<std::int64_t> exposure,
                             auto&& more, bool file = true) {
            Photo p;
            p.path = dir / ("pics/" + name);
            p.exposureTime = exposure;
            p.fileTime = at(0);
            more(p);
            if (file) {
                // The content is a single letter: the routes tested go by name, date and library
                // facts, so no real picture is needed here.
                EXPECT_TRUE(enginetest::writeFile(p.path, "x"));
            }
            ids[name] = f.addPhoto(p);
        };
        const auto none = [](Photo&) {};
        add("beach1.jpg", at(200, 10), [&](Photo& p) { p.eventId = beach; });
        // Taken at exactly the end of the summer range used below, so it shows that the end is
        // excluded.
        add("beach2.jpg", at(201, 18), [&](Photo& p) {
            p.eventId = beach;
            p.flags = lib::shotwell::kFlagFlagged;
        });
        // The row exists but the file does not, which makes this the one photo counted as skipped.
        add(
            "gone.jpg", at(210), [&](Photo& p) { p.eventId = beach; }, false);
        // Its file is there, so its absence from the results comes from the trash flag alone.
        add("trashed.jpg", at(205), [&](Photo& p) {
            p.eventId = beach;
            p.flags = lib::shotwell::kFlagTrash;
        });
        add("louvre.jpg", at(100), [&](Photo& p) { p.eventId = trip; });
        add("cafe.jpg", at(90), [&](Photo& p) { p.eventId = trips; });
        add("eiffel.jpg", at(80), none);
        // RAW by the library's format mark, while raw2.nef has no such mark and must be found by
        // its extension.
        add("raw1.cr2", at(50), [](Photo& p) { p.fileFormat = lib::shotwell::kFormatRaw; });
        add("raw2.nef", at(40), none);
        add("live.jpg", at(30), none);
        add("Screenshot 2024-03-01.png", at(60), none);
        // Named like a screenshot but rejected in the library, so neither the whole-library fetch
        // nor the screenshot pass may return it.
        add("Screenshot hidden.png", at(61),
            [](Photo& p) { p.rating = lib::shotwell::kRatingRejected; });
        // With no exposure time, it sorts by its file time on day 20, between live.jpg on day 30
        // and anim.gif on day 15.
        add("undated.jpg", std::nullopt, [](Photo& p) { p.fileTime = at(20); });
        add("pano.jpg", at(10), [](Photo& p) {
            p.width = 8000;
            p.height = 2000;
        });
        add("anim.gif", at(15), none);
        // One movie ending is lower case and the other upper case; both must pair with the photo
        // of the same base name.
        ASSERT_TRUE(enginetest::writeFile(dir / "pics/raw1.mov", "m"));
        ASSERT_TRUE(enginetest::writeFile(dir / "pics/live.MOV", "m"));
        // The Louvre is in an event and a tag: the event's title comes first.
        f.addTag("/Places/Paris", {ids["eiffel.jpg"], ids["louvre.jpg"]});
        // Gives louvre.jpg a second matching album for "paris trip", and is the one album that
        // brings in raw1.cr2.
        f.addTag("paris trip picks", {ids["louvre.jpg"], ids["raw1.cr2"]});
        ASSERT_TRUE(f.ok());
    }

    // A library locked past `busyWait` is reported.
    LibraryPhotoSource source(
        std::vector<std::string>* shown = nullptr,
        std::chrono::milliseconds busyWait = lib::ShotwellLibrary::kBusyWait) {
        // The thumbs directory is where the thumbnail test puts its cached picture, so the two
        // paths must agree.
        auto library = std::make_shared<lib::ShotwellLibrary>(
            dir / "data/photo.db", dir / "cache/shotwell/thumbs",
            lib::ShotwellLibrary::Busy{busyWait, {}});
        // Returned as a temporary, which C++17 builds directly in the caller's variable. The class
        // has a declared destructor and a unique_ptr member, so it can be neither moved nor
        // copied, and a named local could not be returned here.
        return LibraryPhotoSource(library, *calendar, [shown](const std::string& path) {
            if (shown) shown->push_back(path);
            return true;
        });
    }

    TempDir dir;
    std::map<std::string, std::int64_t> ids;
    std::unique_ptr<icu::Calendar> calendar = utcCalendar();
};

// Sets terms and media kinds alone; phrases, clauses, range and time of day are added by the test
// that needs them.
PhotoQuestion question(std::vector<std::string> terms = {},
                       std::vector<PhotoMediaKind> kinds = {}) {
    PhotoQuestion q;
    q.text = "photos";
    q.terms = std::move(terms);
    q.mediaKinds = std::move(kinds);
    return q;
}

TEST_F(LibrarySourceTest, GathersCandidatesByRoute) {
    using K = PhotoMediaKind;
    PhotoQuestion phrase = question();
    phrase.phrases = {"invoice"};
    PhotoQuestion screenshots = question();
    // Screenshot and beach stand in one clause, yet the beach photos must stay out, because a
    // screenshot subject bounds the whole question.
    screenshots.clauses = {PhotoClause{{PhotoSubject::screenshot, PhotoSubject::beach}}};
    PhotoQuestion summer = question();
    // Runs from day 195 at 0:00 to day 201 at 18:00. beach1.jpg on day 200 is inside; beach2.jpg
    // falls on the end itself and is outside.
    summer.range = PhotoDateRange{instant(at(195, 0)), instant(at(201, 18)), "summer"};
    PhotoQuestion beaches = question();
    beaches.clauses = {PhotoClause{{PhotoSubject::beach}}};
    // One place for each of the twelve photos in everything. The first two are beach2.jpg and
    // beach1.jpg, the newest, and no other photo is in an album named for a beach.
    std::vector<std::string> beachPlaces(12, "");
    beachPlaces[0] = beachPlaces[1] = "Beach 2024";
    PhotoQuestion morning = question();
    // beach1.jpg, taken at 10:00, is the one photo before noon; the others are at 12:00 or 18:00.
    morning.timeOfDay = PhotoTimeOfDay::morning;
    // The library's photos from day 201 down to day 10, without the missing, trashed and rejected
    // ones. A photo added in SetUp() has to be put here at its place by date.
    const std::vector<std::string> everything = {
        "beach2.jpg",  "beach1.jpg", "louvre.jpg",
        "cafe.jpg",    "eiffel.jpg", "Screenshot 2024-03-01.png",
        "raw1.cr2",    "raw2.nef",   "live.jpg",
        "undated.jpg", "anim.gif",   "pano.jpg"};
    struct Case {
        const char* name;
        PhotoQuestion q;
        std::vector<std::string> expected;
        std::vector<std::string> places = {};
    };
    // In the "paris", "trip" case louvre.jpg is in both the event and the tag and keeps the
    // event's title. raw1.cr2 is reached through the tag, and the screenshot comes from the extra
    // pass with no place.
    const std::vector<Case> cases = {
        {"no terms: the whole library, once each, hidden and trashed left out", question(),
         everything},
        {"a quoted phrase: the library, then screenshots, listed once", phrase, everything},
        {"terms through albums, then the screenshot pass",
         question({"beach"}),
         {"beach2.jpg", "beach1.jpg", "Screenshot 2024-03-01.png"},
         {"Beach 2024", "Beach 2024", ""}},
        {"every term in the title, substring of the lower-cased title",
         question({"paris", "trip"}),
         {"louvre.jpg", "cafe.jpg", "Screenshot 2024-03-01.png", "raw1.cr2"},
         {"Paris Trip 2023", "Parisian trips", "", "paris trip picks"}},
        {"no album matches: screenshots only", question({"zebra"}), {"Screenshot 2024-03-01.png"}},
        {"RAW by format or extension", question({}, {K::raw}), {"raw1.cr2", "raw2.nef"}},
        {"live photos by the movie beside them",
         question({}, {K::livePhoto}),
         {"raw1.cr2", "live.jpg"}},
        {"RAW and live together", question({}, {K::raw, K::livePhoto}), {"raw1.cr2"}},
        {"RAW in albums", question({"picks"}, {K::raw}), {"raw1.cr2"}},
        {"favourites are the flagged photos", question({}, {K::favorite}), {"beach2.jpg"}},
        {"panoramas by their shape", question({}, {K::panorama}), {"pano.jpg"}},
        {"animations", question({}, {K::animation}), {"anim.gif"}},
        {"a screenshot subject bounds every fetch", screenshots, {"Screenshot 2024-03-01.png"}},
        {"a subject: the whole library, an album named for it giving its title", beaches,
         everything, beachPlaces},
        {"a date range, end exclusive", summer, {"beach1.jpg"}},
        {"a time of day", morning, {"beach1.jpg"}},
    };
    // One source serves all the cases, which also shows that nothing seen or taken carries over
    // from one items() call to the next.
    LibraryPhotoSource src = source();
    for (const Case& c : cases) {
        const auto result = src.items(c.q, 600);
        EXPECT_TRUE(result.read) << c.name;
        EXPECT_EQ(names(result.items), c.expected) << c.name;
        // Places are compared just for the cases that list them; an empty list means the case does
        // not test them.
        if (!c.places.empty()) {
            std::vector<std::string> places;
            for (const PhotoItem& i : result.items) places.push_back(i.place);
            EXPECT_EQ(places, c.places) << c.name;
        }
    }
}

TEST_F(LibrarySourceTest, ItemsCarryTheLibrarysFactsAndMissingFilesCountAsSkipped) {
    LibraryPhotoSource src = source();
    const auto all = src.items(question(), 600);
    // The trashed photo is not counted: the library never hands it out, so its file is not looked
    // for.
    EXPECT_EQ(all.skipped, 1) << "gone.jpg";
    const auto raws = src.items(question({}, {PhotoMediaKind::raw}), 600);
    ASSERT_FALSE(raws.items.empty());
    // raw1.cr2 is the newer of the two RAW photos, day 50 against day 40, so it comes first.
    const PhotoItem& raw = raws.items.front();
    EXPECT_EQ(raw.id(), "library:" + std::to_string(ids["raw1.cr2"]));
    EXPECT_TRUE(raw.isRaw);
    // Holds because SetUp() wrote raw1.mov beside it; the RAW route reports the pairing without
    // being asked for live photos.
    EXPECT_TRUE(raw.isLivePhoto);
    EXPECT_EQ(raw.date, instant(at(50)));
    EXPECT_FALSE(raw.dateIsFileDate);
    std::map<std::string, PhotoItem> byName;
    // Keyed by file name, which works because the names in SetUp() are all different.
    for (const PhotoItem& i : all.items) byName[i.filename] = i;
    EXPECT_EQ(byName["undated.jpg"].date, instant(at(20))) << "the file's time stands in";
    EXPECT_TRUE(byName["undated.jpg"].dateIsFileDate);
    EXPECT_TRUE(byName["beach2.jpg"].isFavorite);
    EXPECT_TRUE(byName["Screenshot 2024-03-01.png"].isScreenshot);
    EXPECT_TRUE(byName["pano.jpg"].isPanorama);
    EXPECT_TRUE(byName["anim.gif"].isAnimation);
    EXPECT_FALSE(byName["beach1.jpg"].isFavorite || byName["beach1.jpg"].isRaw ||
                 byName["beach1.jpg"].isPanorama || byName["beach1.jpg"].isScreenshot);
    EXPECT_EQ(src.items(question(), 3).items.size(), 3u) << "cut to the limit";
}

TEST_F(LibrarySourceTest, GivesThePhotosOwnFileAndShowsItInTheLibrarysProgram) {
    {
        // Opens the database SetUp() made and adds two rows. The block ends the fixture's life
        // before the source reads the library.
        lib::ShotwellFixture f(dir / "data/photo.db");
        ids["edited"] = f.addPhoto(lib::ShotwellFixture::photo(dir / "pics/orig.jpg", at(1),
                                                               dir / "pics/orig-edited.jpg"));
        // The library names an edited version that is never written, so the original has to be
        // given instead.
        ids["edit gone"] = f.addPhoto(
            lib::ShotwellFixture::photo(dir / "pics/orig2.jpg", at(2), dir / "pics/none.jpg"));
    }
    ASSERT_TRUE(enginetest::writeFile(dir / "pics/orig.jpg", "o"));
    ASSERT_TRUE(enginetest::writeFile(dir / "pics/orig-edited.jpg", "e"));
    ASSERT_TRUE(enginetest::writeFile(dir / "pics/orig2.jpg", "o"));
    std::vector<std::string> shown;
    LibraryPhotoSource src = source(&shown);
    const auto libraryItem = [&](const std::string& id) {
        PhotoItem item;
        item.origin.value = PhotoOrigin::Library{id};
        return item;
    };
    const auto id = [&](const char* name) { return std::to_string(ids[name]); };
    struct Case {
        std::string identifier;
        std::optional<std::string> file;
    };
    // The last two differ in where they stop: "not a number" fails when the id is parsed, while
    // 99999 is a valid number that no photo has.
    const std::vector<Case> cases = {
        {id("edited"), dir / "pics/orig-edited.jpg"},
        {id("edit gone"), dir / "pics/orig2.jpg"},
        {id("gone.jpg"), std::nullopt},
        {id("trashed.jpg"), std::nullopt},
        {"not a number", std::nullopt},
        {"99999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(src.exportedFile(libraryItem(c.identifier)), c.file) << c.identifier;
    PhotoItem file;
    file.origin.value = PhotoOrigin::File{dir / "pics/beach1.jpg"};
    // The file exists, but a file item carries no library id, so this source does not answer for
    // it.
    EXPECT_EQ(src.exportedFile(file), std::nullopt);

    EXPECT_TRUE(src.show(libraryItem(id("edited"))));
    EXPECT_FALSE(src.show(libraryItem(id("gone.jpg"))));
    // A single entry shows that the edited version was opened, and that Show was not called at all
    // for the missing file.
    EXPECT_EQ(shown, std::vector<std::string>{dir / "pics/orig-edited.jpg"});
}

TEST_F(LibrarySourceTest, ThumbnailFromTheLibrarysCacheWhenLargeEnoughElseTheFileScaled) {
    qt_test::qtTestApp();
    // Creates the parent directories first, because QImage::save does not.
    const auto save = [](const std::string& path, int w, int h) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image.save(QString::fromStdString(path), "JPG");
    };
    const std::int64_t beach = ids["beach1.jpg"];
    // Replaces the one-letter file from SetUp() with a picture that can be decoded. Its 2000 ×
    // 1000 shape is the 2:1 of the cached 360 × 180 one.
    ASSERT_TRUE(save(dir / "pics/beach1.jpg", 2000, 1000));
    ASSERT_TRUE(save(
        dir / ("cache/shotwell/thumbs/thumbs360/" + lib::ShotwellFixture::sourceId(beach) + ".jpg"),
        360, 180));
    LibraryPhotoSource src = source();
    PhotoItem item;
    item.origin.value = PhotoOrigin::Library{std::to_string(beach)};
    // A side of 96 fits within the cached 360, and the 2:1 shape makes it 96 × 48.
    const auto small = src.thumbnail(item, 96);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), QSize(96, 48));
    // 1024 is more than the cached 360, so the photo's own file is scaled down to 1024 × 512.
    const auto large = src.thumbnail(item, 1024);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), QSize(1024, 512)) << "decoded from the file at the size asked";
    item.origin.value = PhotoOrigin::Library{std::to_string(ids["gone.jpg"])};
    // The row is known, but there is neither a cached picture nor a file to fall back on.
    EXPECT_FALSE(src.thumbnail(item, 96));
    item.origin.value = PhotoOrigin::File{dir / "pics/beach1.jpg"};
    EXPECT_FALSE(src.thumbnail(item, 96));
}

// Locked or damaged, the library is not read this time, and says why.
TEST_F(LibrarySourceTest, ALockedOrDamagedLibraryIsNotReadAndSaysWhy) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "data/photo.db").c_str(), &writer), SQLITE_OK);
    // The exclusive transaction keeps other connections from reading until the rollback below.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // A wait of 20 ms makes the source give up soon, so the test does not sit through the default
    // wait.
    LibraryPhotoSource src = source(nullptr, std::chrono::milliseconds(20));
    const auto locked = src.items(question(), 600);
    EXPECT_FALSE(locked.read);
    EXPECT_TRUE(locked.items.empty());
    EXPECT_EQ(locked.error, lib::ShotwellLibrary::kBusyError);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // The same source succeeds once the lock is gone, because items() opens the library again on
    // every call.
    const auto open = src.items(question(), 600);
    EXPECT_TRUE(open.read);
    EXPECT_EQ(open.error, "");

    // The bytes lack the header SQLite looks for, so the file is refused as a database. The writer
    // has been closed by now and no longer holds it.
    ASSERT_TRUE(enginetest::writeFile(dir / "data/photo.db", std::string(8192, '\x7f')));
    const auto damaged = src.items(question(), 600);
    EXPECT_FALSE(damaged.read);
    EXPECT_EQ(damaged.error, "file is not a database");
}

// The working limit, checked on what each fetch hands out.
TEST(LibrarySourceLimits, EachFetchStopsAtTheWorkingLimit) {
    TempDir dir;
    ASSERT_TRUE(enginetest::writeFile(dir / "one.jpg", "x"));
    auto fake = std::make_shared<lib::FakePhotoLibrary>();
    // The ids differ while all photos share one file, so repeats are judged by id and not by path.
    // Photo i falls on day i / 4, at 8:00 when i is a multiple of four and at 14:00 otherwise.
    for (int i = 0; i < 3000; ++i) {
        // Every fourth photo is taken in the morning.
        fake->photos.push_back(libraryPhoto(i, dir / "one.jpg", at(i / 4, i % 4 == 0 ? 8 : 14)));
    }
    const auto calendar = utcCalendar();
    // An empty Show is accepted, since show() tests it before calling.
    LibraryPhotoSource src(fake, *calendar, {});
    PhotoQuestion q;
    q.text = "photos in the morning";
    q.timeOfDay = PhotoTimeOfDay::morning;
    struct Case {
        int limit;
        int perFetch;
        std::size_t kept;
    };
    // A limit of 100 fetches 400, a quarter of which are morning photos, so exactly 100 remain. A
    // limit of 600 would fetch 2400 but is capped at 2000, which leaves 500, fewer than asked for.
    for (const Case c : {Case{100, 400, 100}, Case{600, 2000, 500}}) {
        fake->delivered.clear();
        const auto result = src.items(q, c.limit);
        // delivered holds one count per fetch, so comparing with a single number also proves that
        // there was one fetch.
        EXPECT_EQ(fake->delivered, std::vector<int>{c.perFetch}) << "one fetch, limit " << c.limit;
        EXPECT_EQ(result.items.size(), c.kept) << "the hour filter, then the cut";
    }
    // Without a time of day nothing is filtered out later, so the working limit is the limit
    // itself: 50 are fetched and 50 kept.
    q.timeOfDay.reset();
    fake->delivered.clear();
    EXPECT_EQ(src.items(q, 50).items.size(), 50u);
    EXPECT_EQ(fake->delivered, std::vector<int>{50});

    fake->failure = "database is locked";
    EXPECT_FALSE(src.items(q, 50).read);
    fake->failure.clear();
    fake->present = false;
    const auto gone = src.items(q, 50);
    EXPECT_FALSE(gone.read);
    EXPECT_EQ(gone.error, "");  // no library at all: nothing to say
}

}  // namespace
}  // namespace tarnix::photos
