// Fuzzes the case folding, the tokenizer and key emission with arbitrary
// bytes, checking the properties callers rely on.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "index/keys.h"
#include "index/tokenize.h"
#include "index/unicode.h"

namespace tokenize = tarnix::tokenize;
namespace unicode = tarnix::unicode;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// memcmp must not see the null data() of an empty vector, even for length 0.
bool samePrefix(const std::vector<char>& a, const std::vector<char>& b, std::size_t n) {
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80                ? 1
                          : b >= 0xC2 && b < 0xE0 ? 2
                          : b >= 0xE0 && b < 0xF0 ? 3
                          : b >= 0xF0 && b < 0xF5 ? 4
                                                  : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<char> big(size * 18 + 64);
    std::vector<std::uint16_t> map(big.size() + 1);
    const std::size_t n = unicode::fold(text, big, map);
    const std::string_view folded(big.data(), n);
    check(n <= big.size());
    check(validUtf8(folded));
    for (std::size_t i = 0; i + 1 <= n; ++i) check(map[i] <= map[i + 1]);
    check(map[n] == std::min<std::size_t>(size, unicode::kMapMax) || n == big.size());

    // The slow path alone folds the same; a smaller buffer yields a prefix.
    std::vector<char> slow(big.size());
    check(unicode::foldSlowMap(slow, text, 0) == n && samePrefix(slow, big, n));
    std::vector<char> small(size % 17);
    const std::size_t m = unicode::fold(text, small);
    check(m <= small.size() && m <= n && samePrefix(small, big, m));

    // Tokens: ascending, disjoint, non-empty slices of word bytes; the
    // acronym keys are those of their first 32 initials.
    tokenize::TokenIter it(text);
    const char* end = text.data();
    std::vector<std::uint32_t> initials;
    unsigned char prevInitial = 0;
    std::size_t tokenCount = 0;
    while (const auto t = it.next()) {
        auto initial = static_cast<unsigned char>(t->front());
        if (initial >= 'A' && initial <= 'Z') initial += 32;
        if (tokenCount > 0 && tokenCount < tokenize::kMaxAcronymTokens)
            initials.push_back(tokenize::acronymKey(prevInitial, initial));
        prevInitial = initial;
        ++tokenCount;
        check(!t->empty() && t->data() >= end && t->data() + t->size() <= text.data() + size);
        for (unsigned char c : *t) {
            check(c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                  (c >= 'A' && c <= 'Z'));
        }
        end = t->data() + t->size();
    }

    std::vector<std::uint32_t> acronymKeys;
    check(tokenize::emitAcronymKeys(acronymKeys, text).ok() && acronymKeys == initials);

    tarnix::index::KeyScratch keys;
    check(tarnix::index::appendOwnKeys(keys, text).ok());
    std::size_t acronyms = 0;
    for (std::uint32_t k : keys.trigrams) {
        check(k >> 24 <= 1);
        acronyms += k >> 24;
    }
    check(acronyms <= 31);

    // The same keys as their definition spells them: the whole name's, every
    // token's and the acronyms (appendOwnKeys skips an ASCII name's tokens).
    tarnix::index::KeyScratch spelled;
    std::vector<char> name(tarnix::index::kNameFoldOutput);
    const std::size_t f = unicode::fold(text.substr(0, tarnix::index::kNameFoldInput), name);
    check(tarnix::index::appendKeys(spelled, std::string_view(name.data(), f), true).ok());
    check(tarnix::index::appendTokenKeys(spelled, text).ok());
    check(tokenize::emitAcronymKeys(spelled.trigrams, text).ok());
    spelled.sortUnique();
    keys.sortUnique();
    check(keys.trigrams == spelled.trigrams && keys.bigrams == spelled.bigrams);
    return 0;
}
