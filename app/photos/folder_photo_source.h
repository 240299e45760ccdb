// Photo candidates among the image files of the indexed folders: a photo
// question becomes a few engine queries (image extensions, files only, its
// name words, one modification-date slice each), each asking for as many
// files as the search's candidate limit whatever the panel lists; a slice
// whose query comes back full is asked again in two halves, so a day with
// many changed files does not hide the rest of the period. Every image file
// found is dated by its capture date (read once per file version and
// remembered with its pixel size and animation), and files whose remembered
// capture date lies in the period are added although their modification
// date does not. Filtered by date, time of day and media kind, newest first,
// cut to the limit with what was cut counted.
//
// Main thread: the queries run there, back to the event loop between two.
// The files a query found whose facts are not remembered are read side by
// side on the thread pool, up to 128 at a time, and taken in the order the
// query gave them.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unicode/calendar.h>

#include "photos/photo_capture_date_cache.h"
#include "photos/photo_engine_search.h"
#include "photos/photo_file_metadata.h"
#include "photos/photo_outcome.h"
#include "photos/photo_question.h"

namespace tarnix::photos {

// The folders' candidates as the photo search asks for them.
class PhotoFolderItems {
  public:
    struct Result {
        std::vector<PhotoItem> items;  // newest first, at most the limit
        int skipped = 0;               // distinct files whose data is not here
        int unreached = 0;             // files that met the question beyond the limit
        // Some query found more files than it could take (as many as the
        // limit in one day, or without a period): more may meet the question.
        bool more = false;
    };
    virtual ~PhotoFolderItems() = default;
    // Answers on a later turn of the event loop, never inside the call.
    virtual void items(const PhotoQuestion& question, int limit,
                       std::function<void(Result)> done) = 0;
};

class FolderPhotoSource : public QObject, public PhotoFolderItems {
    Q_OBJECT
  public:
    using Result = PhotoFolderItems::Result;
    struct Slice {
        Instant start;
        Instant end;
        bool operator==(const Slice&) const = default;
    };
    // One engine query: an extension filter, the words, and the period of
    // modification dates it covers when the question has one.
    struct Query {
        std::string filter;
        std::string words;
        std::optional<Slice> slice;
        std::uint32_t limit = 0;  // hits it takes; 0: the run's own
    };
    // What one reading of a file gives; none when the file cannot be examined.
    using Reader = std::function<std::optional<PhotoFileMetadata::Read>(const std::string& path)>;

    static constexpr std::size_t kExtensionsPerQuery = 8;  // the engine's most values of one filter
    static constexpr std::size_t kReadAhead = 128;         // files read side by side
    // A single day whose query comes back full is asked again for up to this
    // many times the run's own number of hits, most of them known to the
    // capture-date cache: files copied in today would otherwise hide the
    // pictures taken today among them.
    static constexpr std::uint32_t kFullDayFactor = 16;
    static constexpr double kPanoramaRatio = PhotoFileMetadata::kPanoramaRatio;

    // The engine search may be null (no engine: only remembered captures).
    FolderPhotoSource(PhotoEngineSearch* engine, const icu::Calendar& calendar,
                      std::shared_ptr<PhotoCaptureDateCache> dates, QObject* parent = nullptr);
    ~FolderPhotoSource() override;

    PhotoSourceKind kind() const { return PhotoSourceKind::folders; }
    // Replaces the metadata reading (the tests count openings).
    void setReader(Reader reader) { reader_ = std::move(reader); }

    void items(const PhotoQuestion& question, int limit, std::function<void(Result)> done) override;

    std::vector<std::string> queries(const PhotoQuestion& question) const;
    std::vector<std::string> textQueries(const PhotoQuestion& question) const;
    std::vector<Slice> slices(const PhotoDateRange& range) const;
    // A slice of more than one day cut in two at a day's start near its
    // middle; none for a slice within one day.
    std::optional<std::pair<Slice, Slice>> halves(const Slice& slice) const;
    std::string text(const Query& query) const;
    // The image extensions as the engine's filters, a few values each, in
    // the table's order.
    static std::vector<std::string> extensionFilters();
    // A day as the engine's date filters write it ("2025-03-07").
    static std::string dayText(const icu::Calendar& calendar, Instant t);
    // The folder text of a file: its last two folders below the home folder.
    static std::string place(const std::string& path);
    static std::string place(const std::string& path, const std::string& home);
    // The real reading of a file's status and facts.
    static std::optional<PhotoFileMetadata::Read> read(const std::string& path);

  private:
    struct Run;

    std::vector<Query> wordQueries(const PhotoQuestion& question) const;
    std::vector<Query> screenshotQueries(const PhotoQuestion& question) const;
    std::vector<Query> sliced(const PhotoQuestion& question, const std::string& words) const;
    std::string day(Instant t) const;
    void advance(const std::shared_ptr<Run>& run);
    void ask(const std::shared_ptr<Run>& run, const Query& query);
    bool handleHit(const std::shared_ptr<Run>& run, const engine_client::Hit& hit);
    bool handleCapture(const std::shared_ptr<Run>& run,
                       const PhotoCaptureDateCache::Capture& capture);
    using Reads = std::vector<std::optional<PhotoFileMetadata::Read>>;
    // Reads the files side by side on the thread pool; `then` gets their
    // readings in the paths' order on the main thread.
    void readThen(std::vector<std::string> paths, std::function<void(Reads)> then);
    // A file's reading taken as the file's facts: remembered, and the file
    // considered.
    void take(const std::shared_ptr<Run>& run, const engine_client::Hit& hit,
              const std::optional<PhotoFileMetadata::Read>& read);
    void consider(const std::shared_ptr<Run>& run, const std::string& path,
                  const std::string& filename, std::optional<Instant> capture, Instant modified,
                  const PhotoFileMetadata::Info& info) const;
    PhotoItem item(const std::string& path, const std::string& filename,
                   std::optional<Instant> capture, Instant modified,
                   const PhotoFileMetadata::Info& info) const;
    void finish(const std::shared_ptr<Run>& run);

    PhotoEngineSearch* engine_;
    std::unique_ptr<icu::Calendar> calendar_;
    std::shared_ptr<PhotoCaptureDateCache> dates_;
    Reader reader_;
};

}  // namespace tarnix::photos
