// The engine's case folding: one function for index keys, the walk and the
// query code, so that a name and the text typed to find it fold alike.
//
// Folding, byte by byte from the start of the text:
//   - ASCII: A-Z become a-z, every other byte below 0x80 is copied;
//   - from the first byte >= 0x80 on, UTF-8 is decoded (a byte that cannot
//     start a sequence is dropped; an invalid sequence drops its first byte;
//     a sequence running past the end of the text ends the folding), each code
//     point is replaced by its full compatibility decomposition (a leading
//     U+0020 of a longer decomposition is left out), and each resulting code
//     point is written through Writer::put (simple case folding of status C,
//     listed combining marks dropped, U+00DF and U+1E9E written as "ss").
//   - Folding stops where the output buffer cannot take the next bytes.
//
// Everything here is stateless over read-only tables: any thread may fold at
// any time, on its own buffers, without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnix::unicode {

// Position maps store input positions as u16; larger ones saturate here.
inline constexpr std::size_t kMapMax = 65535;

// Writes folded code points into a caller's buffer. With a position map, each
// output byte records `source` (the input position of the code point being
// written) and map[size()] is kept equal to `source` so that the map always
// ends with the position where folding stands.
class Writer {
  public:
    Writer(std::span<char> out, std::size_t used, std::span<std::uint16_t> map) noexcept
        : out_(out), map_(map), len_(used) {}

    // True when the code point was written or dropped, false when the output
    // buffer cannot take its bytes (nothing is written then).
    bool put(char32_t cp) noexcept;

    // Writes the ASCII bytes text[0, n) (below 0x80), each lowered and each
    // its own code point from input position `from` on, as many as fit, as
    // put would one by one; returns how many were written.
    std::size_t putAscii(const char* text, std::size_t n, std::size_t from) noexcept;

    // Writes the bytes one code point folded to, all of them or none (false
    // when they do not fit), as the puts of that fold would one by one.
    bool putFolded(std::string_view bytes) noexcept { return write(bytes.data(), bytes.size()); }

    void setSource(std::size_t pos) noexcept { source_ = pos; }
    std::size_t size() const noexcept { return len_; }

  private:
    bool write(const char* bytes, std::size_t n) noexcept;

    std::span<char> out_;
    std::span<std::uint16_t> map_;
    std::size_t len_;
    std::size_t source_ = 0;
};

// Folds `text` from byte `start` on, the bytes before it having been folded
// into out[0, start) already (ASCII folds one byte to one). Returns the number
// of bytes in `out` afterwards. When `map` is not empty it has out.size() + 1
// entries (a shorter map limits the output to map.size() - 1 bytes): map[i]
// for i < start is i, later output bytes record their input position, and
// map[result] is the input position where folding ended (the end of the
// text, or the first code point that did not fit).
std::size_t foldSlowMap(std::span<char> out, std::string_view text, std::size_t start,
                        std::span<std::uint16_t> map = {}) noexcept;

// The full fold: ASCII fast path, then foldSlowMap from the first byte >= 0x80.
// Writes at most out.size() bytes and returns their count; `map` as above.
// Callers limit the input themselves (1,024 bytes of a name into 4,096, 512
// bytes of a token into 2,048).
std::size_t fold(std::string_view text, std::span<char> out,
                 std::span<std::uint16_t> map = {}) noexcept;

// The version of the Unicode data the fold tables were built from.
std::string_view dataVersion() noexcept;

}  // namespace tarnix::unicode
