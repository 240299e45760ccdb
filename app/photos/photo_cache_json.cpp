#include "photos/photo_cache_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>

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
class EntriesSax {
  public:
    using Kind = PhotoCacheJson::Item::Kind;

    EntriesSax(int version, const PhotoCacheJson::EntryReader& entry)
        : version_(version), entry_(entry) {}

    // Whether the stream ended with the entries taken and the version right.
    bool usable() const { return entriesSeen_ && versionMatches_; }

    bool null() {
        return other([&] { add(Kind::null); });
    }
    bool boolean(bool v) {
        return other([&] { add(Kind::boolean).integer = v; });
    }
    bool number_integer(json::number_integer_t v) {
        if (atVersion()) versionMatches_ = v == version_;
        return value([&] { add(Kind::integer).integer = v; });
    }
    bool number_unsigned(json::number_unsigned_t v) {
        if (atVersion()) versionMatches_ = version_ >= 0 && v == json::number_unsigned_t(version_);
        return value([&] { add(Kind::natural).natural = v; });
    }
    bool number_float(json::number_float_t v, const json::string_t&) {
        return other([&] { add(Kind::real).real = v; });
    }
    bool string(json::string_t& v) {
        return other([&] { add(Kind::string).text.assign(v); });
    }

    bool start_object(std::size_t) {
        if (!building_ && depth_ == 2 && inEntries_) {
            building_ = true;
            entryDepth_ = depth_;
            count_ = 0;
            ++depth_;
            return true;
        }
        if (building_) {
            ++depth_;
            open(Kind::object);
            return true;
        }
        if (atVersion()) versionMatches_ = false;
        const bool entries = depth_ == 1 && member_ == Member::entries;
        ++depth_;
        if (!entries) return true;  // the file's object, or one skipped
        if (entriesSeen_) return false;
        entriesSeen_ = inEntries_ = true;
        return true;
    }
    bool end_object() {
        --depth_;
        if (building_) {
            if (depth_ == entryDepth_) return deliver();
            close();
            return true;
        }
        if (depth_ == 1) inEntries_ = false;
        return true;
    }
    bool start_array(std::size_t) {
        if (building_) {
            ++depth_;
            open(Kind::array);
            return true;
        }
        if (!value([] {})) return false;
        if (atVersion()) versionMatches_ = false;
        ++depth_;
        return true;
    }
    bool end_array() {
        --depth_;
        if (building_) close();
        return true;
    }
    bool key(json::string_t& name) {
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
    void open(Kind kind) {
        add(kind);
        containers_.push_back(count_ - 1);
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

    int version_;
    const PhotoCacheJson::EntryReader& entry_;
    std::vector<PhotoCacheJson::Item> items_;
    std::size_t count_ = 0;                // of items_ in the entry being read
    std::vector<std::size_t> containers_;  // the entry's open lists and objects
    std::string name_;                     // the key of the value that follows
    int depth_ = 0;
    int entryDepth_ = 0;
    Member member_ = Member::other;
    bool inEntries_ = false;
    bool entriesSeen_ = false;
    bool versionMatches_ = false;
    bool building_ = false;
    std::string entryKey_;
};

// The document value of `item` and what it holds.
json documentOf(const PhotoCacheJson::Entry& entry, const PhotoCacheJson::Item& item) {
    using Kind = PhotoCacheJson::Item::Kind;
    switch (item.kind) {
        case Kind::null:
            return nullptr;
        case Kind::boolean:
            return item.integer != 0;
        case Kind::integer:
            return item.integer;
        case Kind::natural:
            return item.natural;
        case Kind::real:
            return item.real;
        case Kind::string:
            return item.text;
        case Kind::object: {
            json out = json::object();
            entry.each(item, [&](const PhotoCacheJson::Item& member) {
                out[member.name] = documentOf(entry, member);
            });
            return out;
        }
        case Kind::array: {
            json out = json::array();
            entry.each(item, [&](const PhotoCacheJson::Item& element) {
                out.push_back(documentOf(entry, element));
            });
            return out;
        }
    }
    return nullptr;
}

// A strict RFC 8259 reader of the file's bytes that hands the library's SAX
// events to `Events`, with the values the library's own parser would give
// (integers as signed or unsigned 64-bit when they fit, else doubles; doubles
// correctly rounded). The library's lexer copies every byte twice through
// single-character appends, which made reading a 50,000-entry cache take as
// long as a photo question may wait; this one copies runs. Anything that is
// not JSON (a stray byte, bad UTF-8, a control character in a string, a
// number beyond a double's range) stops it with false, and so does a handler
// that refuses an event.
template <class Events>
class JsonEvents {
  public:
    JsonEvents(std::string_view text, Events& events)
        : p_(text.data()), end_(p_ + text.size()), events_(events) {
        if (text.starts_with("\xEF\xBB\xBF")) p_ += 3;  // the library skips a byte-order mark too
    }

    bool run() {
        // Each open container: true for an object.
        std::vector<bool> open;
        skipSpace();
        for (;;) {
            // At a value.
            if (p_ == end_) return false;
            const char c = *p_;
            if (c == '{' || c == '[') {
                ++p_;
                const bool object = c == '{';
                if (!(object ? events_.start_object(std::size_t(-1))
                             : events_.start_array(std::size_t(-1))))
                    return false;
                skipSpace();
                if (p_ != end_ && *p_ == (object ? '}' : ']')) {
                    ++p_;
                    if (!(object ? events_.end_object() : events_.end_array())) return false;
                } else {
                    open.push_back(object);
                    if (object && !key()) return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: a comma, or the ends of containers.
            for (;;) {
                skipSpace();
                if (open.empty()) return p_ == end_;
                if (p_ == end_) return false;
                const bool object = open.back();
                if (*p_ == ',') {
                    ++p_;
                    skipSpace();
                    if (object && !key()) return false;
                    break;
                }
                if (*p_ != (object ? '}' : ']')) return false;
                ++p_;
                open.pop_back();
                if (!(object ? events_.end_object() : events_.end_array())) return false;
            }
        }
    }

  private:
    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }

    // A member's name and its colon; the value follows.
    bool key() {
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        if (!events_.key(text_)) return false;
        skipSpace();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skipSpace();
        return true;
    }

    bool scalar() {
        switch (*p_) {
            case '"':
                return string() && events_.string(text_);
            case 't':
                return literal("true") && events_.boolean(true);
            case 'f':
                return literal("false") && events_.boolean(false);
            case 'n':
                return literal("null") && events_.null();
            default:
                return number();
        }
    }

    bool literal(std::string_view word) {
        if (std::string_view(p_, std::size_t(end_ - p_)).substr(0, word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number() {
        const char* const start = p_;
        const char* q = p_;
        if (q != end_ && *q == '-') ++q;
        if (q == end_ || !digit(*q)) return false;
        if (*q == '0')
            ++q;
        else
            while (q != end_ && digit(*q)) ++q;
        bool integral = true;
        if (q != end_ && *q == '.') {
            integral = false;
            if (++q == end_ || !digit(*q)) return false;
            while (q != end_ && digit(*q)) ++q;
        }
        if (q != end_ && (*q == 'e' || *q == 'E')) {
            integral = false;
            if (++q != end_ && (*q == '+' || *q == '-')) ++q;
            if (q == end_ || !digit(*q)) return false;
            while (q != end_ && digit(*q)) ++q;
        }
        p_ = q;
        if (integral) {
            if (*start == '-') {
                std::int64_t v = 0;
                if (std::from_chars(start, q, v).ec == std::errc())
                    return events_.number_integer(v);
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(start, q, v).ec == std::errc())
                    return events_.number_unsigned(v);
            }
        }
        // Too long for an integer, as the library reads it, or a fraction.
        double v = 0;
        if (std::from_chars(start, q, v).ec != std::errc()) return false;
        return events_.number_float(v, text_);
    }

    // The bytes a string holds as they stand: printable ASCII but the quote
    // and the backslash. One look-up each, for the megabytes of paths.
    static constexpr std::array<bool, 256> kCopied = [] {
        std::array<bool, 256> copied{};
        for (int c = 0x20; c < 0x80; ++c) copied[std::size_t(c)] = c != '"' && c != '\\';
        return copied;
    }();

    // The string at the opening quote, decoded into text_.
    bool string() {
        ++p_;
        text_.clear();
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && kCopied[static_cast<unsigned char>(*p_)]) ++p_;
            text_.append(run, std::size_t(p_ - run));
            if (p_ == end_) return false;
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (!utf8()) {
                return false;
            }
        }
    }

    bool escape() {
        if (++p_ == end_) return false;
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                text_ += c;
                return true;
            case 'b':
                text_ += '\b';
                return true;
            case 'f':
                text_ += '\f';
                return true;
            case 'n':
                text_ += '\n';
                return true;
            case 'r':
                text_ += '\r';
                return true;
            case 't':
                text_ += '\t';
                return true;
            case 'u':
                break;
            default:
                return false;
        }
        std::optional<char32_t> unit = hex4();
        if (!unit) return false;
        char32_t code = *unit;
        if (code >= 0xDC00 && code <= 0xDFFF) return false;  // a trailing half alone
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            const std::optional<char32_t> low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        }
        if (code < 0x80) {
            text_ += char(code);
        } else if (code < 0x800) {
            text_ += char(0xC0 | (code >> 6));
            text_ += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text_ += char(0xE0 | (code >> 12));
            text_ += char(0x80 | ((code >> 6) & 0x3F));
            text_ += char(0x80 | (code & 0x3F));
        } else {
            text_ += char(0xF0 | (code >> 18));
            text_ += char(0x80 | ((code >> 12) & 0x3F));
            text_ += char(0x80 | ((code >> 6) & 0x3F));
            text_ += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    std::optional<char32_t> hex4() {
        if (end_ - p_ < 4) return std::nullopt;
        char32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= char32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= char32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= char32_t(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    // One well-formed UTF-8 sequence of two to four bytes, copied.
    bool utf8() {
        const auto at = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const auto follows = [&](std::ptrdiff_t i, unsigned char lo = 0x80,
                                 unsigned char hi = 0xBF) {
            return p_ + i < end_ && at(i) >= lo && at(i) <= hi;
        };
        const unsigned char c = at(0);
        std::ptrdiff_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = follows(1) ? 2 : 0;
        else if (c == 0xE0)
            length = follows(1, 0xA0) && follows(2) ? 3 : 0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            length = follows(1) && follows(2) ? 3 : 0;
        else if (c == 0xED)
            length = follows(1, 0x80, 0x9F) && follows(2) ? 3 : 0;
        else if (c == 0xF0)
            length = follows(1, 0x90) && follows(2) && follows(3) ? 4 : 0;
        else if (c >= 0xF1 && c <= 0xF3)
            length = follows(1) && follows(2) && follows(3) ? 4 : 0;
        else if (c == 0xF4)
            length = follows(1, 0x80, 0x8F) && follows(2) && follows(3) ? 4 : 0;
        if (length == 0) return false;
        text_.append(p_, std::size_t(length));
        p_ += length;
        return true;
    }

    const char* p_;
    const char* end_;
    Events& events_;
    std::string text_;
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

bool PhotoCacheJson::streamEntries(const std::string& path, int version, const EntryReader& entry) {
    const auto bytes = PhotoCacheFiles::read(path);
    if (!bytes) return false;
    EntriesSax sax(version, entry);
    return JsonEvents<EntriesSax>(*bytes, sax).run() && sax.usable();
}

bool PhotoCacheJson::readEntries(const std::string& path, int version,
                                 const DocumentReader& entry) {
    return streamEntries(path, version, [&](std::string key, Entry& value) {
        json object = json::object();
        value.eachMember(
            [&](const Item& member) { object[member.name] = documentOf(value, member); });
        return entry(std::move(key), std::move(object));
    });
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
