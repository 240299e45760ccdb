#include "photos/folder_photo_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include <exiv2/exiv2.hpp>

#include "core/test_support.h"
#include "photos/photo_test_clock.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos {
namespace {

using engine_client::Hit;
using enginetest::TempDir;
using testing::TestClock;
using testing::Wall;

const std::string kFirst = "ext:jpg,jpeg,heic,heif,png,tif,tiff,gif";
const std::string kSecond = "ext:webp,bmp,avif,dng,raw,cr2,cr3,nef";
const std::string kThird = "ext:nrw,arw,raf,orf,rw2,pef,srw";

class FakeSearch final : public PhotoEngineSearch {
  public:
    std::vector<Hit> hits(const std::string& query, std::uint32_t limit) override {
        asked.push_back(query);
        limits.push_back(limit);
        std::vector<Hit> out = answer ? answer(query) : std::vector<Hit>{};
        if (out.size() > limit) out.resize(limit);
        return out;
    }
    std::optional<std::int64_t> indexedMtime(const std::string& path) override {
        const auto it = held.find(path);
        if (it == held.end()) return std::nullopt;
        return it->second;
    }

    std::function<std::vector<Hit>(const std::string&)> answer;
    std::vector<std::string> asked;
    std::vector<std::uint32_t> limits;
    std::map<std::string, std::int64_t> held;  // the index's records: path, mtime
};

Hit hit(const std::string& path, std::int64_t mtimeNs, std::uint32_t flags = 0,
        std::uint32_t kind = 1) {
    Hit h;
    h.path = path;
    h.basename = path.substr(path.rfind('/') + 1);
    h.mtimeNs = mtimeNs;
    h.kind = kind;
    h.flags = flags;
    return h;
}

PhotoClause subjects(std::initializer_list<PhotoSubject> list) {
    PhotoClause clause;
    for (PhotoSubject s : list) clause.anyOf.emplace_back(s);
    return clause;
}

std::int64_t ns(Instant t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

Instant fromNanoseconds(std::int64_t n) {
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::nanoseconds(n)));
}

class FolderSourceTest : public ::testing::Test {
  protected:
    FolderSourceTest() {
        qt_test::qtTestApp();
        dates = std::make_shared<PhotoCaptureDateCache>(std::nullopt);
        source = std::make_unique<FolderPhotoSource>(&search, clock.calendar(), dates);
    }

    PhotoDateRange range(Wall from, Wall to) const { return {clock.at(from), clock.at(to), ""}; }

    FolderPhotoSource::Result run(const PhotoQuestion& question, int limit = 600) {
        std::optional<FolderPhotoSource::Result> result;
        source->items(question, limit, [&](FolderPhotoSource::Result r) { result = std::move(r); });
        EXPECT_FALSE(result) << "answered inside the call";
        while (!result)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        return std::move(*result);
    }

    // A small JPEG with an EXIF capture date (none when empty) and the
    // given modification time.
    std::string jpeg(const std::string& name, const char* taken, Instant modified) {
        const std::string path = dir / name;
        QImage picture(32, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "JPEG"));
        if (*taken != '\0') {
            auto file = Exiv2::ImageFactory::open(path);
            file->readMetadata();
            file->exifData()["Exif.Photo.DateTimeOriginal"] = std::string(taken);
            file->exifData()["Exif.Photo.OffsetTimeOriginal"] =
                std::string("+01:00");  // the clock's winter
            file->writeMetadata();
        }
        touch(path, modified);
        return path;
    }
    static void touch(const std::string& path, Instant t) {
        const std::int64_t n = ns(t);
        const timespec times[2] = {{n / 1'000'000'000, n % 1'000'000'000},
                                   {n / 1'000'000'000, n % 1'000'000'000}};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    static std::int64_t mtimeOf(const std::string& path) {
        return PhotoFileMetadata::localFile(path).value_or(PhotoFileMetadata::LocalFile{}).mtimeNs;
    }
    // Counts the readings of each path.
    void countReadings() {
        source->setReader([this](const std::string& path) {
            std::lock_guard guard(readingsLock);
            ++readings[path];
            return FolderPhotoSource::read(path);
        });
    }
    int readingsOf(const std::string& path) {
        std::lock_guard guard(readingsLock);
        return readings[path];
    }

    TestClock clock;
    FakeSearch search;
    std::shared_ptr<PhotoCaptureDateCache> dates;
    std::unique_ptr<FolderPhotoSource> source;
    TempDir dir;
    std::mutex readingsLock;
    std::map<std::string, int> readings;
};

TEST_F(FolderSourceTest, QueryTextsGroupExtensionsAndEndAfterTheLastDay) {
    PhotoQuestion plain;
    PhotoQuestion shots;
    shots.clauses = {subjects({PhotoSubject::screenshot})};
    PhotoQuestion dogOrShot;
    dogOrShot.clauses = {subjects({PhotoSubject::dog, PhotoSubject::screenshot})};
    PhotoQuestion receipt;
    receipt.terms = {"receipt"};
    receipt.range = range({2024, 3, 1}, {2024, 4, 1});
    PhotoQuestion night;
    night.range = range({2024, 3, 7, 21}, {2024, 3, 8, 5});
    PhotoQuestion odd;
    odd.terms = {"sem:x", "say\"hi", "in:@a"};

    const auto each = [](const std::string& words) {
        return std::vector<std::string>{kFirst + " " + words, kSecond + " " + words,
                                        kThird + " " + words};
    };
    struct Case {
        const char* name;
        const PhotoQuestion& question;
        std::vector<std::string> queries;
        std::vector<std::string> textQueries;
    };
    const Case cases[] = {
        {"plain", plain, each("kind:file"), {}},
        {"screenshots", shots, each("kind:file screenshot"), {}},
        {"screenshot as an alternative", dogOrShot, each("kind:file"), {}},
        {"word in March", receipt, each("kind:file receipt dm:>2024-03-01 dm:<2024-04-01"),
         each("kind:file screenshot dm:>2024-03-01 dm:<2024-04-01")},
        {"a night over midnight", night, each("kind:file dm:>2024-03-07 dm:<2024-03-09"), {}},
        {"filter words quoted, quotes left out", odd, each("kind:file \"sem:x\" \"in:@a\""),
         each("kind:file screenshot")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(source->queries(c.question), c.queries) << c.name;
        EXPECT_EQ(source->textQueries(c.question), c.textQueries) << c.name;
    }
}

TEST_F(FolderSourceTest, SlicesStepByMonthsUpToAYearThenTwelveDayStarts) {
    struct Case {
        const char* name;
        Wall from, to;
        std::vector<Wall> bounds;  // empty: only the count is checked
        std::size_t count;
    };
    const Case cases[] = {
        {"one month", {2024, 3, 1}, {2024, 4, 1}, {{2024, 3, 1}, {2024, 4, 1}}, 1},
        {"one day", {2024, 3, 1}, {2024, 3, 2}, {}, 1},
        {"a year", {2024, 1, 1}, {2025, 1, 1}, {}, 12},
        {"a year and four days", {2024, 1, 1}, {2025, 1, 5}, {}, 13},
        {"clamped month ends",
         {2024, 1, 31},
         {2024, 4, 30},
         {{2024, 1, 31}, {2024, 2, 29}, {2024, 3, 29}, {2024, 4, 29}, {2024, 4, 30}},
         4},
        {"reversed", {2024, 4, 1}, {2024, 3, 1}, {}, 0},
        {"empty", {2024, 4, 1}, {2024, 4, 1}, {}, 0},
    };
    for (const Case& c : cases) {
        const auto slices = source->slices(range(c.from, c.to));
        ASSERT_EQ(slices.size(), c.count) << c.name;
        for (std::size_t i = 0; i + 1 < c.bounds.size(); ++i) {
            EXPECT_EQ(slices[i].start, clock.at(c.bounds[i])) << c.name << " " << i;
            EXPECT_EQ(slices[i].end, clock.at(c.bounds[i + 1])) << c.name << " " << i;
        }
    }
    const auto longer = source->slices(range({2024, 1, 1}, {2025, 1, 5}));
    EXPECT_EQ(longer.back().start, clock.at({2025, 1, 1}));
    EXPECT_EQ(longer.back().end, clock.at({2025, 1, 5}));

    const auto twoYears = source->slices(range({2023, 1, 1}, {2025, 1, 1}));
    ASSERT_EQ(twoYears.size(), 12u);
    PhotoCalendar calendar(clock.calendar());
    for (const auto& slice : twoYears) {
        EXPECT_EQ(calendar.startOfDay(slice.start), slice.start);
        EXPECT_EQ(calendar.startOfDay(slice.end), slice.end);
    }
    EXPECT_EQ(twoYears.back().end, clock.at({2025, 1, 1}));

    PhotoQuestion reversed;
    reversed.range = range({2024, 4, 1}, {2024, 3, 1});
    reversed.terms = {"x"};
    EXPECT_TRUE(source->queries(reversed).empty());
    EXPECT_TRUE(source->textQueries(reversed).empty());
}

TEST_F(FolderSourceTest, PlaceIsTheLastTwoFoldersBelowHome) {
    const std::string home = "/Users/user";
    const std::pair<const char*, const char*> cases[] = {
        {"/Users/user/Pictures/2024/Rome/IMG_1.jpg", "2024 \u203A Rome"},
        {"/Users/user/Desktop/a.png", "Desktop"},
        {"/Users/user/b.jpg", "Home"},
        {"/Volumes/Card/DCIM/100CANON/IMG_2.CR2", "DCIM \u203A 100CANON"},
        {"/c.png", ""},
        {"/Users/username/x.jpg", "Users \u203A username"},
    };
    for (const auto& [path, place] : cases)
        EXPECT_EQ(FolderPhotoSource::place(path, home), place) << path;
}

TEST_F(FolderSourceTest, FilesFoundTwiceCountOnceAndCachedDatesSpareReopening) {
    const Instant modified = clock.at({2025, 2, 1, 9});
    const std::string dated = jpeg("dated.jpg", "2024:03:10 14:00:00", modified);
    const std::string undated = jpeg("undated.jpg", "", modified);
    const std::string notImage = jpeg("notes.txt", "", modified);
    const std::string cloud = dir / "cloud.jpg";  // never opened: no file at all
    search.answer = [&](const std::string&) {
        return std::vector<Hit>{hit(dated, mtimeOf(dated)), hit(undated, mtimeOf(undated)),
                                hit(notImage, mtimeOf(notImage)), hit(cloud, 1, 0x02),
                                hit(dir.path(), 1, 0, 2)};
    };
    countReadings();
    for (int pass = 0; pass < 2; ++pass) {
        const auto result = run(PhotoQuestion{});
        EXPECT_EQ(search.asked.size(), 3u * (pass + 1));
        ASSERT_EQ(result.items.size(), 2u) << pass;
        EXPECT_EQ(result.skipped, 1) << pass;
        // The file date (February 2025) is newer than the capture (March 2024).
        EXPECT_EQ(result.items[0].filename, "undated.jpg");
        EXPECT_TRUE(result.items[0].dateIsFileDate);
        EXPECT_EQ(result.items[0].date, modified);
        EXPECT_EQ(result.items[1].date, clock.at({2024, 3, 10, 14}));
        EXPECT_FALSE(result.items[1].dateIsFileDate);
        EXPECT_EQ(result.items[1].modificationDate, modified);
    }
    EXPECT_EQ(readingsOf(dated), 1);
    EXPECT_EQ(readingsOf(undated), 1);
    EXPECT_EQ(readingsOf(cloud), 0);

    // A limit of 0 keeps nothing and counts what it found as unreached.
    const auto none = run(PhotoQuestion{}, 0);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.unreached, 2);
    EXPECT_TRUE(none.more);
}

// The files of a query are opened side by side: the first reading here
// ends only once another has begun (one at a time, it would wait for ever,
// so a guard fails it). What each file gives is taken in the query's order:
// a file found twice is taken once, as it was the first time.
TEST_F(FolderSourceTest, AQuerysFilesAreReadSideBySide) {
    const Instant modified = clock.at({2025, 2, 1, 9});
    std::vector<Hit> hits;
    for (int i = 0; i < 6; ++i) {
        const std::string path =
            jpeg(std::to_string(i) + ".jpg", i % 2 ? "2024:03:10 14:00:00" : "", modified);
        hits.push_back(hit(path, mtimeOf(path)));
    }
    hits.push_back(hits[2]);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(std::max(2, pool->maxThreadCount()));
    search.answer = [&](const std::string& query) {
        return query.starts_with("ext:jpg") ? hits : std::vector<Hit>{};
    };
    std::mutex lock;
    std::condition_variable changed;
    int begun = 0;
    bool overlapped = false;
    source->setReader([&](const std::string& path) {
        std::unique_lock guard(lock);
        ++begun;
        changed.notify_all();
        ++readings[path];
        if (path == hits[0].path)
            overlapped =
                changed.wait_for(guard, std::chrono::seconds(30), [&] { return begun > 1; });
        guard.unlock();
        return FolderPhotoSource::read(path);
    });
    const auto result = run(PhotoQuestion{});
    EXPECT_TRUE(overlapped);
    ASSERT_EQ(result.items.size(), 6u);
    for (const PhotoItem& item : result.items) {
        const bool dated = (item.filename[0] - '0') % 2 == 1;
        EXPECT_EQ(item.dateIsFileDate, !dated) << item.filename;
        EXPECT_EQ(item.date, dated ? clock.at({2024, 3, 10, 14}) : modified) << item.filename;
    }
    for (const Hit& h : hits) EXPECT_EQ(readingsOf(h.path), 1) << h.path;
}

TEST_F(FolderSourceTest, RememberedCapturesFindFilesTheQueriesMiss) {
    // Taken in March 2024, touched years later: no date query finds it.
    const Instant modified = clock.at({2026, 1, 5, 9});
    const std::string inside = jpeg("inside.jpg", "2024:03:10 14:00:00", modified);
    const std::string outside = jpeg("outside.jpg", "2023:06:01 10:00:00", clock.at({2024, 3, 20}));
    const std::string changed = jpeg("changed.jpg", "2024:03:11 14:00:00", modified);
    const std::string gone = jpeg("gone.jpg", "2024:03:12 14:00:00", modified);
    for (const std::string& path : {inside, outside, changed, gone})
        dates->store(path, mtimeOf(path), PhotoFileMetadata::info(path).captureDate);
    touch(changed, clock.at({2026, 2, 1}));
    // gone.jpg's folder is no longer indexed.
    for (const std::string& path : {inside, outside, changed}) search.held[path] = mtimeOf(path);

    PhotoQuestion march;
    march.range = range({2024, 3, 1}, {2024, 4, 1});
    // The engine's date filter finds only the file touched in March.
    search.answer = [&](const std::string&) {
        return std::vector<Hit>{hit(outside, mtimeOf(outside))};
    };
    countReadings();
    const auto result = run(march);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].filename, "inside.jpg");
    EXPECT_EQ(result.items[0].date, clock.at({2024, 3, 10, 14}));
    EXPECT_EQ(result.items[0].modificationDate, modified);
    // The index's record tells that the version is unchanged: not opened.
    EXPECT_EQ(readingsOf(inside), 0);
}

// Whatever stands where the remembered dates are kept, the question answers:
// a link (here to an endless device) is not followed, a FIFO does not block,
// a folder or a huge file is not read. Each is set aside for a look, and the
// next save writes a private file of its own.
TEST_F(FolderSourceTest, AnyCacheFileThatIsNoneOfOursIsSetAsideAndTheQuestionAnswers) {
    const std::string photo = jpeg("photo.jpg", "2024:03:10 14:00:00", clock.at({2025, 2, 1}));
    search.answer = [&](const std::string&) {
        return std::vector<Hit>{hit(photo, mtimeOf(photo))};
    };
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a link to an endless device",
         [](const std::string& at) { ASSERT_EQ(::symlink("/dev/zero", at.c_str()), 0); }},
        {"a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0700), 0); }},
        {"a file of a gigabyte",
         [](const std::string& at) {
             const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT, 0600);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(::ftruncate(fd, off_t(1) << 30), 0);
             ::close(fd);
         }},
        {"damaged", [](const std::string& at) { std::ofstream(at) << R"({"entries":[)"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        const std::string file = folder / "photo-dates.json";
        c.make(file);
        dates = std::make_shared<PhotoCaptureDateCache>(file);
        source = std::make_unique<FolderPhotoSource>(&search, clock.calendar(), dates);
        const auto result = run(PhotoQuestion{});
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].date, clock.at({2024, 3, 10, 14}));
        QThreadPool::globalInstance()->waitForDone();  // the save

        std::vector<std::string> aside;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            if (entry.path().filename().string().starts_with("photo-dates.json.corrupt-"))
                aside.push_back(entry.path());
        EXPECT_EQ(aside.size(), 1u);
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        PhotoCaptureDateCache again(file);
        EXPECT_TRUE(again.captureDate(photo, mtimeOf(photo)).known);
    }
}

TEST_F(FolderSourceTest, FlagsAndMediaKindsComeFromSizesAndNames) {
    struct File {
        std::string name;
        std::optional<launcher::PhotoItem::PixelSize> size;
        bool panorama, animation, screenshot, raw;
    };
    const std::vector<File> files = {
        {"wide.jpg", {{3000, 1000}}, true, false, false, false},
        {"tall.png", {{1000, 2500}}, true, false, false, false},
        {"almost.jpg", {{2400, 1000}}, false, false, false, false},
        {"flat.jpg", {{3000, 0}}, false, false, false, false},
        {"IMG_1.GIF", std::nullopt, false, true, false, false},
        {"Screen Shot 2024-01-01.png", std::nullopt, false, false, true, false},
        {"screenshot.heic", std::nullopt, false, false, true, false},
        {"DSC_1.NEF", std::nullopt, false, false, false, true},
    };
    std::map<std::string, File> byPath;
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string path = dir / files[i].name;
        byPath[path] = files[i];
        hits.push_back(hit(path, 1'000'000'000 * std::int64_t(i + 1)));
    }
    search.answer = [&](const std::string&) { return hits; };
    std::atomic<int> readings = 0;
    source->setReader([byPath, &readings](const std::string& path) {
        ++readings;
        PhotoFileMetadata::Read read;
        read.info.pixelSize = byPath.at(path).size;
        return std::optional(read);
    });
    // The second time the versions are known: the remembered sizes give the
    // same flags (and so the same badges) without opening a file.
    for (int pass = 0; pass < 2; ++pass) {
        const auto all = run(PhotoQuestion{});
        ASSERT_EQ(all.items.size(), files.size());
        for (const PhotoItem& item : all.items) {
            const File& f = byPath.at(std::get<PhotoOrigin::File>(item.origin.value).path);
            EXPECT_EQ(item.isPanorama, f.panorama) << f.name << " " << pass;
            EXPECT_EQ(item.isAnimation, f.animation) << f.name << " " << pass;
            EXPECT_EQ(item.isScreenshot, f.screenshot) << f.name << " " << pass;
            EXPECT_EQ(item.isRaw, f.raw) << f.name << " " << pass;
            EXPECT_EQ(item.pixelSize, f.size) << f.name << " " << pass;
            EXPECT_FALSE(item.isFavorite);
        }
        EXPECT_EQ(readings, int(files.size())) << pass;
    }
    // Favourites never come from files.
    PhotoQuestion panoramas;
    panoramas.mediaKinds = {PhotoMediaKind::panorama};
    EXPECT_EQ(run(panoramas).items.size(), 2u);
    PhotoQuestion favourites;
    favourites.mediaKinds = {PhotoMediaKind::favorite};
    EXPECT_TRUE(run(favourites).items.empty());
}

// A question asks the engine for as many files as its own limit, not as
// many as the panel lists; a slice that comes back full is asked again in
// halves down to single days, and a single day for all its files (up to a
// bound), so a day crowded with changed files does not hide the rest of the
// period nor the day's own pictures; what stays out of reach is counted.
TEST_F(FolderSourceTest, QueriesTakeTheLimitAndFullSlicesAreHalved) {
    // Monday 3 March: one screenshot at 21:05. Tuesday 4 March: eight
    // pictures copied in, more than a query of a limit of 5 takes.
    std::vector<Hit> files;
    const auto add = [&](const std::string& name, Wall when) {
        files.push_back(hit("/p/" + name, ns(clock.at(when))));
        dates->store("/p/" + name, files.back().mtimeNs, std::nullopt);
    };
    add("Screenshot yesterday.png", {2025, 3, 3, 21, 5});
    for (int i = 0; i < 8; ++i) add("copied " + std::to_string(i) + ".jpg", {2025, 3, 4, 9, i});
    // The engine as the query language has it: days from dm:> up to before
    // dm:<, newest first.
    const auto dayAt = [&](const std::string& query, const char* filter) -> std::optional<Instant> {
        const auto at = query.find(filter);
        if (at == std::string::npos) return std::nullopt;
        const std::string d = query.substr(at + 4, 10);
        return clock.at(
            {std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2))});
    };
    search.answer = [&](const std::string& query) {
        if (query.rfind(kFirst, 0) != 0) return std::vector<Hit>{};
        const auto from = dayAt(query, "dm:>");
        const auto until = dayAt(query, "dm:<");
        std::vector<Hit> out;
        for (const Hit& h : files) {
            const Instant t = fromNanoseconds(h.mtimeNs);
            if ((!from || t >= *from) && (!until || t < *until)) out.push_back(h);
        }
        std::sort(out.begin(), out.end(),
                  [](const Hit& a, const Hit& b) { return a.mtimeNs > b.mtimeNs; });
        return out;
    };
    PhotoQuestion twoDays;
    twoDays.range = range({2025, 3, 3}, {2025, 3, 5});
    const auto result = run(twoDays, 5);
    EXPECT_EQ(search.limits.front(), 6u);  // the limit and one more: was it all?
    ASSERT_EQ(result.items.size(), 5u);
    // The first query took Tuesday's newest; its halves found Monday's too.
    const auto monday = std::find_if(result.items.begin(), result.items.end(), [](const auto& i) {
        return i.filename == "Screenshot yesterday.png";
    });
    EXPECT_EQ(monday, result.items.end());  // newest first: Tuesday's fill the five
    // Tuesday, a single day, was asked again for all its eight; Monday gave
    // one: four cut, and nothing of the period was left unseen.
    EXPECT_EQ(result.unreached, 4);
    EXPECT_FALSE(result.more);
    EXPECT_EQ(std::count(search.limits.begin(), search.limits.end(), 5u * 16 + 1), 1);
    const std::vector<std::string> asked(search.asked.begin(), search.asked.end());
    EXPECT_EQ(std::count_if(asked.begin(), asked.end(),
                            [](const std::string& q) {
                                return q.find("dm:>2025-03-03 dm:<2025-03-04") != std::string::npos;
                            }),
              1);

    // At night, Monday's screenshot is found although Tuesday alone fills a
    // query of that size.
    search.asked.clear();
    search.limits.clear();
    PhotoQuestion night = twoDays;
    night.timeOfDay = PhotoTimeOfDay::night;
    const auto lastNight = run(night, 5);
    ASSERT_EQ(lastNight.items.size(), 1u);
    EXPECT_EQ(lastNight.items[0].filename, "Screenshot yesterday.png");
    EXPECT_EQ(lastNight.unreached, 0);
}

// A screenshot is known by its pixels too: a question for screenshots alone
// asks for the files named as one first, then for every picture of the
// period, and a remembered capture is a candidate whatever its name.
TEST_F(FolderSourceTest, AScreenshotClauseAloneAsksForTheNamedFirstThenEveryPicture) {
    const std::vector<Hit> hits = {hit("/p/dog.jpg", 2'000'000'000),
                                   hit("/p/Screenshot 1.png", 1'000'000'000)};
    search.answer = [&](const std::string&) { return hits; };
    const Instant when = Instant(std::chrono::seconds(1));
    dates->store("/q/dog.jpg", 5, when);
    dates->store("/q/Screenshot 2.png", 5, when);
    search.held = {{"/q/dog.jpg", 5}, {"/q/Screenshot 2.png", 5}};
    source->setReader([](const std::string&) {
        return std::optional(PhotoFileMetadata::Read{5, false, {}});
    });

    PhotoQuestion alone;
    alone.clauses = {subjects({PhotoSubject::screenshot})};
    alone.range =
        PhotoDateRange{Instant(std::chrono::seconds(0)), Instant(std::chrono::seconds(10)), ""};
    PhotoQuestion alternative = alone;
    alternative.clauses = {subjects({PhotoSubject::dog, PhotoSubject::screenshot})};
    struct Case {
        const char* name;
        const PhotoQuestion& question;
        std::size_t found;
    };
    for (const Case& c : {Case{"alone", alone, 4}, Case{"alternative", alternative, 4}})
        EXPECT_EQ(run(c.question).items.size(), c.found) << c.name;

    search.asked.clear();
    run(alone);
    std::vector<std::string> words;
    for (const std::string& query : search.asked)
        words.push_back(query.find(" screenshot ") != std::string::npos ? "named" : "every");
    const std::vector<std::string> half(search.asked.size() / 2, "named");
    ASSERT_EQ(words.size(), 2 * half.size());
    EXPECT_EQ(std::vector<std::string>(words.begin(), words.begin() + half.size()), half);
    EXPECT_EQ(std::count(words.begin(), words.end(), "every"), std::ptrdiff_t(half.size()));
}

// A file whose bytes are no picture is never listed, read now or
// remembered; one whose metadata names a screenshot tool is a screenshot.
TEST_F(FolderSourceTest, NonPicturesAreNeverListedAndScreenshotsAreKnownByTheirMetadata) {
    const std::string text = dir / "Screenshot from 2025-01-01 00-00-03.png";
    const std::string empty = dir / "empty.jpg";
    ASSERT_TRUE(enginetest::writeFile(text, "a text, no picture\n"));
    ASSERT_TRUE(enginetest::writeFile(empty, ""));
    const std::string photo = jpeg("IMG_1.jpg", "", clock.at({2025, 1, 1, 9}));
    const std::string shot = jpeg("2025-10-07_11-42.jpg", "", clock.at({2025, 1, 1, 10}));
    {
        auto file = Exiv2::ImageFactory::open(shot);
        file->readMetadata();
        file->exifData()["Exif.Image.Software"] = std::string("flameshot");
        file->writeMetadata();
        touch(shot, clock.at({2025, 1, 1, 10}));
    }
    const std::vector<Hit> hits = {hit(text, mtimeOf(text)), hit(empty, mtimeOf(empty)),
                                   hit(photo, mtimeOf(photo)), hit(shot, mtimeOf(shot))};
    search.answer = [&](const std::string&) { return hits; };
    for (const char* pass : {"read", "remembered"}) {
        SCOPED_TRACE(pass);
        const auto result = run(PhotoQuestion{});
        ASSERT_EQ(result.items.size(), 2u);
        EXPECT_EQ(result.items[0].filename, "2025-10-07_11-42.jpg");
        EXPECT_TRUE(result.items[0].isScreenshot);
        EXPECT_EQ(result.items[1].filename, "IMG_1.jpg");
        EXPECT_FALSE(result.items[1].isScreenshot);
    }
}

}  // namespace
}  // namespace tarnix::photos
