// Compiles a downloaded GloVe vocabulary text into a model file
// (model_format.h), read in chunks so the text never sits in memory whole.
//
// The text is outside input and every line is checked: UTF-8 lines split at
// line feeds; each holds a word and exactly `dim` decimal numbers, separated
// by one or more spaces (tabs and carriage returns are no separators, so they
// spoil the piece they touch). Invalid UTF-8 in a word becomes U+FFFD. A word
// given again replaces its earlier numbers and does not count twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"

namespace tarnix::platform::wordvec {

struct VocabularyLimits {
    std::uint32_t dim = 50;
    std::size_t minWords = 100'001;     // fewer distinct words: refused
    std::size_t maxWords = 400'000;     // a new line on a vocabulary this full: refused
    std::size_t maxLineBytes = 16'384;  // an unfinished line this long: refused
};

// Why a vocabulary was refused: the 1-based line (0: the file as a whole)
// and what was wrong with it.
struct VocabularyProblem {
    std::uint64_t line = 0;
    std::string reason;
};

class VocabularyCompiler {
  public:
    explicit VocabularyCompiler(VocabularyLimits limits = {});

    // Consumes the next bytes of the text. False once the text is refused
    // (problem() says why); later calls then do nothing.
    bool feed(std::string_view chunk);

    // Ends the text (an unterminated last line counts) and returns the model
    // file's bytes; InvalidArg when the text is refused.
    Result<std::string> finish();

    const VocabularyProblem& problem() const noexcept { return problem_; }
    std::size_t wordCount() const noexcept { return words_.size(); }

  private:
    bool consumeLine(std::string_view line);
    bool refuse(std::string reason);

    VocabularyLimits limits_;
    std::string pending_;
    std::uint64_t line_ = 0;
    bool failed_ = false;
    VocabularyProblem problem_;
    std::vector<std::string> words_;
    std::vector<float> vectors_;
    std::unordered_map<std::string, std::uint32_t> rows_;
};

// Reads the file at `path` in 64 KiB chunks through a VocabularyCompiler.
// IoError (or the open's error) when it cannot be read; InvalidArg when the
// text is refused, with `problem` (when not null) saying why.
Result<std::string> compileVocabularyFile(const std::string& path, const VocabularyLimits& limits,
                                          VocabularyProblem* problem);

}  // namespace tarnix::platform::wordvec
