/*
 * Keeps the registered embedder in a single slot behind a mutex; setEmbedder replaces or clears it
 * and embedder() hands out a copy.
 */
#include "core/embedder.h"

#include <mutex>

#include "core/log.h"

namespace tarnix::semantic {
namespace {

std::mutex g_lock;  // guards g_slot only
std::optional<Embedder> g_slot;

}  // namespace

void setEmbedder(const std::optional<Embedder>& e) noexcept {
    bool present = e && e->embed != nullptr;  // a record without a callback clears, like none
    bool refused = present && (e->dim == 0 || e->dim > kMaxDim);
    {
        std::lock_guard lk(g_lock);
        if (present && !refused) {
            g_slot = e;
        } else {
            g_slot.reset();
        }
    }
    // Logged after the lock is released; `refused` implies that e holds a record, so e->dim can be
    // read.
    if (refused) tlog::warn("semantic: refusing embedder with dim ", e->dim);
}

std::optional<Embedder> embedder() noexcept {
    std::lock_guard lk(g_lock);
    return g_slot;
}

}  // namespace tarnix::semantic
