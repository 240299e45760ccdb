/*
 * Answers a photo question from the desktop's photo library. items() turns the question into one
 * shared fetch, picks a route by media kinds and terms, and lets a Call collect the photos; what
 * is taken is then filtered by time of day, sorted and cut. Call carries the seen ids, the missing
 * ids and the failure mark from fetch to fetch, so album titles must be recorded before photos are
 * taken, and the failure mark is read after the last fetch. thumbnail(), exportedFile() and show()
 * start again from an item's identifier and look the photo up in a newly opened library.
 */
#include "photos/library_photo_source.h"

#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "log/tarnix_log.h"
#include "photos/date_scanner.h"
#include "photos/photo_file_metadata.h"
#include "photos/photo_search.h"
#include "photos/photo_text.h"
#include "preview/core/file_readers.h"

namespace tarnix::photos {

namespace lib = platform::photolib;

namespace {

bool hasMediaKind(const std::vector<PhotoMediaKind>& kinds, PhotoMediaKind kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// stat follows links, so a link to a photo counts, while a dangling link or a directory does not.
// An empty path, as for a photo with no edited version, is refused before the call.
bool regularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The path with its links and dots resolved; none when it cannot be.
std::optional<std::string> resolvedPath(const std::string& path) {
    // realpath needs a buffer of PATH_MAX bytes, and it fails for a path that does not exist.
    char buffer[PATH_MAX];
    if (!::realpath(path.c_str(), buffer)) return std::nullopt;
    return std::string(buffer);
}

std::string fileName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The first second not before the instant: library dates are whole seconds.
std::int64_t secondsFrom(Instant t) {
    // Integer division cuts toward zero, so a positive instant with a fraction needs one second
    // more: 1500 ms gives 1, and 1000 < 1500 makes it 2. For -1500 ms the cut already gives -1,
    // the first whole second after it.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch());
    const std::int64_t s = ms.count() / 1000;
    return s * 1000 < ms.count() ? s + 1 : s;
}

Instant instant(std::int64_t seconds) {
    return Instant(std::chrono::seconds(seconds));
}

bool isRawPhoto(const lib::LibraryPhoto& photo) {
    // Either sign is enough: a file the library has not marked as RAW is still found by its
    // extension.
    return photo.raw || PhotoFileMetadata::isRawExtension(PhotoFileMetadata::extension(photo.path));
}

bool isAnimated(const lib::LibraryPhoto& photo) {
    // A gif is settled by its extension, moving or not; info() is asked just for the other
    // formats.
    return PhotoFileMetadata::extension(photo.path) == "gif" ||
           PhotoFileMetadata::info(photo.path).isAnimated;
}

std::vector<std::string> screenshotPrefixes() {
    return {PhotoFileMetadata::kScreenshotPrefixes.begin(),
            PhotoFileMetadata::kScreenshotPrefixes.end()};
}

std::optional<PhotoItem::PixelSize> sizeOf(const lib::LibraryPhoto& photo) {
    // A width or height of zero or less means the size is not known, and such a photo cannot pass
    // as a panorama.
    if (photo.width <= 0 || photo.height <= 0) return std::nullopt;
    return PhotoItem::PixelSize{double(photo.width), double(photo.height)};
}

}  // namespace

// The state of one items() call: the fetch every pass shares, the photos
// taken and the ids already seen.
struct LibraryPhotoSource::Call {
    Call(const PhotoQuestion& q, lib::PhotoLibraryReader& r) : question(q), reader(r) {}

    // Both references belong to the items() call that builds this object and must outlive it.
    const PhotoQuestion& question;
    lib::PhotoLibraryReader& reader;
    std::size_t limit = 0;  // the working limit
    lib::LibraryFetch fetch;
    bool screenshotsOnly = false;  // the question's subjects name screenshots
    bool panoramas = false;
    bool animations = false;
    std::vector<PhotoItem> taken;
    // The albums' titles given to photos taken with no place of their own.
    std::unordered_map<std::int64_t, std::string> places;
    // Holds photos with and without a file, so one reached through two albums, or again by the
    // screenshot pass, is handled once.
    std::unordered_set<std::int64_t> seen;
    // Ids whose original file was not there; the size of this set becomes the result's skipped
    // count.
    std::unordered_set<std::int64_t> missing;
    // The files behind each photo taken, by the photo's identifier.
    std::unordered_map<std::string, std::vector<std::string>> files;
    // Set when a fetch or the album listing fails and never cleared, so a later success cannot
    // hide an earlier failure.
    bool failed = false;

    // What the library's own fetch cannot tell: the same per-file facts
    // the folder source goes by. These bound every fetch of the call.
    bool passes(const lib::LibraryPhoto& photo, bool screenshotPass) const {
        // The fetch's prefixes merely narrow the choice; the name itself has to pass here too.
        if ((screenshotsOnly || screenshotPass) &&
            !PhotoFileMetadata::isScreenshotName(fileName(photo.path)))
            return false;
        if (panoramas && !(sizeOf(photo) && PhotoFileMetadata::isPanorama(*sizeOf(photo))))
            return false;
        if (animations && !isAnimated(photo)) return false;
        return true;
    }

    // Every photo of the fetch that passes, up to the working limit.
    std::vector<lib::LibraryPhoto> gather(
        const lib::LibraryFetch& f, const std::function<bool(const lib::LibraryPhoto&)>& keep) {
        std::vector<lib::LibraryPhoto> out;
        // The callback's return value asks for more photos, so false at the limit ends the fetch
        // early. Photos that fail the tests do not count toward the limit.
        if (!reader.photos(f, [&](const lib::LibraryPhoto& photo) {
                if (passes(photo, false) && keep(photo)) out.push_back(photo);
                return out.size() < limit;
            }))
            failed = true;
        return out;
    }

    void take(const lib::LibraryPhoto& photo, const std::string& place, bool forceRaw) {
        // The limit is tested before the id is recorded, so a photo turned away for lack of room
        // is not marked as seen. The insert then refuses an id met before, which leaves the photo
        // with the place it was first given.
        if (taken.size() >= limit || !seen.insert(photo.id).second) return;
        if (!regularFile(photo.path)) {
            missing.insert(photo.id);
            return;
        }
        // A place passed by the caller wins; the titles recorded by placeByAlbumsNamingClauses()
        // are looked up just when there is none.
        const auto filed = place.empty() ? places.find(photo.id) : places.end();
        taken.push_back(item(photo, filed == places.end() ? place : filed->second, forceRaw));
        // Original and edited version are both listed, each as the library spells it and with
        // links resolved, so that either spelling of the same file can be matched.
        std::vector<std::string>& behind = files[std::to_string(photo.id)];
        for (const std::string& path : {photo.path, photo.editedPath}) {
            if (path.empty()) continue;
            behind.push_back(path);
            if (const auto resolved = resolvedPath(path)) behind.push_back(*resolved);
        }
    }

    // The user's own filing answers for pictures: a photo in an album whose
    // title names one of the question's subjects ("Beach 2024") carries that
    // title, which then meets the subject's clause.
    void placeByAlbumsNamingClauses() {
        for (const lib::LibraryAlbum& album : albums([&](const std::string& title) {
                 return std::any_of(
                     question.clauses.begin(), question.clauses.end(),
                     [&](const PhotoClause& c) { return PhotoQuestion::names(c, title); });
             })) {
            // The copy keeps the date, flag and name bounds of the shared fetch and adds the
            // album.
            lib::LibraryFetch f = fetch;
            f.album = album;
            // emplace leaves an existing entry alone, so a photo in two matching albums carries
            // the title of the one the library lists first.
            for (const auto& p : gather(f, [](const auto&) { return true; }))
                places.emplace(p.id, album.title);
        }
    }

    // Takes the photos of a fetch in order until the working limit.
    void takeAll(lib::LibraryFetch f, const std::string& place, bool screenshotPass) {
        // f is the method's own copy, so the prefixes set here do not leak into the shared fetch.
        if (screenshotPass) f.namePrefixes = screenshotPrefixes();
        if (!reader.photos(f, [&](const lib::LibraryPhoto& photo) {
                if (passes(photo, screenshotPass)) take(photo, place, false);
                return taken.size() < limit;
            }))
            failed = true;
    }

    PhotoItem item(const lib::LibraryPhoto& photo, const std::string& place, bool forceRaw) const {
        PhotoItem out;
        out.origin = PhotoOrigin{PhotoOrigin::Library{std::to_string(photo.id)}};
        // The file's time stands in when there is no exposure time, and the item says so. With
        // neither, the date stays empty and a time-of-day question drops the photo.
        if (photo.exposureTime) {
            out.date = instant(*photo.exposureTime);
        } else if (photo.fileTime) {
            out.date = instant(*photo.fileTime);
            out.dateIsFileDate = true;
        }
        out.filename = fileName(photo.path);
        out.place = place;
        out.pixelSize = sizeOf(photo);
        out.isScreenshot = PhotoFileMetadata::isScreenshotName(out.filename);
        out.isFavorite = photo.flagged;
        out.isPanorama = out.pixelSize && PhotoFileMetadata::isPanorama(*out.pixelSize);
        out.isLivePhoto = PhotoFileMetadata::hasLivePhotoPair(photo.path);
        out.isRaw = forceRaw || isRawPhoto(photo);
        // When animations were asked for, passes() has already examined the photo, so its file is
        // not looked at again. Otherwise the extension alone decides.
        out.isAnimation = animations || PhotoFileMetadata::extension(photo.path) == "gif";
        if (photo.fileTime) out.modificationDate = instant(*photo.fileTime);
        return out;
    }

    // The albums whose lower-case title holds every term, in the library's order.
    std::vector<lib::LibraryAlbum> albums() {
        // Titles arrive here in lower case and the terms are compared as they stand, so the terms
        // must be lower case already. Matching is by substring: "paris" is found in "parisian
        // trips".
        return albums([&](const std::string& title) {
            return std::all_of(
                question.terms.begin(), question.terms.end(),
                [&](const std::string& term) { return title.find(term) != std::string::npos; });
        });
    }
    // The albums whose lower-case title is kept, in the library's order.
    std::vector<lib::LibraryAlbum> albums(const std::function<bool(const std::string&)>& keep) {
        std::vector<lib::LibraryAlbum> out;
        const auto all = reader.albums();
        // An unreadable album list is a failure, unlike a list in which no title matches; both
        // return an empty vector, and the mark tells them apart.
        if (!all) {
            failed = true;
            return out;
        }
        for (const lib::LibraryAlbum& album : *all)
            if (keep(lowerCase(album.title))) out.push_back(album);
        return out;
    }
};

// The calendar is cloned, so the caller's own need not outlive the source.
LibraryPhotoSource::LibraryPhotoSource(std::shared_ptr<lib::PhotoLibrary> library,
                                       const icu::Calendar& calendar, Show show)
    : library_(std::move(library)), calendar_(calendar.clone()), show_(std::move(show)) {}

LibraryPhotoSource::~LibraryPhotoSource() = default;

// The time-of-day filter runs after the fetch and throws photos away, so more are gathered first:
// a limit of 100 gives 400, and 600 gives 2000 because 2400 is over the cap. A negative limit
// counts as 0.
int LibraryPhotoSource::workingLimit(const PhotoQuestion& question, int limit) {
    if (!question.timeOfDay) return std::max(0, limit);
    return std::clamp(4 * limit, 0, kMostWithTimeOfDay);
}

std::optional<std::int64_t> LibraryPhotoSource::libraryId(const PhotoItem& item) {
    const auto* library = std::get_if<PhotoOrigin::Library>(&item.origin.value);
    if (!library) return std::nullopt;
    const std::string& text = library->identifier;
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The number must fill the whole text: "12a" stops early, an overflowing number sets ec, and
    // negative ids are refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || id < 0)
        return std::nullopt;
    return id;
}

PhotosLibrarySource::Result LibraryPhotoSource::items(const PhotoQuestion& question, int limit) {
    lib::PhotoLibrary::Opened opened = library_->open();
    if (!opened.reader) {
        // An empty error means there is no library at all, which is reported as not read but is
        // not logged.
        if (!opened.error.empty())
            shell::TarnixLog::event(shell::TarnixLog::Logger::open,
                                    "photo library not read: " + opened.error);
        return {{}, 0, false, opened.error, {}};
    }
    Call call(question, *opened.reader);
    call.limit = static_cast<std::size_t>(workingLimit(question, limit));
    if (question.range) {
        // Rounding both ends up keeps the half-open range exact for whole-second dates: from 1.5 s
        // until 3.2 s becomes 2 until 4, which holds the seconds 2 and 3.
        call.fetch.from = secondsFrom(question.range->start);
        call.fetch.until = secondsFrom(question.range->end);
    }
    const auto subjects = question.subjects();
    // One screenshot subject is enough to bound the whole question, even when another subject
    // stands beside it.
    call.screenshotsOnly =
        std::find(subjects.begin(), subjects.end(), PhotoSubject::screenshot) != subjects.end();
    // The library narrows by path first; the file name decides.
    if (call.screenshotsOnly) call.fetch.namePrefixes = screenshotPrefixes();
    call.fetch.flaggedOnly = hasMediaKind(question.mediaKinds, PhotoMediaKind::favorite);
    call.panoramas = hasMediaKind(question.mediaKinds, PhotoMediaKind::panorama);
    call.animations = hasMediaKind(question.mediaKinds, PhotoMediaKind::animation);
    const bool raw = hasMediaKind(question.mediaKinds, PhotoMediaKind::raw);
    const bool live = hasMediaKind(question.mediaKinds, PhotoMediaKind::livePhoto);
    const bool words = !question.terms.empty();

    // The first route walks the whole library, the second the albums matching the terms. RAW and
    // live photos need sets of candidates that can be intersected, so they take the third.
    if (!raw && !live && !words) {
        if (!question.clauses.empty()) call.placeByAlbumsNamingClauses();
        call.takeAll(call.fetch, "", false);
    } else if (!raw && !live) {
        // Events and tags stand for albums; their title is the place, which
        // the run's name match then finds the terms in.
        for (const lib::LibraryAlbum& album : call.albums()) {
            // A photo in several matching albums is taken with the first one's title, as take()
            // refuses it afterwards.
            lib::LibraryFetch f = call.fetch;
            f.album = album;
            call.takeAll(f, album.title, false);
        }
    } else {
        std::vector<lib::LibraryPhoto> candidates;
        if (raw) candidates = call.gather(call.fetch, isRawPhoto);
        if (live) {
            const auto paired = call.gather(call.fetch, [](const lib::LibraryPhoto& p) {
                return PhotoFileMetadata::hasLivePhotoPair(p.path);
            });
            // Asked for together, RAW and live photo both have to hold, so the candidates are cut
            // down to the ids found in both sets.
            if (raw) {
                std::unordered_set<std::int64_t> ids;
                for (const auto& p : paired) ids.insert(p.id);
                std::erase_if(candidates, [&](const auto& p) { return !ids.contains(p.id); });
            } else {
                candidates = paired;
            }
        }
        // A photo in any one of the matching albums stays. With no matching album the set is empty
        // and no candidate is left.
        if (words) {
            std::unordered_set<std::int64_t> inAlbums;
            for (const lib::LibraryAlbum& album : call.albums()) {
                lib::LibraryFetch f = call.fetch;
                f.album = album;
                for (const auto& p : call.gather(f, [](const auto&) { return true; }))
                    inAlbums.insert(p.id);
            }
            std::erase_if(candidates, [&](const auto& p) { return !inAlbums.contains(p.id); });
        }
        for (const lib::LibraryPhoto& photo : candidates) call.take(photo, "", raw);
    }

    // Pictures of text are most often screenshots: they join a question
    // with words even when no album matched.
    if (!raw && !live && (words || !question.phrases.empty()) && call.taken.size() < call.limit)
        call.takeAll(call.fetch, "", true);

    if (call.failed) {
        const std::string error = opened.reader->error();
        shell::TarnixLog::event(shell::TarnixLog::Logger::open, "photo library not read: " + error);
        return {{}, 0, false, error.empty() ? std::string("unknown error") : error, {}};
    }

    std::vector<PhotoItem> items = std::move(call.taken);
    if (question.timeOfDay) {
        // An item without a date has no hour to test and is dropped. The range is tested again on
        // the item's own date, with its start included and its end excluded.
        std::erase_if(items, [&](const PhotoItem& item) {
            if (!item.date) return true;
            if (question.range &&
                !(*item.date >= question.range->start && *item.date < question.range->end))
                return true;
            return !PhotoTimesOfDay::contains(*question.timeOfDay, *item.date, *calendar_);
        });
    }
    // Sorting comes before the cut, so the photos lost to the limit are the oldest of those taken.
    PhotoSearch::sortNewestFirst(items);
    if (items.size() > static_cast<std::size_t>(std::max(0, limit)))
        items.resize(static_cast<std::size_t>(std::max(0, limit)));
    // Built after the cut, so it names just the files of the items returned. Each identifier
    // belongs to one item, which is why its paths can be moved out.
    std::unordered_set<std::string> files;
    for (const PhotoItem& item : items)
        if (const auto* library = std::get_if<PhotoOrigin::Library>(&item.origin.value))
            for (std::string& path : call.files[library->identifier]) files.insert(std::move(path));
    return {std::move(items), static_cast<int>(call.missing.size()), true, {}, std::move(files)};
}

// The library is opened anew for each lookup, so the answer reflects its present state. A file
// item, a malformed id and an unreadable library all give none.
std::optional<lib::LibraryPhoto> LibraryPhotoSource::lookUp(const PhotoItem& item) {
    const auto id = libraryId(item);
    if (!id) return std::nullopt;
    lib::PhotoLibrary::Opened opened = library_->open();
    if (!opened.reader) return std::nullopt;
    return opened.reader->photo(*id);
}

// An empty editedPath fails regularFile(), so a photo without edits falls through to its original.
std::optional<std::string> LibraryPhotoSource::currentFile(const lib::LibraryPhoto& photo) {
    if (regularFile(photo.editedPath)) return photo.editedPath;
    if (regularFile(photo.path)) return photo.path;
    return std::nullopt;
}

std::optional<QImage> LibraryPhotoSource::thumbnail(const PhotoItem& item, int side) {
    const auto photo = lookUp(item);
    if (!photo) return std::nullopt;
    // The library's own picture shows its edits and costs one small decode.
    if (const auto cached = library_->cachedPicture(photo->id, side))
        if (auto image = preview::readers::decodeScaled(QString::fromStdString(*cached), side))
            return image;
    // Reached when the library has no cached picture for this side, or when the one it has does
    // not decode.
    const auto file = currentFile(*photo);
    if (!file) return std::nullopt;
    return preview::readers::decodeScaled(QString::fromStdString(*file), side);
}

std::optional<std::string> LibraryPhotoSource::exportedFile(const PhotoItem& item) {
    const auto photo = lookUp(item);
    if (!photo) return std::nullopt;
    return currentFile(*photo);
}

// False when the photo or its file is gone, when no Show was given, or when Show itself fails.
bool LibraryPhotoSource::show(const PhotoItem& item) {
    const auto file = exportedFile(item);
    return file && show_ && show_(*file);
}

}  // namespace tarnix::photos
