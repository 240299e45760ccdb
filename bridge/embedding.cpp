// Text embeddings: the choice of model and the embedding callback.
//
// Only the 50-dimension word vectors are available on Linux; the platform
// models the choice also asks for (a contextual, a sentence and a word model
// of the system) do not exist here and are skipped.
#include <optional>
#include <span>
#include <string>

#include "bridge/tarnix_embedding.h"
#include "core/fsutil.h"
#include "platform/wordvec/model.h"
#include "platform/wordvec/word_embedder.h"

namespace wordvec = tarnix::platform::wordvec;

namespace {

constexpr std::uint32_t kGloveDimension = 50;
constexpr int kGloveModelId = 4;

// The chosen model; a text's vector is the sum of its words' vectors.
// Written only by tarnix_helper_embedding_dimension, which the helper calls
// before it installs tarnix_helper_embed; read by the latter from the
// helper's content indexer thread only. Hence no lock.
struct Chosen {
    std::optional<wordvec::Model> model;
    std::optional<wordvec::WordEmbedder> words;
};

Chosen& chosen() {
    static Chosen c;
    return c;
}

// The word-vector model of the models folder, when it loads and has 50 dimensions.
bool loadGlove(const std::string& models) {
    auto model = wordvec::Model::open(models + "/glove-50.nlmodel");
    if (!model || model->dimension() != kGloveDimension) return false;
    auto words = wordvec::WordEmbedder::create();
    if (!words) return false;
    Chosen& c = chosen();
    c.model = std::move(*model);
    c.words = std::move(*words);
    return true;
}

// Records the chosen model's id as "<id>\n"; failures are ignored.
void writeModelId(const std::string& models, int id) {
    if (!tarnix::makeDirs(models, 0700)) return;
    auto dir = tarnix::openDir(models);
    if (!dir) return;
    (void)tarnix::writeFileAtomic(dir->get(), "semantic-model-id", std::to_string(id) + "\n", true);
}

}  // namespace

extern "C" int64_t tarnix_helper_embedding_dimension(const char* app_support) {
    try {
        chosen() = Chosen{};
        if (app_support == nullptr) return 0;
        std::string dir(app_support);
        if (!wordvec::isValidUtf8(dir) || dir.empty()) return 0;
        std::string models = dir + "/models";
        // The "USE-GLOVE" marker puts the word vectors before the system's
        // models; without it they come after them. This platform has none of
        // those, so either way the word vectors are the one candidate.
        if (loadGlove(models)) {
            writeModelId(models, kGloveModelId);
            return kGloveDimension;
        }
        return 0;
    } catch (...) {
        chosen() = Chosen{};
        return 0;
    }
}

extern "C" int tarnix_helper_embed(void*, const char* text, size_t len, float* out, size_t dim) {
    if (dim == 0 || out == nullptr || (text == nullptr && len != 0)) return 1;
    Chosen& c = chosen();
    if (!c.model || !c.words || c.model->dimension() != dim) return 1;
    try {
        return c.words->embed(*c.model, std::string_view(text == nullptr ? "" : text, len),
                              std::span<float>(out, dim));
    } catch (...) {
        return 1;
    }
}
