// Turns a text into the sum of its words' vectors in a Model.
//
// The text is first prepared: walked by user-perceived characters (grapheme
// clusters), each run of white-space characters collapsed to one space, cut
// after 600 pieces and trimmed. The prepared text is split into words by the
// ICU word break rules (punctuation and spaces are no words), each word is
// lower-cased (ICU, English) and looked up; the vectors found are added.
//
// A WordEmbedder owns ICU break iterators: use one per thread.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "platform/wordvec/model.h"

namespace tarnix::platform::wordvec {

// Pieces (characters and collapsed spaces) a prepared text keeps at most.
inline constexpr std::size_t kMaxPieces = 600;

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or
// values above U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

class WordEmbedder {
  public:
    // Unavailable when ICU cannot give its break iterators.
    static Result<WordEmbedder> create();

    WordEmbedder(WordEmbedder&&) noexcept;
    WordEmbedder& operator=(WordEmbedder&&) noexcept;
    ~WordEmbedder();

    // Writes the prepared form of `utf8` into `out` (replacing its content).
    // False, with `out` empty, for invalid UTF-8.
    bool prepare(std::string_view utf8, std::string& out);

    // Sets `out` to the sum of the vectors of the words of `prepared`.
    // False when no word had a vector (`out` is then all zeros).
    // `out` holds exactly model.dimension() floats.
    bool sumWords(const Model& model, std::string_view prepared, std::span<float> out);

    // prepare, then sumWords. 0 on success; 1 for invalid UTF-8, a text empty
    // after preparation, `out` of another size than the model's dimension, or
    // a text none of whose words has a vector.
    int embed(const Model& model, std::string_view utf8, std::span<float> out);

  private:
    struct Icu;
    explicit WordEmbedder(std::unique_ptr<Icu> icu) noexcept;
    std::unique_ptr<Icu> icu_;
    // Scratch space, reused between calls.
    std::string prepared_;
    std::string lower_;                                       // the lower-cased words
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // each word's place in lower_
    std::vector<std::string_view> views_;
    std::vector<const float*> found_;
};

}  // namespace tarnix::platform::wordvec
