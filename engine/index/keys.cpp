#include "index/keys.h"

#include <algorithm>
#include <array>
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
        if (withBigrams && n >= 2) {
            for (std::size_t i = 0; i + 1 < n; ++i)
                out.bigrams.push_back(bigramKey(b[i], b[i + 1]));
        }
        if (n >= 3) {
            for (std::size_t i = 0; i + 2 < n; ++i) {
                out.trigrams.push_back(trigramKey(b[i], b[i + 1], b[i + 2]));
            }
        }
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    return {};
}

namespace {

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
    if (auto st = appendTokenKeys(out, name); !st) return st;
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
