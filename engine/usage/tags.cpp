/*
 * Reads tag lists from two extended attributes of a file and keeps, per record id, a small set of
 * one-byte numbers standing for tag names. read fetches both values, parses each by its format and
 * gathers the results in one RawTags, whose push lowercases, limits and deduplicates them.
 * Table::put turns these texts into numbers through intern, so records with the same tag share its
 * number. serialize and load carry the table to and from a blob, names first because entries refer
 * to them by position. renumbered and renumberBlob move the sets to new record ids, in memory and
 * in a blob.
 */
#include "usage/tags.h"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/log.h"

namespace tarnix::tags {
namespace {

using Bytes = std::span<const std::uint8_t>;

bool isAnyOf(char c, std::string_view set) {
    return set.find(c) != std::string_view::npos;
}

std::string_view strip(std::string_view s, std::string_view lead, std::string_view trail) {
    while (!s.empty() && isAnyOf(s.front(), lead)) s.remove_prefix(1);
    while (!s.empty() && isAnyOf(s.back(), trail)) s.remove_suffix(1);
    return s;
}

// The length is spelled out because the first byte is NUL; without it the view would end there and
// be empty.
constexpr std::string_view kBlank{"\0\t\n\r ", 5};

std::string_view asText(Bytes b) {
    return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Big-endian unsigned integer of `n` (1..8) bytes.
std::uint64_t beUint(Bytes b, std::size_t at, std::size_t n) {
    // Nothing is checked here: callers make sure that at + n stays within b. The bytes 01 02 give
    // 258.
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
}

// Whether [start, start + len) lies inside a value of `size` bytes, without
// any sum that could wrap.
bool inside(std::uint64_t start, std::uint64_t len, std::size_t size) {
    // With size 100, start 90 and len 2^64 − 1 the sum would wrap to 89 and seem to fit; here len
    // is compared with 10 and refused.
    return start <= size && len <= size - start;
}

// A UTF-16 string (big-endian units) of `units` units at `start`: converted
// unit by unit while fewer than 190 bytes are written; a surrogate half ends
// the conversion.
void pushUtf16(Bytes v, std::size_t start, std::size_t units, RawTags& out) {
    char buf[192];
    std::size_t n = 0;
    // The limit leaves room for the longest unit: n is at most 189 on entry and a unit adds up to
    // 3 bytes, which just fills the 192 of buf.
    for (std::size_t i = 0; i < units && n < 190; ++i) {
        unsigned u = static_cast<unsigned>(v[start + 2 * i]) << 8 | v[start + 2 * i + 1];
        if (u >= 0xD800 && u <= 0xDFFF) break;
        if (u < 0x80) {
            buf[n++] = static_cast<char>(u);
        } else if (u < 0x800) {
            buf[n++] = static_cast<char>(0xC0 | (u >> 6));
            buf[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            buf[n++] = static_cast<char>(0xE0 | (u >> 12));
            buf[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            buf[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    out.push(std::string_view(buf, n));
}

// Only the string objects of a binary property list matter: every string is
// a candidate tag. Objects are visited through the offset table, never by
// following references, so nothing recurses.
void parseBplist(Bytes v, RawTags& out) {
    const std::size_t size = v.size();
    // An 8-byte header and a 32-byte trailer are the least a binary list can have; the check also
    // keeps size - 32 from wrapping.
    if (size < 40) return;
    const std::size_t trailer = size - 32;
    const std::size_t offSize = v[trailer + 6];
    const std::uint64_t count = beUint(v, trailer + 8, 8);
    const std::uint64_t table = beUint(v, trailer + 24, 8);
    // These limits must come before the product below: at most 1024 × 8 = 8192, it cannot wrap.
    // They also keep beUint to the 8 bytes its result can hold.
    if (offSize < 1 || offSize > 8 || count < 1 || count > 1024) return;
    if (!inside(table, count * offSize, size)) return;

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t off = beUint(v, static_cast<std::size_t>(table + i * offSize), offSize);
        // A bad object is skipped, here and below, rather than ending the parse, so the readable
        // strings of a damaged list are still found.
        if (off >= size) continue;
        const std::uint8_t marker = v[off];
        const unsigned type = marker >> 4;
        // The high half of the marker is the type, 5 for an ASCII string and 6 for UTF-16; the low
        // half is the length.
        if (type != 5 && type != 6) continue;
        std::uint64_t len = marker & 0x0F;
        std::uint64_t start = off + 1;
        // A low half of 15 means that the length follows as an integer object of 1, 2, 4 or 8
        // bytes. The bytes 5F 10 14 give intBytes 1, len 20 and a text that starts at off + 3.
        if (len == 15) {
            if (start >= size) continue;
            const std::uint8_t intMarker = v[start];
            if (intMarker < 0x10 || intMarker > 0x13) continue;
            const std::size_t intBytes = std::size_t{1} << (intMarker & 0x3);
            if (!inside(start + 1, intBytes, size)) continue;
            len = beUint(v, start + 1, intBytes);
            start += 1 + intBytes;
        }
        // len counts bytes for type 5 but two-byte units for type 6, so the second check halves
        // the room left instead of doubling len, which could wrap.
        if (type == 5) {
            if (inside(start, len, size)) out.push(asText(v.subspan(start, len)));
        } else if (start <= size && len <= (size - start) / 2) {
            pushUtf16(v, static_cast<std::size_t>(start), static_cast<std::size_t>(len), out);
        }
    }
}

// Searches for the string elements as plain text, without building a tree. One that is not closed
// ends the scan, and the tags pushed before it stay.
void parseXml(std::string_view s, RawTags& out) {
    constexpr std::string_view kOpen = "<string>", kClose = "</string>";
    std::size_t pos = 0;
    while (true) {
        std::size_t open = s.find(kOpen, pos);
        if (open == std::string_view::npos) return;
        std::size_t begin = open + kOpen.size();
        std::size_t close = s.find(kClose, begin);
        if (close == std::string_view::npos) return;
        out.push(s.substr(begin, close - begin));
        pos = close + kClose.size();
    }
}

// Pushes every piece of `s` between `sep` bytes, NUL, tab, line feed, carriage
// return and space stripped from both ends; empty pieces are skipped.
void pushPieces(std::string_view s, char sep, RawTags& out) {
    // "red, blue,,green" gives red, blue and green. After a trailing separator s is empty, find
    // gives npos and the loop ends.
    while (true) {
        std::size_t at = s.find(sep);
        std::string_view piece = strip(s.substr(0, at), kBlank, kBlank);
        if (!piece.empty()) out.push(piece);
        if (at == std::string_view::npos) return;
        s.remove_prefix(at + 1);
    }
}

// Reads one attribute into `buf`; the value's length, 0 when the attribute is
// absent or larger than the buffer, or the error of the call.
tarnix::Result<std::size_t> readAttr(const char* path, const char* attr,
                                     std::array<std::uint8_t, kMaxValueBytes>& buf) {
    for (;;) {
        // The l form reads the attribute of a symbolic link itself, not that of its target.
        ssize_t n = ::lgetxattr(path, attr, buf.data(), buf.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        switch (errno) {
            case EINTR:
                continue;
            case ENODATA:
                return std::size_t{0};
            case ERANGE:
                return std::size_t{0};  // larger than any tag list we keep
            case ENOTSUP:
                // A file system without extended attributes gets its own error, so a caller can
                // tell it from a file that has no tags.
                return tarnix::Error::Unavailable;
            default:
                return tarnix::errorFromErrno(errno);
        }
    }
}

}  // namespace

void RawTags::push(std::string_view text) noexcept {
    if (count >= kMaxTags) return;
    // Only the first line counts: "Red\n6" becomes "red".
    text = text.substr(0, text.find('\n'));
    text = strip(text, "\t\r ", "\t\n\r ");
    // Sizes are in bytes. A tag that does not fit is left out silently, and a shorter one pushed
    // later may still find room.
    if (text.empty() || text.size() > kMaxTagBytes || used + text.size() > kAreaBytes) return;
    std::uint8_t* dst = area.data() + used;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto b = static_cast<std::uint8_t>(text[i]);
        dst[i] = b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 32) : b;
    }
    std::string_view lowered(reinterpret_cast<const char*>(dst), text.size());
    for (std::size_t i = 0; i < count; ++i) {
        // The lowered copy already lies past used, but as used has not moved, the next push
        // overwrites it.
        if (tag(i) == lowered) return;
    }
    offsets[count] = used;
    lengths[count] = static_cast<std::uint8_t>(text.size());
    ++count;
    used = static_cast<std::uint16_t>(used + text.size());
}

void parseXdg(std::string_view value, RawTags& out) noexcept {
    pushPieces(value, ',', out);
}

void parseMacValue(Bytes value, RawTags& out) noexcept {
    if (value.empty()) return;
    std::string_view s = asText(value);
    if (s.size() >= 8 && s.substr(0, 8) == "bplist00") {
        parseBplist(value, out);  // too short or malformed: no tags, no other reading
    } else if (s.find("<plist") != std::string_view::npos ||
               (s.size() > 4 && s.substr(0, 5) == "<?xml")) {
        parseXml(s, out);
    } else {
        // Neither kind of property list, so plain text with one tag per line. It is split here
        // because push would keep only the first line.
        pushPieces(s, '\n', out);
    }
}

tarnix::Result<RawTags> read(std::string_view path) noexcept {
    RawTags out;
    // One byte must stay free for the NUL that the system call needs; a longer path yields no tags
    // rather than an error.
    if (path.size() >= kPathMax) return out;
    char cpath[kPathMax];
    std::memcpy(cpath, path.data(), path.size());
    cpath[path.size()] = '\0';
    std::array<std::uint8_t, kMaxValueBytes> buf;

    auto xdg = readAttr(cpath, kXdgAttr, buf);
    if (!xdg) return xdg.error();
    parseXdg(asText(Bytes(buf.data(), *xdg)), out);

    // buf can be reused because push has copied the first value's tags into out. Those tags also
    // come first when the limits of RawTags run out.
    auto mac = readAttr(cpath, kMacAttr, buf);
    if (!mac) return mac.error();
    parseMacValue(Bytes(buf.data(), *mac), out);
    return out;
}

// ---- Table -------------------------------------------------------------------

std::uint8_t Table::idOf(std::string_view name) const noexcept {
    // A number is the position in names_ plus one, which leaves 0 free to mean "not found".
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return static_cast<std::uint8_t>(i + 1);
    }
    return 0;
}

std::uint8_t Table::intern(std::string_view name) noexcept {
    if (std::uint8_t id = idOf(name)) return id;
    if (names_.size() >= kMaxNames) {
        tlog::warn("tags: more than 255 distinct tags; '", tlog::Path{name}, "' is not filterable");
        return 0;
    }
    try {
        names_.emplace_back(name);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<std::uint8_t>(names_.size());
}

// Replaces the record's set; a name that intern refuses is left out and the rest is still stored.
// Names stay in names_ even when no set uses them any more, so numbers already given out keep
// their meaning.
tarnix::Status Table::put(std::uint32_t recordId, const RawTags& raw) noexcept {
    TagSet set;
    for (std::size_t i = 0; i < raw.count && i < kMaxTags; ++i) {
        std::uint8_t id = intern(raw.tag(i));
        if (id == 0) continue;
        auto held = std::span(set.ids.data(), set.count);
        if (std::find(held.begin(), held.end(), id) != held.end()) continue;
        set.ids[set.count++] = id;
    }
    // No empty set is stored, so find gives null for a record without tags.
    if (set.count == 0) {
        sets_.erase(recordId);
        return {};
    }
    try {
        sets_[recordId] = set;
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return {};
}

const TagSet* Table::find(std::uint32_t recordId) const noexcept {
    auto it = sets_.find(recordId);
    return it == sets_.end() ? nullptr : &it->second;
}

std::optional<TagSet> Table::setOf(std::uint32_t recordId) const noexcept {
    if (const TagSet* s = find(recordId)) return *s;
    return std::nullopt;
}

std::string_view Table::name(std::uint8_t id) const noexcept {
    if (id == 0 || id > names_.size()) return {};
    return names_[id - 1];
}

tarnix::Result<std::vector<std::uint8_t>> Table::serialize(const LiveFn& live) const noexcept {
    std::vector<std::uint8_t> out;
    try {
        auto n = static_cast<std::uint16_t>(names_.size());
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        // Names that no set uses are written too, since entries refer to names by position. One
        // name "red" held by live record 258 gives 01 00, 03 r e d, 02 01 00 00, 01 01.
        for (const auto& name : names_) {
            out.push_back(static_cast<std::uint8_t>(name.size()));
            out.insert(out.end(), name.begin(), name.end());
        }
        for (const auto& [id, set] : sets_) {
            if (!live(id)) continue;
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(id >> (8 * b)));
            out.push_back(set.count);
            out.insert(out.end(), set.ids.begin(), set.ids.begin() + set.count);
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

tarnix::Status Table::load(std::span<const std::uint8_t> b, const LiveFn& live) noexcept {
    if (b.empty()) return {};
    if (b.size() < 2) return tarnix::Error::EndOfStream;
    // Everything is parsed into fresh and moved over at the end, so an error on the way leaves
    // this table as it was.
    Table fresh;
    try {
        std::size_t pos = 0;
        const std::size_t n = b[0] | static_cast<std::size_t>(b[1]) << 8;
        pos = 2;
        if (n > kMaxNames) return tarnix::Error::CorruptTags;
        // Tag numbers in the entries are positions in this list; a repeated
        // name (never written by serialize) maps to the id it already has.
        std::array<std::uint8_t, kMaxNames + 1> idAt{};
        for (std::size_t i = 1; i <= n; ++i) {
            if (pos >= b.size()) return tarnix::Error::EndOfStream;
            std::size_t len = b[pos++];
            if (len < 1 || len > kMaxTagBytes || len > b.size() - pos) {
                return tarnix::Error::CorruptTags;
            }
            std::uint8_t id = fresh.intern(asText(b.subspan(pos, len)));
            // n was checked against kMaxNames, so the list cannot be full and 0 can only mean a
            // failed allocation.
            if (id == 0) return tarnix::Error::OutOfMemory;
            idAt[i] = id;
            pos += len;
        }
        while (pos < b.size()) {
            if (b.size() - pos < 4) return tarnix::Error::EndOfStream;
            std::uint32_t record = 0;
            for (int k = 3; k >= 0; --k)
                record = record << 8 | b[pos + static_cast<std::size_t>(k)];
            pos += 4;
            if (pos >= b.size()) return tarnix::Error::EndOfStream;
            std::size_t count = b[pos++];
            if (count > kMaxTags || count > b.size() - pos) return tarnix::Error::CorruptTags;
            TagSet set;
            for (std::size_t k = 0; k < count; ++k) {
                std::uint8_t number = b[pos++];
                if (number == 0 || number > n) return tarnix::Error::CorruptTags;
                // With the names red, blue, red, idAt maps 1, 2, 3 to 1, 2, 1; an entry holding 1
                // and 3 thus stores a single tag.
                std::uint8_t id = idAt[number];
                auto held = std::span(set.ids.data(), set.count);
                if (std::find(held.begin(), held.end(), id) == held.end())
                    set.ids[set.count++] = id;
            }
            if (set.count > 0 && live(record)) fresh.sets_[record] = set;
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    names_ = std::move(fresh.names_);
    sets_ = std::move(fresh.sets_);
    return {};
}

// Builds the new map beside sets_, so running out of memory loses nothing. Records whose new id is
// 0 are dropped; tag numbers carry over because names_ does not change.
tarnix::Result<Table::Sets> Table::renumbered(const IdMap& newId) const noexcept {
    Sets out;
    try {
        out.reserve(sets_.size());
        for (const auto& [id, set] : sets_) {
            if (const std::uint32_t now = newId(id); now != 0) out.emplace(now, set);
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

tarnix::Result<std::vector<std::uint8_t>> renumberBlob(std::span<const std::uint8_t> b,
                                                       const IdMap& newId) noexcept {
    std::vector<std::uint8_t> out;
    if (b.empty()) return out;
    if (b.size() < 2) return tarnix::Error::EndOfStream;
    try {
        // An entry is copied at its old size or dropped, so the output never outgrows the input
        // and one reservation is enough.
        out.reserve(b.size());
        // The names stay as they are.
        const std::size_t n = b[0] | static_cast<std::size_t>(b[1]) << 8;
        std::size_t pos = 2;
        for (std::size_t i = 0; i < n; ++i) {
            if (pos >= b.size()) return tarnix::Error::EndOfStream;
            const std::size_t len = b[pos++];
            if (len > b.size() - pos) return tarnix::Error::CorruptTags;
            pos += len;
        }
        out.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(pos));
        while (pos < b.size()) {
            if (b.size() - pos < 5) return tarnix::Error::EndOfStream;
            std::uint32_t record = 0;
            for (int k = 3; k >= 0; --k)
                record = record << 8 | b[pos + static_cast<std::size_t>(k)];
            const std::size_t count = b[pos + 4];
            if (count > b.size() - pos - 5) return tarnix::Error::CorruptTags;
            const std::size_t end = pos + 5 + count;
            if (const std::uint32_t now = newId(record); now != 0) {
                for (int k = 0; k < 4; ++k)
                    out.push_back(static_cast<std::uint8_t>(now >> (8 * k)));
                // The copy starts at the count byte, after the old id. The tag numbers stay valid
                // because the names were copied unchanged.
                out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                           b.begin() + static_cast<std::ptrdiff_t>(end));
            }
            pos = end;
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return out;
}

}  // namespace tarnix::tags
