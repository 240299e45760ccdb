/*
 * Runs the reader against a fake engine and a fake file reader, and checks which pictures are
 * looked up, which are read and how passes start, repeat and stop. FakeIndex answers the reader's
 * queries from a list of hits in memory, and the fixture's read function finds its answers in the
 * same list, so no picture files are needed. That function runs on the reader's pool thread, which
 * is why its counts are kept under a mutex. A test waits for `passFinished` before it looks at the
 * counts or changes the list.
 */
#include "photos/photo_capture_date_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>

#include <map>
#include <mutex>
#include <set>

#include "photos/photo_test_clock.h"
#include "testing/qt_test_app.h"

namespace tarnix::photos {
namespace {

using engine_client::Hit;
using Pass = PhotoCaptureDateReader::Pass;
using testing::TestClock;

// The inverse of building an Instant from a hit's nanoseconds, so a time set in a test survives
// the way through a hit unchanged.
std::int64_t ns(Instant t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The engine's listing of the pictures as its query language gives it: the
// extension filter, then days from dm:> up to before dm:<, newest first, at
// most the limit asked.
class FakeIndex final : public PhotoEngineSearch {
  public:
    explicit FakeIndex(const TestClock& clock) : clock_(clock) {}
    std::vector<Hit> hits(const std::string& query, std::uint32_t limit) override {
        ++queries;
        // Relies on the form the reader gives its queries: the extension filter, a space, then the
        // rest.
        const std::string filter = query.substr(0, query.find(' '));
        const auto from = day(query, "dm:>");
        const auto until = day(query, "dm:<");
        std::vector<Hit> out;
        for (const Hit& h : files) {
            const std::string ext = PhotoFileMetadata::extension(h.path);
            if (filter.find(ext) == std::string::npos) continue;
            const Instant t{std::chrono::nanoseconds(h.mtimeNs)};
            // The lower bound includes its day and the upper one does not, so dm:>2025-03-04 with
            // dm:<2025-03-05 lists exactly 4 March.
            if ((!from || t >= *from) && (!until || t < *until)) out.push_back(h);
        }
        // A stable sort keeps pictures of equal time in the order they were added, so a repeated
        // query gives the same page.
        std::stable_sort(out.begin(), out.end(),
                         [](const Hit& a, const Hit& b) { return a.mtimeNs > b.mtimeNs; });
        // Cut after sorting, so it is the oldest hits that are lost.
        if (out.size() > limit) out.resize(limit);
        return out;
    }
    std::optional<std::int64_t> indexedMtime(const std::string&) override { return 0; }

    void add(const std::string& path, Instant modified) {
        Hit h;
        h.path = path;
        h.basename = path.substr(path.rfind('/') + 1);
        h.mtimeNs = ns(modified);
        h.kind = 1;
        files.push_back(h);
    }

    std::vector<Hit> files;
    int queries = 0;

  private:
    std::optional<Instant> day(const std::string& query, const char* filter) const {
        const auto at = query.find(filter);
        if (at == std::string::npos) return std::nullopt;
        // Skips the four characters of the filter and takes ten, such as 2025-03-04, with the year
        // at 0, the month at 5 and the day at 8.
        const std::string d = query.substr(at + 4, 10);
        return clock_.at(
            {std::stoi(d.substr(0, 4)), std::stoi(d.substr(5, 2)), std::stoi(d.substr(8, 2))});
    }
    // A reference: the clock must outlive the index.
    const TestClock& clock_;
};

class CaptureDateReaderTest : public ::testing::Test {
  protected:
    CaptureDateReaderTest() { qt_test::qtTestApp(); }

    // Each read gives the file a capture date two years before its
    // modification and a panorama's size, and notes the reading thread's
    // priority.
    std::unique_ptr<PhotoCaptureDateReader> reader(PhotoCaptureDateReader::Options o = {}) {
        o.engine = &index;
        o.dates = dates;
        // The timer still goes through the event loop but adds no wait of two seconds to a test.
        o.settle = std::chrono::milliseconds(0);
        // A page size left at its default becomes 4, so a handful of pictures already spans
        // several pages.
        if (o.pageSize == PhotoCaptureDateReader::Options{}.pageSize) o.pageSize = 4;
        o.batch = 3;
        o.reader = [this](const std::string& path) -> std::optional<PhotoFileMetadata::Read> {
            // Held for the whole read, including `onRead`.
            std::lock_guard guard(lock);
            ++reads[path];
            // On Linux a thread id given here yields the nice value of that one thread, not of the
            // whole process.
            priorities.insert(::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
            if (onRead) onRead();
            // Walks the list on the pool thread, where the mutex does not cover the tests' changes
            // to it; a test must change it between passes.
            for (const Hit& h : index.files)
                if (h.path == path) {
                    PhotoFileMetadata::Read read;
                    read.mtimeNs = h.mtimeNs;
                    // 2 * 8760 hours are 730 days.
                    read.info.captureDate =
                        Instant(std::chrono::nanoseconds(h.mtimeNs)) - std::chrono::hours(2 * 8760);
                    read.info.pixelSize = PhotoItem::PixelSize{3000, 1000};
                    return read;
                }
            return std::nullopt;
        };
        return std::make_unique<PhotoCaptureDateReader>(o, clock.calendar());
    }
    Pass pass(PhotoCaptureDateReader& r, bool start = true) {
        // The spy is connected before the start, so the signal cannot be missed. Pass false for
        // `start` to wait for a pass begun in another way.
        QSignalSpy finished(&r, &PhotoCaptureDateReader::passFinished);
        if (start) r.start();
        EXPECT_TRUE(finished.wait(10000));
        return finished.takeFirst().at(0).value<Pass>();
    }
    int readsOf(const std::string& path) {
        std::lock_guard guard(lock);
        return reads[path];
    }

    TestClock clock;
    // Declared after `clock`, which it refers to: members are built in this order and destroyed in
    // the reverse one.
    FakeIndex index{clock};
    std::shared_ptr<PhotoCaptureDateCache> dates =
        std::make_shared<PhotoCaptureDateCache>(std::nullopt);
    std::mutex lock;
    std::map<std::string, int> reads;
    std::set<int> priorities;
    // Called with `lock` held, so it must not call `readsOf`, which would wait for the same mutex.
    std::function<void()> onRead;
};

TEST_F(CaptureDateReaderTest, ReadsTheVersionsTheCacheDoesNotKnowOnceInTheBackground) {
    // Thirty pictures over thirty days, five of them known already, a text
    // file and an offline picture that are never read.
    std::set<std::string> known;
    for (int i = 0; i < 30; ++i) {
        const std::string path = "/p/IMG_" + std::to_string(i) + (i % 3 == 0 ? ".png" : ".jpg");
        // Days run from 1 to 28; the last two pictures return to 1 and 2 February, an hour later
        // than the first ones.
        index.add(path, clock.at({2025, 2, 1 + i % 28, 9 + i / 28}));
        if (i < 5) {
            // Stored without a date: being known is enough for the reader to leave a picture
            // alone.
            dates->store(path, index.files.back().mtimeNs, std::nullopt);
            known.insert(path);
        }
    }
    index.add("/p/notes.txt", clock.at({2025, 2, 3}));
    index.add("/p/away.jpg", clock.at({2025, 2, 4}));
    index.files.back().flags = 0x02;
    auto r = reader();
    const Pass first = pass(*r);
    // 32 files less the text and the offline picture are 30 looked at; less the five known ones,
    // 25 are read.
    EXPECT_EQ(first.looked, 30);
    EXPECT_EQ(first.read, 25);
    EXPECT_FALSE(first.cancelled);
    for (const Hit& h : index.files) {
        if (h.path.ends_with(".txt") || h.flags != 0 || known.contains(h.path)) {
            EXPECT_EQ(readsOf(h.path), 0) << h.path;
            continue;
        }
        const auto lookup = dates->captureDate(h.path, h.mtimeNs);
        ASSERT_TRUE(lookup.known) << h.path;
        EXPECT_EQ(readsOf(h.path), 1) << h.path;
        EXPECT_TRUE(lookup.capture) << h.path;
        EXPECT_EQ(lookup.facts.pixelSize, (PhotoItem::PixelSize{3000, 1000})) << h.path;
    }
    // On a thread of background priority.
    EXPECT_EQ(priorities, std::set<int>{19});

    // Nothing new: nothing read. A changed picture is read again.
    EXPECT_EQ(pass(*r).read, 0);
    // One second more makes a new version of the same path, which the cache does not know. Picture
    // 7 is not among the five stored beforehand, so this is its second read.
    index.files[7].mtimeNs += 1'000'000'000;
    EXPECT_EQ(pass(*r).read, 1);
    EXPECT_EQ(readsOf(index.files[7].path), 2);
}

TEST_F(CaptureDateReaderTest, ADayHoldingMoreThanAPageIsListedWhole) {
    // Twelve pictures copied in on one day, pages of four; two older ones.
    for (int i = 0; i < 12; ++i)
        index.add("/p/copied_" + std::to_string(i) + ".jpg", clock.at({2025, 3, 4, 9, i}));
    index.add("/p/old_1.jpg", clock.at({2024, 7, 4}));
    index.add("/p/old_2.jpg", clock.at({2023, 1, 2}));
    // The first page takes five hits of 4 March, one over the page size. The second asks for the
    // days before 5 March, gets the same five and finds nothing fresh, so the day is listed alone
    // and yields the other seven. The days before it give the two old ones: 5 + 7 + 2 = 14.
    auto r = reader();
    const Pass done = pass(*r);
    EXPECT_EQ(done.looked, 14);
    EXPECT_EQ(done.read, 14);
}

TEST_F(CaptureDateReaderTest, APassLooksAtTheNewestPicturesUpToItsLimit) {
    for (int i = 0; i < 10; ++i)
        index.add("/p/IMG_" + std::to_string(i) + ".jpg", clock.at({2025, 1, 1 + i}));
    PhotoCaptureDateReader::Options o;
    o.most = 4;
    auto r = reader(o);
    const Pass done = pass(*r);
    EXPECT_EQ(done.looked, 4);
    EXPECT_EQ(done.read, 4);
    for (int i = 6; i < 10; ++i) EXPECT_EQ(readsOf("/p/IMG_" + std::to_string(i) + ".jpg"), 1);
    // The fifth hit of the first page, which the limit of 4 stops just before.
    EXPECT_EQ(readsOf("/p/IMG_5.jpg"), 0);
}

TEST_F(CaptureDateReaderTest, CancellingStopsBetweenTwoFilesForGood) {
    for (int i = 0; i < 10; ++i)
        index.add("/p/IMG_" + std::to_string(i) + ".jpg", clock.at({2025, 1, 1 + i}));
    auto r = reader();
    onRead = [&] { r->cancel(); };
    const Pass stopped = pass(*r);
    EXPECT_TRUE(stopped.cancelled);
    // The flag is checked before each file, so the one being read is finished and stored, and the
    // other two of its batch of three are left.
    EXPECT_EQ(stopped.read, 1);
    // Once cancelled, nothing starts again.
    r->indexChanged();
    // A cancelled reader does not even start its settle timer.
    EXPECT_TRUE(r->idle());
}

TEST_F(CaptureDateReaderTest, TheIndexsStatusStartsAndRepeatsPasses) {
    index.add("/p/IMG_1.jpg", clock.at({2025, 1, 1}));
    auto r = reader();
    QSignalSpy finished(r.get(), &PhotoCaptureDateReader::passFinished);
    engine_client::TarnixStatus status;
    status.state = engine_client::TarnixIndexState::walking;
    r->indexReported(status);
    EXPECT_TRUE(r->idle());  // no pass before the index is ready
    status.state = engine_client::TarnixIndexState::ready;
    status.fileCount = 1;
    r->indexReported(status);
    ASSERT_TRUE(finished.wait(10000));
    r->indexReported(status);  // the same index: no pass
    // Checks the timer as well as the pass, so a pass merely waiting to start would fail here.
    EXPECT_TRUE(r->idle());
    // A picture copied in, reported by the watcher.
    index.add("/p/IMG_2.jpg", clock.at({2025, 1, 2}));
    // The file count stays at 1: the new event time alone tells this status from the last one.
    status.lastFSEventMs = 5;
    r->indexReported(status);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.count(), 2);
    // The second pass looks at both pictures but reads one, as the first is in the cache by now.
    EXPECT_EQ(finished.at(1).at(0).value<Pass>().read, 1);
    EXPECT_EQ(readsOf("/p/IMG_2.jpg"), 1);
}

}  // namespace
}  // namespace tarnix::photos
