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
        if (n == Sep) break;
        if (n == Upper && (c == Lower || c == High)) break;
        if (n == Upper && c == Upper && i + 1 < size && kClasses[text[i + 1]] == Lower) break;
        if ((n == Digit) != (c == Digit)) break;
        c = n;
    }
    pos_ = i;
    return text_.substr(start, i - start);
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
