// Word tokens of a name, over its unfolded bytes.
//
// Word bytes are ASCII letters, ASCII digits and every byte >= 0x80; all other
// bytes separate tokens. A run of word bytes is further split between C and
// the next byte N when N is upper case after a lower-case or high byte
// (fooBar), when N is upper case after an upper-case byte and the byte after N
// is lower case (HTMLParser -> HTML, Parser), and at every boundary between a
// digit and a letter or high byte (file2, 2nd). High bytes join each other and
// neighbouring lower-case letters, and follow upper-case letters.
//
// Stateless apart from the iterator itself: walk workers use it without a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace tarnix::tokenize {

class TokenIter {
  public:
    explicit TokenIter(std::string_view text) noexcept : text_(text) {}

    // The next token as a slice of the text, or nothing at the end.
    std::optional<std::string_view> next() noexcept;

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Acronym key of two word initials: 0x01000000 | i0 << 8 | i1.
constexpr std::uint32_t acronymKey(unsigned char i0, unsigned char i1) noexcept {
    return 0x01000000u | static_cast<std::uint32_t>(i0) << 8 | i1;
}

inline constexpr std::size_t kMaxAcronymTokens = 32;

// Appends the acronym keys of `name`: one per consecutive pair of initials
// (first byte of each of the first 32 tokens, A-Z lowered, other bytes kept),
// at most 31. `OutOfMemory` when the list cannot grow.
tarnix::Status emitAcronymKeys(std::vector<std::uint32_t>& list, std::string_view name);

}  // namespace tarnix::tokenize
