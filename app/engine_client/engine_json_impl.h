// Template body of engineAnswer (engine_json.h).
#pragma once

#include <memory>

#include "tarnix.h"

namespace tarnix::engine_client {

namespace detail {
// Needed because unique_ptr would otherwise use delete on a string that the engine allocated.
struct EngineStringFree {
    void operator()(char* s) const noexcept { tarnix_string_free(s); }
};
}  // namespace detail

template <class Value, class Call, class Decode>
std::optional<Value> engineAnswer(Call&& call, Decode&& decode) {
    char* raw = nullptr;
    const tarnix_err err = call(&raw);
    // Ownership is taken before the result is checked, so a string delivered along with an error
    // is freed too.
    const std::unique_ptr<char, detail::EngineStringFree> owned(raw);
    if (err != TARNIX_OK || !owned) return std::nullopt;
    return decode(std::string_view(owned.get()));
}

}  // namespace tarnix::engine_client
