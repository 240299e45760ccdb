// Turns the engine's result buffer into Hit records. Runs inside the search
// callback, while the buffer is valid; reads nothing outside the buffers the
// counts describe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine_client/records.h"
#include "tarnix.h"

namespace tarnix::engine_client {

// The bytes as text, each invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);
// The number of UTF-16 code units of validUtf8(bytes).
std::size_t utf16Length(std::string_view bytes);
// The last path component of raw path bytes, cut before decoding so that an
// invalid sequence in a folder name cannot move the cut; "" for "".
std::string basenameOf(std::string_view rawPath);

// Every hit record of the buffer whose path slice lies inside the string
// pool, in order (records with a slice outside are skipped).
std::vector<Hit> decodeHits(const tarnix_hits& buffer);
SearchStats statsOf(const tarnix_hits& buffer);

}  // namespace tarnix::engine_client
