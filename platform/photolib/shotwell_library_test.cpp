/*
 * Tests the Shotwell library against real SQLite files that ShotwellFixture builds in a temporary
 * folder. Most cases share the database that SetUp fills, whose dates, flags and tags are chosen
 * so that a wrong filter or order changes the list of names. Others add rows to it, copy it, or
 * lock it from a second connection to see how opening and reading respond. The large library for
 * paging is built in its own test. The last two tests look at thumbnail lookup and at the user's
 * default paths.
 */
#include "platform/photolib/shotwell_library.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/test_support.h"
#include "platform/photolib/shotwell_fixture.h"
#include "platform/photolib/shotwell_schema.h"

namespace tarnix::platform::photolib {
namespace {

using enginetest::TempDir;
using Photo = ShotwellFixture::Photo;

// Spells out the filters of a fetch in one line for the case tables. An absent bound or album
// leaves that filter off, as does an empty list of prefixes.
LibraryFetch fetch(std::optional<std::int64_t> from, std::optional<std::int64_t> until,
                   bool flagged, std::optional<LibraryAlbum> album,
                   std::vector<std::string> prefixes = {}) {
    LibraryFetch f;
    f.from = from;
    f.until = until;
    f.flaggedOnly = flagged;
    f.album = std::move(album);
    f.namePrefixes = std::move(prefixes);
    return f;
}

// Reads in binary, so that two results are equal just when the bytes of the files are.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ShotwellLibraryTest : public ::testing::Test {
  protected:
    // Fills the shared library. By date, newest first, the visible photos are sand 3000, scanned
    // 2500, wave 2000, starred 1500 and old 1000, followed by undated, which has no date. The
    // expected lists in the tests follow from this.
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ShotwellFixture f(database());
        beach = f.addEvent("Beach 2024");
        untitled = f.addEvent(std::nullopt);
        // Sets the common fields, then lets more change them, so a case can override what it
        // needs. The new id is kept under the file name, since tests refer to photos by name.
        const auto photo = [&](std::string name, std::optional<std::int64_t> exposure,
                               std::int64_t fileTime, auto&& more) {
            Photo p;
            p.path = "/photos/" + name;
            p.exposureTime = exposure;
            p.fileTime = fileTime;
            more(p);
            const std::int64_t id = f.addPhoto(p);
            ids[name] = id;
            return id;
        };
        const auto plain = [](Photo&) {};
        // The file time of 5 is far below the exposure times, so a photo sorted by the wrong one
        // would land in the wrong place.
        photo("old.jpg", 1000, 5, plain);
        photo("sand.jpg", 3000, 5, [&](Photo& p) { p.eventId = beach; });
        photo("wave.cr2", 2000, 5, [&](Photo& p) {
            p.eventId = beach;
            p.fileFormat = shotwell::kFormatRaw;
            p.flags = shotwell::kFlagFlagged;
            p.editedPath = "/photos/wave-edited.jpg";
        });
        photo("scanned.jpg", std::nullopt, 2500, plain);  // dated by its file
        // With no exposure time and a file time of 0, neither branch of the date applies and the
        // photo counts as undated.
        photo("undated.jpg", std::nullopt, 0, plain);
        // This photo and the next three are dated 4000, later than the visible ones, so any that
        // slipped through would head the list.
        photo("hidden.jpg", 4000, 5, [](Photo& p) { p.flags = shotwell::kFlagHidden; });
        photo("trashed.jpg", 4000, 5, [](Photo& p) { p.flags = shotwell::kFlagTrash; });
        photo("offline.jpg", 4000, 5, [](Photo& p) { p.flags = shotwell::kFlagOffline; });
        photo("rejected.jpg", 4000, 5, [](Photo& p) { p.rating = shotwell::kRatingRejected; });
        photo("starred.jpg", 1500, 5, [](Photo& p) {
            p.rating = 5;
            p.flags = shotwell::kFlagFlagged;
        });
        // The older bare id form, a video and junk stay apart from photo ids.
        f.addTag("/Trips/Paris", {ids["old.jpg"], ids["hidden.jpg"]},
                 std::to_string(ids["starred.jpg"]) + ",video-0000000000000001,thumbzz,,");
        // The second tag, and an empty one. Tests address the tags as ids 1 and 2, so the order in
        // which they are added matters.
        f.addTag("sunsets", {});
        ASSERT_TRUE(f.ok());
    }

    std::string database() const { return dir / "data/photo.db"; }
    ShotwellLibrary library() const { return ShotwellLibrary(database(), dir / "thumbs"); }

    // Opens the library afresh and returns the file names in the order delivered, stopping after
    // limit of them.
    std::vector<std::string> names(const LibraryFetch& fetch, int limit = 100) {
        ShotwellLibrary lib = library();
        auto opened = lib.open();
        EXPECT_TRUE(opened.reader) << opened.error;
        std::vector<std::string> out;
        // The failed expectation above does not end the function, so this keeps the empty reader
        // from being used.
        if (!opened.reader) return out;
        EXPECT_TRUE(opened.reader->photos(fetch, [&](const LibraryPhoto& p) {
            out.push_back(std::filesystem::path(p.path).filename().string());
            // The photo is stored before the count is compared, so a limit of 2 collects exactly
            // two names and then stops the read.
            return int(out.size()) < limit;
        }));
        return out;
    }

    TempDir dir;
    // Ids by file name, filled in SetUp.
    std::map<std::string, std::int64_t> ids;
    std::int64_t beach = 0;
    std::int64_t untitled = 0;
};

// Runs one fetch per case against the shared library and compares the names in order, so each case
// checks both the filter and the sorting.
TEST_F(ShotwellLibraryTest, FetchesVisiblePhotosNewestFirstNarrowedAsAsked) {
    // Albums are looked up by kind and id; the title plays no part in the query.
    const LibraryAlbum paris{LibraryAlbum::Kind::tag, 1, "Paris"};
    const LibraryAlbum beachEvent{LibraryAlbum::Kind::event, beach, "Beach 2024"};
    struct Case {
        const char* name;
        LibraryFetch fetch;
        std::vector<std::string> expected;
    };
    // The range from 1500 to 3000 keeps starred at exactly 1500 and drops sand at exactly 3000. In
    // the Paris case, hidden.jpg is on the tag's list but stays out. In the last case "s_nd" would
    // find sand.jpg and "%" every photo if they worked as wildcards.
    const std::vector<Case> cases = {
        {"everything visible; file time stands in; undated last",
         {},
         {"sand.jpg", "scanned.jpg", "wave.cr2", "starred.jpg", "old.jpg", "undated.jpg"}},
        {"date range, start inclusive, end exclusive",
         fetch(1500, 3000, false, std::nullopt),
         {"scanned.jpg", "wave.cr2", "starred.jpg"}},
        {"flagged",
         fetch(std::nullopt, std::nullopt, true, std::nullopt),
         {"wave.cr2", "starred.jpg"}},
        {"event", fetch(std::nullopt, std::nullopt, false, beachEvent), {"sand.jpg", "wave.cr2"}},
        {"tag, hidden member left out, older id form read",
         fetch(std::nullopt, std::nullopt, false, paris),
         {"starred.jpg", "old.jpg"}},
        {"tag and flagged", fetch(std::nullopt, std::nullopt, true, paris), {"starred.jpg"}},
        {"empty tag",
         fetch(std::nullopt, std::nullopt, false,
               LibraryAlbum{LibraryAlbum::Kind::tag, 2, "sunsets"}),
         {}},
        {"names starting so, in any case",
         fetch(std::nullopt, std::nullopt, false, std::nullopt, {"WAVE", "old"}),
         {"wave.cr2", "old.jpg"}},
        {"a name prefix is literal text",
         fetch(std::nullopt, std::nullopt, false, std::nullopt, {"s_nd", "%"}),
         {}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(c.fetch), c.expected) << c.name;
    // Checks that a false from the callback ends the read early and still counts as success, since
    // names() expects photos() to return true.
    EXPECT_EQ(names({}, 2), (std::vector<std::string>{"sand.jpg", "scanned.jpg"}))
        << "stops when told";
}

// 2500 photos take three pages of 1000, 1000 and 500, so this covers both full pages and the short
// one that ends the read.
TEST(ShotwellLibraryPages, ReadsALargeLibraryWholeInOrder) {
    TempDir dir;
    {
        // The inner block ends the fixture's life before the library is opened.
        ShotwellFixture f(dir / "photo.db");
        f.begin();
        // Equal dates across the page boundary: the id keeps the order whole.
        for (int i = 0; i < 2500; ++i)
            f.addPhoto(ShotwellFixture::photo("/p/" + std::to_string(i), 1000 + i / 3));
        f.commit();
        ASSERT_TRUE(f.ok());
    }
    ShotwellLibrary lib(dir / "photo.db", dir / "thumbs");
    auto opened = lib.open();
    ASSERT_TRUE(opened.reader);
    std::vector<std::int64_t> ids;
    ASSERT_TRUE(opened.reader->photos({}, [&](const LibraryPhoto& p) {
        ids.push_back(p.id);
        return true;
    }));
    // Ids count up with the dates, so newest first is simply 2500 down to 1. The photos with ids
    // 501 and 500 share the date 1166, yet the second page ends with the first of them and the
    // third begins with the other, so the order holds there through the id alone.
    std::vector<std::int64_t> expected;
    for (std::int64_t id = 2500; id >= 1; --id) expected.push_back(id);
    EXPECT_EQ(ids, expected);
}

// Checks the single-photo lookup and the album list, including what each of them leaves out.
TEST_F(ShotwellLibraryTest, ReadsPhotoFieldsAndAlbums) {
    ShotwellLibrary lib = library();
    auto opened = lib.open();
    ASSERT_TRUE(opened.reader) << opened.error;
    const auto wave = opened.reader->photo(ids["wave.cr2"]);
    ASSERT_TRUE(wave);
    // The values stand in the order of the record's fields: id, path, edited path, exposure time,
    // file time, width, height, flagged, raw.
    EXPECT_EQ(*wave, (LibraryPhoto{ids["wave.cr2"], "/photos/wave.cr2", "/photos/wave-edited.jpg",
                                   2000, 5, 4000, 3000, true, true}));
    const auto scanned = opened.reader->photo(ids["scanned.jpg"]);
    ASSERT_TRUE(scanned);
    // The file time stands in for sorting and filtering, but the record keeps the two times apart
    // and shows that no exposure time is known.
    EXPECT_EQ(scanned->exposureTime, std::nullopt);
    EXPECT_EQ(scanned->fileTime, 2500);
    EXPECT_EQ(scanned->editedPath, "");
    EXPECT_FALSE(opened.reader->photo(ids["trashed.jpg"])) << "the library's own hiding holds";
    // No photo has this id, and the answer is the same as for a hidden one.
    EXPECT_FALSE(opened.reader->photo(9999));

    const auto albums = opened.reader->albums();
    ASSERT_TRUE(albums);
    EXPECT_EQ(*albums, (std::vector<LibraryAlbum>{{LibraryAlbum::Kind::event, beach, "Beach 2024"},
                                                  {LibraryAlbum::Kind::tag, 1, "Paris"},
                                                  {LibraryAlbum::Kind::tag, 2, "sunsets"}}))
        << "an untitled event is no album; a nested tag goes by its own name";
}

// A refused path empties the field but does not remove the photo, so both rows are still
// delivered.
TEST_F(ShotwellLibraryTest, PathsThatAreNotPlainAbsolutePathsAreDropped) {
    {
        ShotwellFixture f(database());  // opens the same file, adds rows
        // The explicit length carries the embedded NUL into the string; without it the text would
        // end at "a.jpg".
        f.addPhoto(ShotwellFixture::photo(std::string("/photos/a.jpg\0/etc/passwd", 26), 9000));
        f.addPhoto(ShotwellFixture::photo("relative/b.jpg", 8000));
    }
    ShotwellLibrary lib = library();
    auto opened = lib.open();
    ASSERT_TRUE(opened.reader);
    std::vector<std::string> paths;
    // The range from 8000 up to but not including 9001 takes in the two new photos and none of the
    // shared ones, which end at 4000.
    opened.reader->photos(fetch(9000 - 1000, 9001, false, std::nullopt),
                          [&](const LibraryPhoto& p) {
                              paths.push_back(p.path);
                              return true;
                          });
    EXPECT_EQ(paths, (std::vector<std::string>{"", ""}));
}

// Shotwell writes integers; a damaged or foreign library may hold text or
// reals, which SQLite orders above every number. They read as the integers
// the records show, in date order.
TEST_F(ShotwellLibraryTest, TimesOfOtherTypesReadAsTheirNumbers) {
    {
        ShotwellFixture f(database());
        f.addPhoto(ShotwellFixture::photo("/photos/text.jpg", 8500));
        f.addPhoto(ShotwellFixture::photo("/photos/real.jpg", 8700));
        f.addPhoto(ShotwellFixture::photo("/photos/int.jpg", 9000));
        // Plain SQL puts in the other types, as the fixture's photo takes an integer time. The
        // cast reads '8500x' as 8500 and 8700.5 as 8700.
        ASSERT_EQ(sqlite3_exec(f.db(),
                               "UPDATE PhotoTable SET exposure_time = '8500x' WHERE filename = "
                               "'/photos/text.jpg'; UPDATE PhotoTable SET exposure_time = 8700.5 "
                               "WHERE filename = '/photos/real.jpg'",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // Compared by type, the text would come first, ahead of 9000. As a number it comes last of the
    // three.
    EXPECT_EQ(names(fetch(8000, std::nullopt, false, std::nullopt)),
              (std::vector<std::string>{"int.jpg", "real.jpg", "text.jpg"}));
    // Below 8600 the newest is the text date, 8500. Compared by type it would fail this bound, and
    // a photo of the shared library would come first.
    EXPECT_EQ(names(fetch(std::nullopt, 8600, false, std::nullopt), 1),
              (std::vector<std::string>{"text.jpg"}));
}

// Opens a copy whose name holds the three characters that mean something in a URI, and compares
// the file's bytes before and after.
TEST_F(ShotwellLibraryTest, ReadsWithoutWritingWhateverTheFileIsCalled) {
    const std::string odd = dir / "data/odd?name#1%20.db";
    std::filesystem::copy_file(database(), odd);
    const std::string before = contents(odd);
    ShotwellLibrary lib(odd, dir / "thumbs");
    auto opened = lib.open();
    ASSERT_TRUE(opened.reader) << opened.error;
    // Three albums, Beach 2024, Paris and sunsets, show that the intended file was opened and not
    // one with a shortened name.
    EXPECT_EQ(opened.reader->albums()->size(), 3u);
    // Closes the connection first, so that the comparison also covers what closing does to the
    // file.
    opened.reader.reset();
    EXPECT_EQ(contents(odd), before);
    EXPECT_FALSE(std::filesystem::exists(odd + "-journal"));
    EXPECT_EQ(ShotwellLibrary::readOnlyUri("/a%b?c#d"), "file:/a%25b%3Fc%23d?mode=ro");
}

// Goes through the ways in which opening gives no reader. A missing file alone leaves the error
// empty.
TEST_F(ShotwellLibraryTest, NoFileLockedDamagedOrForeignOpensAsNoLibrary) {
    ShotwellLibrary missing(dir / "none/photo.db", dir / "thumbs");
    EXPECT_FALSE(missing.exists());
    const auto none = missing.open();
    EXPECT_FALSE(none.reader);
    EXPECT_EQ(none.error, "") << "no library is not an error";

    // Shotwell in the middle of a write holds the file exclusively, past
    // the wait: the library says it is busy.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &writer), SQLITE_OK);
    // The exclusive transaction locks out other connections even though nothing is written in it.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    int waits = 0;
    // A bound of 30 ms keeps the test short and still leaves time for at least one nap, which
    // waits counts.
    ShotwellLibrary::Busy brief{std::chrono::milliseconds(30), [&] { ++waits; }};
    const auto locked = ShotwellLibrary(database(), dir / "thumbs", brief).open();
    EXPECT_FALSE(locked.reader);
    EXPECT_EQ(locked.error, ShotwellLibrary::kBusyError);
    EXPECT_GT(waits, 0) << "it waited before it gave up";
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // The same file opens once the lock is gone, so the earlier refusal came from the lock and not
    // from the file.
    EXPECT_TRUE(library().open().reader) << "readable again once the write is done";

    const std::string damaged = dir / "damaged.db";
    // The file has a plausible size but no SQLite header, so it fails when the schema is read. The
    // wording is left to SQLite, and the test asks just for some text.
    ASSERT_TRUE(enginetest::writeFile(damaged, std::string(4096, 'x')));
    const auto broken = ShotwellLibrary(damaged, dir / "thumbs").open();
    EXPECT_FALSE(broken.reader);
    EXPECT_NE(broken.error, "");

    const std::string foreign = dir / "foreign.db";
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &other), SQLITE_OK);
    // A sound database without a PhotoTable: the probe in open() cannot be prepared.
    sqlite3_exec(other, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_FALSE(ShotwellLibrary(foreign, dir / "thumbs").open().reader);
}

// Covers the wait at both points where a lock can be met, in open() and in a reader that is
// already open. It runs on a single thread, with the callback releasing the lock.
TEST_F(ShotwellLibraryTest, ALibraryLockedForAWhileIsWaitedFor) {
    EXPECT_EQ(ShotwellLibrary::kBusyWait, std::chrono::seconds(10));
    // Shotwell writes an import while the search opens the library and while
    // it reads its photos: each read waits until the write is done.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &writer), SQLITE_OK);
    // A lambda of its own because ASSERT_EQ returns from the function it stands in, which must
    // return void.
    const auto hold = [&] {
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    // The write ends once the reader waits for it (on the reader's thread,
    // as Shotwell's own would end on Shotwell's).
    int waits = 0;
    ShotwellLibrary::Busy busy;
    busy.waiting = [&] {
        // Only the first call commits, so a count of 1 afterwards means that the very next try got
        // through.
        if (waits++ == 0) sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    };
    ShotwellLibrary lib(database(), dir / "thumbs", busy);
    hold();
    auto opened = lib.open();
    ASSERT_TRUE(opened.reader) << opened.error;
    EXPECT_EQ(waits, 1);

    // Back to zero, so that the callback commits again for the second lock.
    waits = 0;
    hold();
    std::vector<std::string> read;
    // The reader uses the wait installed by open(), so its first read meets the lock and triggers
    // the same callback.
    EXPECT_TRUE(opened.reader->photos({}, [&](const LibraryPhoto& p) {
        read.push_back(std::filesystem::path(p.path).filename().string());
        return true;
    })) << opened.reader->error();
    EXPECT_EQ(waits, 1);
    // The six visible photos of the shared library, so nothing was lost through the wait.
    EXPECT_EQ(read.size(), 6u);
    sqlite3_close(writer);
}

// Two sizes exist for photo 42. A side of 96 takes the 128 file, a side of 200 passes over it for
// the 360 one, and 1024 is more than either offers. Photo 7 has no file at all.
TEST_F(ShotwellLibraryTest, CachedPictureIsTheSmallestLargeEnough) {
    const std::string small = dir / ("thumbs/thumbs128/" + ShotwellFixture::sourceId(42) + ".jpg");
    const std::string big = dir / ("thumbs/thumbs360/" + ShotwellFixture::sourceId(42) + ".jpg");
    ASSERT_TRUE(enginetest::writeFile(small, "jpg"));
    ASSERT_TRUE(enginetest::writeFile(big, "jpg"));
    const ShotwellLibrary lib = library();
    EXPECT_EQ(lib.cachedPicture(42, 96), small);
    EXPECT_EQ(lib.cachedPicture(42, 200), big);
    EXPECT_EQ(lib.cachedPicture(42, 1024), std::nullopt);
    EXPECT_EQ(lib.cachedPicture(7, 96), std::nullopt);
}

// Checks the joined path alone; neither folder needs to exist, as nothing is opened.
TEST(ShotwellLibraryPaths, UserLibraryLivesUnderTheXdgFolders) {
    const auto lib = ShotwellLibrary::forUser("/home/u/.local/share", "/home/u/.cache");
    EXPECT_EQ(lib.database(), "/home/u/.local/share/shotwell/data/photo.db");
}

}  // namespace
}  // namespace tarnix::platform::photolib
