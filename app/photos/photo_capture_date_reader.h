// The capture dates of the indexed pictures, read ahead of any question: the
// engine's pictures, newest first, are looked up in the capture-date cache,
// and the versions it does not know are read on one thread of background
// priority (nice 19, idle I/O) and remembered, so that a date question finds
// a picture copied today by the day it was taken without reading it first.
// A pass looks the index through at start and again when the index reports
// changes (a finished walk, files changed), one pass at a time, after the
// changes settle; at most `most` pictures, the newest, as many as the cache
// keeps well.
//
// Main thread: the engine's pages (each one query, the event loop turning
// between two), the look-ups and the stores; the reading runs on the
// reader's own thread, which never takes the cache's lock (its results are
// stored on the main thread) and stops between two files when cancelled.
#pragma once

#include <QObject>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/calendar.h>

#include "engine_client/records.h"
#include "photos/folder_photo_source.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_engine_search.h"

namespace tarnix::photos {

class PhotoCaptureDateReader final : public QObject {
    Q_OBJECT
  public:
    struct Options {
        PhotoEngineSearch* engine = nullptr;           // required
        std::shared_ptr<PhotoCaptureDateCache> dates;  // required
        FolderPhotoSource::Reader reader;              // empty: FolderPhotoSource::read
        std::uint32_t pageSize = 1000;                 // pictures one query takes
        // The newest pictures looked at in one pass: room is left in the
        // cache for the pictures questions read on their own.
        std::size_t most = PhotoCaptureDateCache::kMaxEntries * 4 / 5;
        std::size_t batch = 64;                  // files read between two reports
        std::chrono::milliseconds settle{2000};  // after a change, before a pass
    };
    // What one pass did.
    struct Pass {
        int looked = 0;                    // pictures of the index looked up
        int read = 0;                      // versions read and remembered
        std::chrono::nanoseconds cpu{0};   // the reading thread's processor time
        std::chrono::nanoseconds wall{0};  // from the pass's start to its end
        bool cancelled = false;
    };

    PhotoCaptureDateReader(Options options, const icu::Calendar& calendar,
                           QObject* parent = nullptr);
    // Cancels and waits for the file being read.
    ~PhotoCaptureDateReader() override;

    // Starts a pass now.
    void start();
    // The index changed: a pass after the changes settle, or after the one
    // under way.
    void indexChanged();
    // The engine's status, on every poll: the first ready index starts a
    // pass, a new snapshot, file count or file-system event a later one.
    void indexReported(const engine_client::TarnixStatus& status);
    // Stops after the file being read; nothing more is looked at or read.
    void cancel();
    bool idle() const { return !running_ && !settle_.isActive(); }

  Q_SIGNALS:
    void passFinished(const tarnix::photos::PhotoCaptureDateReader::Pass& pass);

  private:
    struct Run;
    struct Version {
        std::string path;
        std::int64_t mtimeNs = 0;
    };
    struct Readings;

    void begin();
    void nextPage(const std::shared_ptr<Run>& run);
    void readNext(const std::shared_ptr<Run>& run);
    void end(const std::shared_ptr<Run>& run);

    // What the last status said of the index.
    struct Seen {
        std::uint64_t generation = 0;
        std::uint64_t lastEventMs = 0;
        std::uint32_t files = 0;
        bool operator==(const Seen&) const = default;
    };

    Options options_;
    std::unique_ptr<icu::Calendar> calendar_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QThreadPool pool_;  // one thread, lowered to background priority
    QTimer settle_;
    std::shared_ptr<Run> running_;
    bool again_ = false;
    std::optional<Seen> seen_;
};

}  // namespace tarnix::photos
