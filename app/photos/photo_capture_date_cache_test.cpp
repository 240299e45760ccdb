/*
 * Checks the capture-date cache through its public calls and through the JSON file it writes. The
 * fixture gives a test its own temporary directory and the path of a cache file inside it. Tests
 * of persistence store, save, and then parse the file or open a second cache on it; tests of
 * replacement and eviction use a cache without a file. Others write the file by hand and look
 * whether its entries are found, and since a cache reads its file once, that text must be on disk
 * before the first lookup.
 */
#include "photos/photo_capture_date_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/test_support.h"
#include "photos/photo_cache_files.h"

namespace tarnix::photos {
namespace {

using enginetest::TempDir;

// A file that cannot be opened gives an empty string, which the JSON parser rejects with an
// exception, so `saved()` fails a test whose cache file is missing.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Uses the cache's own conversion, so an expected date and a stored one built from the same
// seconds are equal instants and can be compared without a tolerance.
Instant at(double secondsSince2001) {
    return PhotoCaptureDateCache::instantOf(secondsSince2001);
}

class CaptureCacheTest : public ::testing::Test {
  protected:
    // This gives the path and does not promise the folder: a test that writes the file by hand
    // creates "/Tarnix" first.
    std::string file() const {
        return PhotoCacheFiles::url(dir_.path() + "/Tarnix", "photo-dates.json");
    }
    nlohmann::json saved() const { return nlohmann::json::parse(slurp(file())); }
    TempDir dir_;
};

TEST_F(CaptureCacheTest, KeysVersionsAndWritesWithoutEmptyCapture) {
    EXPECT_EQ(PhotoCaptureDateCache::key("/Users/user/Pictures/IMG_1.jpg", 12),
              "12|/Users/user/Pictures/IMG_1.jpg");
    EXPECT_EQ(PhotoCaptureDateCache::key("/a.jpg", -5), "-5|/a.jpg");

    PhotoCaptureDateCache cache(file());
    EXPECT_FALSE(cache.captureDate("/p.jpg", 1).known);
    cache.store("/p.jpg", 1, std::nullopt);
    cache.store("/q.jpg", 2, at(100.25));
    // A version without a date is still known. That is what sets "read, has no date" apart from
    // "not read yet", so such a file is not opened again.
    EXPECT_EQ(cache.captureDate("/p.jpg", 1),
              (PhotoCaptureDateCache::Lookup{true, std::nullopt, {}}));
    // 100.25 lies in [0, 1000), while /p.jpg has no date and cannot fall in a range, hence one
    // capture from two entries.
    EXPECT_EQ(cache.captures({at(0), at(1000), ""}).size(), 1u);
    cache.save();

    const nlohmann::json json = saved();
    EXPECT_EQ(json["version"], 3);
    // A missing date is left out of the entry, not written as null; the reading side accepts both
    // forms.
    EXPECT_FALSE(json["entries"]["1|/p.jpg"].contains("capture"));
    // 100.25 has an exact binary form, so plain equality holds after the way through a time point
    // and the JSON text.
    EXPECT_EQ(json["entries"]["2|/q.jpg"]["capture"], 100.25);
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    // The mask drops the file-type bits, leaving the permissions: read and write for the owner,
    // nothing for others. The folder below adds the owner's search bit.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir_.path() + "/Tarnix").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(CaptureCacheTest, ANewVersionReplacesTheOldOne) {
    PhotoCaptureDateCache cache(std::nullopt);
    // The two stores have different keys, "1|/p.jpg" and "2|/p.jpg". The size of 1 below shows
    // that the older key is removed by path, not merely left behind.
    cache.store("/p.jpg", 1, at(5));
    cache.store("/p.jpg", 2, at(6));
    EXPECT_FALSE(cache.captureDate("/p.jpg", 1).known);
    EXPECT_EQ(cache.captureDate("/p.jpg", 2).capture, at(6));
    EXPECT_EQ(cache.size(), 1u);
}

// The fractional width checks that sizes are not cut to whole numbers in the file. The two facts
// not given here stay false.
const PhotoCaptureDateCache::Facts kPanorama{PhotoCaptureDateCache::PixelSize{4000.5, 1500}, true};

TEST_F(CaptureCacheTest, CapturesAreReadBackBitForBitAndRangesHalfOpen) {
    // Before 2001 (negative), fractions of a nanosecond's worth of digits.
    const double captures[] = {-31'536'000.123456789, 0.1, 757'382'400.987654321};
    {
        // The block ends this cache before the next one is opened, so what `again` returns can
        // have come from the file alone.
        PhotoCaptureDateCache cache(file());
        for (int i = 0; i < 3; ++i)
            cache.store("/f" + std::to_string(i) + ".jpg", i, at(captures[i]),
                        i == 1 ? kPanorama : PhotoCaptureDateCache::Facts{});
        cache.save();
    }
    PhotoCaptureDateCache again(file());
    for (int i = 0; i < 3; ++i) {
        const auto lookup = again.captureDate("/f" + std::to_string(i) + ".jpg", i);
        ASSERT_TRUE(lookup.known && lookup.capture);
        EXPECT_EQ(*lookup.capture, at(captures[i]));
    }
    const std::string text = slurp(file());
    for (double c : captures) {
        // The written number must parse to the very same double. Near 757'382'400 neighbouring
        // doubles are about 119 ns apart, so a few digits fewer in the text would give another
        // value. The entries are searched because their order is not part of the format.
        const auto json = nlohmann::json::parse(text);
        bool found = false;
        for (const auto& [k, v] : json["entries"].items()) found |= v["capture"].get<double>() == c;
        EXPECT_TRUE(found) << c;
    }
    // Start inclusive, end exclusive.
    const auto inRange = again.captures({at(0.1), at(757'382'400.987654321), ""});
    // /f0.jpg lies before the start, /f1.jpg exactly on it and /f2.jpg exactly on the end, so
    // /f1.jpg alone is returned.
    ASSERT_EQ(inRange.size(), 1u);
    EXPECT_EQ(inRange.front().path, "/f1.jpg");
    // The facts read with the date come back with it.
    EXPECT_EQ(inRange.front().facts, kPanorama);
    EXPECT_EQ(again.captureDate("/f1.jpg", 1).facts, kPanorama);
    EXPECT_EQ(again.captureDate("/f0.jpg", 0).facts, PhotoCaptureDateCache::Facts{});
}

TEST_F(CaptureCacheTest, UnusableFilesStartEmptyAndAreReplaced) {
    const char* files[] = {
        R"({"version":1,"entries":{"1|/a.jpg":{"path":"/a.jpg","mtimeNs":1}}})",
        // Version 2 knew nothing of files that are no picture.
        R"({"version":2,"entries":{"1|/a.jpg":{"path":"/a.jpg","mtimeNs":1}}})",
        R"({"version":3,"entries":{"1|/a.jpg":{"path":"/a.jpg"}}})",
        R"({"version":3,"entries":{"1|/a.jpg":{"path":"/a.jpg","mtimeNs":"1"}}})",
        R"({"entries":{}})",
        "{not json",
    };
    for (const char* text : files) {
        std::filesystem::create_directories(dir_.path() + "/Tarnix");
        // The unnamed stream is closed at the end of this statement, so the text is complete
        // before the cache reads it; opening it also empties the file left by the previous round.
        std::ofstream(file()) << text;
        PhotoCaptureDateCache cache(file());
        EXPECT_FALSE(cache.captureDate("/a.jpg", 1).known) << text;
        cache.store("/b.jpg", 3, std::nullopt);
        cache.save();
        const nlohmann::json json = saved();
        EXPECT_EQ(json["version"], 3) << text;
        // One entry means that /b.jpg was saved and nothing of the refused file was carried into
        // the new one.
        EXPECT_EQ(json["entries"].size(), 1u) << text;
    }
}

TEST_F(CaptureCacheTest, EntriesAreReadAsWrittenAndADamagedOneDropsTheFile) {
    // `capture` and `facts` are what the lookup should give; for an unusable entry they stay
    // empty, as in a lookup of an unknown version.
    struct Case {
        const char* name;
        const char* entry;
        bool usable;
        std::optional<Instant> capture;
        PhotoCaptureDateCache::Facts facts = {};
    };
    // Flags are accepted as numbers or booleans but not as words, and a size needs both sides as
    // numbers. The last two captures exceed kMaxSecondsFrom2001: -8.1e9 is 1e8 seconds beyond the
    // limit of 8e9.
    const Case cases[] = {
        {"with its facts",
         R"({"animated":1,"capture":5.5,"height":1000,"mtimeNs":1,"path":"/a.jpg","width":3000})",
         true,
         at(5.5),
         {PhotoCaptureDateCache::PixelSize{3000, 1000}, true}},
        {"no picture, a screenshot by its metadata",
         R"({"mtimeNs":1,"notPicture":1,"path":"/a.jpg","screenshot":true})",
         true,
         std::nullopt,
         {std::nullopt, false, true, true}},
        {"no picture in words", R"({"mtimeNs":1,"notPicture":"yes","path":"/a.jpg"})", false, {}},
        {"a width alone", R"({"mtimeNs":1,"path":"/a.jpg","width":3000})", false, {}},
        {"a size in words", R"({"height":"1","mtimeNs":1,"path":"/a.jpg","width":3})", false, {}},
        {"animation in words", R"({"animated":"yes","mtimeNs":1,"path":"/a.jpg"})", false, {}},
        {"as written", R"({"capture":5.5,"mtimeNs":1,"path":"/a.jpg"})", true, at(5.5)},
        {"no capture", R"({"mtimeNs":1,"path":"/a.jpg"})", true, std::nullopt},
        {"a capture of null", R"({"capture":null,"mtimeNs":1,"path":"/a.jpg"})", true,
         std::nullopt},
        {"an integer capture", R"({"capture":5,"mtimeNs":1,"path":"/a.jpg"})", true, at(5)},
        {"the last of a repeated member",
         R"({"capture":"x","capture":7,"mtimeNs":1,"path":"/old.jpg","path":"/a.jpg"})", true,
         at(7)},
        {"a capture in words", R"({"capture":"5","mtimeNs":1,"path":"/a.jpg"})", false, {}},
        {"a capture that is a list", R"({"capture":[5],"mtimeNs":1,"path":"/a.jpg"})", false, {}},
        {"a fractional mtime", R"({"mtimeNs":1.5,"path":"/a.jpg"})", false, {}},
        {"a path that is a number", R"({"mtimeNs":1,"path":1})", false, {}},
        {"no path", R"({"mtimeNs":1})", false, {}},
        // A time point holds no date so far from 2001.
        {"a capture of 1e300 seconds",
         R"({"capture":1e300,"mtimeNs":1,"path":"/a.jpg"})",
         false,
         {}},
        {"a capture before 1747", R"({"capture":-8.1e9,"mtimeNs":1,"path":"/a.jpg"})", false, {}},
    };
    std::filesystem::create_directories(dir_.path() + "/Tarnix");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The entry under test is followed by a sound one for /b.jpg, which shows how far the
        // damage of the first reaches.
        std::ofstream(file(), std::ios::trunc)
            << R"({"version":3,"entries":{"1|/a.jpg":)" << c.entry
            << R"(,"2|/b.jpg":{"mtimeNs":2,"path":"/b.jpg"}}})";
        PhotoCaptureDateCache cache(file());
        const auto got = cache.captureDate("/a.jpg", 1);
        EXPECT_EQ(got.known, c.usable);
        EXPECT_EQ(got.capture, c.capture);
        EXPECT_EQ(got.facts, c.facts);
        // /b.jpg is well formed in each case, yet it is known only if /a.jpg was usable: one bad
        // entry discards the whole file.
        EXPECT_EQ(cache.captureDate("/b.jpg", 2).known, c.usable);
    }
}

TEST_F(CaptureCacheTest, SavesOnlyWhatChanged) {
    PhotoCaptureDateCache cache(file());
    cache.save();
    EXPECT_FALSE(std::filesystem::exists(file()));  // nothing stored yet
    cache.store("/a.jpg", 1, std::nullopt);
    cache.save();
    // With the file gone, a second write would show by the file's return.
    std::filesystem::remove(file());
    cache.save();
    EXPECT_FALSE(std::filesystem::exists(file()));  // the second save wrote nothing
}

TEST_F(CaptureCacheTest, EvictionDropsTheOldestVersionsEvenTheNewOne) {
    struct Case {
        const char* name;
        std::int64_t newTime;
        const char* gone;
    };
    const Case cases[] = {
        {"newest stored, oldest evicted", 1'000'000, "/0.jpg"},
        {"oldest stored, itself evicted", -1, "/new.jpg"},
    };
    for (const Case& c : cases) {
        PhotoCaptureDateCache cache(std::nullopt);
        // Fills the cache exactly to its limit with times equal to the index, so /0.jpg is the
        // oldest and the next new path forces an eviction.
        for (std::int64_t i = 0; i < static_cast<std::int64_t>(PhotoCaptureDateCache::kMaxEntries);
             ++i)
            cache.store("/" + std::to_string(i) + ".jpg", i, std::nullopt);
        cache.store("/new.jpg", c.newTime, std::nullopt);
        EXPECT_EQ(cache.size(), PhotoCaptureDateCache::kMaxEntries) << c.name;
        // A lookup needs the time the version was stored with: 0 for /0.jpg, the case's own time
        // for /new.jpg. At -1 the new version is older than the 50'000 others and is itself
        // dropped.
        const std::int64_t goneTime = std::string(c.gone) == "/new.jpg" ? c.newTime : 0;
        EXPECT_FALSE(cache.captureDate(c.gone, goneTime).known) << c.name;
        // The path's record went with it: storing it again is a plain insert.
        cache.store(c.gone, 2'000'000, std::nullopt);
        // The cache is full again, so this store evicts too; 2'000'000 is later than the other
        // times, so the entry just stored is not the one to go.
        EXPECT_TRUE(cache.captureDate(c.gone, 2'000'000).known) << c.name;
    }
}

}  // namespace
}  // namespace tarnix::photos
