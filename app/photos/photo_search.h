// One photo question answered within a budget: candidates from the photo
// library (when the desktop has one) and from the indexed folders, newest
// first and cut to a limit, then the ones that need it confirmed by looking
// at their pictures (labels from the classifier, text from the text index)
// in chunks off the main thread, stopping at a deadline or a number of
// analyses, with progress as the chunks end.
//
// Main thread: every step of a run is a queued continuation there. The
// library's fetch runs on the search's own thread. The chunks run on the
// shared analysis pool, several at once (one more than the pool has
// threads, so a thread never waits for the main thread to hand it the
// next; chunks that ended behind a slower one do not count), handed out
// in the candidates' order and taken back in that order; the search's own
// thread decodes their pictures meanwhile (in grey too when their text is
// read), so a chunk that waited for a thread finds its picture ready.
// Results, counts, the budget and the progress are those of one chunk after
// the other. The run checks its cancellation before handing out each chunk;
// a chunk already handed out runs to its end.
#pragma once

#include <QImage>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "photos/folder_photo_source.h"
#include "photos/photo_outcome.h"
#include "photos/photo_question.h"

namespace tarnix::platform::ocr {
class RecognitionPool;
}

namespace tarnix::photos {

class PhotoClassifier;
class PhotoTextIndex;
class PhotoThumbnails;
class PhotosLibrarySource;

struct PhotoSearchBudget {
    int maxCandidates = 600;       // per source, and kept after merging
    int maxClassifications = 400;  // pictures analysed in one run
    std::chrono::milliseconds timeLimit{20'000};
    int classificationSide = 1024;  // longest side of the analysis image
    int chunk = 8;                  // candidates per chunk when no text is read
};

struct PhotoSearchProgress {
    std::string message;
    std::vector<PhotoItem> items;  // the results so far, newest first
};

// A run under way; cancelling stops it before its next step (a chunk
// already started runs to its end). Main thread.
class PhotoSearchRun {
  public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_; }

  private:
    bool cancelled_ = false;
};

// What the coordinator runs (the tests give it a fake).
class PhotoSearching {
  public:
    using Progress = std::function<void(const PhotoSearchProgress&)>;
    using Done = std::function<void(PhotoSearchOutcome)>;
    virtual ~PhotoSearching() = default;
    // Progress and the outcome arrive on the main thread, never inside the
    // call; a cancelled run still ends with an outcome.
    virtual std::shared_ptr<PhotoSearchRun> run(const PhotoQuestion& question,
                                                const PhotoSearchBudget& budget, Progress progress,
                                                Done done) = 0;
    // Readies what a run of `question` will need and takes a while to make
    // (the analysis threads' text engines) while the question is typed and
    // the pause before its run passes.
    virtual void prepare(const PhotoQuestion& question) = 0;
    // The small picture of a result once the search analysed it.
    virtual std::optional<QImage> thumbnail(const PhotoItem& item) = 0;
    // The library, when the desktop has one.
    virtual PhotosLibrarySource* library() const = 0;
};

class PhotoSearch final : public QObject, public PhotoSearching {
    Q_OBJECT
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The analysis image of a candidate, at most `side` on its longer side;
    // none when the picture cannot be read. Any thread.
    using Picture = std::function<std::optional<QImage>(const PhotoItem&, int side)>;

    struct Parts {
        PhotosLibrarySource* library = nullptr;  // none: the desktop has no library
        PhotoFolderItems* folders = nullptr;     // required
        std::shared_ptr<PhotoClassifier> classifier;
        std::shared_ptr<PhotoTextIndex> textIndex;
        std::shared_ptr<PhotoThumbnails> thumbnails;
        Clock clock = std::chrono::steady_clock::now;  // any thread
        Picture picture;  // empty: files decoded scaled, library pictures from it
        // Whether analysing a picture reads its text (the document test
        // does): then every chunk holds one picture, so progress follows
        // every picture.
        bool analysisReadsText = true;
        // The threads pictures are analysed on, shared with the program's
        // other recognition; none: a pool of the search's own, sized to the
        // machine. Outlives the search.
        platform::ocr::RecognitionPool* analysis = nullptr;
    };

    explicit PhotoSearch(Parts parts, QObject* parent = nullptr);
    ~PhotoSearch() override;

    std::shared_ptr<PhotoSearchRun> run(const PhotoQuestion& question,
                                        const PhotoSearchBudget& budget, Progress progress,
                                        Done done) override;
    // A question that looks at pictures has each of the pool's threads make
    // its engine (kept while the thread lives); others need none.
    void prepare(const PhotoQuestion& question) override;
    std::optional<QImage> thumbnail(const PhotoItem& item) override;
    PhotosLibrarySource* library() const override { return parts_.library; }

    // Newest first; an absent date counts as the earliest, equal dates keep
    // their order.
    static void sortNewestFirst(std::vector<PhotoItem>& items);
    // Likely text-bearing pictures first: screenshots, then names that
    // sound like papers, then the rest; newest first within each.
    static void sortForText(std::vector<PhotoItem>& items);
    // Whether the classifier here can tell the clause at all.
    static bool checkable(const PhotoClause& clause);

  private:
    struct State;
    struct Chunk;
    struct Look;
    struct Decoded;
    class Pictures;
    struct ChunkOutcome;
    struct Flight;
    class Analyses;

    void fetchLibrary(const std::shared_ptr<State>& state);
    void searchFolders(const std::shared_ptr<State>& state);
    void confirmCandidates(const std::shared_ptr<State>& state);
    // Takes back the chunks that ended, in order, then hands out the next
    // ones, or ends the phase when nothing is left in flight.
    void pump(const std::shared_ptr<State>& state);
    void handOut(const std::shared_ptr<State>& state, std::size_t count);
    void finish(const std::shared_ptr<State>& state);
    static ChunkOutcome confirm(const Chunk& chunk);
    // What the caches know of `item` and what is left to look at. Any thread.
    static Look look(const Chunk& chunk, const PhotoItem& item);
    // On the search's own thread, while a chunk waits for one of the pool's:
    // decodes the pictures its analysis will need (and turns grey those whose
    // text it reads), each unless the analysis got there first.
    static void decodeAhead(const Chunk& chunk);

    Parts parts_;
    std::unique_ptr<platform::ocr::RecognitionPool> ownAnalysis_;
    platform::ocr::RecognitionPool* analysis_;
    // The chunks of this search on the analysis pool: they use its parts, so
    // the search ends only after them.
    std::shared_ptr<Analyses> analyses_;
    // The library's fetch, the pictures decoded ahead and the caches' saves,
    // one at a time.
    QThreadPool pool_;
};

}  // namespace tarnix::photos
