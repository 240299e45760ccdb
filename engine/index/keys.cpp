#include "index/keys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "index/tokenize.h"
#include "index/unicode.h"

namespace tarnix::index {

void KeyScratch::sortUnique() noexcept {
    std::sort(trigrams.begin(), trigrams.end());
    trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
    std::sort(bigrams.begin(), bigrams.end());
    bigrams.erase(std::unique(bigrams.begin(), bigrams.end()), bigrams.end());
}

Status appendKeys(KeyScratch& out, std::string_view folded, bool withBigrams) {
    const auto* b = reinterpret_cast<const unsigned char*>(folded.data());
    const std::size_t n = folded.size();
    try {
        // Grown once, then written without a capacity check a key.
        if (withBigrams && n >= 2) {
            const std::size_t at = out.bigrams.size();
            out.bigrams.resize(at + n - 1);
            std::uint16_t* keys = out.bigrams.data() + at;
            for (std::size_t i = 0; i + 1 < n; ++i) keys[i] = bigramKey(b[i], b[i + 1]);
        }
        if (n >= 3) {
            const std::size_t at = out.trigrams.size();
            out.trigrams.resize(at + n - 2);
            std::uint32_t* keys = out.trigrams.data() + at;
            for (std::size_t i = 0; i + 2 < n; ++i) keys[i] = trigramKey(b[i], b[i + 1], b[i + 2]);
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

namespace {

bool isAscii(std::string_view text) noexcept {
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (w & kHigh) return false;
    }
    for (; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

Status appendTokenKeysOf(KeyScratch& out, std::string_view token) {
    std::array<char, kTokenFoldOutput> buf;
    const std::size_t n = unicode::fold(token.substr(0, kTokenFoldInput), buf);
    return appendKeys(out, std::string_view(buf.data(), n), n == 2);
}

}  // namespace

Status appendOwnKeys(KeyScratch& out, std::string_view name) {
    {
        std::array<char, kNameFoldOutput> buf;
        const std::size_t n = unicode::fold(name.substr(0, kNameFoldInput), buf);
        if (auto st = appendKeys(out, std::string_view(buf.data(), n), true); !st) return st;
    }
    // An ASCII name folds byte for byte, so each of its tokens folds to a
    // stretch of the folded name, whose keys are all listed above when the
    // whole name was folded: the tokens would add only repeats. (Not so for
    // other names: a token's fold can end where the name's goes on.)
    if (name.size() > kNameFoldInput || !isAscii(name)) {
        if (auto st = appendTokenKeys(out, name); !st) return st;
    }
    return tokenize::emitAcronymKeys(out.trigrams, name);
}

Status appendTokenKeys(KeyScratch& out, std::string_view text) {
    tokenize::TokenIter it(text);
    while (const auto token = it.next()) {
        if (auto st = appendTokenKeysOf(out, *token); !st) return st;
    }
    return {};
}

}  // namespace tarnix::index
