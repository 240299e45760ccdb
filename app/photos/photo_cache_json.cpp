#include "photos/photo_cache_json.h"

#include "photos/photo_cache_files.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_stamp_cache.h"

namespace tarnix::photos {

namespace {

// The platform's distant past: 1 January of year 1, in seconds since 2001.
constexpr double kDistantPast = -63'114'076'800.0;

}  // namespace

double PhotoStamp::of(const launcher::PhotoItem& item) {
    if (item.modificationDate)
        return PhotoCaptureDateCache::secondsSince2001(*item.modificationDate);
    if (item.date) return PhotoCaptureDateCache::secondsSince2001(*item.date);
    return kDistantPast;
}

std::optional<nlohmann::json> PhotoCacheJson::readEntries(const std::string& path, int version) {
    const auto bytes = PhotoCacheFiles::read(path);
    if (!bytes) return std::nullopt;
    auto json = nlohmann::json::parse(*bytes, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto stored = json.find("version");
    const auto entries = json.find("entries");
    if (stored == json.end() || !stored->is_number_integer() || *stored != version)
        return std::nullopt;
    if (entries == json.end() || !entries->is_object()) return std::nullopt;
    return std::move(*entries);
}

void PhotoCacheJson::writeEntries(nlohmann::json entries, int version, const std::string& path,
                                  std::string_view what) {
    std::string bytes;
    try {
        bytes = nlohmann::json{{"version", version}, {"entries", std::move(entries)}}.dump(
            -1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception& e) {
        // A path or a text that is not UTF-8 cannot be encoded.
        PhotoCacheFiles::logNotSaved(what, e.what());
        return;
    }
    PhotoCacheFiles::write(bytes, path, what);
}

}  // namespace tarnix::photos
