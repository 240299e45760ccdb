// Base64 (RFC 4648, standard alphabet, "=" padding) for binary data carried in
// text, such as folder bookmarks in the helper's policy line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnix {

std::string encodeBase64(std::string_view bytes);

// Strict decoding: the length is a multiple of 4, padding only at the end,
// and any other character (line breaks and spaces included) is refused.
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace tarnix
