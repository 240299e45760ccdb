// SemanticEmbedder: the main program's source of text embeddings for the
// in-process engine.
//
// It chooses a model once per process (again after reloadAfterInstall),
// records the chosen model's id in "models/semantic-model-id" so the vector
// store can tell vectors of another model, and answers the engine's embedding
// callback. The indexing helper's bridge makes the same choice from the same
// files and shares the model reader and the text preparation
// (platform/wordvec), so both programs embed a text alike.
//
// Only the 50-dimension word vectors of "models/glove-50.nlmodel" (id 4)
// exist on Linux; the system models the choice also names (ids 1 to 3) are
// not available here and are skipped.
//
// Thread-safe: `lock_` makes the one-time choice and the reset atomic;
// `vectorLock_` lets one text at a time through the embedder's ICU objects.
// The two are never held together.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/wordvec/model.h"
#include "platform/wordvec/word_embedder.h"

namespace tarnix::shell {

class SemanticEmbedder {
  public:
    // The model ids written to "semantic-model-id".
    enum class Kind : int { contextual = 1, sentence = 2, word = 3, glove = 4 };
    static std::optional<Kind> kindFromRaw(int raw) noexcept;

    static constexpr std::size_t kGloveDimension = 50;
    static constexpr const char* kNoModelText =
        "No on-device model is available. Download pretrained weights below; files and queries "
        "stay local.";

    // The one instance of the program, over the application-support folder
    // of settings::UserPaths::current().
    static SemanticEmbedder& shared();
    // Tests, with no engine embedding: the next shared() makes a new one.
    static void resetShared();

    // An embedder over `appSupportDir` (its "models" folder).
    explicit SemanticEmbedder(std::string appSupportDir);

    // Each runs the model choice first if it has not run.
    std::size_t dimension();  // 0 without a model
    bool available();
    std::string statusDescription();

    // Writes the vector of `utf8` (the plain sum of its words' vectors) into
    // `out`, whose size is the dimension the caller expects. False without a
    // model, for another dimension, for invalid UTF-8, a text empty after its
    // white space is collapsed (the buffer is then untouched) or a text none
    // of whose words has a vector (the buffer is then all zeros).
    bool embed(std::string_view utf8, std::span<float> out);

    // Forgets the chosen model, chooses again and registers again.
    void reloadAfterInstall();

    // Registers semanticEmbedCallback with the engine at the current
    // dimension, or clears the engine's embedder when there is no model.
    // The callback always goes through shared().
    void registerWithEngine();

    const std::string& modelsDir() const noexcept { return modelsDir_; }

  private:
    struct Model {
        Kind kind = Kind::glove;
        std::shared_ptr<const platform::wordvec::Model> vectors;
    };

    std::optional<Model> load();
    std::optional<Model> loadGlove() const;
    bool useGloveMarker() const;
    void writeModelId(Kind kind) const;

    const std::string modelsDir_;

    std::mutex lock_;  // guards loaded_ and model_
    bool loaded_ = false;
    std::optional<Model> model_;

    std::mutex vectorLock_;  // guards words_
    std::optional<platform::wordvec::WordEmbedder> words_;
};

// The engine's embedding callback: 1 for a null text or output or a
// dimension below 1; otherwise SemanticEmbedder::shared().embed, 0 when it
// gave a vector. Any thread.
extern "C" int semanticEmbedCallback(void* ctx, const char* utf8, std::size_t len, float* out,
                                     std::size_t dim);

}  // namespace tarnix::shell
