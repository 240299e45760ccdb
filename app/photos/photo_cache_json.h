// The one file form of the photo caches: a JSON object with the cache's
// version and its entries by key. Readers get the entries only when the file
// is whole and of their version; writers hand the entries and the version.
// Only the caches' own sources include this (it brings nlohmann-json).
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnix::photos {

struct PhotoCacheJson {
    // The "entries" object of the file; none when the file is missing, is
    // no JSON object, or has another "version".
    static std::optional<nlohmann::json> readEntries(const std::string& path, int version);
    // Writes {"version", "entries"} compactly through PhotoCacheFiles; an
    // entry that cannot be encoded logs `what` + " not saved: …" and nothing
    // is written.
    static void writeEntries(nlohmann::json entries, int version, const std::string& path,
                             std::string_view what);

    // Removes the entries with the smallest `order(entry)` until `limit`
    // remain: one sort over them all, only when the map has grown past it.
    template <class Map, class Order>
    static void evictBeyond(Map& entries, std::size_t limit, Order order) {
        if (entries.size() <= limit) return;
        std::vector<std::pair<typename Map::key_type, decltype(order(entries.begin()->second))>>
            ranked;
        ranked.reserve(entries.size());
        for (const auto& [key, entry] : entries) ranked.emplace_back(key, order(entry));
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
        const std::size_t surplus = ranked.size() - limit;
        for (std::size_t i = 0; i < surplus; ++i) entries.erase(ranked[i].first);
    }
};

}  // namespace tarnix::photos
