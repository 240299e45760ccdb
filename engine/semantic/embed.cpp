/*
 * Turns text into unit vectors for a store. embedChunks slices one buffer and passes each slice to
 * embedText, which checks the registered embedder against the store and the two atomics, lets the
 * callback fill the slice, then normalizes it in place.
 */
#include "semantic/embed.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace tarnix::semantic {

std::atomic<std::uint64_t> active_dim{0};
std::atomic<std::uint16_t> active_model_id{0};

void normalize(std::span<float> v) noexcept {
    if (v.empty()) return;
    double sum = 0;
    for (const float x : v) {
        if (!std::isfinite(x)) {
            std::fill(v.begin(), v.end(), 0.0f);
            return;
        }
        // Squaring in double avoids overflow: 1e30f squared is 1e60, far beyond float's range.
        const double d = x;
        sum += d * d;
    }
    // A zero sum would give an infinite scale, and 0 times infinity is NaN.
    if (!(sum > 0)) return;
    const auto s = static_cast<float>(1.0 / std::sqrt(sum));
    for (float& x : v) x *= s;
}

Status embedText(std::uint64_t storeDim, std::string_view text, std::span<float> out) {
    const std::optional<Embedder> e = embedder();
    if (!e) return Error::Unavailable;
    const std::uint64_t active = active_dim.load(std::memory_order_acquire);
    const std::uint16_t activeModel = active_model_id.load(std::memory_order_acquire);
    // Zero means nothing to compare: embedder model 3 passes against active model 0 but not 2.
    if (e->dim != storeDim || out.size() != storeDim || (active != 0 && active != e->dim) ||
        (activeModel != 0 && e->model_id != 0 && activeModel != e->model_id))
        return Error::DimMismatch;
    if (text.empty()) return Error::EmptyText;
    if (e->embed(e->ctx, text.data(), text.size(), out.data(), out.size()) != 0)
        return Error::EmbedFailed;
    normalize(out);
    return {};
}

Result<std::vector<float>> embedChunks(std::uint64_t storeDim,
                                       std::span<const std::string_view> texts) {
    std::vector<float> all;
    try {
        all.resize(texts.size() * storeDim);
    } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
    }
    // With storeDim 2, text 1 fills floats 2 and 3.
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::span<float> out(all.data() + i * storeDim, storeDim);
        if (Status st = embedText(storeDim, texts[i], out); !st) return st.error();
    }
    return all;
}

}  // namespace tarnix::semantic
