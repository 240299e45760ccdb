#include "photos/folder_photo_source.h"

#include <QFutureWatcher>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unordered_set>

#include "photos/photo_calendar.h"
#include "settings/user_paths.h"
#include "usage/activity_history.h"

namespace tarnix::photos {

namespace {

constexpr std::uint32_t kFileKind = 1;
constexpr std::uint32_t kInCloudFlag = 0x02;
// The longest stretch of hits handled before the event loop runs again.
constexpr auto kMainThreadStretch = std::chrono::milliseconds(20);

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
        .toLower()
        .toStdString();
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string extension(std::string_view path) {
    return PhotoFileMetadata::extension(path);
}

bool isImageExtension(const std::string& ext) {
    const auto all = PhotoFileMetadata::imageExtensions();
    return std::find(all.begin(), all.end(), ext) != all.end();
}

bool isScreenshotName(std::string_view name) {
    return PhotoFileMetadata::isScreenshotName(name);
}

Instant fromNs(std::int64_t ns) {
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::nanoseconds(ns)));
}

bool has(const std::vector<PhotoMediaKind>& kinds, PhotoMediaKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A clause that asks for screenshots and nothing else: only then do the
// file name and the query word stand for it.
bool screenshotAlone(const PhotoQuestion& question) {
    return std::any_of(question.clauses.begin(), question.clauses.end(),
                       [](const PhotoClause& clause) {
                           if (clause.anyOf.size() != 1) return false;
                           const auto* subject = std::get_if<PhotoSubject>(&clause.anyOf.front());
                           return subject != nullptr && *subject == PhotoSubject::screenshot;
                       });
}

// The image extensions in groups the engine accepts in one filter, in table order.
std::vector<std::string> extensionFilters() {
    std::vector<std::string> out;
    const auto all = PhotoFileMetadata::imageExtensions();
    for (std::size_t i = 0; i < all.size(); i += FolderPhotoSource::kExtensionsPerQuery) {
        std::string filter = "ext:";
        for (std::size_t j = i;
             j < std::min(all.size(), i + FolderPhotoSource::kExtensionsPerQuery); ++j) {
            if (j > i) filter += ',';
            filter += all[j];
        }
        out.push_back(std::move(filter));
    }
    return out;
}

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

}  // namespace

struct FolderPhotoSource::Run {
    PhotoQuestion question;
    int limit = 0;
    std::function<void(Result)> done;
    bool wantsFacts = false;  // panorama or animation asked: cached files are opened too
    bool screenshotAlone = false;

    std::vector<std::string> texts;
    std::size_t nextText = 0;
    std::vector<engine_client::Hit> hits;
    std::size_t nextHit = 0;
    bool yieldDue = false;
    bool capturesTaken = false;
    std::vector<PhotoCaptureDateCache::Capture> captures;
    std::size_t nextCapture = 0;

    std::unordered_set<std::string> seen;
    std::unordered_set<std::string> skipped;
    std::vector<PhotoItem> items;
};

FolderPhotoSource::FolderPhotoSource(PhotoEngineSearch* engine, const icu::Calendar& calendar,
                                     std::shared_ptr<PhotoCaptureDateCache> dates, QObject* parent)
    : QObject(parent),
      engine_(engine),
      calendar_(calendar.clone()),
      dates_(std::move(dates)),
      reader_(&FolderPhotoSource::read) {}

FolderPhotoSource::~FolderPhotoSource() = default;

std::optional<PhotoFileMetadata::Read> FolderPhotoSource::read(const std::string& path) {
    const auto file = PhotoFileMetadata::localFile(path);
    if (!file) return std::nullopt;
    if (file->dataless) return PhotoFileMetadata::Read{file->mtimeNs, true, {}};
    return PhotoFileMetadata::Read{file->mtimeNs, false, PhotoFileMetadata::info(path)};
}

std::string FolderPhotoSource::day(Instant t) const {
    PhotoCalendar calendar(*calendar_);
    const auto parts = calendar.parts(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts ? parts->year : 1970,
                  parts ? parts->month : 1, parts ? parts->day : 1);
    return text;
}

std::vector<FolderPhotoSource::Slice> FolderPhotoSource::slices(const PhotoDateRange& range) const {
    PhotoCalendar calendar(*calendar_);
    std::vector<Instant> bounds{range.start};
    const auto months = calendar.monthsBetween(range.start, range.end);
    if (!months || *months <= 12) {
        Instant previous = range.start;
        for (;;) {
            const auto next = calendar.add(previous, CalendarUnit::month, 1);
            if (!next || !(*next < range.end) || !(previous < *next)) break;
            bounds.push_back(*next);
            previous = *next;
        }
    } else {
        const auto twelfth = (range.end - range.start) / 12;
        for (int k = 1; k <= 11; ++k)
            if (const auto start = calendar.startOfDay(range.start + twelfth * k))
                bounds.push_back(*start);
    }
    bounds.push_back(range.end);
    std::vector<Slice> out;
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
        if (bounds[i] < bounds[i + 1]) out.push_back({bounds[i], bounds[i + 1]});
    return out;
}

std::vector<std::string> FolderPhotoSource::texts(const PhotoQuestion& question,
                                                  const std::string& words) const {
    const std::vector<std::string> filters = extensionFilters();
    std::vector<std::string> out;
    if (!question.range) {
        for (const std::string& filter : filters) out.push_back(filter + " " + words);
        return out;
    }
    PhotoCalendar calendar(*calendar_);
    for (const Slice& slice : slices(*question.range)) {
        // "dm:<" ends before its day's midnight: the upper day is the one
        // after the day that holds the slice's last instant.
        const Instant last = slice.end - std::chrono::nanoseconds(1);
        const std::string upper = day(calendar.addDays(last, 1).value_or(slice.end));
        for (const std::string& filter : filters)
            out.push_back(filter + " " + words + " dm:>" + day(slice.start) + " dm:<" + upper);
    }
    return out;
}

std::vector<std::string> FolderPhotoSource::queries(const PhotoQuestion& question) const {
    std::string words = "kind:file";
    for (const std::string& term : question.terms) {
        // A quote would end or open a phrase of the engine's; the run still
        // tests the term against the names.
        if (term.find('"') != std::string::npos) continue;
        // A colon would make the word one of the engine's filters.
        words += term.find(':') != std::string::npos ? " \"" + term + "\"" : " " + term;
    }
    if (screenshotAlone(question)) words += " screenshot";
    return texts(question, words);
}

std::vector<std::string> FolderPhotoSource::textQueries(const PhotoQuestion& question) const {
    if (question.terms.empty() && question.phrases.empty()) return {};
    return texts(question, "kind:file screenshot");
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
    run->limit = std::max(limit, 0);
    run->done = std::move(done);
    run->wantsFacts = has(question.mediaKinds, PhotoMediaKind::panorama) ||
                      has(question.mediaKinds, PhotoMediaKind::animation);
    run->screenshotAlone = screenshotAlone(question);
    run->texts = queries(question);
    for (std::string& text : textQueries(question)) run->texts.push_back(std::move(text));
    if (dates_->isLoaded()) {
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

void FolderPhotoSource::advance(const std::shared_ptr<Run>& run) {
    const auto began = std::chrono::steady_clock::now();
    const auto later = [this, run] { QTimer::singleShot(0, this, [this, run] { advance(run); }); };
    for (;;) {
        if (run->nextHit < run->hits.size()) {
            const engine_client::Hit& hit = run->hits[run->nextHit++];
            if (handleHit(run, hit)) return;  // the reading goes on
        } else if (run->yieldDue) {
            run->yieldDue = false;
            later();
            return;
        } else if (run->nextText < run->texts.size()) {
            const std::string& text = run->texts[run->nextText++];
            run->hits =
                engine_ != nullptr ? engine_->hits(text) : std::vector<engine_client::Hit>{};
            run->nextHit = 0;
            run->yieldDue = true;
        } else if (!run->capturesTaken) {
            run->capturesTaken = true;
            if (run->question.range) run->captures = dates_->captures(*run->question.range);
        } else if (run->nextCapture < run->captures.size()) {
            const PhotoCaptureDateCache::Capture& capture = run->captures[run->nextCapture++];
            if (handleCapture(run, capture)) return;
        } else {
            finish(run);
            return;
        }
        if (std::chrono::steady_clock::now() - began > kMainThreadStretch) {
            later();
            return;
        }
    }
}

void FolderPhotoSource::readThen(
    const std::string& path,
    std::function<void(std::optional<PhotoFileMetadata::Read>, bool)> then) {
    using Answer = std::pair<std::optional<PhotoFileMetadata::Read>, bool>;
    auto* watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [watcher, then = std::move(then)] {
        Answer answer = watcher->result();
        watcher->deleteLater();
        then(std::move(answer.first), answer.second);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [reader = reader_, path] {
        auto read = reader(path);
        const bool pair = read && !read->dataless && PhotoFileMetadata::hasLivePhotoPair(path);
        return Answer{std::move(read), pair};
    }));
}

PhotoItem FolderPhotoSource::item(const std::string& path, const std::string& filename,
                                  std::optional<Instant> capture, Instant modified,
                                  const PhotoFileMetadata::Info& info, bool livePair) const {
    PhotoItem out;
    out.origin = PhotoOrigin{PhotoOrigin::File{path}};
    out.date = capture.value_or(modified);
    out.dateIsFileDate = !capture.has_value();
    out.filename = filename;
    out.place = place(path);
    out.pixelSize = info.pixelSize;
    out.isScreenshot = isScreenshotName(filename);
    out.isPanorama = info.pixelSize && PhotoFileMetadata::isPanorama(*info.pixelSize);
    out.isLivePhoto = livePair;
    out.isRaw = PhotoFileMetadata::isRawExtension(extension(path));
    out.isAnimation = info.isAnimated || extension(filename) == "gif";
    out.modificationDate = modified;
    return out;
}

bool FolderPhotoSource::handleHit(const std::shared_ptr<Run>& run, const engine_client::Hit& hit) {
    if (hit.kind != kFileKind || !isImageExtension(extension(hit.path))) return false;
    if (!run->seen.insert(hit.path).second) return false;
    if ((hit.flags & kInCloudFlag) != 0) {
        run->skipped.insert(hit.path);
        return false;
    }
    const Instant modified = fromNs(hit.mtimeNs);
    const auto evaluate = [this, run, path = hit.path, name = hit.basename, modified](
                              std::optional<Instant> capture, const PhotoFileMetadata::Info& info,
                              bool livePair) {
        const PhotoQuestion& q = run->question;
        const Instant date = capture.value_or(modified);
        if (q.range && !(date >= q.range->start && date < q.range->end)) return;
        if (q.timeOfDay && !PhotoTimesOfDay::contains(*q.timeOfDay, date, *calendar_)) return;
        PhotoItem candidate = item(path, name, capture, modified, info, livePair);
        if (passesMediaKinds(candidate, q.mediaKinds)) run->items.push_back(std::move(candidate));
    };
    const PhotoCaptureDateCache::Lookup lookup = dates_->captureDate(hit.path, hit.mtimeNs);
    if (!lookup.known) {
        readThen(hit.path, [this, run, evaluate, path = hit.path, mtimeNs = hit.mtimeNs](
                               std::optional<PhotoFileMetadata::Read> read, bool livePair) {
            if (read && read->dataless) {
                run->skipped.insert(path);
            } else {
                const std::optional<Instant> capture = read ? read->info.captureDate : std::nullopt;
                dates_->store(path, mtimeNs, capture);
                evaluate(capture, read ? read->info : PhotoFileMetadata::Info{}, livePair);
            }
            advance(run);
        });
        return true;
    }
    if (run->wantsFacts) {
        readThen(hit.path, [this, run, evaluate, path = hit.path, capture = lookup.capture](
                               std::optional<PhotoFileMetadata::Read> read, bool livePair) {
            if (read && read->dataless)
                run->skipped.insert(path);
            else
                evaluate(capture, read ? read->info : PhotoFileMetadata::Info{}, livePair);
            advance(run);
        });
        return true;
    }
    evaluate(lookup.capture, {}, PhotoFileMetadata::hasLivePhotoPair(hit.path));
    return false;
}

bool FolderPhotoSource::handleCapture(const std::shared_ptr<Run>& run,
                                      const PhotoCaptureDateCache::Capture& capture) {
    const PhotoQuestion& q = run->question;
    if (!run->seen.insert(capture.path).second) return false;
    if (!isImageExtension(extension(capture.path))) return false;
    const std::string lowerPath = lower(capture.path);
    for (const std::string& term : q.terms)
        if (lowerPath.find(term) == std::string::npos) return false;
    const std::string name(lastComponent(capture.path));
    if (run->screenshotAlone && !isScreenshotName(name)) return false;
    if (!(capture.date >= q.range->start && capture.date < q.range->end)) return false;
    if (q.timeOfDay && !PhotoTimesOfDay::contains(*q.timeOfDay, capture.date, *calendar_))
        return false;
    // A folder no longer indexed keeps its files out of the answers.
    if (engine_ == nullptr || !engine_->holds(capture.path)) return false;
    readThen(capture.path, [this, run, capture, name](std::optional<PhotoFileMetadata::Read> read,
                                                      bool livePair) {
        if (read && read->dataless) {
            run->skipped.insert(capture.path);
        } else if (read && read->mtimeNs == capture.mtimeNs) {
            PhotoItem candidate = item(capture.path, name, capture.date, fromNs(capture.mtimeNs),
                                       read->info, livePair);
            if (passesMediaKinds(candidate, run->question.mediaKinds))
                run->items.push_back(std::move(candidate));
        }
        advance(run);
    });
    return true;
}

void FolderPhotoSource::finish(const std::shared_ptr<Run>& run) {
    // Written on a worker: a full cache is megabytes.
    QThreadPool::globalInstance()->start([dates = dates_] { dates->save(); });
    std::stable_sort(run->items.begin(), run->items.end(),
                     [](const PhotoItem& a, const PhotoItem& b) {
                         return a.date.value_or(Instant::min()) > b.date.value_or(Instant::min());
                     });
    if (run->items.size() > static_cast<std::size_t>(run->limit))
        run->items.resize(static_cast<std::size_t>(run->limit));
    Result result{std::move(run->items), static_cast<int>(run->skipped.size())};
    if (run->done) run->done(std::move(result));
}

}  // namespace tarnix::photos
