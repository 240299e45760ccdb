#include "index/unicode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "index/unicode_tables.h"

namespace tarnix::unicode {
namespace {

constexpr char32_t kHangulBase = 0xAC00;
constexpr char32_t kHangulCount = 11172;

// Combining marks that folding drops, as inclusive ranges.
struct Range {
    char32_t first;
    char32_t last;
};
constexpr Range kDroppedMarks[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x20D0, 0x20FF}, {0x3099, 0x309A}, {0xFE20, 0xFE2F},
};

bool isDroppedMark(char32_t cp) noexcept {
    if (cp < 0x0300 || cp > 0xFE2F) return false;
    for (const Range& r : kDroppedMarks) {
        if (cp < r.first) return false;
        if (cp <= r.last) return true;
    }
    return false;
}

// Index of `cp` in an ascending key array, or `count` when absent.
std::size_t find(const char32_t* keys, std::size_t count, char32_t cp) noexcept {
    const char32_t* end = keys + count;
    const char32_t* it = std::lower_bound(keys, end, cp);
    return (it != end && *it == cp) ? static_cast<std::size_t>(it - keys) : count;
}

char32_t simpleFold(char32_t cp) noexcept {
    const std::size_t i = find(tables::kCaseFoldKeys, tables::kCaseFoldCount, cp);
    return i == tables::kCaseFoldCount ? cp : tables::kCaseFoldValues[i];
}

// Decodes one UTF-8 sequence starting with the lead byte text[i] >= 0x80.
enum class Decoded { Ok, Drop, End };
Decoded decode(std::string_view text, std::size_t i, char32_t& cp, std::size_t& len) noexcept {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    unsigned char lo = 0x80;  // allowed range of the second byte
    unsigned char hi = 0xBF;
    if (lead < 0xC2) return Decoded::Drop;  // continuation byte or overlong C0/C1
    if (lead < 0xE0) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead < 0xF0) {
        len = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead < 0xF5) {
        len = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return Decoded::Drop;
    }
    if (len > text.size() - i) return Decoded::End;
    if (b(1) < lo || b(1) > hi) return Decoded::Drop;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return Decoded::Drop;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    return Decoded::Ok;
}

// Writes the full compatibility decomposition of `cp`; false when full.
bool putDecomposed(Writer& w, char32_t cp) noexcept {
    if (cp >= kHangulBase && cp < kHangulBase + kHangulCount) {
        const char32_t s = cp - kHangulBase;
        if (!w.put(0x1100 + s / 588) || !w.put(0x1161 + (s % 588) / 28)) return false;
        return s % 28 == 0 || w.put(0x11A7 + s % 28);
    }
    const std::size_t i = cp < 0xA0
                              ? tables::kDecompositionCount
                              : find(tables::kDecompositionKeys, tables::kDecompositionCount, cp);
    if (i == tables::kDecompositionCount) return w.put(cp);
    const std::uint32_t span = tables::kDecompositionSpans[i];
    const char32_t* seq = tables::kDecompositionPool + (span >> 5);
    std::size_t n = span & 31;
    if (n >= 2 && seq[0] == 0x20) {
        ++seq;
        --n;
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (!w.put(seq[k])) return false;
    }
    return true;
}

inline std::uint16_t mapValue(std::size_t pos) noexcept {
    return static_cast<std::uint16_t>(std::min(pos, kMapMax));
}

// Lowers one byte if it is A-Z.
inline char lowerAsciiByte(unsigned char b) noexcept {
    return static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
}

// Lowers A-Z in eight ASCII bytes at once (no byte has its high bit set, so
// the additions never carry into the next byte).
inline std::uint64_t lowerAscii8(std::uint64_t w) noexcept {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const std::uint64_t geA = w + kOnes * (0x80 - 'A');
    const std::uint64_t gtZ = w + kOnes * (0x80 - 'Z' - 1);
    const std::uint64_t upper = geA & ~gtZ & (kOnes * 0x80);
    return w | (upper >> 2);
}

// The folds of the two-byte code points (U+0080 to U+07FF), made once on
// first use: most names that are not ASCII are Latin, Greek or Cyrillic, and
// a look-up here costs a fraction of the two table searches a code point
// otherwise takes. An entry too long for its room is folded the long way.
struct TwoByteFold {
    std::uint8_t len = 0;
    std::array<char, 7> bytes{};
};
constexpr std::uint8_t kLongFold = 0xFF;
constexpr char32_t kTwoByteEnd = 0x800;
using TwoByteFolds = std::array<TwoByteFold, kTwoByteEnd - 0x80>;

const TwoByteFolds& twoByteFolds() noexcept {
    static const TwoByteFolds folds = [] {
        TwoByteFolds t{};
        for (char32_t cp = 0x80; cp < kTwoByteEnd; ++cp) {
            TwoByteFold& e = t[cp - 0x80];
            Writer w(e.bytes, 0, {});
            e.len = putDecomposed(w, cp) ? static_cast<std::uint8_t>(w.size()) : kLongFold;
        }
        return t;
    }();
    return folds;
}

}  // namespace

bool Writer::write(const char* bytes, std::size_t n) noexcept {
    if (n > out_.size() - len_) return false;
    std::memcpy(out_.data() + len_, bytes, n);
    if (!map_.empty()) {
        for (std::size_t k = 0; k < n; ++k) map_[len_ + k] = mapValue(source_);
        map_[len_ + n] = mapValue(source_);
    }
    len_ += n;
    return true;
}

std::size_t Writer::putAscii(const char* text, std::size_t n, std::size_t from) noexcept {
    n = std::min(n, out_.size() - len_);
    if (n == 0) return 0;
    std::size_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + k, 8);
        word = lowerAscii8(word);
        std::memcpy(out_.data() + len_ + k, &word, 8);
    }
    for (; k < n; ++k) out_[len_ + k] = lowerAsciiByte(static_cast<unsigned char>(text[k]));
    if (!map_.empty()) {
        for (std::size_t k = 0; k < n; ++k) map_[len_ + k] = mapValue(from + k);
        map_[len_ + n] = mapValue(from + n - 1);
    }
    source_ = from + n - 1;
    len_ += n;
    return n;
}

bool Writer::put(char32_t cp) noexcept {
    char buf[4];
    if (cp < 0x80) {
        buf[0] = lowerAsciiByte(static_cast<unsigned char>(cp));
        return write(buf, 1);
    }
    cp = simpleFold(cp);
    if (isDroppedMark(cp)) return true;
    if (cp == 0x00DF || cp == 0x1E9E) return write("ss", 2);
    std::size_t n;
    if (cp < 0x80) {
        buf[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (cp >> 6));
        buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (cp >> 12));
        buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        buf[0] = static_cast<char>(0xF0 | (cp >> 18));
        buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    return write(buf, n);
}

std::size_t foldSlowMap(std::span<char> out, std::string_view text, std::size_t start,
                        std::span<std::uint16_t> map) noexcept {
    // A map must have an entry per output byte plus one; a shorter one limits the output.
    if (!map.empty() && map.size() <= out.size()) out = out.first(map.size() - 1);
    start = std::min({start, text.size(), out.size()});
    if (!map.empty()) {
        for (std::size_t i = 0; i <= start; ++i) map[i] = mapValue(i);
    }
    Writer w(out, start, map);
    const TwoByteFolds& twoByte = twoByteFolds();
    std::size_t i = start;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            // The ASCII bytes up to the next sequence, written together: a
            // path with one non-ASCII folder is mostly ASCII after it.
            std::size_t end = i + 1;
            while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
            const std::size_t written = w.putAscii(text.data() + i, end - i, i);
            const bool full = written < end - i;
            i += written;
            if (full) break;
            continue;
        }
        w.setSource(i);
        char32_t cp = 0;
        std::size_t len = 0;
        const Decoded d = decode(text, i, cp, len);
        if (d == Decoded::Drop) {
            ++i;
            continue;
        }
        if (d == Decoded::End) {
            i = text.size();
            break;
        }
        if (cp < kTwoByteEnd) {
            const TwoByteFold& e = twoByte[cp - 0x80];
            if (e.len != kLongFold && w.putFolded({e.bytes.data(), e.len})) {
                i += len;
                continue;
            }
        }
        if (!putDecomposed(w, cp)) break;
        i += len;
    }
    if (!map.empty()) map[w.size()] = mapValue(i);
    return w.size();
}

std::size_t fold(std::string_view text, std::span<char> out,
                 std::span<std::uint16_t> map) noexcept {
    if (!map.empty() && map.size() <= out.size()) out = out.first(map.size() - 1);
    const std::size_t limit = std::min(text.size(), out.size());
    std::size_t i = 0;
    if (map.empty()) {
        for (; i + 8 <= limit; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            if (w & 0x8080808080808080ULL) break;
            w = lowerAscii8(w);
            std::memcpy(out.data() + i, &w, 8);
        }
    }
    for (; i < limit; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) return foldSlowMap(out, text, i, map);
        out[i] = lowerAsciiByte(b);
        if (!map.empty()) map[i] = mapValue(i);
    }
    if (!map.empty()) map[i] = mapValue(i);
    return i;
}

std::string_view dataVersion() noexcept {
    return tables::kUnicodeVersion;
}

}  // namespace tarnix::unicode
