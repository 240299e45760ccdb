// JSON string output for text that comes from the disk.
//
// Paths are bytes, not text: a file name may hold any byte but "/" and NUL.
// appendString always produces a valid JSON string: the quotation mark, the
// backslash and control characters below 0x20 are escaped (\b \f \n \r \t in
// short form, the others as \u00xx with lower-case hex digits), every
// well-formed UTF-8 sequence is copied as is, and each ill-formed sequence
// (stray continuation byte, overlong form, surrogate, value above U+10FFFF,
// cut-off sequence) becomes U+FFFD, one per maximal ill-formed subpart as the
// Unicode standard recommends.
#pragma once

#include <string>
#include <string_view>

namespace tarnix::json {

// Appends `s` to `out` as a quoted JSON string. May throw std::bad_alloc.
void appendString(std::string& out, std::string_view s);

}  // namespace tarnix::json
