// Vectors for the store: normalisation and the embedding rule every user of
// the embedder slot (core/embedder.h) follows.
//
//   std::vector<float> v(store.dim());
//   if (tarnix::Status st = semantic::embedText(store.dim(), text, v); !st) ...;
//
// The embedding callback runs on the calling thread with no lock of this
// module held (only the slot's lock, briefly, to copy the registration); call
// it outside any database lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/embedder.h"
#include "core/error.h"

namespace tarnix::semantic {

// Dimension and model id of the store opened last; 0 when none. A store sets
// both when it opens and clears each on close only if it still holds that
// store's value, so closing an old store leaves a newer one's values alone.
extern std::atomic<std::uint64_t> active_dim;
extern std::atomic<std::uint16_t> active_model_id;

// Scales `v` to unit length: sum of squares in double, s = 1/sqrt(sum) in
// double rounded to float, each element multiplied by s in float. A vector
// with a NaN or infinite element becomes all zeros; an empty or all-zero
// vector is left alone.
void normalize(std::span<float> v) noexcept;

// Fills `out` (storeDim floats) with the unit vector of `text`:
//   Unavailable  no embedder registered (the indexer then keeps the file's
//                vectors without a message)
//   DimMismatch  the embedder's dimension is not storeDim or not the active
//                store's, or both it and the active store name a model and
//                they differ; also when out.size() is not storeDim
//   EmptyText    empty text (the callback is not called)
//   EmbedFailed  the callback returned non-zero
Status embedText(std::uint64_t storeDim, std::string_view text, std::span<float> out);

// The vectors of a file's chunk texts, chunk after chunk, storeDim floats
// each, in one buffer. Any chunk's failure fails the whole file, with that
// chunk's error.
Result<std::vector<float>> embedChunks(std::uint64_t storeDim,
                                       std::span<const std::string_view> texts);

}  // namespace tarnix::semantic
