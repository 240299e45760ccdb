// The C handle of an engine is the engine itself.
#pragma once

#include "api/engine.h"
#include "tarnix.h"

namespace tarnix {

inline tarnix_engine* handleOf(Engine* e) noexcept {
    return reinterpret_cast<tarnix_engine*>(e);
}
inline Engine* engineOf(tarnix_engine* h) noexcept {
    return reinterpret_cast<Engine*>(h);
}

}  // namespace tarnix
