/*
 * Converts the volume table to minified JSON text and reads such text back into plain structs.
 * Writing appends straight to a string in table order. Reading checks the size, then lets
 * nlohmann's SAX parser drive a small state machine: a key selects the field, the next value fills
 * the current object, and the closing brace checks it and moves it into the result list. The first
 * callback that objects records its error and returns false, which stops the parser, so a caller
 * gets either all entries or one error.
 */
#include "volumes/volumes_json.h"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>
#include <new>
#include <optional>

#include "core/json_escape.h"

namespace tarnix::volumes {
namespace {

using Json = nlohmann::json;

// The eight keys, in the order they are written.
enum Field : unsigned { VolumeId, Name, Mounted, Root, FileCount, LastSeenMs, Dev, Uuid, kFields };

// The order must match Field, because fieldOf turns an index in this array directly into the enum
// value.
constexpr std::array<std::string_view, kFields> kKeys = {
    "volume_id", "name", "mounted", "root", "file_count", "last_seen_ms", "dev", "uuid",
};
// Bits 0 to 5, so 0x3f. Dev and Uuid are left out, which is what makes those two keys optional.
constexpr unsigned kRequired =
    1u << VolumeId | 1u << Name | 1u << Mounted | 1u << Root | 1u << FileCount | 1u << LastSeenMs;

// Exact, case-sensitive comparison: "Name" gives nullopt and is then treated as an unknown key.
std::optional<Field> fieldOf(std::string_view key) noexcept {
    for (unsigned i = 0; i < kFields; ++i) {
        if (kKeys[i] == key) return static_cast<Field>(i);
    }
    return std::nullopt;
}

// Walks the SAX events of the whole text and keeps exact token types:
//   level 0   before the top-level array
//   level 1   inside it, between objects
//   level 2   inside one object
// A value under an unknown key is skipped whatever its shape (`skip` counts
// the containers open inside it).
class Reader final : public nlohmann::json_sax<Json> {
  public:
    std::vector<VolumeJson> entries;
    // Meaningful only once failed is true; fail() sets both together.
    tarnix::Error error = tarnix::Error::SyntaxError;
    bool failed = false;

    // A null under an unknown key is skipped. Under a known key it is refused, even for the
    // optional dev and uuid, which may be absent but not null.
    bool null() override {
        if (!scalar()) return false;
        return !inValue() || fail(tarnix::Error::UnexpectedToken);
    }
    bool boolean(bool v) override {
        if (!scalar()) return false;
        if (!inValue()) return true;
        if (field_ != Mounted) return fail(tarnix::Error::UnexpectedToken);
        cur_.mounted = v;
        return true;
    }
    bool number_integer(number_integer_t v) override {
        // Only negative integers arrive here.
        if (!scalar()) return false;
        if (!inValue()) return true;
        if (!numeric()) return fail(tarnix::Error::UnexpectedToken);
        // -1 is refused here, before the cast could wrap it to a huge unsigned value. The literal
        // -0 also arrives through this callback, with the value 0, and is stored as zero.
        if (v < 0) return fail(tarnix::Error::Overflow);
        return setNumber(static_cast<std::uint64_t>(v));
    }
    bool number_unsigned(number_unsigned_t v) override {
        if (!scalar()) return false;
        if (!inValue()) return true;
        if (!numeric()) return fail(tarnix::Error::UnexpectedToken);
        return setNumber(v);
    }
    // No float is ever stored in a field. 18446744073709551616 has no '.', 'e' or 'E' and gives
    // Overflow; 1.5 gives InvalidNumber, and so does 1e3 although its value is whole.
    bool number_float(number_float_t, const string_t& text) override {
        if (!scalar()) return false;
        if (!inValue()) return true;
        if (!numeric()) return fail(tarnix::Error::UnexpectedToken);
        // An integer literal too large for 64 bits also arrives as a float.
        return fail(text.find_first_of(".eE") == string_t::npos ? tarnix::Error::Overflow
                                                                : tarnix::Error::InvalidNumber);
    }
    bool string(string_t& v) override {
        if (!scalar()) return false;
        if (!inValue()) return true;
        switch (field_) {
            case Name:
                // The parser hands over its own buffer by non-const reference, so the text can be
                // moved out instead of copied.
                cur_.name = std::move(v);
                return true;
            case Root:
                cur_.root = std::move(v);
                return true;
            case Uuid:
                cur_.uuid = std::move(v);
                return true;
            default:
                return fail(tarnix::Error::UnexpectedToken);
        }
    }
    // JSON text has no binary values; the override exists because the base class declares it pure
    // virtual.
    bool binary(binary_t&) override { return fail(tarnix::Error::UnexpectedToken); }

    bool start_object(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        if (level_ == 1) {
            level_ = 2;
            // cur_ was moved from by the previous end_object and must be rebuilt. The reset also
            // gives an absent dev or uuid its default instead of the value of the object before.
            cur_ = VolumeJson{};
            seen_ = 0;
            expectValue_ = false;
            return true;
        }
        // Only an unknown key may hold a container, so "dev":{} falls through to the failure, as
        // does an object at the top level.
        if (level_ == 2 && expectValue_ && unknown_) {
            skip_ = 1;
            expectValue_ = false;
            return true;
        }
        return fail(tarnix::Error::UnexpectedToken);
    }
    bool key(string_t& k) override {
        // Keys inside a skipped value are not looked up. In {"extra":{"volume_id":"x"}} the inner
        // volume_id neither sets a bit in seen_ nor gets its type checked.
        if (skip_ > 0) return true;
        const std::optional<Field> f = fieldOf(k);
        unknown_ = !f;
        expectValue_ = true;
        if (f) {
            // Checked at the key, so a repeat is refused whatever its value is. Repeated unknown
            // keys are allowed, since they have no bit.
            if (seen_ & (1u << *f)) return fail(tarnix::Error::DuplicateField);
            seen_ |= 1u << *f;
            field_ = *f;
        }
        return true;
    }
    bool end_object() override {
        if (skip_ > 0) return --skip_, true;
        // Without root, for example, seen_ is at least 0x37, the masked value differs from 0x3f,
        // and the object is refused.
        if ((seen_ & kRequired) != kRequired) return fail(tarnix::Error::MissingField);
        entries.push_back(std::move(cur_));
        level_ = 1;
        return true;
    }
    bool start_array(std::size_t) override {
        if (skip_ > 0) return ++skip_, true;
        // Only the outermost array is accepted here. At level 1 an array such as the inner one in
        // [[]] reaches the failure below.
        if (level_ == 0) {
            level_ = 1;
            return true;
        }
        if (level_ == 2 && expectValue_ && unknown_) {
            skip_ = 1;
            expectValue_ = false;
            return true;
        }
        return fail(tarnix::Error::UnexpectedToken);
    }
    bool end_array() override {
        if (skip_ > 0) return --skip_, true;
        level_ = 0;
        return true;
    }

    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) override {
        if (failed) return false;
        // The parser raises this itself for a literal like 1e400, before number_float is called,
        // so it also applies to a value under an unknown key.
        if (ex.id == 406) return fail(tarnix::Error::Overflow);  // number out of range
        // The lexer counts the end of the text as one more character read.
        return fail(position > size_ ? tarnix::Error::UnexpectedEndOfInput
                                     : tarnix::Error::SyntaxError);
    }

    explicit Reader(std::size_t size) : size_(size) {}

  private:
    // Keeps the first error and returns false, so a callback can write "return fail(...)" and stop
    // the parse in one step.
    bool fail(tarnix::Error e) {
        if (!failed) {
            failed = true;
            error = e;
        }
        return false;
    }
    // Every scalar: legal only as a value inside an object (or skipped).
    bool scalar() {
        if (skip_ > 0) return true;
        // Refuses 5 at level 0 and [1] at level 1. Callbacks run this check before inValue(),
        // which clears expectValue_.
        if (level_ != 2 || !expectValue_) return fail(tarnix::Error::UnexpectedToken);
        return true;
    }
    // A scalar that belongs to one of the eight fields (consumes the key).
    bool inValue() {
        if (skip_ > 0) return false;
        // Cleared before unknown_ is looked at, so a scalar under an unknown key is used up as
        // well.
        expectValue_ = false;
        return !unknown_;
    }
    // Asked before any range check: a negative number under uuid is an UnexpectedToken, not an
    // Overflow.
    bool numeric() const {
        return field_ == VolumeId || field_ == FileCount || field_ == LastSeenMs || field_ == Dev;
    }
    bool setNumber(std::uint64_t v) {
        constexpr std::uint64_t u32max = std::numeric_limits<std::uint32_t>::max();
        switch (field_) {
            case VolumeId:
                // Must come before the narrowing cast, which would turn 4294967296 into 0.
                // last_seen_ms and dev take the full 64 bits and need no check.
                if (v > u32max) return fail(tarnix::Error::Overflow);
                cur_.volume_id = static_cast<std::uint32_t>(v);
                return true;
            case FileCount:
                if (v > u32max) return fail(tarnix::Error::Overflow);
                cur_.file_count = static_cast<std::uint32_t>(v);
                return true;
            case LastSeenMs:
                cur_.last_seen_ms = v;
                return true;
            case Dev:
                cur_.dev = v;
                return true;
            default:
                return fail(tarnix::Error::UnexpectedToken);
        }
    }

    // Length of the text in bytes; parse_error compares positions with it to tell an early end
    // from bad syntax.
    std::size_t size_;
    int level_ = 0;
    unsigned skip_ = 0;
    bool expectValue_ = false;
    bool unknown_ = false;
    // Valid only while unknown_ is false; an unknown key leaves the earlier field here.
    Field field_ = VolumeId;
    unsigned seen_ = 0;
    VolumeJson cur_;
};

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string uuidText(const tarnix::platform::VolumeUuid& uuid) {
    bool zero = true;
    for (std::uint8_t b : uuid) zero = zero && b == 0;
    if (zero) return {};
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // Dashes go before bytes 4, 6, 8 and 10, giving groups of 4, 2, 2, 2 and 6 bytes: 32
        // digits and 4 dashes, the 36 reserved above.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        // High half first, so 0xab becomes "ab".
        out += kHex[uuid[i] >> 4];
        out += kHex[uuid[i] & 0xf];
    }
    return out;
}

// Existing content of out is kept. dev and uuid are written even when unknown, as 0 and "", which
// parseJson reads back as the same defaults.
void appendJson(std::string& out, std::span<const Volume> table) {
    out += '[';
    bool first = true;
    for (const Volume& v : table) {
        if (!first) out += ',';
        first = false;
        out += "{\"volume_id\":";
        out += std::to_string(v.volume_id);
        out += ",\"name\":";
        json::appendString(out, v.name);
        out += ",\"mounted\":";
        out += v.mounted ? "true" : "false";
        out += ",\"root\":";
        json::appendString(out, v.root);
        out += ",\"file_count\":";
        out += std::to_string(v.file_count);
        out += ",\"last_seen_ms\":";
        out += std::to_string(v.last_seen_ms);
        out += ",\"dev\":";
        out += std::to_string(v.dev);
        out += ",\"uuid\":\"";
        // Needs no escaping: the text holds only hexadecimal digits and dashes, or nothing.
        out += uuidText(v.uuid);
        out += "\"}";
    }
    out += ']';
}

tarnix::Result<std::vector<VolumeJson>> parseJson(std::string_view text) noexcept {
    // Refused before any parsing or allocation; a text of exactly kJsonMaxBytes is still read.
    if (text.size() > kJsonMaxBytes) return tarnix::Error::FileTooBig;
    try {
        Reader r(text.size());
        const bool ok = Json::sax_parse(text.begin(), text.end(), &r, Json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
        // The reader's own error is the precise one; SyntaxError covers a refusal for which no
        // callback recorded a reason.
        if (!ok || r.failed) return r.failed ? r.error : tarnix::Error::SyntaxError;
        return std::move(r.entries);
    } catch (const std::bad_alloc&) {
        // This handler has to precede the next one, since bad_alloc is itself a std::exception.
        // Both keep exceptions inside a noexcept function, where an escaping one would end the
        // process.
        return tarnix::Error::OutOfMemory;
    } catch (const std::exception&) {
        return tarnix::Error::SyntaxError;
    }
}

}  // namespace tarnix::volumes
