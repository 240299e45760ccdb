// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value
// 0xFFFFFFFF, final XOR 0xFFFFFFFF. The check value of "123456789" is
// 0xE3069283. Used for the checksums of history.log records.
//
// On x86-64 CPUs with SSE4.2 the crc32 instruction does the work; elsewhere a
// table does. Both give the same values; the choice is made once per process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnix::crc32c {

// Continues a finished checksum `crc` over more bytes; extend(0, all) is the
// checksum of `all`, and extend(extend(0, a), b) equals extend(0, a + b).
std::uint32_t extend(std::uint32_t crc, const void* data, std::size_t size) noexcept;

inline std::uint32_t value(std::span<const std::uint8_t> bytes) noexcept {
    return extend(0, bytes.data(), bytes.size());
}
inline std::uint32_t value(std::string_view bytes) noexcept {
    return extend(0, bytes.data(), bytes.size());
}

// The two implementations, exposed so tests can hold them against each other.
namespace detail {
std::uint32_t extendTable(std::uint32_t crc, const void* data, std::size_t size) noexcept;
// True when this CPU has the SSE4.2 crc32 instruction.
bool hardwareAvailable() noexcept;
// Only valid when hardwareAvailable().
std::uint32_t extendHardware(std::uint32_t crc, const void* data, std::size_t size) noexcept;
}  // namespace detail

}  // namespace tarnix::crc32c
