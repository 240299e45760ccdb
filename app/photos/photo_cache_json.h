// The one file form of the photo caches: a JSON object with the cache's
// version and its entries by key. Readers get the entries only when the file
// is whole and of their version; writers hand the entries and the version.
// Only the caches' own sources include this (it brings nlohmann-json).
//
// A cache holds up to 50,000 entries and is read when the first photo
// question needs it and written after every search that changed it, so
// neither side builds a document: the reader streams the file and hands
// each entry's values over as they stand, the writer writes each entry
// where it stands, in key order, exactly as the library would have written
// the whole document.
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

    // One value inside an entry, as the file holds it. An entry's values
    // come in file order, each container followed by what it holds; `next`
    // is the index of the value after it and its contents.
    struct Item {
        enum class Kind { null, boolean, integer, natural, real, string, object, array };
        Kind kind = Kind::null;
        std::string name;  // the member's name, inside an object
        std::string text;  // a string's
        std::int64_t integer = 0;
        std::uint64_t natural = 0;
        double real = 0;
        std::size_t next = 0;

        bool isNumber() const {
            return kind == Kind::integer || kind == Kind::natural || kind == Kind::real;
        }
        bool isInteger() const { return kind == Kind::integer || kind == Kind::natural; }
        // The number converted as a document's value converts it.
        template <class T>
        T number() const {
            return kind == Kind::integer   ? static_cast<T>(integer)
                   : kind == Kind::natural ? static_cast<T>(natural)
                                           : static_cast<T>(real);
        }
    };

    // One entry's object, read without a document: its members and what
    // they hold, valid until the reader's callback returns. The values may
    // be moved from.
    class Entry {
      public:
        Entry(Item* items, std::size_t count) : items_(items), count_(count) {}
        // The member called `name`; the last one when the file repeats it,
        // as a document keeps it. Null when there is none.
        Item* member(std::string_view name) const {
            Item* found = nullptr;
            eachMember([&](Item& item) {
                if (item.name == name) found = &item;
            });
            return found;
        }
        // Each member of the entry's object, in file order.
        template <class Each>
        void eachMember(Each f) const {
            for (std::size_t i = 0; i < count_; i = items_[i].next) f(items_[i]);
        }
        // Each value directly inside `container` (an object's members, a
        // list's elements), in file order.
        template <class Each>
        void each(const Item& container, Each f) const {
            for (std::size_t i = std::size_t(&container - items_) + 1; i < container.next;
                 i = items_[i].next)
                f(items_[i]);
        }

      private:
        Item* items_;
        std::size_t count_;
    };

    // No cache writes more entries than this, nor an entry of more values
    // or deeper lists and objects: a file that does is refused before what
    // it holds can take memory many times its size.
    static constexpr std::size_t kMaxEntries = 50'000;
    static constexpr std::size_t kMaxEntryValues = 1u << 16;
    static constexpr std::size_t kMaxEntryDepth = 16;

    // The version a cache writes and the oldest one it still reads (a file
    // of a version between them is taken as it stands).
    struct Versions {
        Versions(int version) : written(version), oldestRead(version) {}  // NOLINT: one version
        Versions(int version, int oldest) : written(version), oldestRead(oldest) {}
        bool reads(std::int64_t v) const { return v >= oldestRead && v <= written; }
        int written;
        int oldestRead;
    };

    // What reading a cache's text gave.
    enum class Reading {
        whole,         // every entry handed over and taken
        otherVersion,  // a well-formed cache of another version: replaced at the next save
        damaged,       // anything else
    };
    // Streams the "entries" object of `text`, one entry's key and object at
    // a time, to `entry`. Whole when the text was read whole and every entry
    // taken; other readings when the text is no JSON object, has no "entries"
    // object (or two), has another "version", holds an entry that is no
    // object, holds more than the limits above, or `entry` refused one: then
    // whatever was handed over must be dropped. Entries may come before the
    // version is known. A pure function of the bytes.
    using EntryReader = std::function<bool(std::string key, Entry& value)>;
    static Reading streamText(std::string_view text, Versions versions, const EntryReader& entry);
    // The same for the cache file at `path` (PhotoCacheFiles::read): true
    // when it was read whole. A file that is no regular file, is too large or
    // is damaged is set aside (PhotoCacheFiles::setAside).
    static bool streamEntries(const std::string& path, Versions versions, const EntryReader& entry);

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
