// The threads every picture analysis and text recognition of the program
// runs on, one set shared by photo search and the assistant's readers:
// one fewer than the processors the program may run on (so the panel keeps
// one), at least one, and no more than the memory available when the pool
// is made holds Tesseract engines at their peak. Each thread makes its own
// engine on its first picture (`TesseractRecognizer`); a thread idle for
// `kIdleExpiry` ends, and its engine with it.
//
// The callers with jobs waiting share the threads, each caller's jobs in
// the order it handed them over. A thread that comes free goes to the
// caller whose running jobs have held their threads the shortest time so
// far (none running: no time), and among equals to the one whose turn it
// is: a scanned page holds a thread for seconds, a picture of a photo
// question for a fraction of one, so counting jobs would let the pages
// gather every thread the pictures free. And a caller with nothing running
// does not wait for the others' long jobs to end: while they hold every
// thread, one spare thread runs its jobs (its engine is one more than the
// memory bound counts, at most one). A caller keeps a bounded number of
// its jobs in flight, handing over the next as one ends.
//
//   RecognitionPool pool;  // sized to this machine
//   pool.start([&] { analyse(picture); }, this);
//   PooledRecognizer reading(tesseract, pool);
//   Recognition r = reading.recognize(picture, options);  // waits for a thread of the pool
#pragma once

#include <QThreadPool>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "platform/ocr/text_recognizer.h"

namespace tarnix::platform::ocr {

class RecognitionPool {
  public:
    // One engine at its peak: 50 to 56 MB measured while Tesseract reads a
    // dense A4 page rendered at 300 ppi, plus the 8.7 MB page itself. A
    // photo at 1,024 pixels takes far less.
    static constexpr std::uint64_t kEngineBytes = 64ULL << 20;
    // The engines may take this share of the memory available.
    static constexpr std::uint64_t kMemoryShare = 4;  // a quarter
    static constexpr std::chrono::seconds kIdleExpiry{60};
    // How often a caller waiting in `recognize` looks at its cancel request.
    static constexpr std::chrono::milliseconds kCancelPoll{20};

    // processors − 1, at least 1, at most one engine per kEngineBytes of a
    // kMemoryShare-th of `availableBytes` (no bound when unknown).
    static int threadsFor(int processors, std::optional<std::uint64_t> availableBytes);
    // For this process: the processors of its affinity mask and the
    // kernel's estimate of available memory.
    static int machineThreads();

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    RecognitionPool();  // machineThreads()
    // `clock` times the jobs for the sharing (any thread).
    explicit RecognitionPool(int threads, Clock clock = std::chrono::steady_clock::now);
    // Waits for every job started.
    ~RecognitionPool();
    RecognitionPool(const RecognitionPool&) = delete;
    RecognitionPool& operator=(const RecognitionPool&) = delete;

    // The threads callers share, not counting the spare.
    int threads() const;
    // The threads running jobs or woken to take one, the spare included.
    int runners();

    // Runs `job` on one of the threads. `caller` tells callers apart (the
    // object that hands the job over): a thread that comes free takes the
    // oldest job of the caller with jobs waiting whose running jobs have
    // held their threads the shortest time, the one whose turn it is among
    // equals, and that caller's turn passes to the next with jobs waiting;
    // the spare thread takes only the jobs of callers with none running.
    // Any thread.
    void start(std::function<void()> job, const void* caller);

    // Whether a caller other than `caller` has jobs running or waiting:
    // work beside the pool's jobs (drawing ahead of them) holds back then,
    // so the pool's threads and the spare keep the processors. Any thread.
    bool sharedWithOthers(const void* caller);

    // `recognizer` reads a copy of `picture` on one of the threads while
    // the caller waits; the caller's cancel request (`options.cancelled`)
    // ends the wait within kCancelPoll with `cancelled`, and the reading
    // stops at its own next look at the request. Called on one of the
    // pool's own threads it reads in place. `recognizer` outlives the
    // pool's jobs.
    Recognition recognize(TextRecognizer& recognizer, const GrayImage& picture,
                          RecognitionOptions options);

  private:
    struct Turn {
        const void* caller = nullptr;
        std::deque<std::function<void()>> jobs;
    };
    // On one of the threads: runs the jobs it may take (`takeNext`) until
    // there is none for it.
    void runJobs();
    struct Taken {
        std::function<void()> job;
        const void* caller = nullptr;
        std::chrono::steady_clock::time_point started;
    };
    // The next job for a runner; none when the runner is to end. Under
    // `lock_`.
    std::optional<Taken> takeNext();
    // Whether a caller with jobs waiting and none running is left without
    // a thread while every thread runs others' jobs, so the spare is to
    // start. Under `lock_`.
    bool spareWanted() const;

    const int threads_;
    std::mutex lock_;
    std::list<Turn> turns_;  // callers with jobs waiting, whose turn first
    // Callers with jobs running: when each of them started.
    std::map<const void*, std::multiset<std::chrono::steady_clock::time_point>> running_;
    const Clock clock_;
    int runners_ = 0;  // threads running jobs, the spare included
    // Runners woken that have yet to take their first job: the jobs waiting
    // are theirs, so no caller waits for a spare until they have chosen.
    int waking_ = 0;
    QThreadPool pool_;  // the runners
};

// A recognizer whose every reading runs on the pool while its caller waits
// (`RecognitionPool::recognize`): what the program hands to the readers of
// single pictures, so that no engine exists beyond the pool's threads. Work
// that already runs on the pool reads with `recognizer()` itself.
class PooledRecognizer final : public TextRecognizer {
  public:
    // Both outlive this object and every job it started.
    PooledRecognizer(TextRecognizer& recognizer, RecognitionPool& pool)
        : recognizer_(recognizer), pool_(pool) {}
    Recognition recognize(const GrayImage& image, const RecognitionOptions& options) override {
        return pool_.recognize(recognizer_, image, options);
    }
    TextRecognizer& recognizer() const { return recognizer_; }
    RecognitionPool& pool() const { return pool_; }

  private:
    TextRecognizer& recognizer_;
    RecognitionPool& pool_;
};

}  // namespace tarnix::platform::ocr
