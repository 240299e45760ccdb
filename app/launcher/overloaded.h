// Overloaded: one visitor out of several lambdas, for std::visit over the
// launcher's action variant.
#pragma once

namespace tarnix::launcher {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace tarnix::launcher
