// The fold's Unicode data, generated at build time by gen_unicode_tables from
// the system's UnicodeData.txt and CaseFolding.txt. Read-only after load, so
// any number of threads may search them at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnix::unicode::tables {

// Version of the Unicode data the tables were generated from, e.g. "15.0.0".
extern const char kUnicodeVersion[];

// Full compatibility decompositions, Hangul syllables excepted.
// kDecompositionKeys is ascending; entry i's sequence is
// kDecompositionPool[span >> 5 .. (span >> 5) + (span & 31)).
extern const char32_t kDecompositionKeys[];
extern const std::uint32_t kDecompositionSpans[];
extern const std::size_t kDecompositionCount;
extern const char32_t kDecompositionPool[];
extern const std::size_t kDecompositionPoolSize;

// Simple case folding of status C: kCaseFoldKeys ascending, parallel values.
extern const char32_t kCaseFoldKeys[];
extern const char32_t kCaseFoldValues[];
extern const std::size_t kCaseFoldCount;

}  // namespace tarnix::unicode::tables
