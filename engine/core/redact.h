// Secrets blanked out of texts read from the disk or from pictures before
// they are stored anywhere: the content store's bodies and the text read in
// photos go through the same rule.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace tarnix {

// Bytes blanked after a private-key begin marker that has no end marker.
inline constexpr std::size_t kKeyBlockTail = 8192;

// Blanks secrets in place with spaces (the length never changes): every
// private-key block (PEM "BEGIN ... PRIVATE KEY" to its end marker, or
// kKeyBlockTail bytes when there is none) and every API key, cloud access key
// id, cloud secret access key value and personal access token, each from its
// first byte to the next white space or the end of the text.
void redactSecrets(std::span<char> bytes) noexcept;
// The same on a copy.
std::string redactedSecrets(std::string text);

}  // namespace tarnix
