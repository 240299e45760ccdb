// Hand-made word-vector models for the meaning-search tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "platform/wordvec/model_compiler.h"

namespace tarnix::shell::semantictest {

// The folder the shared embedder (and so the engine callback) reads, named
// by TARNIX_APP_SUPPORT. A test program calls it while it starts, before
// anything asks for the program's paths.
inline const std::string& sharedAppSupport() {
    static const std::string path = [] {
        auto* dir = new enginetest::TempDir;  // lives to the end of the program
        ::setenv("TARNIX_APP_SUPPORT", dir->path().c_str(), 1);
        return dir->path();
    }();
    return path;
}

struct Word {
    std::string word;
    std::vector<float> vector;  // the leading components; the rest are 0
};

// The model file of `words` in `dim` dimensions.
inline std::string modelBytes(const std::vector<Word>& words, std::uint32_t dim = 50) {
    std::vector<std::string> names;
    std::vector<float> vectors;
    for (const Word& w : words) {
        names.push_back(w.word);
        std::vector<float> row(dim, 0.0f);
        for (std::size_t i = 0; i < w.vector.size() && i < dim; ++i) row[i] = w.vector[i];
        vectors.insert(vectors.end(), row.begin(), row.end());
    }
    auto bytes = platform::wordvec::buildModel(names, vectors, dim);
    return bytes ? *bytes : std::string();
}

// Writes `bytes` as "<appSupport>/models/glove-50.nlmodel".
inline void installModel(const std::string& appSupport, const std::string& bytes) {
    std::filesystem::create_directories(appSupport + "/models");
    std::ofstream(appSupport + "/models/glove-50.nlmodel", std::ios::binary | std::ios::trunc)
        << bytes;
}

// Near in meaning: invoice and payment; far from both: banana.
inline const std::vector<Word>& tinyVocabulary() {
    static const std::vector<Word> words = {
        {"invoice", {1.0f, 0.2f}},
        {"payment", {1.0f, 0.3f}},
        {"banana", {0.0f, 0.0f, 1.0f}},
        {"the", {0.0f, 0.0f, 0.0f, 0.5f}},
    };
    return words;
}

}  // namespace tarnix::shell::semantictest
