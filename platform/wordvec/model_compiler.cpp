/*
 * Builds the bytes of a model file in memory. compileGloveText() parses text into a word list and
 * one flat array of floats, then hands both to buildModel(), which drops repeated words, fixes the
 * section offsets and fills strings, vectors and hash slots. The slot placement has to follow the
 * same hash and probe order that Model's lookup uses, or stored words would not be found.
 */
#include "platform/wordvec/model_compiler.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "platform/wordvec/model_format.h"

namespace tarnix::platform::wordvec {
namespace {

// Rounds up to a multiple of a: 334 with a = 64 gives (334 + 63) / 64 = 6, so 384, while 320 stays
// 320.
std::uint64_t alignUp(std::uint64_t v, std::uint64_t a) {
    return (v + a - 1) / a * a;
}

template <class T>
void put(std::string& out, std::uint64_t at, const T& v) {
    std::memcpy(out.data() + at, &v, sizeof v);
}

}  // namespace

Result<std::string> buildModel(std::span<const std::string> words, std::span<const float> vectors,
                               std::uint32_t dim) {
    if (dim == 0 || dim > kMaxDimension || vectors.size() != words.size() * std::size_t{dim})
        return Error::InvalidArg;

    // First occurrence of each word wins.
    std::vector<std::size_t> keep;
    keep.reserve(words.size());
    // Holds views into `words`, which outlives the set, so no word is copied.
    std::unordered_set<std::string_view> seen;
    seen.reserve(words.size());
    std::uint64_t stringsSize = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!seen.insert(words[i]).second) continue;
        keep.push_back(i);
        stringsSize += words[i].size();
    }
    // These bounds let the 32-bit fields of ModelSlot hold w + 1, the text offset and the text
    // size without loss.
    if (stringsSize > UINT32_MAX || keep.size() >= UINT32_MAX / 2) return Error::InvalidArg;

    ModelHeader h{};
    std::memcpy(h.magic, kModelMagic, sizeof h.magic);
    h.version = kModelVersion;
    h.dim = dim;
    h.word_count = keep.size();
    // Four words give bit_ceil(9) = 16 slots, and no words give one empty slot. The + 1 ensures
    // that an empty slot remains to end a probe.
    h.slot_count = std::bit_ceil(std::uint64_t{keep.size()} * 2 + 1);  // load at most one half
    h.slots_at = alignUp(sizeof h, 8);
    h.strings_at = h.slots_at + h.slot_count * sizeof(ModelSlot);
    h.strings_size = stringsSize;
    h.vectors_at = alignUp(h.strings_at + stringsSize, 64);

    // The zero fill also covers the gap before the vectors: strings ending at 334 leave 50 zero
    // bytes up to 384.
    std::string out(h.vectors_at + h.word_count * dim * 4, '\0');
    put(out, 0, h);
    std::uint32_t off = 0;
    std::vector<ModelSlot> slots(h.slot_count);
    for (std::uint64_t w = 0; w < keep.size(); ++w) {
        const std::string& word = words[keep[w]];
        std::memcpy(out.data() + h.strings_at + off, word.data(), word.size());
        std::memcpy(out.data() + h.vectors_at + w * dim * 4, vectors.data() + keep[w] * dim,
                    std::size_t{dim} * 4);
        // Words in `keep` are distinct, so the search for a free slot needs no comparison with
        // words already placed.
        std::uint64_t hash = wordHash(word);
        std::uint64_t i = hash & (h.slot_count - 1);
        while (slots[i].word != 0) i = (i + 1) & (h.slot_count - 1);
        slots[i] =
            ModelSlot{static_cast<std::uint32_t>(w + 1), static_cast<std::uint32_t>(hash >> 32),
                      off, static_cast<std::uint32_t>(word.size())};
        off += static_cast<std::uint32_t>(word.size());
    }
    std::memcpy(out.data() + h.slots_at, slots.data(), slots.size() * sizeof(ModelSlot));
    return out;
}

Result<std::string> compileGloveText(std::string_view text) {
    std::vector<std::string> words;
    std::vector<float> vectors;
    std::size_t dim = 0;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;

        std::size_t sp = line.find(' ');
        if (sp == 0 || sp == std::string_view::npos) return Error::InvalidArg;
        words.emplace_back(line.substr(0, sp));
        std::size_t values = 0;
        const char* p = line.data() + sp;
        const char* end = line.data() + line.size();
        while (p != end) {
            if (*p != ' ') return Error::InvalidArg;
            float v = 0;
            // from_chars skips no white space, so a doubled or trailing space leaves it without a
            // number and the line is refused.
            auto [next, ec] = std::from_chars(p + 1, end, v);
            if (ec != std::errc() || !std::isfinite(v)) return Error::InvalidArg;
            vectors.push_back(v);
            p = next;
            ++values;
        }
        // The first line that holds a word sets the dimension for the rest.
        if (dim == 0) dim = values;
        if (values == 0 || values != dim || dim > kMaxDimension) return Error::InvalidArg;
    }
    if (words.empty()) return Error::InvalidArg;
    return buildModel(words, vectors, static_cast<std::uint32_t>(dim));
}

}  // namespace tarnix::platform::wordvec
