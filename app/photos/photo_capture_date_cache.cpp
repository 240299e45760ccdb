/*
 * Remembers capture dates and a few other facts of photo files, so that a file need not be read
 * again while its modification time stays the same. Entries are held in entries_ under a key made
 * of time and path, and pathKey_ leads from a path to its current key, so a newer version of a
 * file replaces the older one. The JSON file is read once, at the first use that needs it, and
 * save() writes it back when something was stored. lock_ guards the maps, while saving_ lets one
 * save run at a time and is taken before lock_.
 */
#include "photos/photo_capture_date_cache.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "photos/photo_cache_json.h"

namespace tarnix::photos {

namespace {

// 31 years with 8 leap days: 11,323 days of 86,400 seconds.
constexpr std::int64_t kSecondsFrom1970To2001 = 978'307'200;

}  // namespace

PhotoCaptureDateCache::PhotoCaptureDateCache(std::optional<std::string> file)
    : file_(std::move(file)) {}

// The time comes first and contains no '|', so the first '|' ends it even when the path has one of
// its own. Time 1700 and /a/b.jpg give 1700|/a/b.jpg.
std::string PhotoCaptureDateCache::key(std::string_view path, std::int64_t mtimeNs) {
    std::string out = std::to_string(mtimeNs);
    out += '|';
    out += path;
    return out;
}

double PhotoCaptureDateCache::secondsSince2001(Instant t) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    // The offset is subtracted in whole nanoseconds, before the conversion to double can round. An
    // instant 978,307,201.5 seconds after 1970 gives 1.5.
    return static_cast<double>(ns - kSecondsFrom1970To2001 * 1'000'000'000) / 1e9;
}

// NaN fails this comparison and is refused as well. Values from the file must pass here before
// instantOf, whose conversion to a 64-bit integer is undefined for a double out of range.
bool PhotoCaptureDateCache::holdsInstant(double secondsSince2001) {
    return std::abs(secondsSince2001) <= kMaxSecondsFrom2001;
}

Instant PhotoCaptureDateCache::instantOf(double secondsSince2001) {
    // Rounds because the product can land just below the whole number meant, and the cast would
    // cut it down. For dates in the 2020s neighbouring doubles are about 119 ns apart, so a stored
    // instant may come back slightly shifted.
    const double ns = std::round(secondsSince2001 * 1e9);
    return Instant(std::chrono::duration_cast<Instant::duration>(std::chrono::nanoseconds(
        static_cast<std::int64_t>(ns) + kSecondsFrom1970To2001 * 1'000'000'000)));
}

// Of the contents, just the notPicture case is kept. infoOf restores that one and leaves contents
// at its default otherwise, so the round trip drops other distinctions.
PhotoCaptureDateCache::Facts PhotoCaptureDateCache::factsOf(const PhotoFileMetadata::Info& info) {
    return {info.pixelSize, info.isAnimated,
            info.contents == PhotoFileMetadata::Contents::notPicture, info.screenshotByMetadata};
}

PhotoFileMetadata::Info PhotoCaptureDateCache::infoOf(std::optional<Instant> capture,
                                                      const Facts& facts) {
    PhotoFileMetadata::Info info;
    info.captureDate = capture;
    info.pixelSize = facts.pixelSize;
    info.isAnimated = facts.animated;
    if (facts.notPicture) info.contents = PhotoFileMetadata::Contents::notPicture;
    info.screenshotByMetadata = facts.screenshot;
    return info;
}

// Lets a caller have the file read ahead of the first lookup.
void PhotoCaptureDateCache::load() {
    std::lock_guard guard(lock_);
    loadIfNeeded();
}

// The caller must hold lock_, since this fills the maps.
void PhotoCaptureDateCache::loadIfNeeded() {
    if (loaded_.load()) return;
    // Set before the reading, so a missing or refused file is not tried again on each lookup.
    loaded_.store(true);
    if (!file_) return;
    // Gathered aside and moved into entries_ at the end, so a file refused halfway leaves nothing
    // behind. Returning false for one entry refuses the whole file.
    std::unordered_map<std::string, Entry> entries;
    const bool whole = PhotoCacheJson::streamEntries(
        *file_, kVersion, [&](std::string k, PhotoCacheJson::Entry& value) {
            using Kind = PhotoCacheJson::Item::Kind;
            // Not const like the others, because its text is moved into the entry below.
            PhotoCacheJson::Item* path = value.member("path");
            const PhotoCacheJson::Item* mtime = value.member("mtimeNs");
            const PhotoCacheJson::Item* capture = value.member("capture");
            const PhotoCacheJson::Item* width = value.member("width");
            const PhotoCacheJson::Item* height = value.member("height");
            const PhotoCacheJson::Item* animated = value.member("animated");
            const PhotoCacheJson::Item* notPicture = value.member("notPicture");
            const PhotoCacheJson::Item* screenshot = value.member("screenshot");
            if (!path || path->kind != Kind::string) return false;
            if (!mtime || !mtime->isInteger()) return false;
            Entry entry{std::move(path->text), mtime->number<std::int64_t>(), std::nullopt, {}};
            // A missing or null capture is valid: it records that the file was read and no date
            // was found.
            if (capture && capture->kind != Kind::null) {
                if (!capture->isNumber() || !holdsInstant(capture->number<double>())) return false;
                entry.capture = capture->number<double>();
            }
            // A size needs both sides; one without the other refuses the file.
            if (width || height) {
                if (!width || !height || !width->isNumber() || !height->isNumber()) return false;
                entry.facts.pixelSize =
                    PixelSize{width->number<double>(), height->number<double>()};
            }
            // A missing flag keeps its default, which is how save() leaves out false ones.
            // Integers and booleans are accepted, and both number fields are looked at because an
            // integer may arrive in either.
            const auto flag = [](const PhotoCacheJson::Item* item, bool& out) {
                if (!item) return true;
                if (!item->isInteger() && item->kind != Kind::boolean) return false;
                out = item->integer != 0 || item->natural != 0;
                return true;
            };
            if (!flag(animated, entry.facts.animated) ||
                !flag(notPicture, entry.facts.notPicture) ||
                !flag(screenshot, entry.facts.screenshot))
                return false;
            entries.insert_or_assign(std::move(k), std::move(entry));
            return true;
        });
    if (!whole) return;
    entries_ = std::move(entries);
    pathKey_.clear();
    // pathKey_ is not stored in the file; it is rebuilt from the entries.
    for (const auto& [k, entry] : entries_) pathKey_[entry.path] = k;
}

// A file whose modification time has changed has another key and is not found. The first value of
// the result tells a photo known to have no date from one not in the cache, as capture is empty
// for both.
PhotoCaptureDateCache::Lookup PhotoCaptureDateCache::captureDate(const std::string& path,
                                                                 std::int64_t mtimeNs) {
    std::lock_guard guard(lock_);
    loadIfNeeded();
    const auto it = entries_.find(key(path, mtimeNs));
    if (it == entries_.end()) return {};
    Lookup out{true, std::nullopt, it->second.facts};
    if (it->second.capture) out.capture = instantOf(*it->second.capture);
    return out;
}

void PhotoCaptureDateCache::store(const std::string& path, std::int64_t mtimeNs,
                                  std::optional<Instant> capture, const Facts& facts) {
    std::lock_guard guard(lock_);
    // Loads first, because a later load would replace entries_ and lose what was stored here.
    loadIfNeeded();
    std::string k = key(path, mtimeNs);
    // If /a.jpg was stored with time 100 and now comes with 200, the entry 100|/a.jpg is dropped.
    // With the same key nothing is erased and the entry is overwritten below.
    if (const auto previous = pathKey_.find(path);
        previous != pathKey_.end() && previous->second != k)
        entries_.erase(previous->second);
    Entry entry{path, mtimeNs, std::nullopt, facts};
    if (capture) entry.capture = secondsSince2001(*capture);
    entries_.insert_or_assign(k, std::move(entry));
    // The key is moved only now, after entries_ has taken its copy.
    pathKey_[path] = std::move(k);
    dirty_ = true;
    if (entries_.size() <= kMaxEntries) return;
    // The oldest versions by modification time go first.
    std::vector<std::pair<const std::string*, const Entry*>> order;
    order.reserve(entries_.size());
    for (const auto& [key, e] : entries_) order.emplace_back(&key, &e);
    // One entry over the limit gives a surplus of 1. The entry just stored can be the one to go,
    // if its modification time is the oldest.
    const std::size_t surplus = order.size() - kMaxEntries;
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.second->mtimeNs < b.second->mtimeNs;
    });
    // The keys are copied, because erasing an entry frees the string that order points to.
    std::vector<std::string> gone;
    gone.reserve(surplus);
    for (std::size_t i = 0; i < surplus; ++i) gone.push_back(*order[i].first);
    for (const std::string& g : gone) {
        const auto it = entries_.find(g);
        // The path is forgotten only if it still leads to the entry being removed, not to another
        // version of the file.
        if (const auto p = pathKey_.find(it->second.path); p != pathKey_.end() && p->second == g)
            pathKey_.erase(p);
        entries_.erase(it);
    }
}

// Goes through the whole map, so the result comes in no particular order. The range includes its
// start but not its end, and entries without a date are left out.
std::vector<PhotoCaptureDateCache::Capture> PhotoCaptureDateCache::captures(
    const PhotoDateRange& range) {
    std::lock_guard guard(lock_);
    loadIfNeeded();
    std::vector<Capture> out;
    for (const auto& [k, entry] : entries_) {
        if (!entry.capture) continue;
        const Instant date = instantOf(*entry.capture);
        if (date >= range.start && date < range.end)
            out.push_back({entry.path, entry.mtimeNs, date, entry.facts});
    }
    return out;
}

void PhotoCaptureDateCache::save() {
    // Held until the file is written, so a second save waits and an older copy cannot overwrite a
    // newer one.
    std::lock_guard saving(saving_);
    std::unordered_map<std::string, Entry> entries;
    {
        // Searches go on while the copy is written.
        std::lock_guard guard(lock_);
        if (!dirty_ || !file_) return;
        // Cleared under the same lock as the copy is made. A store during the writing sets it
        // again, and the next save picks that entry up.
        dirty_ = false;
        entries = entries_;
    }
    // The names are written in alphabetical order, the order in which the library's own object
    // would give them; that is why height and width stand apart. Keep a new member in its sorted
    // place. Members that are false or unknown are left out, and loadIfNeeded reads their absence
    // as the default.
    PhotoCacheJson::writeEntries(entries, kVersion, *file_, "photo date cache",
                                 [](PhotoCacheJson::Writer& out, const Entry& entry) {
                                     if (entry.facts.animated) {
                                         out.key("animated");
                                         out.integer(1);
                                     }
                                     if (entry.capture) {
                                         out.key("capture");
                                         out.number(*entry.capture);
                                     }
                                     if (const auto& size = entry.facts.pixelSize) {
                                         out.key("height");
                                         out.number(size->height);
                                     }
                                     out.key("mtimeNs");
                                     out.integer(entry.mtimeNs);
                                     if (entry.facts.notPicture) {
                                         out.key("notPicture");
                                         out.integer(1);
                                     }
                                     out.key("path");
                                     out.string(entry.path);
                                     if (entry.facts.screenshot) {
                                         out.key("screenshot");
                                         out.integer(1);
                                     }
                                     if (const auto& size = entry.facts.pixelSize) {
                                         out.key("width");
                                         out.number(size->width);
                                     }
                                 });
}

// Counts what is in memory and does not trigger the load, so it gives 0 before the first use.
std::size_t PhotoCaptureDateCache::size() {
    std::lock_guard guard(lock_);
    return entries_.size();
}

}  // namespace tarnix::photos
