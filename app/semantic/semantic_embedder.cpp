/*
 * Turns text into vectors with the locally installed word-vector file and offers that to the
 * engine as a C callback. Every query goes through load(), which picks the model on first use and
 * afterwards hands out the remembered result, including the result that there is none. After an
 * install, the remembered choice is dropped and the engine is told the new dimension. Callers work
 * on their own copy of the choice, so a reload does not pull the vectors from under a running
 * embed().
 */
#include "semantic/semantic_embedder.h"

#include <sys/stat.h>

#include "core/fsutil.h"
#include "engine_client/engine_client.h"
#include "log/tarnix_log.h"
#include "settings/user_paths.h"

namespace tarnix::shell {

namespace wordvec = platform::wordvec;

namespace {

const char* sourceText(SemanticEmbedder::Kind kind) {
    switch (kind) {
        case SemanticEmbedder::Kind::contextual:
            return "system contextual model";
        case SemanticEmbedder::Kind::sentence:
            return "system sentence model";
        case SemanticEmbedder::Kind::word:
            return "system word embedding";
        case SemanticEmbedder::Kind::glove:
            return "local GloVe word vectors";
    }
    return "";
}

void logEvent(const std::string& line) {
    TarnixLog::event(TarnixLog::Logger::engine, line);
}

}  // namespace

// The range check must follow the Kind values: 4 gives glove, while 0 and 5 give nullopt instead
// of a Kind without a name.
std::optional<SemanticEmbedder::Kind> SemanticEmbedder::kindFromRaw(int raw) noexcept {
    if (raw < 1 || raw > 4) return std::nullopt;
    return static_cast<Kind>(raw);
}

namespace {

// Holds a pointer rather than the embedder itself, so resetShared() can destroy the instance and
// shared() can build another. References obtained before a reset dangle.
std::unique_ptr<SemanticEmbedder>& sharedEmbedder() {
    static std::unique_ptr<SemanticEmbedder> instance;
    return instance;
}

}  // namespace

SemanticEmbedder& SemanticEmbedder::shared() {
    std::unique_ptr<SemanticEmbedder>& instance = sharedEmbedder();
    if (!instance)
        instance = std::make_unique<SemanticEmbedder>(settings::UserPaths::current().appSupportDir);
    return *instance;
}

void SemanticEmbedder::resetShared() {
    sharedEmbedder().reset();
}

SemanticEmbedder::SemanticEmbedder(std::string appSupportDir)
    : modelsDir_(std::move(appSupportDir) + "/models") {}

// Only the marker's existence counts; its content is not read. Any stat error is taken as no
// marker.
bool SemanticEmbedder::useGloveMarker() const {
    struct stat st {};
    return ::stat((modelsDir_ + "/USE-GLOVE").c_str(), &st) == 0;
}

// A file that opens with another dimension is refused like one that does not open. The vectors sit
// behind a shared_ptr, so copies of the returned Model share one loaded file and keep it alive.
std::optional<SemanticEmbedder::Model> SemanticEmbedder::loadGlove() const {
    auto model = wordvec::Model::open(modelsDir_ + "/glove-50.nlmodel");
    if (!model || model->dimension() != kGloveDimension) return std::nullopt;
    return Model{Kind::glove, std::make_shared<const wordvec::Model>(std::move(*model))};
}

// Writes the number as a line, "4\n" for glove. A failure is only logged: the model stays usable
// without the record.
void SemanticEmbedder::writeModelId(Kind kind) const {
    Status st = makeDirs(modelsDir_, 0700);
    if (st) {
        auto dir = openDir(modelsDir_);
        st = dir ? writeFileAtomic(dir->get(), "semantic-model-id",
                                   std::to_string(static_cast<int>(kind)) + "\n", true)
                 : Status(dir.error());
    }
    if (!st) logEvent("semantic: could not record model id: " + std::string(errorName(st.error())));
}

// Returns a copy made under `lock_`. The mutex is not recursive, so no caller may hold it already.
std::optional<SemanticEmbedder::Model> SemanticEmbedder::load() {
    std::lock_guard guard(lock_);
    if (loaded_) return model_;
    // Set before the attempt, so a missing or unusable file is remembered too and not opened again
    // on each query; reloadAfterInstall() clears it.
    loaded_ = true;
    // The marker puts the word vectors first; without it they come after the
    // system's contextual, sentence and word models, none of which exists on
    // Linux, so either way the word vectors are the one candidate.
    if (useGloveMarker()) {
        if ((model_ = loadGlove())) {
            writeModelId(Kind::glove);
            return model_;
        }
    }
    if ((model_ = loadGlove())) {
        writeModelId(Kind::glove);
        logEvent("semantic: loaded local GloVe, dim " +
                 std::to_string(model_->vectors->dimension()));
        return model_;
    }
    logEvent("semantic: no sentence embedding available");
    return std::nullopt;
}

std::size_t SemanticEmbedder::dimension() {
    auto model = load();
    return model ? model->vectors->dimension() : 0;
}

bool SemanticEmbedder::available() {
    return dimension() > 0;
}

std::string SemanticEmbedder::statusDescription() {
    auto model = load();
    if (!model) return kNoModelText;
    return "On-device model ready (" + std::to_string(model->vectors->dimension()) +
           " dimensions, " + sourceText(model->kind) + "). Nothing leaves this computer.";
}

// The size test comes before any work: with a 50-dimension model, a buffer of 49 floats is refused
// and left untouched. load() has released `lock_` before `vectorLock_` is taken.
bool SemanticEmbedder::embed(std::string_view utf8, std::span<float> out) {
    auto model = load();
    if (!model || out.empty() || out.size() != model->vectors->dimension()) return false;
    std::lock_guard guard(vectorLock_);
    // Created on first use and kept across reloads, since the vectors are passed in with each
    // call. If creation fails, `words_` stays empty and the next call tries again.
    if (!words_) {
        auto created = wordvec::WordEmbedder::create();
        if (!created) return false;
        words_.emplace(std::move(*created));
    }
    return words_->embed(*model->vectors, utf8, out) == 0;
}

void SemanticEmbedder::reloadAfterInstall() {
    {
        // The block ends the lock before registerWithEngine(), which reaches load() and locks the
        // same mutex; holding it longer would deadlock.
        std::lock_guard guard(lock_);
        model_.reset();
        loaded_ = false;
    }
    registerWithEngine();
}

void SemanticEmbedder::registerWithEngine() {
    std::size_t dim = dimension();
    if (dim >= 1)
        engine_client::EngineClient::setEmbedCallback(semanticEmbedCallback, nullptr, dim);
    else
        engine_client::EngineClient::setEmbedCallback(nullptr, nullptr, 0);
}

// embed()'s true becomes 0 here. `dim` becomes the size of the output span, so a call with a
// dimension other than the current model's returns 1. The text is bounded by `len` and needs no
// terminating zero.
extern "C" int semanticEmbedCallback(void* /*ctx*/, const char* utf8, std::size_t len, float* out,
                                     std::size_t dim) {
    if (utf8 == nullptr || out == nullptr || dim < 1) return 1;
    try {
        return SemanticEmbedder::shared().embed(std::string_view(utf8, len),
                                                std::span<float>(out, dim))
                   ? 0
                   : 1;
    } catch (...) {
        return 1;  // never let an exception reach the engine's C frames
    }
}

}  // namespace tarnix::shell
