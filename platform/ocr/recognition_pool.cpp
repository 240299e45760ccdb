#include "platform/ocr/recognition_pool.h"

#include "platform/ocr/serial_openmp.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tarnix::platform::ocr {

namespace {

// The pool whose job runs on this thread, if any.
thread_local const RecognitionPool* currentPool = nullptr;

int processorsOfThisProcess() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

// "MemAvailable:" of /proc/meminfo, the kernel's estimate of what can be
// allocated without swapping; none when the kernel does not say.
std::optional<std::uint64_t> availableMemory() {
    const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::array<char, 8192> buffer{};
    std::size_t filled = 0;
    while (filled < buffer.size()) {
        const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    const std::string_view text(buffer.data(), filled);
    constexpr std::string_view key = "MemAvailable:";
    const std::size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t from = text.find_first_not_of(' ', at + key.size());
    if (from == std::string_view::npos) return std::nullopt;
    std::uint64_t kibibytes = 0;
    const auto [end, error] =
        std::from_chars(text.data() + from, text.data() + text.size(), kibibytes);
    if (error != std::errc() || end == text.data() + from) return std::nullopt;
    return kibibytes * 1024;
}

}  // namespace

int RecognitionPool::threadsFor(int processors, std::optional<std::uint64_t> availableBytes) {
    int threads = std::max(1, processors - 1);
    if (availableBytes) {
        const std::uint64_t engines = *availableBytes / kMemoryShare / kEngineBytes;
        threads = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(threads),
                                                           std::max<std::uint64_t>(1, engines)));
    }
    return threads;
}

int RecognitionPool::machineThreads() {
    return threadsFor(processorsOfThisProcess(), availableMemory());
}

RecognitionPool::RecognitionPool() : RecognitionPool(machineThreads()) {}

RecognitionPool::RecognitionPool(int threads, Clock clock)
    : threads_(std::max(1, threads)), clock_(std::move(clock)) {
    pool_.setMaxThreadCount(threads_ + 1);  // the spare
    pool_.setExpiryTimeout(static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(kIdleExpiry).count()));
}

RecognitionPool::~RecognitionPool() {
    pool_.waitForDone();
}

int RecognitionPool::threads() const {
    return threads_;
}

int RecognitionPool::runners() {
    std::lock_guard guard(lock_);
    return runners_;
}

void RecognitionPool::start(std::function<void()> job, const void* caller) {
    bool wake = false;
    {
        std::lock_guard guard(lock_);
        auto turn = std::find_if(turns_.begin(), turns_.end(),
                                 [caller](const Turn& t) { return t.caller == caller; });
        if (turn == turns_.end()) turn = turns_.insert(turns_.end(), Turn{caller, {}});
        turn->jobs.push_back(std::move(job));
        // A busy runner takes the job when it comes free; the spare starts
        // for a caller the others leave without a thread.
        wake = runners_ < threads_ || spareWanted();
        if (wake) {
            ++runners_;
            ++waking_;
        }
    }
    if (wake) pool_.start([this] { runJobs(); });
}

bool RecognitionPool::sharedWithOthers(const void* caller) {
    std::lock_guard guard(lock_);
    const auto other = [caller](const void* c) { return c != caller; };
    return std::any_of(turns_.begin(), turns_.end(),
                       [&](const Turn& turn) { return other(turn.caller); }) ||
           std::any_of(running_.begin(), running_.end(),
                       [&](const auto& entry) { return other(entry.first); });
}

bool RecognitionPool::spareWanted() const {
    // While runners just woken have not chosen, the caller's jobs may be
    // what they take: a spare woken now could take one before them and make
    // its engine (a fifth of a second) while a thread with one sits idle.
    if (runners_ != threads_ || waking_ > 0) return false;
    return std::any_of(turns_.begin(), turns_.end(),
                       [this](const Turn& turn) { return !running_.contains(turn.caller); });
}

std::optional<RecognitionPool::Taken> RecognitionPool::takeNext() {
    const auto now = clock_();
    const auto held = [&](const Turn& turn) {
        std::chrono::steady_clock::duration sum{};
        if (const auto found = running_.find(turn.caller); found != running_.end())
            for (const auto started : found->second) sum += now - started;
        return sum;
    };
    auto chosen = turns_.end();
    std::chrono::steady_clock::duration least{};
    for (auto turn = turns_.begin(); turn != turns_.end(); ++turn) {
        const auto time = held(*turn);
        if (chosen == turns_.end() || time < least) {
            chosen = turn;
            least = time;
        }
    }
    // The spare (one runner past the threads) serves only a caller with
    // nothing running.
    if (chosen == turns_.end() || (runners_ > threads_ && running_.contains(chosen->caller)))
        return std::nullopt;
    Taken taken{std::move(chosen->jobs.front()), chosen->caller, now};
    chosen->jobs.pop_front();
    if (chosen->jobs.empty())
        turns_.erase(chosen);
    else
        turns_.splice(turns_.end(), turns_, chosen);
    running_[taken.caller].insert(now);
    return taken;
}

void RecognitionPool::runJobs() {
    currentPool = this;
    // Every recognition of the program runs here: Tesseract's OpenMP
    // regions run in place on these threads only.
    const TesseractRegionsInPlace inPlace;
    std::unique_lock guard(lock_);
    bool woken = true;
    for (;;) {
        auto taken = takeNext();
        if (!taken) --runners_;
        if (std::exchange(woken, false)) {
            --waking_;
            // The last of the runners woken together has chosen: a caller
            // they all passed over gets the spare now.
            if (spareWanted()) {
                ++runners_;
                ++waking_;
                guard.unlock();
                pool_.start([this] { runJobs(); });
                guard.lock();
            }
        }
        if (!taken) break;
        guard.unlock();
        taken->job();
        taken->job = nullptr;  // what the job holds goes before its caller counts as done
        guard.lock();
        const auto found = running_.find(taken->caller);
        found->second.erase(found->second.find(taken->started));
        if (found->second.empty()) running_.erase(found);
    }
    currentPool = nullptr;
}

Recognition RecognitionPool::recognize(TextRecognizer& recognizer, const GrayImage& picture,
                                       RecognitionOptions options) {
    if (currentPool == this) return recognizer.recognize(picture, options);
    // The reading may outlive a caller that stops waiting: it reads its own
    // copy of the pixels.
    const std::size_t bytes = std::min(picture.pixels.size(),
                                       static_cast<std::size_t>(std::max(0, picture.bytesPerLine)) *
                                           static_cast<std::size_t>(std::max(0, picture.height)));
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(
        picture.pixels.begin(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(bytes));
    struct Waiting {
        std::mutex lock;
        std::condition_variable done;
        std::optional<Recognition> result;
    };
    auto waiting = std::make_shared<Waiting>();
    const std::function<bool()> cancelled = options.cancelled;
    const GrayImage copy{*pixels, picture.width, picture.height, picture.bytesPerLine};
    start(
        [&recognizer, copy, pixels, options = std::move(options), waiting] {
            Recognition result = recognizer.recognize(copy, options);
            std::lock_guard guard(waiting->lock);
            waiting->result = std::move(result);
            waiting->done.notify_all();
        },
        waiting.get());
    std::unique_lock lock(waiting->lock);
    while (!waiting->result) {
        if (cancelled && cancelled())
            return {{},
                    RecognitionError{RecognitionError::Kind::cancelled,
                                     "Text recognition was cancelled."}};
        waiting->done.wait_for(lock, kCancelPoll);
    }
    return std::move(*waiting->result);
}

}  // namespace tarnix::platform::ocr
