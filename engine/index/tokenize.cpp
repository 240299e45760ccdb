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

inline std::uint8_t classAt(std::string_view s, std::size_t i) noexcept {
    return i < s.size() ? kClasses[static_cast<unsigned char>(s[i])] : std::uint8_t{Sep};
}

}  // namespace

std::optional<std::string_view> TokenIter::next() noexcept {
    while (pos_ < text_.size() && classAt(text_, pos_) == Sep) ++pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    const std::size_t start = pos_;
    std::uint8_t c = classAt(text_, pos_++);
    while (pos_ < text_.size()) {
        const std::uint8_t n = classAt(text_, pos_);
        if (n == Sep) break;
        if (n == Upper && (c == Lower || c == High)) break;
        if (n == Upper && c == Upper && classAt(text_, pos_ + 1) == Lower) break;
        if (n == Digit && c != Digit) break;
        if (c == Digit && n != Digit) break;
        c = n;
        ++pos_;
    }
    return text_.substr(start, pos_ - start);
}

tarnix::Status emitAcronymKeys(std::vector<std::uint32_t>& list, std::string_view name) {
    TokenIter it(name);
    std::size_t tokens = 0;
    unsigned char prev = 0;
    try {
        while (tokens < kMaxAcronymTokens) {
            const auto token = it.next();
            if (!token) break;
            auto initial = static_cast<unsigned char>(token->front());
            if (initial >= 'A' && initial <= 'Z') initial += 32;
            if (tokens > 0) list.push_back(acronymKey(prev, initial));
            prev = initial;
            ++tokens;
        }
    } catch (const std::bad_alloc&) {
        return tarnix::Error::OutOfMemory;
    }
    return {};
}

}  // namespace tarnix::tokenize
