// Unsigned LEB128 varints of u32 values and the snapshot's encoded
// posting-list form (the delta layers hold it without the count and with runs
// of consecutive ids, postings.h).
//
// Encoded list: the id count as a varint (0 only for a key whose ids all
// died), then that many varints: the first id, then each id minus the one
// before it (at least 1). Ids 3, 10, 300 encode as 03 03 07 A2 02.
// Every varint has at most 5 bytes and a value below 2^32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tarnix::varint {

inline constexpr std::size_t kMaxBytes = 5;

// Number of bytes the varint of v takes (1..5).
constexpr std::size_t size(std::uint32_t v) noexcept {
    std::size_t n = 1;
    while (v >= 0x80) {
        v >>= 7;
        ++n;
    }
    return n;
}

// Writes the varint of v at out (room for kMaxBytes), returns its length.
inline std::size_t put(std::uint8_t* out, std::uint32_t v) noexcept {
    std::size_t n = 0;
    while (v >= 0x80) {
        out[n++] = static_cast<std::uint8_t>(v | 0x80);
        v >>= 7;
    }
    out[n++] = static_cast<std::uint8_t>(v);
    return n;
}

// Reads one varint at bytes[pos], advancing pos. Nothing when the bytes run
// out, the varint is longer than 5 bytes or its value is 2^32 or more.
inline std::optional<std::uint32_t> read(std::span<const std::uint8_t> bytes,
                                         std::size_t& pos) noexcept {
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < kMaxBytes; ++k) {
        if (pos >= bytes.size()) return std::nullopt;
        const std::uint8_t b = bytes[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * k);
        if ((b & 0x80) == 0) {
            if (v > 0xFFFFFFFFu) return std::nullopt;
            return static_cast<std::uint32_t>(v);
        }
    }
    return std::nullopt;
}

// Appends the encoded list of ascending, distinct ids (count
// first). Throws std::bad_alloc like the vector it grows.
void appendList(std::vector<std::uint8_t>& out, std::span<const std::uint32_t> ids);

// Whether the encoded list holds `id`. Malformed bytes (a bad varint, a value
// of 2^32 or more, a running sum overflowing 32 bits, bytes running out)
// answer false, as does a count of 0.
bool containsSortedEncoded(std::span<const std::uint8_t> bytes, std::uint32_t id) noexcept;

}  // namespace tarnix::varint
