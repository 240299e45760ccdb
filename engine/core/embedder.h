// The one process-wide embedder: the callback that turns a text into a vector.
//
// The host registers it (the main program through tarnix_set_embed_cb, the
// indexing helper after loading the bridge library); stores and queries take
// a copy under the embedder lock and use the copy, so the callback may be
// replaced while a copy is in use. The lock is held for a few instructions and
// never together with another lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tarnix::semantic {

// Same shape as tarnix_embed_cb: 0 on success, with exactly `dim` floats written.
using EmbedFn = int (*)(void* ctx, const char* utf8, std::size_t len, float* out, std::size_t dim);

inline constexpr std::uint64_t kMaxDim = 4096;

struct Embedder {
    EmbedFn embed = nullptr;
    void* ctx = nullptr;
    std::uint64_t dim = 0;       // 1..4096
    std::uint16_t model_id = 0;  // 0: identified by models/semantic-model-id
};

// Installs `e`, or clears the slot when absent. A dimension outside 1..4096 is
// refused: the slot is cleared and "semantic: refusing embedder with dim <dim>"
// is logged at warn level.
void setEmbedder(const std::optional<Embedder>& e) noexcept;

// A copy of the registered embedder, or nothing.
std::optional<Embedder> embedder() noexcept;

}  // namespace tarnix::semantic
