// Clocks the engine reads.
#pragma once

#include <time.h>

#include <cstdint>

namespace tarnix {

// Wall clock in nanoseconds since 1970; 0 when negative or unreadable.
inline std::uint64_t realtimeNs() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// Wall clock in milliseconds since 1970, rounded down; 0 when negative or unreadable.
inline std::uint64_t realtimeMs() noexcept {
    return realtimeNs() / 1'000'000u;
}

// A clock that does not advance while the machine sleeps, in nanoseconds.
inline std::uint64_t monotonicNs() noexcept {
    timespec ts{};
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// a - b, or 0 when b is later (a clock that went back counts as no time).
inline std::uint64_t elapsedSince(std::uint64_t now, std::uint64_t then) noexcept {
    return now > then ? now - then : 0;
}

}  // namespace tarnix
