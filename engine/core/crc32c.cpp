/*
 * Computes the checksum either eight bytes at a time through tables built at compile time, or with
 * the processor's crc32 instruction; extend() picks the path from an answer cached on first use.
 * Both paths invert the incoming value, take whole 8-byte blocks, finish the rest bytewise and
 * invert again. That pair of inversions is what lets a finished checksum be continued.
 */
#include "core/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace tarnix::crc32c {
namespace detail {
namespace {

constexpr std::uint32_t kPoly = 0x82F63B78u;

// Slicing-by-8 tables: kTables[0] is the classic byte table, kTables[k][b] is
// the CRC of byte b followed by k zero bytes.
constexpr std::array<std::array<std::uint32_t, 256>, 8> makeTables() {
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        // One step per bit, lowest first, since the polynomial is reflected. Byte 0x80 shifts down
        // to 1 in seven steps and the eighth yields kPoly itself, so t[0][0x80] is 0x82F63B78.
        for (int i = 0; i < 8; ++i) c = (c & 1u) ? (c >> 1) ^ kPoly : c >> 1;
        t[0][b] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::uint32_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFFu];
    }
    return t;
}

constexpr auto kTables = makeTables();

}  // namespace

std::uint32_t extendTable(std::uint32_t crc, const void* data, std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Undoes the final inversion of the earlier call; for crc 0 it gives the initial value
    // 0xFFFFFFFF.
    std::uint32_t c = ~crc;
    while (size >= 8) {
        std::uint32_t lo;
        std::uint32_t hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        lo = __builtin_bswap32(lo);
        hi = __builtin_bswap32(hi);
#endif
        lo ^= c;
        // The block's first byte has seven bytes after it, so it takes kTables[7]; the last has
        // none and takes kTables[0].
        c = kTables[7][lo & 0xFFu] ^ kTables[6][(lo >> 8) & 0xFFu] ^
            kTables[5][(lo >> 16) & 0xFFu] ^ kTables[4][lo >> 24] ^ kTables[3][hi & 0xFFu] ^
            kTables[2][(hi >> 8) & 0xFFu] ^ kTables[1][(hi >> 16) & 0xFFu] ^ kTables[0][hi >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFFu];
    return ~c;
}

#if defined(__x86_64__)

bool hardwareAvailable() noexcept {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}

__attribute__((target("sse4.2"))) std::uint32_t extendHardware(std::uint32_t crc, const void* data,
                                                               std::size_t size) noexcept {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // The inversion happens in 32 bits, so the upper half of c starts as zero.
    std::uint64_t c = ~crc;
    while (size >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        c = _mm_crc32_u64(c, word);
        p += 8;
        size -= 8;
    }
    auto c32 = static_cast<std::uint32_t>(c);
    while (size-- > 0) c32 = _mm_crc32_u8(c32, *p++);
    return ~c32;
}

#else

bool hardwareAvailable() noexcept {
    return false;
}

std::uint32_t extendHardware(std::uint32_t crc, const void* data, std::size_t size) noexcept {
    return extendTable(crc, data, size);
}

#endif

}  // namespace detail

std::uint32_t extend(std::uint32_t crc, const void* data, std::size_t size) noexcept {
    if (detail::hardwareAvailable()) return detail::extendHardware(crc, data, size);
    return detail::extendTable(crc, data, size);
}

}  // namespace tarnix::crc32c
