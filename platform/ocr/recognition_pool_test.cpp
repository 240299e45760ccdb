#include "platform/ocr/recognition_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace tarnix::platform::ocr {
namespace {

constexpr std::uint64_t kGiB = 1ULL << 30;

TEST(RecognitionPoolSize, OneFewerThanTheProcessorsWithinAQuarterOfTheMemory) {
    const struct {
        int processors;
        std::optional<std::uint64_t> available;
        int threads;
    } cases[] = {
        {8, 20 * kGiB, 7},       // the processors bound
        {4, 20 * kGiB, 3},       // pinned to four
        {1, 20 * kGiB, 1},       // one processor still gets a thread
        {0, std::nullopt, 1},    // nothing known
        {16, std::nullopt, 15},  // memory unknown: processors alone
        {8, kGiB / 2, 2},        // 128 MiB for engines: two of 64 MiB
        {8, kGiB / 2 - 1, 1},    // just under: one
        {8, 100ULL << 20, 1},    // too little for one: still one
        {8, 2 * kGiB, 7},        // 512 MiB: eight engines, seven threads
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecognitionPool::threadsFor(c.processors, c.available), c.threads)
            << c.processors << " processors";
    EXPECT_GE(RecognitionPool::machineThreads(), 1);
}

TEST(RecognitionPoolJobs, RunSideBySideOnTheirThreads) {
    RecognitionPool pool(3);
    EXPECT_EQ(pool.threads(), 3);
    // Each job waits until all three run at once: only three threads let
    // them finish.
    std::latch together(3);
    std::latch finished(3);
    for (int i = 0; i < 3; ++i)
        pool.start(
            [&] {
                together.arrive_and_wait();
                finished.count_down();
            },
            &together);
    finished.wait();
}

// Starts a job of `caller` that holds one of the pool's threads until
// `release` counts down, once it runs.
void holdAThread(RecognitionPool& pool, const void* caller, std::latch& release) {
    // Shared: the job may still be counting down as this returns.
    const auto running = std::make_shared<std::latch>(1);
    pool.start(
        [running, &release] {
            running->count_down();
            release.wait();
        },
        caller);
    running->wait();
}

TEST(RecognitionPoolJobs, ACallerWithNothingRunningHasTheSpareWhileAnotherHoldsTheThreads) {
    RecognitionPool pool(1);
    std::latch release(1);
    std::mutex lock;
    std::vector<std::string> order;
    const auto job = [&](std::string name) {
        return [&, name] {
            std::lock_guard guard(lock);
            order.push_back(name);
        };
    };
    const int scan = 0, photos = 0;  // two callers
    // A page holds the only thread while both hand their jobs over.
    holdAThread(pool, &scan, release);
    for (const char* name : {"page 2", "page 3", "page 4"}) pool.start(job(name), &scan);
    for (const char* name : {"photo 1", "photo 2"}) pool.start(job(name), &photos);
    // The photos run on the spare meanwhile, the pages keep waiting.
    std::latch photosDone(1);
    pool.start([&] { photosDone.count_down(); }, &photos);
    photosDone.wait();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(order, (std::vector<std::string>{"photo 1", "photo 2"}));
    }
    std::latch pagesDone(1);
    pool.start([&] { pagesDone.count_down(); }, &scan);
    release.count_down();
    pagesDone.wait();
    EXPECT_EQ(order,
              (std::vector<std::string>{"photo 1", "photo 2", "page 2", "page 3", "page 4"}));
}

// What a caller sees of the others: nothing while its own jobs alone run
// or wait, another's job as soon as that runs on the spare beside them.
TEST(RecognitionPoolJobs, ACallerSeesWhetherAnotherHasJobsInThePool) {
    std::latch release(1);  // outlives the pool, which waits for its jobs
    RecognitionPool pool(1);
    const int scan = 0, photos = 0;
    EXPECT_FALSE(pool.sharedWithOthers(&scan));
    holdAThread(pool, &scan, release);
    pool.start([] {}, &scan);  // waits behind its own
    EXPECT_FALSE(pool.sharedWithOthers(&scan));
    EXPECT_TRUE(pool.sharedWithOthers(&photos));
    std::promise<bool> seen;
    pool.start([&] { seen.set_value(pool.sharedWithOthers(&scan)); }, &photos);
    EXPECT_TRUE(seen.get_future().get());
    release.count_down();
}

TEST(RecognitionPoolJobs, OneCallersJobsWakeNoSpareBeforeTheThreadsWokenForThemTakeThem) {
    // A photo search hands over one picture more than there are threads.
    // The spare woken for it would take a picture before a thread that has
    // an engine, and make one of its own while that thread sat idle.
    RecognitionPool pool(3);
    const int photos = 0;
    for (int round = 0; round < 20; ++round) {
        std::latch release(1), done(4);
        for (int i = 0; i < 4; ++i)
            pool.start(
                [&] {
                    release.wait();
                    done.count_down();
                },
                &photos);
        EXPECT_EQ(pool.runners(), 3) << "round " << round;
        release.count_down();
        done.wait();
    }
}

TEST(RecognitionPoolJobs, ACallerArrivingWhileTheThreadsAreWokenForAnotherGetsTheSpare) {
    // The scan's pages wake every thread and the photo question's first
    // picture comes before they have taken them: once they have, the
    // picture gets the spare instead of waiting for a page.
    for (int round = 0; round < 20; ++round) {
        std::latch release(1);
        std::promise<void> pictureDone;
        const int scan = 0, photos = 0;
        RecognitionPool pool(2);  // its jobs end before what they use goes
        for (int i = 0; i < 2; ++i) pool.start([&] { release.wait(); }, &scan);
        pool.start([&] { pictureDone.set_value(); }, &photos);
        // The wait's bound only ends a failing run.
        const bool beside = pictureDone.get_future().wait_for(std::chrono::seconds(30)) ==
                            std::future_status::ready;
        release.count_down();
        ASSERT_TRUE(beside) << "round " << round << ": the picture waited for the pages";
    }
}

TEST(RecognitionPoolJobs, LongJobsOfOneCallerLeaveTheOthersAThread) {
    // A scanned page holds its thread for seconds, a picture for a fraction
    // of one: turns taken per job would hand every thread a picture frees to
    // the next page until pages hold them all and the pictures wait for the
    // whole scan.
    std::latch pageRuns(1), release(1);
    std::atomic<int> pagesRun{0};
    constexpr int kPictures = 6;
    std::atomic<int> pictures{0}, pagesBeside{0};
    std::promise<void> allPictures;
    const int scan = 0, photos = 0;  // two callers
    const auto page = [&] {
        if (pagesRun.fetch_add(1) == 0) pageRuns.count_down();
        release.wait();
    };
    RecognitionPool pool(2);  // its jobs end before what they use goes
    pool.start(page, &scan);
    pageRuns.wait();
    for (int i = 0; i < kPictures; ++i) {
        pool.start(
            [&] {
                pagesBeside = std::max(pagesBeside.load(), pagesRun.load());
                if (++pictures == kPictures) allPictures.set_value();
            },
            &photos);
        pool.start(page, &scan);  // the scan keeps pages waiting all along
    }
    // Every picture is analysed while the first page still holds its thread
    // (the wait's bound only ends a failing run).
    const bool analysed =
        allPictures.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    release.count_down();
    EXPECT_TRUE(analysed) << "the pages took every thread";
    EXPECT_EQ(pagesBeside.load(), 1) << "a page took a thread while pictures waited";
}

TEST(RecognitionPoolJobs, AFreeThreadGoesToTheCallerWhoseJobsHeldThreadsTheShortestTime) {
    using namespace std::chrono_literals;
    std::atomic<std::chrono::steady_clock::duration> now{};
    std::latch pageRuns(1), pictureRuns(1), otherRuns(1), otherEnds(1), release(1), first(1);
    std::mutex lock;
    std::vector<std::string> order;
    const auto hold = [](std::latch& running, std::latch& until) {
        return [&running, &until] {
            running.count_down();
            until.wait();
        };
    };
    const auto job = [&](std::string name) {
        return [&, name] {
            std::lock_guard guard(lock);
            order.push_back(name);
            if (order.size() == 1) first.count_down();
        };
    };
    const int scan = 0, photos = 0, other = 0;
    RecognitionPool pool(3, [&] { return std::chrono::steady_clock::time_point(now.load()); });
    // Every thread is held: a page since 0 s, a picture since 4 s, and a
    // third caller's job.
    pool.start(hold(pageRuns, release), &scan);
    pageRuns.wait();
    now = 4s;
    pool.start(hold(pictureRuns, release), &photos);
    pictureRuns.wait();
    pool.start(hold(otherRuns, otherEnds), &other);
    otherRuns.wait();
    pool.start(job("page 2"), &scan);
    pool.start(job("picture 2"), &photos);
    // One job running each: the page has held its thread 5 s, the picture 1.
    now = 5s;
    otherEnds.count_down();
    first.wait();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(order.front(), "picture 2");
    }
    release.count_down();
}

// Blocks every reading until released; counts them.
class HeldRecognizer final : public TextRecognizer {
  public:
    Recognition recognize(const GrayImage& image, const RecognitionOptions& options) override {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        ++finished;
        changed.notify_all();
        if (options.cancelled && options.cancelled())
            return {{}, RecognitionError{RecognitionError::Kind::cancelled, "stopped"}};
        // The picture is still there to read.
        const int sum = std::accumulate(image.pixels.begin(), image.pixels.end(), 0);
        return {{{std::to_string(sum), 90, {}}}, std::nullopt};
    }
    void release() {
        std::lock_guard guard(mutex);
        released = true;
        changed.notify_all();
    }
    void waitUntil(const int& count, int value) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count >= value; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int started = 0;
    int finished = 0;
};

// White pictures two rows high; each test keeps its own pixels.
struct Pictures {
    std::vector<std::vector<std::uint8_t>> kept;
    GrayImage operator()(int width) {
        kept.emplace_back(std::size_t(width) * 2, 255);
        return {kept.back(), width, 2, width};
    }
};

TEST(RecognitionPoolJobs, ACallerWaitsForItsReadingOrStopsWaitingWhenItCancels) {
    // The recognizers outlive the pool, which waits for their readings.
    FakeTextRecognizer fake;
    HeldRecognizer held;
    RecognitionPool pool(1);
    Pictures picture;
    fake.setAnswer({{{"TOTAL 5.59", 91, {}}}, std::nullopt});
    const Recognition read = pool.recognize(fake, picture(7), {});
    ASSERT_FALSE(read.error);
    EXPECT_EQ(read.lines.at(0).text, "TOTAL 5.59");
    EXPECT_EQ(fake.pictureSizes(), (std::vector<std::pair<int, int>>{{7, 2}}));

    // The reading holds its thread; the caller's cancel ends the wait while
    // it still runs, on its own copy of the picture the caller let go.
    std::atomic<bool> cancel = false;
    RecognitionOptions options;
    options.cancelled = [&] { return cancel.load(); };
    std::optional<Recognition> answer;
    std::thread caller([&] {
        std::vector<std::uint8_t> gone(18, 255);
        answer = PooledRecognizer(held, pool).recognize({gone, 9, 2, 9}, options);
    });
    held.waitUntil(held.started, 1);
    cancel = true;
    caller.join();
    ASSERT_TRUE(answer && answer->error);
    EXPECT_EQ(answer->error->kind, RecognitionError::Kind::cancelled);
    EXPECT_EQ(held.finished, 0) << "the caller did not wait for the reading";
    held.release();
    held.waitUntil(held.finished, 1);
}

TEST(RecognitionPoolJobs, AJobOfThePoolReadsInPlaceInsteadOfWaitingForItself) {
    FakeTextRecognizer fake;
    RecognitionPool pool(1);
    Pictures picture;
    fake.setAnswer({{{"inside", 90, {}}}, std::nullopt});
    std::optional<Recognition> inner;
    std::latch done(1);
    pool.start(
        [&] {
            inner = pool.recognize(fake, picture(3), {});
            done.count_down();
        },
        &done);
    done.wait();
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->lines.at(0).text, "inside");
}

}  // namespace
}  // namespace tarnix::platform::ocr
