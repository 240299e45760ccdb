#include "index/tokenize.h"

#include <array>
#include <new>

namespace tarnix::tokenize {
namespace {

enum Class : std::uint8_t { Sep, Lower, Upper, Digit, High };

constexpr std::array<std::uint8_t, 256> makeClasses() {
    std::array<std::uint8_t, 256> c{};
    for (int b = 0; b < 256; ++b) {
        if (b >= 'a' && b <= 'z')
            c[b] = Lower;
        else if (b >= 'A' && b <= 'Z')
            c[b] = Upper;
        else if (b >= '0' && b <= '9')
            c[b] = Digit;
        else if (b >= 0x80)
            c[b] = High;
        else
            c[b] = Sep;
    }
    return c;
}
constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

// Whether a token starts at a byte of class `n` after a byte of class `c`
// (Sep before the text): 0 no, 1 yes, 2 yes when the byte after it is lower
// case (HTMLParser). Only these three classes decide it, so a token's start
// can be told without walking the tokens before it.
constexpr std::array<std::array<std::uint8_t, 5>, 5> makeStarts() {
    std::array<std::array<std::uint8_t, 5>, 5> t{};
    for (int c = 0; c < 5; ++c) {
        for (int n = 0; n < 5; ++n) {
            if (n == Sep) continue;
            if (c == Sep || (n == Upper && (c == Lower || c == High)) ||
                ((n == Digit) != (c == Digit))) {
                t[c][n] = 1;
            } else if (n == Upper && c == Upper) {
                t[c][n] = 2;
            }
        }
    }
    return t;
}
constexpr std::array<std::array<std::uint8_t, 5>, 5> kStarts = makeStarts();

// Whether a token starts at text[i], of class n, after a byte of class c.
inline bool startsAt(const unsigned char* text, std::size_t size, std::size_t i, std::uint8_t c,
                     std::uint8_t n) noexcept {
    const std::uint8_t s = kStarts[c][n];
    return s == 1 || (s == 2 && i + 1 < size && kClasses[text[i + 1]] == Lower);
}

}  // namespace

std::optional<std::string_view> TokenIter::next() noexcept {
    const auto* text = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t size = text_.size();
    std::size_t i = pos_;
    while (i < size && kClasses[text[i]] == Sep) ++i;
    if (i >= size) {
        pos_ = i;
        return std::nullopt;
    }
    const std::size_t start = i;
    std::uint8_t c = kClasses[text[i++]];
    for (; i < size; ++i) {
        const std::uint8_t n = kClasses[text[i]];
        if (n == Sep || startsAt(text, size, i, c, n)) break;
        c = n;
    }
    pos_ = i;
    return text_.substr(start, i - start);
}

tarnix::Status emitAcronymKeys(std::vector<std::uint32_t>& list, std::string_view name) {
    // The tokens' first bytes in one pass over the bytes.
    const auto* text = reinterpret_cast<const unsigned char*>(name.data());
    const std::size_t size = name.size();
    std::size_t tokens = 0;
    unsigned char prevInitial = 0;
    std::uint8_t c = Sep;
    try {
        for (std::size_t i = 0; i < size && tokens < kMaxAcronymTokens; ++i) {
            const std::uint8_t n = kClasses[text[i]];
            const bool starts = startsAt(text, size, i, c, n);
            c = n;
            if (!starts) continue;
            unsigned char initial = text[i];
            if (n == Upper) initial += 32;
            if (tokens > 0) list.push_back(acronymKey(prevInitial, initial));
            prevInitial = initial;
            ++tokens;
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return {};
}

}  // namespace tarnix::tokenize
