// The one file form of the photo caches: a JSON object with the cache's
// version and its entries by key. Readers get the entries only when the file
// is whole and of their version; writers hand the entries and the version.
// Only the caches' own sources include this (it brings nlohmann-json).
//
// A cache holds up to 50,000 entries and is read when the first photo
// question needs it and written after every search that changed it, so
// neither side builds a document of the whole file: the reader streams the
// file and builds one entry at a time, the writer writes each entry where it
// stands, in key order, exactly as the library would have written the whole
// document.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnix::photos {

struct PhotoCacheJson {
    // Writes one cache file's JSON compactly. Strings and numbers go
    // through the library's own serializer (a text that is not UTF-8 gets
    // U+FFFD, a non-finite number null, a double its shortest round-trip
    // form), except printable ASCII strings, which it would copy as they
    // stand; only the commas, colons and brackets are written here. Members
    // come out in the order they are written: write them in key order.
    class Writer {
      public:
        // `expectedBytes`: room made for the text at once.
        explicit Writer(std::size_t expectedBytes = 0);
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        void beginObject();
        void endObject();
        void beginArray();
        void endArray();
        // The next member's name, with the comma before it when needed.
        void key(std::string_view name);
        void string(std::string_view text);
        void number(double value);
        void integer(std::int64_t value);

        std::string take() { return std::move(out_); }

      private:
        struct Open {
            bool list = false;
            bool empty = true;  // nothing written in it yet
        };
        void beforeValue();
        void quoted(std::string_view text);

        std::string out_;  // before the serializer, which writes into it
        nlohmann::detail::serializer<nlohmann::json> serializer_;
        std::vector<Open> open_;
    };

    // Streams the "entries" object of the file, one entry's key and JSON
    // object at a time, to `entry`; true when the file was read whole and
    // every entry taken. False when it is missing, is no JSON object, has no
    // "entries" object (or two), has another "version", holds an entry that
    // is no object, or `entry` refused one: then whatever was handed over
    // must be dropped. Entries may come before the version is known.
    using EntryReader = std::function<bool(std::string key, nlohmann::json value)>;
    static bool readEntries(const std::string& path, int version, const EntryReader& entry);

    // Writes {"entries": {…}, "version": version} through PhotoCacheFiles:
    // the map's entries in key order, each an object whose members
    // `members(writer, entry)` writes (in key order too); an entry that
    // cannot be encoded logs `what` + " not saved: …" and nothing is written.
    // The text is made in one buffer, with room for a typical entry each.
    template <class Map, class Members>
    static void writeEntries(const Map& entries, int version, const std::string& path,
                             std::string_view what, Members members) {
        std::vector<const typename Map::value_type*> sorted;
        sorted.reserve(entries.size());
        for (const auto& element : entries) sorted.push_back(&element);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        writeDocument(
            [&](Writer& out) {
                for (const auto* element : sorted) {
                    out.key(element->first);
                    out.beginObject();
                    members(out, element->second);
                    out.endObject();
                }
            },
            version, path, what, sorted.size() * kTypicalEntryBytes);
    }
    // The same with `entries` writing the members of the entries object.
    static void writeDocument(const std::function<void(Writer&)>& entries, int version,
                              const std::string& path, std::string_view what,
                              std::size_t expectedBytes = 0);
    static constexpr std::size_t kTypicalEntryBytes = 192;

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
