// The compiled word-vector model file ("glove-50.nlmodel").
//
// A model is memory-mapped and used in place, so every number below is
// little-endian and every section starts at a multiple of 8 (the vectors at a
// multiple of 64). The file is outside input: a reader checks every offset,
// count and length against the file size before it touches a section.
//
//   header        64 bytes, ModelHeader
//   slots         slot_count ModelSlot, open addressing on XXH64(word, seed 0):
//                 home slot = hash & (slot_count - 1), then linear probing;
//                 a slot with word 0 is empty
//   strings       strings_size bytes, the words back to back, no separators
//   vectors       word_count * dim f32, row i is word i's vector
//
// A slot carries what a lookup compares (hash bits, the word's bytes), so a
// lookup reads one slot, the word and then its vector.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include <xxhash.h>

namespace tarnix::platform::wordvec {

static_assert(std::endian::native == std::endian::little, "the model file is used in place");

inline constexpr char kModelMagic[8] = {'T', 'N', 'X', 'W', 'V', 'E', 'C', 0};
inline constexpr std::uint32_t kModelVersion = 1;
inline constexpr std::uint32_t kMaxDimension = 4096;

struct ModelHeader {
    char magic[8];               // kModelMagic
    std::uint32_t version;       // kModelVersion
    std::uint32_t dim;           // floats per vector, 1..kMaxDimension
    std::uint64_t word_count;    // words and vectors, below 2^32 - 1
    std::uint64_t slot_count;    // a power of two, greater than word_count
    std::uint64_t slots_at;      // file offset of the slots section
    std::uint64_t strings_at;    // file offset of the strings section
    std::uint64_t strings_size;  // its length in bytes, below 4 GiB
    std::uint64_t vectors_at;    // file offset of the vectors section
};
static_assert(sizeof(ModelHeader) == 64);

struct ModelSlot {
    std::uint32_t word;     // word index + 1; 0: empty
    std::uint32_t tag;      // the hash's high 32 bits
    std::uint32_t text_at;  // the word's bytes: strings[text_at .. text_at + text_size)
    std::uint32_t text_size;
};
static_assert(sizeof(ModelSlot) == 16);

// The one hash the writer and the reader share.
inline std::uint64_t wordHash(std::string_view word) noexcept {
    return XXH64(word.data(), word.size(), 0);
}

}  // namespace tarnix::platform::wordvec
