// A 128-bit UUID value: parsed from and written as the canonical 36-character
// text (8-4-4-4-12 hexadecimal groups), upper case when written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix::settings {

struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // The canonical form only; hexadecimal digits of either case.
    static std::optional<Uuid> parse(std::string_view text);
    // A fresh version-4 UUID from the kernel's random source.
    static Uuid random();
    // Upper-case canonical text.
    std::string text() const;

    bool operator==(const Uuid&) const = default;
};

}  // namespace tarnix::settings
