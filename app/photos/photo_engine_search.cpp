#include "photos/photo_engine_search.h"

#include <cstdlib>
#include <string_view>

#include "engine_client/engine_client.h"

namespace tarnix::photos {

std::vector<engine_client::Hit> EngineClientPhotoSearch::hits(const std::string& query,
                                                              std::uint32_t limit) {
    return client_.hits(query, limit);
}

std::optional<std::int64_t> EngineClientPhotoSearch::indexedMtime(const std::string& path) {
    tarnix_engine* engine = client_.engine();
    if (engine == nullptr || path.empty()) return std::nullopt;
    tarnix_file_info info{};
    if (tarnix_engine_history_lookup(engine, path.data(), path.size(), &info) != TARNIX_OK)
        return std::nullopt;
    // A file only the rename history knows has no record (id 0).
    // The engine answers with the path resolved through the file system.
    bool held = false;
    if (info.file_id != 0 && info.path != nullptr) {
        held = path == info.path;
        if (!held) {
            char* resolved = ::realpath(path.c_str(), nullptr);
            held = resolved != nullptr && std::string_view(resolved) == info.path;
            std::free(resolved);
        }
    }
    const std::int64_t mtime = info.mtime_ns;
    tarnix_file_info_free(&info);
    if (!held) return std::nullopt;
    return mtime;
}

}  // namespace tarnix::photos
