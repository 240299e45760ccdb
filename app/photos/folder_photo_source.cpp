/*
 * Turns a photo question into engine queries and walks their hits, then the remembered capture
 * dates, into one list of pictures sorted newest first. Each call of items() makes a Run that
 * holds all its progress; advance() takes one step at a time and is entered again by a timer or by
 * a worker's answer, so at most one continuation of a run may be pending. Hits and captures pass
 * through consider(), the common filter, and finish() sorts, cuts and delivers. The capture-date
 * cache is shared by the runs and by worker tasks, which hold their own pointer to it.
 */
#include "photos/folder_photo_source.h"

#include <QFutureWatcher>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "photos/photo_calendar.h"
#include "settings/user_paths.h"
#include "usage/activity_history.h"

namespace tarnix::photos {

namespace {

// The longest stretch of hits handled before the event loop runs again.
constexpr auto kMainThreadStretch = std::chrono::milliseconds(20);

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

// A path without a slash is its own name: "/a/b.jpg" gives "b.jpg", "b.jpg" stays as it is.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string extension(std::string_view path) {
    return PhotoFileMetadata::extension(path);
}

bool isImageExtension(const std::string& ext) {
    return PhotoFileMetadata::isImageExtension(ext);
}

bool isScreenshotName(std::string_view name) {
    return PhotoFileMetadata::isScreenshotName(name);
}

bool has(const std::vector<PhotoMediaKind>& kinds, PhotoMediaKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A clause that asks for screenshots and nothing else: only then are the
// files named as screenshots asked for first.
bool screenshotAlone(const PhotoQuestion& question) {
    // One such clause is enough, whatever other clauses stand beside it; a clause that offers
    // screenshot as one of two alternatives does not count.
    return std::any_of(question.clauses.begin(), question.clauses.end(),
                       [](const PhotoClause& clause) {
                           if (clause.anyOf.size() != 1) return false;
                           const auto* subject = std::get_if<PhotoSubject>(&clause.anyOf.front());
                           return subject != nullptr && *subject == PhotoSubject::screenshot;
                       });
}

// The kinds add up: raw with panorama keeps only files that are both, and an empty list keeps
// every file. The live photo flag must be set on the item before this is called.
bool passesMediaKinds(const PhotoItem& item, const std::vector<PhotoMediaKind>& kinds) {
    return std::all_of(kinds.begin(), kinds.end(), [&](PhotoMediaKind kind) {
        switch (kind) {
            case PhotoMediaKind::favorite:
                return false;  // files are never favourites
            case PhotoMediaKind::panorama:
                return item.isPanorama;
            case PhotoMediaKind::livePhoto:
                return item.isLivePhoto;
            case PhotoMediaKind::raw:
                return item.isRaw;
            case PhotoMediaKind::animation:
                return item.isAnimation;
        }
        return false;
    });
}

// `work` on the thread pool; its answer goes to `then` on the thread of
// `context` (the main thread), unless `context` is gone by then.
template <class Work, class Then>
void offMainThread(QObject* context, Work work, Then then) {
    using Answer = std::invoke_result_t<Work&>;
    // The context owns the watcher, so when it is destroyed the answer is dropped and `then` is
    // not called. The work itself is not cancelled, so it must own what it uses and not reach into
    // the context.
    auto* watcher = new QFutureWatcher<Answer>(context);
    // Connected before the future is set, so that work which ends at once is still noticed.
    QObject::connect(watcher, &QFutureWatcher<Answer>::finished, context,
                     [watcher, then = std::move(then)]() mutable {
                         Answer answer = watcher->future().result();
                         // Deleted later, not here: the watcher is still sending the signal, and
                         // its connection holds this lambda and `then`.
                         watcher->deleteLater();
                         then(std::move(answer));
                     });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
}

}  // namespace

// The state of one question between turns of the event loop. The pending timers and callbacks
// share it, which keeps it alive until the last of them is done; two questions asked at once do
// not touch each other's progress.
struct FolderPhotoSource::Run {
    PhotoQuestion question;
    int limit = 0;
    std::uint32_t perQuery = 0;  // hits one query takes
    std::function<void(Result)> done;
    bool wantsLivePairs =
        false;  // live photos asked: the pair decides, so it is looked for at once
    bool screenshotAlone = false;
    bool more = false;

    std::vector<Query> queries;
    // Index of the first query not yet asked. Follow-up queries are inserted at this place, so
    // they run before the remaining ones.
    std::size_t nextQuery = 0;
    std::vector<engine_client::Hit> hits;
    std::size_t nextHit = 0;
    // Set after each query, so that the loop goes back to the event loop once that query's hits
    // are handled and before the next query is asked.
    bool yieldDue = false;
    // Set before the captures are fetched, so the resumed run goes on to them and does not fetch
    // them again.
    bool capturesTaken = false;
    std::vector<PhotoCaptureDateCache::Capture> captures;
    std::size_t nextCapture = 0;

    // Files of the hits read ahead and not yet taken, by path.
    std::unordered_map<std::string, std::optional<PhotoFileMetadata::Read>> readAhead;
    // Paths already met in this run, in hits or captures. Several queries can find the same file;
    // only the first meeting counts.
    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> skipped;
    std::vector<PhotoItem> items;
};

// The calendar is cloned, so the caller's may go away. The engine is only pointed to and must
// outlive this object.
FolderPhotoSource::FolderPhotoSource(PhotoEngineSearch* engine, const icu::Calendar& calendar,
                                     std::shared_ptr<PhotoCaptureDateCache> dates, QObject* parent)
    : QObject(parent),
      engine_(engine),
      calendar_(calendar.clone()),
      dates_(std::move(dates)),
      reader_(&FolderPhotoSource::read) {}

FolderPhotoSource::~FolderPhotoSource() = default;

// Three outcomes: none when the status cannot be had, a reading marked dataless with empty facts
// and no call for the file's info, or the full facts. It uses no member, so it can run on pool
// threads.
std::optional<PhotoFileMetadata::Read> FolderPhotoSource::read(const std::string& path) {
    const auto file = PhotoFileMetadata::localFile(path);
    if (!file) return std::nullopt;
    if (file->dataless) return PhotoFileMetadata::Read{file->mtimeNs, true, {}};
    return PhotoFileMetadata::Read{file->mtimeNs, false, PhotoFileMetadata::info(path)};
}

// With 20 extensions this gives three filters, of 8, 8 and 4 values. Every question is asked once
// per filter, so a longer table means more queries.
std::vector<std::string> FolderPhotoSource::extensionFilters() {
    std::vector<std::string> out;
    const auto all = PhotoFileMetadata::imageExtensions();
    for (std::size_t i = 0; i < all.size(); i += kExtensionsPerQuery) {
        std::string filter = "ext:";
        for (std::size_t j = i; j < std::min(all.size(), i + kExtensionsPerQuery); ++j) {
            if (j > i) filter += ',';
            filter += all[j];
        }
        out.push_back(std::move(filter));
    }
    return out;
}

// An instant the calendar cannot split into parts is written as 1970-01-01.
std::string FolderPhotoSource::dayText(const icu::Calendar& calendar, Instant t) {
    PhotoCalendar days(calendar);
    const auto parts = days.parts(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts ? parts->year : 1970,
                  parts ? parts->month : 1, parts ? parts->day : 1);
    return text;
}

std::string FolderPhotoSource::day(Instant t) const {
    return dayText(*calendar_, t);
}

// Cuts the period into adjoining slices, each starting where the one before ends. Up to twelve
// months, or when the months cannot be counted, it steps by a month from the start: 15 January to
// 20 March gives bounds at 15 February and 15 March, so three slices. A longer period is cut in
// about twelve parts, however many years it spans.
std::vector<FolderPhotoSource::Slice> FolderPhotoSource::slices(const PhotoDateRange& range) const {
    PhotoCalendar calendar(*calendar_);
    std::vector<Instant> bounds{range.start};
    const auto months = calendar.monthsBetween(range.start, range.end);
    if (!months || *months <= 12) {
        Instant previous = range.start;
        for (;;) {
            const auto next = calendar.add(previous, CalendarUnit::month, 1);
            // Stops as well when the step fails or does not move forward, which would otherwise
            // loop for ever; what is left of the period becomes the last slice.
            if (!next || !(*next < range.end) || !(previous < *next)) break;
            bounds.push_back(*next);
            previous = *next;
        }
    } else {
        // Three years give parts of about three months. Each inner bound is moved back to the
        // start of its day; one that cannot be computed is left out, and its two neighbours become
        // one slice.
        const auto twelfth = (range.end - range.start) / 12;
        for (int k = 1; k <= 11; ++k)
            if (const auto start = calendar.startOfDay(range.start + twelfth * k))
                bounds.push_back(*start);
    }
    bounds.push_back(range.end);
    std::vector<Slice> out;
    // Bounds that coincide or run backwards give no slice, so an empty period leads to no query at
    // all.
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        if (bounds[i] < bounds[i + 1]) out.push_back({bounds[i], bounds[i + 1]});
    return out;
}

std::optional<std::pair<FolderPhotoSource::Slice, FolderPhotoSource::Slice>>
FolderPhotoSource::halves(const Slice& slice) const {
    PhotoCalendar calendar(*calendar_);
    const auto firstDay = calendar.startOfDay(slice.start);
    // The end is exclusive: a slice from 1 March 00:00 to 2 March 00:00 has 1 March as its last
    // day too, and so cannot be halved.
    const auto lastDay = calendar.startOfDay(slice.end - std::chrono::nanoseconds(1));
    if (!firstDay || !lastDay || !(*firstDay < *lastDay)) return std::nullopt;
    std::optional<Instant> middle =
        calendar.startOfDay(slice.start + (slice.end - slice.start) / 2);
    // The day start of the middle can fall before the slice: from 1 March 06:00 to 2 March 06:00
    // the middle is 18:00 on 1 March, whose day starts at 00:00. The next midnight is taken then.
    if (!middle || !(slice.start < *middle)) middle = calendar.addDays(*firstDay, 1);
    // The cut must lie strictly inside. Both halves are then shorter than the slice, so halving
    // again and again comes to an end.
    if (!middle || !(slice.start < *middle) || !(*middle < slice.end)) return std::nullopt;
    return std::pair{Slice{slice.start, *middle}, Slice{*middle, slice.end}};
}

// The date words name whole days, so the engine is asked for at least the slice: one that ends on
// 5 March at 15:00 is written with 6 March as its upper day. The exact bounds are applied later in
// consider(), and a file given by two slices that share a day is dropped by the run's seen paths.
std::string FolderPhotoSource::text(const Query& query) const {
    std::string out = query.filter + " " + query.words;
    if (!query.slice) return out;
    // "dm:<" ends before its day's midnight: the upper day is the one after
    // the day that holds the slice's last instant.
    PhotoCalendar calendar(*calendar_);
    const Instant last = query.slice->end - std::chrono::nanoseconds(1);
    const std::string upper = day(calendar.addDays(last, 1).value_or(query.slice->end));
    return out + " dm:>" + day(query.slice->start) + " dm:<" + upper;
}

// One query per slice and filter, the earliest slice first: three slices and three filters make
// nine. Without a period there is one per filter, with no date words. The limit 0 means the run's
// own number of hits.
std::vector<FolderPhotoSource::Query> FolderPhotoSource::sliced(const PhotoQuestion& question,
                                                                const std::string& words) const {
    const std::vector<std::string> filters = extensionFilters();
    std::vector<Query> out;
    if (!question.range) {
        for (const std::string& filter : filters) out.push_back({filter, words, std::nullopt, 0});
        return out;
    }
    for (const Slice& slice : slices(*question.range))
        for (const std::string& filter : filters) out.push_back({filter, words, slice, 0});
    return out;
}

namespace {

// The engine's words for the question's terms, after "kind:file".
std::string termWords(const PhotoQuestion& question) {
    // The terms "beach" and "a:b" give: kind:file beach "a:b". Phrases and the other parts of the
    // question add no words.
    std::string words = "kind:file";
    for (const std::string& term : question.terms) {
        // A quote would end or open a phrase of the engine's; the run still
        // tests the term against the names.
        if (term.find('"') != std::string::npos) continue;
        // A colon would make the word one of the engine's filters.
        words += term.find(':') != std::string::npos ? " \"" + term + "\"" : " " + term;
    }
    return words;
}

}  // namespace

std::vector<FolderPhotoSource::Query> FolderPhotoSource::wordQueries(
    const PhotoQuestion& question) const {
    std::string words = termWords(question);
    // Narrows these queries to the files named as screenshots; items() adds the same queries
    // without this word after them.
    if (screenshotAlone(question)) words += " screenshot";
    return sliced(question, words);
}

std::vector<FolderPhotoSource::Query> FolderPhotoSource::screenshotQueries(
    const PhotoQuestion& question) const {
    // With neither terms nor phrases nothing is asked. Otherwise the terms are left out of the
    // words on purpose of reach: a screenshot the engine does not find by them still becomes a
    // candidate.
    if (question.terms.empty() && question.phrases.empty()) return {};
    return sliced(question, "kind:file screenshot");
}

// The texts of the word queries as they are first asked. Halves and full-day repeats depend on the
// hits, so they show up only during a run.
std::vector<std::string> FolderPhotoSource::queries(const PhotoQuestion& question) const {
    std::vector<std::string> out;
    for (const Query& query : wordQueries(question)) out.push_back(text(query));
    return out;
}

std::vector<std::string> FolderPhotoSource::textQueries(const PhotoQuestion& question) const {
    std::vector<std::string> out;
    for (const Query& query : screenshotQueries(question)) out.push_back(text(query));
    return out;
}

std::string FolderPhotoSource::place(const std::string& path) {
    return place(path, settings::UserPaths::current().home);
}

std::string FolderPhotoSource::place(const std::string& path, const std::string& home) {
    // The folder text the activity list shows for a file's parent.
    return actions::ActivityHistory::parentDescription(path, home);
}

void FolderPhotoSource::items(const PhotoQuestion& question, int limit,
                              std::function<void(Result)> done) {
    auto run = std::make_shared<Run>();
    run->question = question;
    // A negative limit counts as 0. Each query still takes at least one hit, so with limit 0 the
    // files found are reported as unreached, with no items.
    run->limit = std::max(limit, 0);
    run->perQuery = static_cast<std::uint32_t>(std::max(run->limit, 1));
    run->done = std::move(done);
    run->wantsLivePairs = has(question.mediaKinds, PhotoMediaKind::livePhoto);
    run->screenshotAlone = screenshotAlone(question);
    // Files are never favourites: a question for them asks no query.
    if (!has(question.mediaKinds, PhotoMediaKind::favorite)) {
        run->queries = wordQueries(question);
        // A screenshot is told by its pixels and metadata too: after the
        // pictures named as one, the others of the question are candidates
        // for the screen test.
        if (run->screenshotAlone)
            for (Query& query : sliced(question, termWords(question)))
                run->queries.push_back(std::move(query));
        for (Query& query : screenshotQueries(question)) run->queries.push_back(std::move(query));
    }
    // A question for favourites arrives here without queries. If it has a period, its remembered
    // captures are still walked, and passesMediaKinds() turns each of them away.
    if (dates_->isLoaded()) {
        // Even with the dates at hand the run starts from a timer, which keeps the promise that
        // `done` is not called inside this call. If this object is destroyed first, the timer does
        // not fire and `done` is not called.
        QTimer::singleShot(0, this, [this, run] { advance(run); });
        return;
    }
    // The remembered dates are read on a worker first: the file may be large.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, run] {
        watcher->deleteLater();
        advance(run);
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [dates = dates_] { dates->load(); }));
}

// Takes steps in a fixed order: the hits at hand, the pause after a query, the next query, the
// remembered captures, the end. Before it returns it has either arranged its own next call, left
// that to a worker's callback, or finished the run.
void FolderPhotoSource::advance(const std::shared_ptr<Run>& run) {
    const auto began = std::chrono::steady_clock::now();
    const auto later = [this, run] { QTimer::singleShot(0, this, [this, run] { advance(run); }); };
    for (;;) {
        if (run->nextHit < run->hits.size()) {
            const engine_client::Hit& hit = run->hits[run->nextHit++];
            // The callback of the reading calls advance() again. Scheduling a turn here as well
            // would set two chains going on the same run.
            if (handleHit(run, hit)) return;  // the reading goes on
        } else if (run->yieldDue) {
            run->yieldDue = false;
            later();
            return;
        } else if (run->nextQuery < run->queries.size()) {
            // Copied, because ask() may insert into the list, and a reference into it would then
            // dangle.
            const Query query = run->queries[run->nextQuery++];
            ask(run, query);
        } else if (!run->capturesTaken) {
            run->capturesTaken = true;
            // Without a period the queries carry no date words, so there are no files to add whose
            // modification date alone kept them out.
            if (run->question.range) {
                // Every remembered date is looked at, up to the cache's
                // 50,000: on a worker.
                offMainThread(
                    this,
                    [dates = dates_, range = *run->question.range] {
                        return dates->captures(range);
                    },
                    [this, run](std::vector<PhotoCaptureDateCache::Capture> captures) {
                        run->captures = std::move(captures);
                        advance(run);
                    });
                return;
            }
        } else if (run->nextCapture < run->captures.size()) {
            const PhotoCaptureDateCache::Capture& capture = run->captures[run->nextCapture++];
            if (handleCapture(run, capture)) return;
        } else {
            finish(run);
            return;
        }
        // Tested after each step, so one slow query can overrun the stretch; it bounds how many
        // steps follow each other, not how long one takes.
        if (std::chrono::steady_clock::now() - began > kMainThreadStretch) {
            later();
            return;
        }
    }
}

// With 200 hits per query, 201 are asked for. If all 201 come, a slice of several days is replaced
// by its halves, and a single day is asked again for 3,200. When that is full too, or the question
// has no period, the hits are kept and the result says there may be more.
void FolderPhotoSource::ask(const std::shared_ptr<Run>& run, const Query& query) {
    // One hit more than a query takes tells whether it took them all.
    const std::uint32_t takes = query.limit != 0 ? query.limit : run->perQuery;
    std::vector<engine_client::Hit> hits = engine_ != nullptr
                                               ? engine_->hits(text(query), takes + 1)
                                               : std::vector<engine_client::Hit>{};
    if (hits.size() > takes) {
        const auto split = query.slice ? halves(*query.slice) : std::nullopt;
        // The query being handled is already counted in nextQuery, so the follow-ups land right
        // behind it and are asked next.
        const auto at = run->queries.begin() + static_cast<std::ptrdiff_t>(run->nextQuery);
        if (split) {
            // Each half asked on its own: a crowded day no longer hides the
            // others. Its hits now are those the halves give again.
            run->queries.insert(at, {Query{query.filter, query.words, split->first, 0},
                                     Query{query.filter, query.words, split->second, 0}});
            hits.clear();
        } else if (query.slice && takes < run->perQuery * kFullDayFactor) {
            // One day cannot be halved: it is asked for all its files.
            run->queries.insert(
                at, Query{query.filter, query.words, query.slice, run->perQuery * kFullDayFactor});
            hits.clear();
        } else {
            run->more = true;
        }
    }
    // Replaces the list whole, which is right only because advance() asks a query when all earlier
    // hits have been handled.
    run->hits = std::move(hits);
    run->nextHit = 0;
    run->yieldDue = true;
}

// The results come in the order of the paths, whichever reading ends first, so a reading belongs
// to the path of the same index. The reader is copied into the task and called from several
// threads at once, so a replacement must stand that.
void FolderPhotoSource::readThen(std::vector<std::string> paths, std::function<void(Reads)> then) {
    using Answer = std::optional<PhotoFileMetadata::Read>;
    auto* watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [watcher, then = std::move(then)] {
        const QList<Answer> answers = watcher->future().results();
        Reads reads(answers.begin(), answers.end());
        watcher->deleteLater();
        then(std::move(reads));
    });
    watcher->setFuture(
        QtConcurrent::mapped(QThreadPool::globalInstance(), std::move(paths),
                             [reader = reader_](const std::string& path) { return reader(path); }));
}

// A dataless file is counted as skipped and not remembered, so a later run looks at it afresh. A
// file without a reading goes on with empty facts and is dated by its modification time.
void FolderPhotoSource::take(const std::shared_ptr<Run>& run, const engine_client::Hit& hit,
                             const std::optional<PhotoFileMetadata::Read>& read) {
    if (read && read->dataless) {
        run->skipped.insert(hit.path);
        return;
    }
    const PhotoFileMetadata::Info info = read ? read->info : PhotoFileMetadata::Info{};
    // Stored under the modification time the hit gave, the same one handleHit() looks up by.
    dates_->store(hit.path, hit.mtimeNs, info.captureDate, PhotoCaptureDateCache::factsOf(info));
    consider(run, hit.path, hit.basename, info.captureDate, hitTime(hit.mtimeNs), info);
}

// The date is the capture date or, failing that, the modification date, and dateIsFileDate tells
// which. The live photo flag is not set here, since finding the pair needs further file access.
PhotoItem FolderPhotoSource::item(const std::string& path, const std::string& filename,
                                  std::optional<Instant> capture, Instant modified,
                                  const PhotoFileMetadata::Info& info) const {
    PhotoItem out;
    out.origin = PhotoOrigin{PhotoOrigin::File{path}};
    out.date = capture.value_or(modified);
    out.dateIsFileDate = !capture.has_value();
    out.filename = filename;
    out.place = place(path);
    out.pixelSize = info.pixelSize;
    out.isScreenshot = isScreenshotName(filename) || info.screenshotByMetadata;
    out.isPanorama = info.pixelSize && PhotoFileMetadata::isPanorama(*info.pixelSize);
    out.isRaw = PhotoFileMetadata::isRawExtension(extension(path));
    out.isAnimation = info.isAnimated || extension(filename) == "gif";
    out.modificationDate = modified;
    return out;
}

// Decides for hits and captures alike whether a picture meets the period, time of day and media
// kinds. The tests that need no file access come first, so the search for a live photo pair runs
// only for files that passed them.
void FolderPhotoSource::consider(const std::shared_ptr<Run>& run, const std::string& path,
                                 const std::string& filename, std::optional<Instant> capture,
                                 Instant modified, const PhotoFileMetadata::Info& info) const {
    // A file whose bytes are no picture is never one, whatever its name.
    if (info.contents == PhotoFileMetadata::Contents::notPicture) return;
    const PhotoQuestion& q = run->question;
    const Instant date = capture.value_or(modified);
    // The period includes its start and not its end. A query finds files by modification date: a
    // photo taken in May and changed in June is found for June, then dropped here because its
    // capture date counts.
    if (q.range && !(date >= q.range->start && date < q.range->end)) return;
    if (q.timeOfDay && !PhotoTimesOfDay::contains(*q.timeOfDay, date, *calendar_)) return;
    PhotoItem candidate = item(path, filename, capture, modified, info);
    // The pair is looked for here only when it decides; the kept items get
    // theirs at the end.
    if (run->wantsLivePairs) candidate.isLivePhoto = PhotoFileMetadata::hasLivePhotoPair(path);
    if (passesMediaKinds(candidate, q.mediaKinds)) run->items.push_back(std::move(candidate));
}

// Returns true only when a reading has been started, and the caller must then stop; false means
// that the hit is settled and the loop may go on.
bool FolderPhotoSource::handleHit(const std::shared_ptr<Run>& run, const engine_client::Hit& hit) {
    if (hit.kind != kHitFile || !isImageExtension(extension(hit.path))) return false;
    if (!run->seen.insert(hit.path).second) return false;
    // Counted as skipped before the cache is asked, so such a file is left out even if its facts
    // are remembered.
    if ((hit.flags & kHitOffline) != 0) {
        run->skipped.insert(hit.path);
        return false;
    }
    const Instant modified = hitTime(hit.mtimeNs);
    // Looked up by path and modification time together, so that a file changed since its last
    // reading is read again.
    const PhotoCaptureDateCache::Lookup lookup = dates_->captureDate(hit.path, hit.mtimeNs);
    if (lookup.known) {
        // The remembered facts stand for the file: it is not opened.
        const PhotoFileMetadata::Info info =
            PhotoCaptureDateCache::infoOf(lookup.capture, lookup.facts);
        consider(run, hit.path, hit.basename, lookup.capture, modified, info);
        return false;
    }
    if (const auto ahead = run->readAhead.find(hit.path); ahead != run->readAhead.end()) {
        const std::optional<PhotoFileMetadata::Read> read = std::move(ahead->second);
        run->readAhead.erase(ahead);
        take(run, hit, read);
        return false;
    }
    // This file and the next ones of the query that must be opened are read
    // side by side; each is taken when the query's order reaches it.
    std::vector<std::string> paths{hit.path};
    // Keeps a path from being read twice in one batch. The files read ahead are not put among the
    // seen paths, or they would be dropped as duplicates when their own turn comes.
    std::unordered_set<std::string> batch{hit.path};
    // Starts behind the current hit, since advance() has already moved nextHit on. With 300
    // different files to open, the batches hold 128, 128 and 44.
    for (std::size_t i = run->nextHit; i < run->hits.size() && paths.size() < kReadAhead; ++i) {
        const engine_client::Hit& next = run->hits[i];
        if (next.kind != kHitFile || (next.flags & kHitOffline) != 0 ||
            !isImageExtension(extension(next.path)) || run->seen.contains(next.path) ||
            !batch.insert(next.path).second || dates_->captureDate(next.path, next.mtimeNs).known)
            continue;
        paths.push_back(next.path);
    }
    // The hit and the paths are captured by value, so the callback does not depend on the run's
    // list of hits. The first reading belongs to the hit itself; the others wait in readAhead
    // until advance() reaches their hits.
    readThen(paths, [this, run, hit, paths](Reads reads) {
        for (std::size_t i = 1; i < paths.size() && i < reads.size(); ++i)
            run->readAhead.insert_or_assign(paths[i], std::move(reads[i]));
        take(run, hit,
             reads.empty() ? std::optional<PhotoFileMetadata::Read>{} : std::move(reads.front()));
        advance(run);
    });
    return true;
}

bool FolderPhotoSource::handleCapture(const std::shared_ptr<Run>& run,
                                      const PhotoCaptureDateCache::Capture& capture) {
    const PhotoQuestion& q = run->question;
    // Files the queries have already given are settled, whether kept, skipped or turned away, and
    // are not considered a second time.
    if (!run->seen.insert(capture.path).second) return false;
    if (!isImageExtension(extension(capture.path))) return false;
    // The whole path is searched, so the term "beach" also finds a picture in a folder named
    // Beach. Only the path is lowered here: the terms must come in lower case to match.
    const std::string lowerPath = lower(capture.path);
    for (const std::string& term : q.terms)
        if (lowerPath.find(term) == std::string::npos) return false;
    const std::string name(lastComponent(capture.path));
    // The period is used without a test: captures are fetched only for a question that has one.
    if (!(capture.date >= q.range->start && capture.date < q.range->end)) return false;
    if (q.timeOfDay && !PhotoTimesOfDay::contains(*q.timeOfDay, capture.date, *calendar_))
        return false;
    // A folder no longer indexed keeps its files out of the answers, and a
    // file changed since its date was read is found again by the queries
    // under its new time. The index tells both without opening the file;
    // the facts remembered with the date stand for it.
    if (engine_ == nullptr || engine_->indexedMtime(capture.path) != capture.mtimeNs) return false;
    const PhotoFileMetadata::Info info = PhotoCaptureDateCache::infoOf(capture.date, capture.facts);
    consider(run, capture.path, name, capture.date, hitTime(capture.mtimeNs), info);
    return false;
}

void FolderPhotoSource::finish(const std::shared_ptr<Run>& run) {
    // Written on a worker: a full cache is megabytes.
    QThreadPool::globalInstance()->start([dates = dates_] { dates->save(); });
    // Files with equal dates keep the order in which they were found. An item without a date would
    // sort last.
    std::stable_sort(run->items.begin(), run->items.end(),
                     [](const PhotoItem& a, const PhotoItem& b) {
                         return a.date.value_or(Instant::min()) > b.date.value_or(Instant::min());
                     });
    int unreached = 0;
    // With 250 items and a limit of 200, the 200 newest stay and 50 are reported as unreached.
    // Sorting must come first, or the cut would fall on newer pictures.
    if (run->items.size() > static_cast<std::size_t>(run->limit)) {
        unreached = static_cast<int>(run->items.size()) - run->limit;
        run->items.resize(static_cast<std::size_t>(run->limit));
    }
    const auto deliver = [run, unreached](std::vector<PhotoItem> items) {
        Result result{std::move(items), static_cast<int>(run->skipped.size()), unreached,
                      run->more};
        if (run->done) run->done(std::move(result));
    };
    // consider() has already looked for the pairs when the question asks for live photos, so the
    // items can be delivered at once.
    if (run->wantsLivePairs) {
        deliver(std::move(run->items));
        return;
    }
    // A status call or four per kept picture, up to the run's limit: on a
    // worker.
    offMainThread(
        this,
        [items = std::move(run->items)]() mutable {
            // Done after the cut, so the pairs are looked for only among the pictures that are
            // delivered.
            for (PhotoItem& kept : items)
                if (const auto* file = std::get_if<PhotoOrigin::File>(&kept.origin.value))
                    kept.isLivePhoto = PhotoFileMetadata::hasLivePhotoPair(file->path);
            return std::move(items);
        },
        deliver);
}

}  // namespace tarnix::photos

#include "moc_folder_photo_source.cpp"
