// Search keys of names: trigram, bigram and acronym keys, from folded bytes.
//
//   trigram  u32 (b0 << 16) | (b1 << 8) | b2 of three consecutive folded bytes
//   bigram   u16 (b0 << 8) | b1
//   acronym  u32 0x01000000 | (i0 << 8) | i1 of two consecutive word initials;
//            acronym keys share the trigram key space, bit 24 tells them apart
//
// A record's own keys: the whole name folded (its first 1,024 bytes) with its
// trigrams and bigrams; each token folded (its first 512 bytes) with its
// trigrams, and its bigram when it folds to exactly 2 bytes; the acronym keys.
// Its ancestors add the token keys of their names (see
// Index::emitAncestorTokenKeys).
//
// These functions keep no shared state: walk workers call them without a
// lock, each on its own KeyScratch. Folding uses stack buffers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::index {

inline constexpr std::size_t kNameFoldInput = 1024;  // bytes of a name folded
inline constexpr std::size_t kNameFoldOutput = 4096;
inline constexpr std::size_t kTokenFoldInput = 512;  // bytes of a token folded
inline constexpr std::size_t kTokenFoldOutput = 2048;

constexpr std::uint32_t trigramKey(unsigned char b0, unsigned char b1, unsigned char b2) noexcept {
    return static_cast<std::uint32_t>(b0) << 16 | static_cast<std::uint32_t>(b1) << 8 | b2;
}
constexpr std::uint16_t bigramKey(unsigned char b0, unsigned char b1) noexcept {
    return static_cast<std::uint16_t>(b0 << 8 | b1);
}

// The keys gathered for one record (or one walk entry).
struct KeyScratch {
    std::vector<std::uint32_t> trigrams;
    std::vector<std::uint16_t> bigrams;

    void clear() noexcept {
        trigrams.clear();
        bigrams.clear();
    }
    void release() noexcept {
        trigrams = {};
        bigrams = {};
    }
    // Sorts both lists and drops repeated keys.
    void sortUnique() noexcept;
};

// With bigrams asked for and n >= 2, the n-1 bigrams of the folded bytes; with
// n >= 3 the n-2 trigrams.
Status appendKeys(KeyScratch& out, std::string_view folded, bool withBigrams);

// A record's own keys (whole name, tokens, acronyms).
Status appendOwnKeys(KeyScratch& out, std::string_view name);

// The token keys one ancestor contributes: per token (first 512 bytes folded)
// its bigram when it folds to 2 bytes, its trigrams when to 3 or more.
Status appendTokenKeys(KeyScratch& out, std::string_view text);

}  // namespace tarnix::index
