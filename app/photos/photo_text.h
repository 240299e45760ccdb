// The character handling photo questions share: UTF-8 texts as code points,
// characters counted (not bytes), root-locale lower case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnix::photos {

// Malformed bytes become U+FFFD.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view text);
std::size_t characterCount(std::string_view text);
std::string lowerCase(std::string_view text);

}  // namespace tarnix::photos
