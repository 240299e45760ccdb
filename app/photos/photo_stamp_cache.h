// One value per photo, kept with the photo's stamp (its modification date,
// else its date) so a changed photo is looked at again: the label and the
// text caches. Loaded lazily once from its versioned file, written back only
// when changed, at most 50,000 photos (the oldest stamps go first). Every
// operation takes the cache's lock: any thread may call.
// Only the caches' own sources include this (it brings nlohmann-json).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "launcher/photo_item.h"
#include "photos/photo_cache_json.h"

namespace tarnix::photos {

struct PhotoStamp {
    // The modification date, else the date, else the distant past, in
    // seconds since 2001-01-01 00:00:00 UTC.
    static double of(const launcher::PhotoItem& item);
};

template <class Value>
class PhotoStampCache {
  public:
    static constexpr std::size_t kMaxEntries = 50'000;
    // A stored value from the entry's member that holds it; none makes the
    // whole file unusable.
    using Decode =
        std::function<std::optional<Value>(const PhotoCacheJson::Entry&, PhotoCacheJson::Item&)>;
    // Writes the members of a value's entry besides its stamp, in key
    // order, all of them named before "stamp" (the stamp comes last).
    using Encode = std::function<void(PhotoCacheJson::Writer&, const Value&)>;

    // `versions`: the version written and the older ones still read as they
    // stand.
    PhotoStampCache(std::optional<std::string> file, PhotoCacheJson::Versions versions,
                    std::string valueName, std::string what, Decode decode, Encode encode)
        : file_(std::move(file)),
          version_(versions),
          valueName_(std::move(valueName)),
          what_(std::move(what)),
          decode_(std::move(decode)),
          encode_(std::move(encode)) {}

    std::optional<Value> cached(const launcher::PhotoItem& item) {
        std::lock_guard guard(lock_);
        loadIfNeeded();
        const auto it = entries_.find(item.id());
        if (it == entries_.end() || it->second.first != PhotoStamp::of(item)) return std::nullopt;
        return it->second.second;
    }

    void store(Value value, const launcher::PhotoItem& item) {
        update(item, [&](const Value*) { return std::move(value); });
    }

    // Stores `make(current)`, with `current` the item's value while its stamp
    // holds (else null), in one step: no other store comes between.
    template <class Make>
    void update(const launcher::PhotoItem& item, Make make) {
        std::lock_guard guard(lock_);
        loadIfNeeded();
        const double stamp = PhotoStamp::of(item);
        const auto it = entries_.find(item.id());
        const Value* current =
            it != entries_.end() && it->second.first == stamp ? &it->second.second : nullptr;
        Value value = make(current);
        entries_.insert_or_assign(item.id(), Entry{stamp, std::move(value)});
        dirty_ = true;
        PhotoCacheJson::evictBeyond(entries_, kMaxEntries, [](const Entry& e) { return e.first; });
    }

    void save() {
        std::lock_guard guard(lock_);
        if (!dirty_ || !file_) return;
        dirty_ = false;
        // The members in key order, as the file lists them.
        PhotoCacheJson::writeEntries(entries_, version_.written, *file_, what_,
                                     [&](PhotoCacheJson::Writer& out, const Entry& entry) {
                                         encode_(out, entry.second);
                                         out.key("stamp");
                                         out.number(entry.first);
                                     });
    }

    // Drops everything for good: nothing is written back and the file is
    // not read again.
    void forget() {
        std::lock_guard guard(lock_);
        entries_.clear();
        loaded_ = true;
        dirty_ = false;
    }

    std::size_t size() {
        std::lock_guard guard(lock_);
        return entries_.size();
    }

  private:
    using Entry = std::pair<double, Value>;  // stamp, value

    void loadIfNeeded() {
        if (loaded_) return;
        loaded_ = true;
        if (!file_) return;
        std::unordered_map<std::string, Entry> entries;
        const bool whole = PhotoCacheJson::streamEntries(
            *file_, version_, [&](std::string key, PhotoCacheJson::Entry& value) {
                const PhotoCacheJson::Item* stamp = value.member("stamp");
                PhotoCacheJson::Item* stored = value.member(valueName_);
                if (!stamp || !stamp->isNumber() || !stored) return false;
                std::optional<Value> decoded = decode_(value, *stored);
                if (!decoded) return false;
                entries.insert_or_assign(std::move(key),
                                         Entry{stamp->number<double>(), std::move(*decoded)});
                return true;
            });
        if (!whole) return;
        entries_ = std::move(entries);
    }

    std::optional<std::string> file_;
    PhotoCacheJson::Versions version_;
    std::string valueName_;
    std::string what_;
    Decode decode_;
    Encode encode_;
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    bool loaded_ = false;
    bool dirty_ = false;
};

}  // namespace tarnix::photos
