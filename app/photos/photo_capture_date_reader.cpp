/*
 * Runs a pass in two phases: it lists the index's pictures page by page and collects the versions
 * the cache lacks, then reads those in batches on a one-thread pool and stores the results back on
 * the object's own thread. `begin` creates a Run that the steps hand on through `nextPage`,
 * `readNext` and `end`, mostly by way of the event loop, which must therefore be turning.
 * `running_` marks the pass under way and `again_` asks for another after it. The cancel flag is
 * shared with the reading task and, once set, is not cleared.
 */
#include "photos/photo_capture_date_reader.h"

#include <QPointer>

#include <time.h>

#include <algorithm>
#include <optional>

#include "core/thread.h"

namespace tarnix::photos {

namespace {

// Counts the calling thread's processor time alone, so both calls of a difference must be made on
// the same thread; time spent waiting for the disk is not in it.
std::chrono::nanoseconds threadCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

// One pass: where the listing stands in the engine's pictures, the versions
// still to read and what was done.
struct PhotoCaptureDateReader::Run {
    std::vector<std::string> filters = FolderPhotoSource::extensionFilters();
    std::size_t filter = 0;
    // The listing of the current filter: none, only files before a day's
    // midnight, or one crowded day alone.
    std::optional<std::string> before;
    // Goes before `before` when a query is built, and is cleared after its one listing.
    std::optional<Instant> crowdedDay;
    // Paths already counted in this pass. Pages overlap by a day on purpose, so without this set a
    // picture would be counted and read twice.
    std::unordered_set<std::string> seen;
    std::vector<Version> toRead;
    // Index of the first version in `toRead` not yet handed to a batch.
    std::size_t nextRead = 0;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    Pass pass;
};

// What the reading thread hands back for one batch.
struct PhotoCaptureDateReader::Readings {
    // An empty second value means the reader gave nothing for that file.
    std::vector<std::pair<Version, std::optional<PhotoFileMetadata::Read>>> files;
    std::chrono::nanoseconds cpu{0};
};

PhotoCaptureDateReader::PhotoCaptureDateReader(Options options, const icu::Calendar& calendar,
                                               QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      calendar_(calendar.clone()),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
    if (!options_.reader) options_.reader = &FolderPhotoSource::read;
    pool_.setMaxThreadCount(1);
    // Starting a running timer begins its interval anew, so a burst of changes leads to one pass,
    // counted from the last of them.
    settle_.setSingleShot(true);
    settle_.setInterval(options_.settle);
    connect(&settle_, &QTimer::timeout, this, [this] { begin(); });
}

// The order matters: the flag makes the task stop after its current file, so the wait is short.
// Waiting here, before the QObject part is destroyed, keeps the object alive while the task posts
// its result.
PhotoCaptureDateReader::~PhotoCaptureDateReader() {
    cancel();
    pool_.waitForDone();
}

void PhotoCaptureDateReader::start() {
    // A pass waiting for the changes to settle is covered by the one started now.
    settle_.stop();
    begin();
}

void PhotoCaptureDateReader::indexChanged() {
    if (cancelled_->load()) return;
    if (running_)
        again_ = true;
    else
        settle_.start();
}

void PhotoCaptureDateReader::indexReported(const engine_client::TarnixStatus& status) {
    if (status.state != engine_client::TarnixIndexState::ready) return;
    const Seen now{status.snapshotGeneration, status.lastFSEventMs, status.fileCount};
    // The status comes on every poll, mostly unchanged. One differing field of the three is enough
    // for a new pass.
    if (seen_ && *seen_ == now) return;
    const bool first = !seen_;
    seen_ = now;
    if (first)
        start();
    else
        indexChanged();
}

// Leaves `running_` alone: the pass under way notices the flag at its next step and goes through
// `end`, so `passFinished` is still emitted, marked as cancelled.
void PhotoCaptureDateReader::cancel() {
    cancelled_->store(true);
    settle_.stop();
    again_ = false;
}

void PhotoCaptureDateReader::begin() {
    if (cancelled_->load()) return;
    // A second pass is not run beside the first; `end` starts the settle timer for it.
    if (running_) {
        again_ = true;
        return;
    }
    auto run = std::make_shared<Run>();
    running_ = run;
    if (options_.dates->isLoaded()) {
        nextPage(run);
        return;
    }
    // The remembered dates are read first, off this thread: the file may
    // be large.
    QPointer<PhotoCaptureDateReader> self(this);
    QThreadPool::globalInstance()->start([self, run, dates = options_.dates] {
        dates->load();
        QMetaObject::invokeMethod(
            self.data(),
            [self, run] {
                if (self) self->nextPage(run);
            },
            Qt::QueuedConnection);
    });
}

void PhotoCaptureDateReader::nextPage(const std::shared_ptr<Run>& run) {
    if (cancelled_->load()) {
        end(run);
        return;
    }
    // Listing stops when the filters are used up or enough pictures were looked at; either way the
    // reading phase follows with what was collected.
    if (run->filter >= run->filters.size() ||
        static_cast<std::size_t>(run->pass.looked) >= options_.most) {
        readNext(run);
        return;
    }
    std::string query = run->filters[run->filter] + " kind:file";
    std::uint32_t limit = options_.pageSize;
    if (run->crowdedDay) {
        // A day holding more pictures than a page: listed alone, as far as
        // a pass looks.
        PhotoCalendar calendar(*calendar_);
        // For 4 March 2025 the bounds are that day and 5 March: the lower one includes its day,
        // the upper one does not.
        query += " dm:>" + FolderPhotoSource::dayText(*calendar_, *run->crowdedDay) + " dm:<" +
                 FolderPhotoSource::dayText(
                     *calendar_, calendar.addDays(*run->crowdedDay, 1).value_or(*run->crowdedDay));
        limit = static_cast<std::uint32_t>(std::min<std::size_t>(options_.most, 1'000'000 - 1));
    } else if (run->before) {
        query += " dm:<" + *run->before;
    }
    // One hit more than the page is asked for: if it comes, there is more to list; if not, this
    // filter is finished.
    const std::vector<engine_client::Hit> hits = options_.engine->hits(query, limit + 1);
    std::size_t fresh = 0;
    std::optional<std::int64_t> oldest;
    for (const engine_client::Hit& hit : hits) {
        // Taken before the checks below, so hits that are skipped still move the listing back in
        // time.
        if (!oldest || hit.mtimeNs < *oldest) oldest = hit.mtimeNs;
        if (hit.kind != kHitFile || (hit.flags & kHitOffline) != 0) continue;
        if (!PhotoFileMetadata::isImageExtension(PhotoFileMetadata::extension(hit.path))) continue;
        if (static_cast<std::size_t>(run->pass.looked) >= options_.most) break;
        if (!run->seen.insert(hit.path).second) continue;
        ++fresh;
        ++run->pass.looked;
        if (!options_.dates->captureDate(hit.path, hit.mtimeNs).known)
            run->toRead.push_back({hit.path, hit.mtimeNs});
    }
    PhotoCalendar calendar(*calendar_);
    if (run->crowdedDay) {
        // On with the days before the crowded one.
        run->before = FolderPhotoSource::dayText(*calendar_, *run->crowdedDay);
        run->crowdedDay.reset();
    } else if (hits.size() <= limit || !oldest) {
        // This filter's pictures are all listed.
        ++run->filter;
        run->before.reset();
    } else if (fresh == 0) {
        // The page held its oldest day's pictures only, all seen before.
        run->crowdedDay = calendar.startOfDay(hitTime(*oldest));
        // Without a start of the day there is no range to ask for, so the filter is given up
        // instead of the same page being asked for again.
        if (!run->crowdedDay) ++run->filter;
    } else {
        // The next page ends with the oldest day of this one, which it may
        // not have held whole.
        const Instant day = hitTime(*oldest);
        // If the oldest hit is from 4 March, the next query ends before 5 March and lists 4 March
        // again from its latest picture; `seen` drops the repeats.
        run->before =
            FolderPhotoSource::dayText(*calendar_, calendar.addDays(day, 1).value_or(day));
    }
    QPointer<PhotoCaptureDateReader> self(this);
    // Returning to the event loop keeps the stack flat over many pages and lets a cancel in
    // between take effect at the next page.
    QTimer::singleShot(0, this, [self, run] {
        if (self) self->nextPage(run);
    });
}

void PhotoCaptureDateReader::readNext(const std::shared_ptr<Run>& run) {
    if (cancelled_->load() || run->nextRead >= run->toRead.size()) {
        end(run);
        return;
    }
    // A batch size of 0 is raised to 1, or `nextRead` would not advance and the pass would not
    // end. With 150 versions and a batch of 64 the counts are 64, 64 and 22.
    const std::size_t count =
        std::min(std::max<std::size_t>(options_.batch, 1), run->toRead.size() - run->nextRead);
    std::vector<Version> batch(
        run->toRead.begin() + static_cast<std::ptrdiff_t>(run->nextRead),
        run->toRead.begin() + static_cast<std::ptrdiff_t>(run->nextRead + count));
    run->nextRead += count;
    QPointer<PhotoCaptureDateReader> self(this);
    pool_.start(
        [self, run, batch = std::move(batch), reader = options_.reader, cancelled = cancelled_] {
            // Done for each batch, because the pool may have replaced an idle thread by a new one
            // with normal priority.
            Thread::lowerToBackground();
            const std::chrono::nanoseconds began = threadCpu();
            auto readings = std::make_shared<Readings>();
            for (const Version& version : batch) {
                // The files read before the cancel are still handed back and stored.
                if (cancelled->load()) break;
                readings->files.emplace_back(version, reader(version.path));
            }
            readings->cpu = threadCpu() - began;
            QMetaObject::invokeMethod(
                self.data(),
                [self, run, readings] {
                    if (!self) return;
                    PhotoCaptureDateCache& dates = *self->options_.dates;
                    for (const auto& [version, read] : readings->files) {
                        // Not remembered, so the next pass looks at the file again.
                        if (read && read->dataless) continue;
                        // A file that could not be read is stored with the index's time and empty
                        // facts. It counts as known and is not tried again until its modification
                        // time changes.
                        const PhotoFileMetadata::Info info =
                            read ? read->info : PhotoFileMetadata::Info{};
                        // Stored as read: a file changed since it was indexed is
                        // remembered in its new version, which the index reports next.
                        dates.store(version.path, read ? read->mtimeNs : version.mtimeNs,
                                    info.captureDate, PhotoCaptureDateCache::factsOf(info));
                        ++run->pass.read;
                    }
                    run->pass.cpu += readings->cpu;
                    // The next batch is started after this one is stored, so at most one batch is
                    // out at a time.
                    self->readNext(run);
                },
                Qt::QueuedConnection);
        });
}

void PhotoCaptureDateReader::end(const std::shared_ptr<Run>& run) {
    run->pass.cancelled = cancelled_->load();
    run->pass.wall = std::chrono::steady_clock::now() - run->began;
    // Written on a worker: a full cache is megabytes.
    if (run->pass.read > 0)
        QThreadPool::globalInstance()->start([dates = options_.dates] { dates->save(); });
    // Cleared before the signal, so a slot finds the reader idle and may start a new pass.
    running_.reset();
    Q_EMIT passFinished(run->pass);
    if (again_ && !cancelled_->load()) {
        again_ = false;
        settle_.start();
    }
}

}  // namespace tarnix::photos

#include "moc_photo_capture_date_reader.cpp"
