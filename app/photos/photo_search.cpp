#include "photos/photo_search.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_set>

#include "photos/photo_classifier.h"
#include "photos/photo_subjects.h"
#include "photos/photo_text.h"
#include "photos/photo_text_index.h"
#include "photos/photo_thumbnails.h"
#include "photos/photos_library_source.h"
#include "platform/ocr/gray_picture.h"
#include "platform/ocr/recognition_pool.h"
#include "preview/core/file_readers.h"

namespace tarnix::photos {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::array<std::string_view, 8> kPaperWords = {
    "scan", "receipt", "invoice", "document", "whiteboard", "passport", "ticket", "notes"};

bool later(const PhotoItem& a, const PhotoItem& b) {
    if (!a.date) return false;
    if (!b.date) return true;
    return *a.date > *b.date;
}

PhotoSourceReport failedReport(PhotoSourceKind kind, const std::string& why) {
    PhotoSourceReport::Outcome outcome(
        std::in_place_type<PhotoSourceReport::Failed>,
        PhotoSourceReport::Failed{"could not be read (" + why + ")"});
    return PhotoSourceReport{kind, std::move(outcome)};
}

int textRank(const PhotoItem& item) {
    if (item.isScreenshot) return 0;
    const std::string name = lowerCase(item.filename);
    for (std::string_view word : kPaperWords)
        if (name.find(word) != std::string::npos) return 1;
    return 2;
}

// Runs `step` on the main thread on a later turn, while the search lives.
template <class F>
void later(QObject* context, F step) {
    QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
}

}  // namespace

// A candidate's picture as decoded, and in grey when its text is to be read
// and the grey was made ahead (null otherwise: the reading makes it).
struct PhotoSearch::Decoded {
    std::optional<QImage> picture;
    QImage gray;
};

// The pictures of a chunk's candidates, each decoded once: ahead, on the
// search's own thread, or by the analysis when it reaches a picture not yet
// begun; an analysis that reaches one being decoded waits for it.
class PhotoSearch::Pictures {
  public:
    explicit Pictures(std::size_t count) : slots_(count) {}

    // Whether the picture at `index` is still for the taking; it is from now
    // on the caller's to `give`.
    bool claim(std::size_t index) {
        std::lock_guard guard(lock_);
        if (slots_[index].stage != Stage::open) return false;
        slots_[index].stage = Stage::decoding;
        return true;
    }
    void give(std::size_t index, Decoded picture) {
        std::lock_guard guard(lock_);
        slots_[index] = {Stage::decoded, std::move(picture)};
        decoded_.notify_all();
    }
    // The picture at `index`: as decoded ahead, or decoded here with `decode`.
    template <class Decode>
    Decoded take(std::size_t index, Decode decode) {
        {
            std::unique_lock lock(lock_);
            Slot& slot = slots_[index];
            if (slot.stage != Stage::open) {
                decoded_.wait(lock, [&] { return slot.stage == Stage::decoded; });
                slot.stage = Stage::taken;
                return std::move(slot.picture);
            }
            slot.stage = Stage::taken;
        }
        return decode();
    }

  private:
    enum class Stage { open, decoding, decoded, taken };
    struct Slot {
        Stage stage = Stage::open;
        Decoded picture;
    };
    std::mutex lock_;
    std::condition_variable decoded_;
    std::vector<Slot> slots_;
};

struct PhotoSearch::Chunk {
    std::vector<PhotoItem> items;
    std::shared_ptr<Pictures> pictures;
    PhotoQuestion question;
    SteadyTime deadline;
    int classified = 0;  // analysed so far in the run
    int limit = 0;
    int side = 0;
    Clock clock;
    Picture picture;
    std::shared_ptr<PhotoClassifier> classifier;
    std::shared_ptr<PhotoTextIndex> textIndex;
    std::shared_ptr<PhotoThumbnails> thumbnails;
};

struct PhotoSearch::ChunkOutcome {
    std::vector<PhotoItem> matched;
    int classified = 0;
    int checked = 0;  // decided by their pictures, analysed now or remembered
    int skipped = 0;
    int consumed = 0;
    bool stopped = false;
};

// A chunk handed out to the pool; its outcome arrives on the main thread.
struct PhotoSearch::Flight {
    std::size_t size = 0;
    std::optional<ChunkOutcome> outcome;
};

class PhotoSearch::Analyses {
  public:
    void begin() {
        std::lock_guard guard(lock_);
        ++running_;
    }
    void end() {
        std::lock_guard guard(lock_);
        --running_;
        ended_.notify_all();
    }
    void waitForNone() {
        std::unique_lock lock(lock_);
        ended_.wait(lock, [this] { return running_ == 0; });
    }

  private:
    std::mutex lock_;
    std::condition_variable ended_;
    int running_ = 0;
};

struct PhotoSearch::State {
    std::shared_ptr<PhotoSearchRun> handle = std::make_shared<PhotoSearchRun>();
    PhotoQuestion question;
    PhotoSearchBudget budget;
    Progress progress;
    Done done;
    SteadyTime deadline;
    std::vector<PhotoItem> candidates;
    std::vector<PhotoItem> results;
    std::vector<PhotoSourceReport> reports;
    std::unordered_set<std::string> libraryFiles;  // the files behind the library's candidates
    std::vector<PhotoClause> uncheckable;
    int classified = 0;
    int checked = 0;
    int skipped = 0;
    int unreadable = 0;
    int unreached = 0;
    bool moreUnreached = false;
    // The confirmation's lists and where it stands.
    std::size_t direct = 0;
    std::vector<PhotoItem> pending;
    std::vector<PhotoItem> nameMatched;
    bool phaseTwo = false;
    std::size_t position = 0;  // candidates of the list decided
    bool stopped = false;
    // The chunks handed out and not yet taken back, in the list's order;
    // the next candidate to hand out; the analyses they may still make.
    std::deque<std::shared_ptr<Flight>> flights;
    std::size_t next = 0;
    int reserved = 0;
    bool reported = false;  // progress of this phase shown at least once

    bool cancelled() const { return handle->cancelled(); }
    const std::vector<PhotoItem>& list() const { return phaseTwo ? nameMatched : pending; }
};

PhotoSearch::PhotoSearch(Parts parts, QObject* parent)
    : QObject(parent),
      parts_(std::move(parts)),
      ownAnalysis_(parts_.analysis ? nullptr : std::make_unique<platform::ocr::RecognitionPool>()),
      analysis_(parts_.analysis ? parts_.analysis : ownAnalysis_.get()),
      analyses_(std::make_shared<Analyses>()) {
    pool_.setMaxThreadCount(1);
    if (!parts_.picture) {
        PhotosLibrarySource* library = parts_.library;
        parts_.picture = [library](const PhotoItem& item, int side) -> std::optional<QImage> {
            if (const auto* file = std::get_if<PhotoOrigin::File>(&item.origin.value))
                return preview::readers::decodeScaled(QString::fromStdString(file->path), side);
            if (library) return library->thumbnail(item, side);
            return std::nullopt;
        };
    }
}

PhotoSearch::~PhotoSearch() {
    analyses_->waitForNone();
    pool_.waitForDone();
}

void PhotoSearch::sortNewestFirst(std::vector<PhotoItem>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const PhotoItem& a, const PhotoItem& b) { return later(a, b); });
}

void PhotoSearch::sortForText(std::vector<PhotoItem>& items) {
    std::stable_sort(items.begin(), items.end(), [](const PhotoItem& a, const PhotoItem& b) {
        const int ra = textRank(a);
        const int rb = textRank(b);
        if (ra != rb) return ra < rb;
        return later(a, b);
    });
}

bool PhotoSearch::checkable(const PhotoClause& clause) {
    const auto& known = PhotoLabelCatalogue::knownIdentifiers();
    for (const PhotoClause::Atom& atom : clause.anyOf) {
        if (const auto* subject = std::get_if<PhotoSubject>(&atom)) {
            for (std::string_view id : PhotoSubjects::labels(*subject))
                if (known.contains(std::string(id))) return true;
        } else {
            for (const std::string& id : std::get<PhotoClause::Labels>(atom).identifiers)
                if (known.contains(id)) return true;
        }
    }
    return false;
}

std::optional<QImage> PhotoSearch::thumbnail(const PhotoItem& item) {
    return parts_.thumbnails ? parts_.thumbnails->image(item.id()) : std::nullopt;
}

std::shared_ptr<PhotoSearchRun> PhotoSearch::run(const PhotoQuestion& question,
                                                 const PhotoSearchBudget& budget, Progress progress,
                                                 Done done) {
    auto state = std::make_shared<State>();
    state->question = question;
    state->budget = budget;
    state->progress = std::move(progress);
    state->done = std::move(done);
    state->deadline = parts_.clock() + budget.timeLimit;
    // Those not made while the question was typed are made while its
    // candidates are found.
    prepare(question);
    later(this, [this, state] {
        if (parts_.library)
            fetchLibrary(state);
        else
            searchFolders(state);
    });
    return state->handle;
}

void PhotoSearch::prepare(const PhotoQuestion& question) {
    if (parts_.textIndex &&
        (!question.clauses.empty() || !question.terms.empty() || !question.phrases.empty()))
        for (int i = 0; i < analysis_->threads(); ++i)
            analysis_->start([textIndex = parts_.textIndex] { textIndex->prepare(); }, this);
}

void PhotoSearch::fetchLibrary(const std::shared_ptr<State>& state) {
    state->progress({"Searching your photo library…", {}});
    QPointer<PhotoSearch> self(this);
    PhotosLibrarySource* library = parts_.library;
    const PhotoQuestion question = state->question;
    const int limit = state->budget.maxCandidates;
    pool_.start([self, state, library, question, limit] {
        PhotosLibrarySource::Result result = library->items(question, limit);
        if (!self) return;
        later(self.data(), [self, state, result = std::move(result)]() mutable {
            // A library that cannot be read says so; one that is gone since
            // is left out, as if the desktop had none.
            if (result.read)
                state->reports.push_back({PhotoSourceKind::library,
                                          PhotoSourceReport::Searched{int(result.items.size())}});
            else if (!result.error.empty())
                state->reports.push_back(failedReport(PhotoSourceKind::library, result.error));
            // Its photos whose file is gone are local files that could not be read.
            state->skipped = result.skipped;
            state->unreadable = result.skipped;
            state->candidates = std::move(result.items);
            state->libraryFiles = std::move(result.files);
            if (state->cancelled()) {
                self->finish(state);
                return;
            }
            self->searchFolders(state);
        });
    });
}

void PhotoSearch::searchFolders(const std::shared_ptr<State>& state) {
    state->progress({"Searching your folders…", {}});
    QPointer<PhotoSearch> self(this);
    parts_.folders->items(
        state->question, state->budget.maxCandidates,
        [self, state](PhotoFolderItems::Result result) {
            if (!self) return;
            // A library's photo lies in an indexed folder too (Shotwell's
            // own folders are the user's Pictures): one picture, one row,
            // the library's, which knows its events and marks.
            std::erase_if(result.items, [&](const PhotoItem& item) {
                const auto* file = std::get_if<PhotoOrigin::File>(&item.origin.value);
                return file != nullptr && state->libraryFiles.contains(file->path);
            });
            state->reports.push_back(
                {PhotoSourceKind::folders, PhotoSourceReport::Searched{int(result.items.size())}});
            state->skipped += result.skipped;
            state->unreached += result.unreached;
            state->moreUnreached = state->moreUnreached || result.more;
            for (PhotoItem& item : result.items) state->candidates.push_back(std::move(item));
            if (state->cancelled()) {
                state->candidates.clear();
                self->finish(state);
                return;
            }
            self->confirmCandidates(state);
        });
}

void PhotoSearch::confirmCandidates(const std::shared_ptr<State>& state) {
    const PhotoQuestion& q = state->question;
    std::vector<PhotoItem>& candidates = state->candidates;
    sortNewestFirst(candidates);
    const auto keep = static_cast<std::size_t>(std::max(0, state->budget.maxCandidates));
    if (candidates.size() > keep) {
        // What meets the question without a look (a screenshot by its name
        // among pictures to be looked at for a screen) is never cut for what
        // needs one.
        std::stable_partition(candidates.begin(), candidates.end(),
                              [&](const PhotoItem& item) { return q.clausesFor(item).empty(); });
        state->unreached += static_cast<int>(candidates.size() - keep);
        candidates.resize(keep);
    }
    if (q.clauses.empty() && q.terms.empty() && q.phrases.empty()) {
        state->results = std::move(candidates);
        finish(state);
        return;
    }
    const auto subjects = q.subjects();
    const bool asksScreenshots =
        std::find(subjects.begin(), subjects.end(), PhotoSubject::screenshot) != subjects.end();
    for (PhotoItem& item : candidates) {
        const std::vector<PhotoClause> open = q.clausesFor(item);
        if (item.isScreenshot && asksScreenshots && open.empty())
            item.matchedLabels = {"screenshot"};
        // A subject no classifier here can see leaves the picture unchecked.
        bool blocked = false;
        for (const PhotoClause& clause : open) {
            if (checkable(clause)) continue;
            blocked = true;
            if (std::find(state->uncheckable.begin(), state->uncheckable.end(), clause) ==
                state->uncheckable.end())
                state->uncheckable.push_back(clause);
        }
        if (blocked) {
            ++state->unreached;
            continue;
        }
        const bool byName = q.matchesByName(item);
        if (!open.empty() || !q.phrases.empty() || (!q.terms.empty() && !byName))
            state->pending.push_back(std::move(item));
        else if (q.terms.empty())
            state->results.push_back(std::move(item));
        else
            state->nameMatched.push_back(std::move(item));
    }
    // The can't-check clauses in the question's order.
    std::vector<PhotoClause> ordered;
    for (const PhotoClause& clause : q.clauses)
        if (std::find(state->uncheckable.begin(), state->uncheckable.end(), clause) !=
            state->uncheckable.end())
            ordered.push_back(clause);
    state->uncheckable = std::move(ordered);
    state->direct = state->results.size();
    if (!q.terms.empty() || !q.phrases.empty()) {
        sortForText(state->pending);
        sortForText(state->nameMatched);
    }
    pump(state);
}

void PhotoSearch::pump(const std::shared_ptr<State>& state) {
    bool applied = false;
    while (!state->flights.empty() && state->flights.front()->outcome) {
        const std::shared_ptr<Flight> flight = std::move(state->flights.front());
        state->flights.pop_front();
        state->reserved -= static_cast<int>(flight->size);
        ChunkOutcome& outcome = *flight->outcome;
        // What was analysed counts; after a chunk that stopped, nothing the
        // later ones decided does, as if they had not run.
        state->classified += outcome.classified;
        if (state->stopped) continue;
        state->checked += outcome.checked;
        state->skipped += outcome.skipped;
        state->unreadable += outcome.skipped;  // pictures that could not be read
        for (PhotoItem& item : outcome.matched) state->results.push_back(std::move(item));
        state->position += static_cast<std::size_t>(outcome.consumed);
        state->stopped = outcome.stopped;
        applied = true;
    }
    const PhotoQuestion& q = state->question;
    const std::vector<PhotoItem>& list = state->list();
    const bool needsText = !q.terms.empty() || !q.phrases.empty();
    const int step = needsText || parts_.analysisReadsText ? 1 : std::max(1, state->budget.chunk);
    const auto more = [&] {
        return state->next < list.size() && !state->cancelled() && !state->stopped &&
               state->classified + state->reserved < state->budget.maxClassifications &&
               parts_.clock() <= state->deadline;
    };
    if (!more() && state->flights.empty()) {
        const std::size_t left = list.size() - std::min(state->position, list.size());
        if (!state->phaseTwo) {
            state->unreached += static_cast<int>(left);
            if (state->cancelled()) {
                finish(state);
                return;
            }
            state->phaseTwo = true;
            state->position = 0;
            state->next = 0;
            state->stopped = false;
            state->reported = false;
            pump(state);
            return;
        }
        // Name matches not read in time are kept unconfirmed.
        for (std::size_t i = state->position; i < list.size(); ++i)
            state->results.push_back(list[i]);
        finish(state);
        return;
    }
    if ((applied || !state->reported) && !state->stopped && !state->cancelled()) {
        state->reported = true;
        const std::size_t total = state->candidates.size();
        const std::size_t seen = std::min(total, state->direct + state->position);
        std::vector<PhotoItem> sofar = state->results;
        sortNewestFirst(sofar);
        const std::string found = std::to_string(state->results.size());
        std::string message;
        if ((q.phrases.empty() && q.terms.empty()) || !q.clauses.empty())
            message = "Checking " + std::to_string(seen) + " of " + std::to_string(total) +
                      " photos for " + q.requirementTitle() + "… " + found + " found";
        else
            message = "Reading text in " + std::to_string(seen) + " of " + std::to_string(total) +
                      " photos… " + found + " found";
        state->progress({message, std::move(sofar)});
    }
    // One chunk more than the pool has threads runs or waits for a thread:
    // the next is there when one ends. Chunks that ended behind a slower
    // one do not count, or a long picture would leave the other threads
    // idle until it is back. A chunk whose analyses might pass the limit
    // waits until the chunks before it are back, then runs knowing the
    // exact count.
    const auto window = static_cast<std::size_t>(analysis_->threads()) + 1;
    const auto unfinished = [&] {
        return static_cast<std::size_t>(
            std::count_if(state->flights.begin(), state->flights.end(),
                          [](const std::shared_ptr<Flight>& f) { return !f->outcome; }));
    };
    while (unfinished() < window && more()) {
        const std::size_t count =
            std::min(static_cast<std::size_t>(step), list.size() - state->next);
        if (!state->flights.empty() &&
            state->classified + state->reserved + static_cast<int>(count) >
                state->budget.maxClassifications)
            break;
        handOut(state, count);
    }
}

void PhotoSearch::handOut(const std::shared_ptr<State>& state, std::size_t count) {
    const std::vector<PhotoItem>& list = state->list();
    auto chunk = std::make_shared<Chunk>();
    chunk->items.assign(list.begin() + static_cast<std::ptrdiff_t>(state->next),
                        list.begin() + static_cast<std::ptrdiff_t>(state->next + count));
    chunk->pictures = std::make_shared<Pictures>(count);
    chunk->question = state->question;
    chunk->deadline = state->deadline;
    chunk->classified = state->classified + state->reserved;
    chunk->limit = state->budget.maxClassifications;
    chunk->side = state->budget.classificationSide;
    chunk->clock = parts_.clock;
    chunk->picture = parts_.picture;
    chunk->classifier = parts_.classifier;
    chunk->textIndex = parts_.textIndex;
    chunk->thumbnails = parts_.thumbnails;
    auto flight = std::make_shared<Flight>();
    flight->size = count;
    state->flights.push_back(flight);
    state->next += count;
    state->reserved += static_cast<int>(count);
    analyses_->begin();
    // The search waits for its analyses before it goes, so it is there to
    // take the outcome (which Qt drops if it went meanwhile).
    analysis_->start(
        [self = this, state, chunk, flight, analyses = analyses_] {
            ChunkOutcome outcome = confirm(*chunk);
            later(self, [self, state, flight, outcome = std::move(outcome)]() mutable {
                flight->outcome = std::move(outcome);
                self->pump(state);
            });
            analyses->end();
        },
        this);
    pool_.start([chunk] { decodeAhead(*chunk); });
}

// What the caches already know of a candidate, and what is left to look at.
struct PhotoSearch::Look {
    std::vector<PhotoClause> open;
    PhotoClassifier::Known known{{}, 0};
    PhotoClassifier::Detectors missing = 0;
    std::optional<std::vector<std::string>> lines;
    bool wantLines = false;
    bool wantsPicture() const { return missing != 0 || wantLines; }
};

PhotoSearch::Look PhotoSearch::look(const Chunk& chunk, const PhotoItem& item) {
    const PhotoQuestion& q = chunk.question;
    const bool needsText = !q.phrases.empty() || !q.terms.empty();
    Look out;
    out.open = q.clausesFor(item);
    // Only the detectors that can tell the open clauses look at the
    // picture, and only those that have not looked at this version of it.
    const PhotoClassifier::Detectors needed =
        out.open.empty() ? 0 : PhotoClassifier::detectorsFor(out.open);
    if (needed != 0 && chunk.classifier)
        out.known = chunk.classifier->cached(item).value_or(out.known);
    out.missing = needed & ~out.known.ran;
    if (needsText && chunk.textIndex) out.lines = chunk.textIndex->cachedLines(item);
    out.wantLines = needsText && !out.lines;
    return out;
}

void PhotoSearch::decodeAhead(const Chunk& chunk) {
    for (std::size_t i = 0; i < chunk.items.size(); ++i) {
        const Look seen = look(chunk, chunk.items[i]);
        if (!seen.wantsPicture() || !chunk.pictures->claim(i)) continue;
        Decoded decoded{chunk.picture(chunk.items[i], chunk.side), {}};
        if (seen.wantLines && decoded.picture)
            decoded.gray = platform::ocr::grayOnWhite(*decoded.picture);
        chunk.pictures->give(i, std::move(decoded));
    }
}

PhotoSearch::ChunkOutcome PhotoSearch::confirm(const Chunk& chunk) {
    ChunkOutcome out;
    const PhotoQuestion& q = chunk.question;
    const bool needsText = !q.phrases.empty() || !q.terms.empty();
    for (std::size_t index = 0; index < chunk.items.size(); ++index) {
        if (chunk.clock() > chunk.deadline || chunk.classified + out.classified >= chunk.limit) {
            out.stopped = true;
            return out;
        }
        PhotoItem item = chunk.items[index];
        Look seen = look(chunk, item);
        const std::vector<PhotoClause>& open = seen.open;
        const bool byName = q.matchesByName(item);
        const bool decisive = !open.empty() || !q.phrases.empty() || (!q.terms.empty() && !byName);
        PhotoClassifier::Known& known = seen.known;
        const PhotoClassifier::Detectors missing = seen.missing;
        std::optional<std::vector<std::string>>& lines = seen.lines;
        const bool wantLabels = missing != 0;
        const bool wantLines = seen.wantLines;
        if (seen.wantsPicture()) {
            const Decoded decoded = chunk.pictures->take(index, [&] {
                return Decoded{chunk.picture(item, chunk.side), {}};
            });
            const std::optional<QImage>& picture = decoded.picture;
            if (!picture || picture->isNull()) {
                ++out.consumed;
                if (decisive)
                    ++out.skipped;
                else
                    out.matched.push_back(std::move(item));
                continue;
            }
            if (chunk.thumbnails) chunk.thumbnails->store(*picture, item.id());
            // Only what was read is remembered: a failed reading is tried
            // again the next time rather than taken for "nothing there".
            if (wantLabels && chunk.classifier) {
                const PhotoClassifier::Reading reading =
                    chunk.classifier->readLabels(*picture, missing);
                if (!reading.error) chunk.classifier->store(reading.labels, item, missing);
                known = PhotoClassifier::merged(std::move(known), missing, reading.labels);
            }
            if (wantLines && chunk.textIndex) {
                lines = chunk.textIndex->recognize(decoded.gray.isNull() ? *picture : decoded.gray);
                if (lines) chunk.textIndex->store(*lines, item);
            }
            ++out.classified;
        }
        ++out.consumed;
        if (decisive) ++out.checked;
        if (!open.empty()) {
            // A picture known to be a screenshot (its name or the tool that
            // took it) shows a screen, however much printed text it holds.
            if (item.isScreenshot) known.labels.erase(PhotoClassifier::kDocument);
            auto confirmed = PhotoClassifier::matches(known.labels, open);
            if (!confirmed) continue;
            item.matchedLabels = std::move(*confirmed);
            // A screen found by its pixels is as much a screenshot as one
            // known by its name.
            if (std::find(item.matchedLabels.begin(), item.matchedLabels.end(),
                          PhotoClassifier::kScreenshot) != item.matchedLabels.end())
                item.isScreenshot = true;
        }
        if (needsText) {
            const std::vector<std::string> none;
            const std::vector<std::string>& read = lines ? *lines : none;
            if (!q.phrases.empty() || (!q.terms.empty() && !byName)) {
                const auto answer = PhotoTextIndex::match(read, q.phrases, byName ? none : q.terms);
                if (!answer || !answer->isComplete) continue;
            }
            if (const auto shown = PhotoTextIndex::match(read, q.phrases, q.terms))
                item.matchedText = shown->excerpt;
        }
        out.matched.push_back(std::move(item));
    }
    return out;
}

void PhotoSearch::finish(const std::shared_ptr<State>& state) {
    sortNewestFirst(state->results);
    PhotoSearchOutcome outcome;
    outcome.question = state->question;
    outcome.items = std::move(state->results);
    outcome.reports = std::move(state->reports);
    outcome.classified = state->classified;
    outcome.checked = state->checked;
    outcome.skipped = state->skipped;
    outcome.unreadable = state->unreadable;
    outcome.unreached = state->unreached;
    outcome.moreUnreached = state->moreUnreached;
    outcome.uncheckable = std::move(state->uncheckable);
    // The caches are written off the main thread: a large one takes a while.
    pool_.start([classifier = parts_.classifier, textIndex = parts_.textIndex] {
        if (classifier) classifier->save();
        if (textIndex) textIndex->save();
    });
    state->done(std::move(outcome));
}

}  // namespace tarnix::photos

#include "moc_photo_search.cpp"
