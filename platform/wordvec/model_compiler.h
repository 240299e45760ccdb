// Writes compiled word-vector models (model_format.h): from words and their
// vectors, or from the public GloVe text format.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tarnix::platform::wordvec {

// The model file for `words` and their vectors, row i of `vectors` (dim
// floats) belonging to words[i]. A word given twice keeps its first vector.
// InvalidArg when dim is outside 1..4096, the sizes disagree, or the
// vocabulary does not fit the format (4 GiB of word bytes).
Result<std::string> buildModel(std::span<const std::string> words, std::span<const float> vectors,
                               std::uint32_t dim);

// The model file for GloVe text: one "word v1 v2 … vN" line per word, fields
// separated by single spaces, "\n" or "\r\n" line ends, blank lines ignored.
// InvalidArg for a line whose count of values differs from the first line's,
// a value that is not a finite decimal number, or no words at all.
Result<std::string> compileGloveText(std::string_view text);

}  // namespace tarnix::platform::wordvec
