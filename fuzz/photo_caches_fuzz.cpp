// The photo caches (capture dates, labels, recognized text) read from a file
// of arbitrary bytes in the program's folder: nothing may crash, a file that
// does not read whole leaves the cache empty, and what a cache read, saved
// with one more photo and read again, is the same cache with that photo in
// it (dates to the microsecond). The streaming reader under them keeps its
// limits whatever the text.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "fuzz_scratch.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_cache_json.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_classifier.h"
#include "photos/photo_text_index.h"
#include "platform/ocr/text_recognizer.h"

using namespace tarnix::photos;
using tarnix::fuzz::require;
using tarnix::launcher::PhotoItem;
using tarnix::launcher::PhotoOrigin;

namespace {

using std::chrono::microseconds;

bool near(Instant a, Instant b) {
    return a - b <= microseconds(1) && b - a <= microseconds(1);
}

PhotoItem photo(std::string path) {
    PhotoItem item;
    item.origin.value = PhotoOrigin::File{std::move(path)};
    item.modificationDate = Instant(std::chrono::seconds(1'700'000'000));
    return item;
}

// Every capture date of the cache, by path and version (two keys of a
// file may name the same ones), then date.
std::vector<PhotoCaptureDateCache::Capture> everything(PhotoCaptureDateCache& cache) {
    const PhotoDateRange all{Instant::min(), Instant::max(), "all"};
    std::vector<PhotoCaptureDateCache::Capture> out = cache.captures(all);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.path, a.mtimeNs, a.date) < std::tie(b.path, b.mtimeNs, b.date);
    });
    return out;
}

void dates(const std::string& file) {
    PhotoCaptureDateCache cache(file);
    cache.load();
    require(cache.size() <= PhotoCaptureDateCache::kMaxEntries);
    cache.store("/fuzz/new.jpg", 1, Instant(std::chrono::seconds(1'600'000'000)));
    cache.save();
    const auto stored = everything(cache);
    PhotoCaptureDateCache again(file);
    again.load();
    require(again.size() == cache.size());
    const auto reread = everything(again);
    require(reread.size() == stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i)
        require(reread[i].path == stored[i].path && reread[i].mtimeNs == stored[i].mtimeNs &&
                near(reread[i].date, stored[i].date));
}

template <class Cache, class Value, class Cached>
void stampCache(const std::string& file, const Value& value, Cached cached) {
    const auto recognizer = std::make_shared<tarnix::platform::ocr::FakeTextRecognizer>();
    const PhotoItem item = photo("/fuzz/new.jpg");
    std::size_t size = 0;
    {
        Cache cache(file, recognizer);
        (void)cached(cache, photo("/fuzz/other.jpg"));  // reads the file
        cache.store(value, item);
        size = cache.size();
        require(size <= Cache::kMaxEntries + 1);
        cache.save();
    }
    Cache again(file, recognizer);
    require(cached(again, item).has_value());
    require(again.size() == size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);

    // The streaming reader alone, for a version the first byte picks.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t entries = 0;
    (void)PhotoCacheJson::streamText(text, data[0] % 3, [&](std::string, PhotoCacheJson::Entry& e) {
        require(++entries <= PhotoCacheJson::kMaxEntries);
        std::size_t values = 0;
        e.eachMember([&](PhotoCacheJson::Item& item) {
            ++values;
            if (item.kind == PhotoCacheJson::Item::Kind::object ||
                item.kind == PhotoCacheJson::Item::Kind::array)
                e.each(item, [&](const PhotoCacheJson::Item&) { ++values; });
        });
        require(values <= PhotoCacheJson::kMaxEntryValues);
        return data[0] & 4;
    });

    // The same bytes as the file of one of the three caches.
    const std::string folder = tarnix::fuzz::freshScratchFolder("Tarnix");
    switch (data[0] % 3) {
        case 0:
            dates(tarnix::fuzz::writeScratchFile("photo-dates.json", bytes, folder));
            break;
        case 1:
            stampCache<PhotoClassifier>(
                tarnix::fuzz::writeScratchFile("photo-labels.json", bytes, folder),
                PhotoClassifier::Labels{{"people", 0.75f}},
                [](PhotoClassifier& c, const PhotoItem& item) { return c.cachedLabels(item); });
            break;
        default:
            stampCache<PhotoTextIndex>(
                tarnix::fuzz::writeScratchFile("photo-text.json", bytes, folder),
                std::vector<std::string>{"TOTAL 12.50"},
                [](PhotoTextIndex& c, const PhotoItem& item) { return c.cachedLines(item); });
            break;
    }
    return 0;
}
