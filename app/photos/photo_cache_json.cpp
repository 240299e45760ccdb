#include "photos/photo_cache_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include "json/json_reader.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_stamp_cache.h"

namespace tarnix::photos {

namespace {

using nlohmann::json;

// The platform's distant past: 1 January of year 1, in seconds since 2001.
constexpr double kDistantPast = -63'114'076'800.0;

// Whether the serializer would copy the text unchanged between its quotes:
// printable ASCII without a quote or a backslash (paths and keys mostly are).
bool plain(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
}

// The file's events as they stream past: the top-level object's "version"
// is compared, its "entries" object's members are recorded one at a time as
// a list of values, reused from entry to entry, and handed on; everything
// else is skipped.
class EntriesEvents final : public tarnix::json::JsonReader::Events {
  public:
    using Kind = PhotoCacheJson::Item::Kind;

    EntriesEvents(PhotoCacheJson::Versions versions, const PhotoCacheJson::EntryReader& entry)
        : versions_(versions), entry_(entry) {}

    // Whether the stream held the entries, and the version asked for.
    bool entriesSeen() const { return entriesSeen_; }
    bool versionMatches() const { return versionMatches_; }

    bool null() override {
        return other([&] { add(Kind::null); });
    }
    bool boolean(bool v) override {
        return other([&] { add(Kind::boolean).integer = v; });
    }
    bool integer(std::int64_t v) override {
        if (atVersion()) versionMatches_ = versions_.reads(v);
        return value([&] { add(Kind::integer).integer = v; });
    }
    bool natural(std::uint64_t v) override {
        if (atVersion())
            versionMatches_ = v <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) &&
                              versions_.reads(std::int64_t(v));
        return value([&] { add(Kind::natural).natural = v; });
    }
    bool real(double v) override {
        return other([&] { add(Kind::real).real = v; });
    }
    bool string(std::string_view v) override {
        return other([&] { add(Kind::string).text.assign(v); });
    }

    bool startObject() override {
        if (!building_ && depth_ == 2 && inEntries_) {
            if (++entries_ > PhotoCacheJson::kMaxEntries) return false;
            building_ = true;
            entryDepth_ = depth_;
            count_ = 0;
            ++depth_;
            return true;
        }
        if (building_) {
            ++depth_;
            return open(Kind::object);
        }
        if (atVersion()) versionMatches_ = false;
        const bool entries = depth_ == 1 && member_ == Member::entries;
        ++depth_;
        if (!entries) return true;  // the file's object, or one skipped
        if (entriesSeen_) return false;
        entriesSeen_ = inEntries_ = true;
        return true;
    }
    bool endObject() override {
        --depth_;
        if (building_) {
            if (depth_ == entryDepth_) return deliver();
            close();
            return true;
        }
        if (depth_ == 1) inEntries_ = false;
        return true;
    }
    bool startArray() override {
        if (building_) {
            ++depth_;
            return open(Kind::array);
        }
        if (!value([] {})) return false;
        if (atVersion()) versionMatches_ = false;
        ++depth_;
        return true;
    }
    bool endArray() override {
        --depth_;
        if (building_) close();
        return true;
    }
    bool key(std::string_view name) override {
        if (building_)
            name_.assign(name);
        else if (depth_ == 1)
            member_ = name == "version"   ? Member::version
                      : name == "entries" ? Member::entries
                                          : Member::other;
        else if (depth_ == 2 && inEntries_)
            entryKey_ = name;
        return true;
    }

  private:
    enum class Member { other, version, entries };

    // A value directly inside the file's object under "version".
    bool atVersion() const { return !building_ && depth_ == 1 && member_ == Member::version; }

    // A value that is not an object: part of an entry, or skipped, or one
    // that makes the file unusable (the file itself, "entries", an entry).
    template <class Record>
    bool value(Record record) {
        if (building_) {
            if (count_ == PhotoCacheJson::kMaxEntryValues) return false;
            record();
            return true;
        }
        if (depth_ == 0) return false;
        if (depth_ == 1 && member_ == Member::entries) return false;
        return !(depth_ == 2 && inEntries_);
    }
    // The same for a value that is no integer, so no version either.
    template <class Record>
    bool other(Record record) {
        if (atVersion()) versionMatches_ = false;
        return value(record);
    }

    // The next value of the entry, in a slot kept from earlier entries
    // (their strings' room reused), named by the key before it if any.
    PhotoCacheJson::Item& add(Kind kind) {
        if (count_ == items_.size()) items_.emplace_back();
        PhotoCacheJson::Item& item = items_[count_++];
        item.kind = kind;
        item.name.assign(name_);
        name_.clear();
        item.next = count_;
        return item;
    }
    bool open(Kind kind) {
        if (count_ == PhotoCacheJson::kMaxEntryValues ||
            containers_.size() == PhotoCacheJson::kMaxEntryDepth)
            return false;
        add(kind);
        containers_.push_back(count_ - 1);
        return true;
    }
    void close() {
        items_[containers_.back()].next = count_;
        containers_.pop_back();
    }

    bool deliver() {
        building_ = false;
        PhotoCacheJson::Entry entry(items_.data(), count_);
        return entry_(std::move(entryKey_), entry);
    }

    PhotoCacheJson::Versions versions_;
    const PhotoCacheJson::EntryReader& entry_;
    std::vector<PhotoCacheJson::Item> items_;
    std::size_t count_ = 0;                // of items_ in the entry being read
    std::vector<std::size_t> containers_;  // the entry's open lists and objects
    std::string name_;                     // the key of the value that follows
    int depth_ = 0;
    int entryDepth_ = 0;
    std::size_t entries_ = 0;
    Member member_ = Member::other;
    bool inEntries_ = false;
    bool entriesSeen_ = false;
    bool versionMatches_ = false;
    bool building_ = false;
    std::string entryKey_;
};

}  // namespace

double PhotoStamp::of(const launcher::PhotoItem& item) {
    if (item.modificationDate)
        return PhotoCaptureDateCache::secondsSince2001(*item.modificationDate);
    if (item.date) return PhotoCaptureDateCache::secondsSince2001(*item.date);
    return kDistantPast;
}

PhotoCacheJson::Writer::Writer(std::size_t expectedBytes)
    : serializer_(nlohmann::detail::output_adapter<char>(out_), ' ',
                  json::error_handler_t::replace) {
    out_.reserve(expectedBytes);
}

void PhotoCacheJson::Writer::beforeValue() {
    // A member's value follows its key; an element of a list follows a comma
    // unless it is the first.
    if (open_.empty() || !open_.back().list) return;
    if (!open_.back().empty) out_ += ',';
    open_.back().empty = false;
}

void PhotoCacheJson::Writer::beginObject() {
    beforeValue();
    out_ += '{';
    open_.push_back({false, true});
}

void PhotoCacheJson::Writer::endObject() {
    out_ += '}';
    open_.pop_back();
}

void PhotoCacheJson::Writer::beginArray() {
    beforeValue();
    out_ += '[';
    open_.push_back({true, true});
}

void PhotoCacheJson::Writer::endArray() {
    out_ += ']';
    open_.pop_back();
}

void PhotoCacheJson::Writer::key(std::string_view name) {
    if (!open_.back().empty) out_ += ',';
    open_.back().empty = false;
    quoted(name);
    out_ += ':';
}

void PhotoCacheJson::Writer::string(std::string_view text) {
    beforeValue();
    quoted(text);
}

void PhotoCacheJson::Writer::quoted(std::string_view text) {
    if (plain(text)) {
        out_ += '"';
        out_ += text;
        out_ += '"';
        return;
    }
    serializer_.dump(json(std::string(text)), false, false, 0);
}

void PhotoCacheJson::Writer::number(double value) {
    beforeValue();
    // The serializer's own shortest form (its `dump_float`), without a
    // document value made and dispatched for each number.
    if (!std::isfinite(value)) {
        out_ += "null";
        return;
    }
    std::array<char, 64> buffer{};
    const char* end =
        nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void PhotoCacheJson::Writer::integer(std::int64_t value) {
    beforeValue();
    std::array<char, 24> buffer{};
    const char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

PhotoCacheJson::Reading PhotoCacheJson::streamText(std::string_view text, Versions versions,
                                                   const EntryReader& entry) {
    EntriesEvents events(versions, entry);
    if (!tarnix::json::JsonReader().read(text, events) || !events.entriesSeen())
        return Reading::damaged;
    return events.versionMatches() ? Reading::whole : Reading::otherVersion;
}

bool PhotoCacheJson::streamEntries(const std::string& path, Versions versions,
                                   const EntryReader& entry) {
    using State = PhotoCacheFiles::Contents::State;
    const PhotoCacheFiles::Contents contents = PhotoCacheFiles::read(path);
    if (contents.state == State::missing) return false;
    if (contents.state == State::refused) {
        PhotoCacheFiles::setAside(path, contents.reason);
        return false;
    }
    const Reading reading = streamText(contents.bytes, versions, entry);
    if (reading == Reading::damaged) PhotoCacheFiles::setAside(path, "damaged");
    return reading == Reading::whole;
}

void PhotoCacheJson::writeDocument(const std::function<void(Writer&)>& entries, int version,
                                   const std::string& path, std::string_view what,
                                   std::size_t expectedBytes) {
    std::string bytes;
    try {
        Writer writer(expectedBytes);
        writer.beginObject();
        writer.key("entries");
        writer.beginObject();
        entries(writer);
        writer.endObject();
        writer.key("version");
        writer.integer(version);
        writer.endObject();
        bytes = writer.take();
    } catch (const json::exception& e) {
        PhotoCacheFiles::logNotSaved(what, e.what());
        return;
    }
    PhotoCacheFiles::write(bytes, path, what);
}

}  // namespace tarnix::photos
