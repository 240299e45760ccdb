// SemanticModelDownload: fetches the public GloVe archive, streams its
// 50-dimension text out of the ZIP, compiles it into "glove-50.nlmodel" and
// installs that in the models folder.
//
// A failed or cancelled run never touches an installed model: the compiled
// file replaces it by one rename, only after it opened as a 50-dimension
// model with a vector for "invoice". The downloaded archive and the working
// folder ("models/<UUID>/") are removed on every path.
//
// install() blocks (network, disk, compilation) and keeps no state: call it
// off the main thread (installInBackground does). Two runs at once use their
// own working folders; the one that installs last wins.
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wordvec/vocabulary.h"
#include "semantic/semantic_embedder.h"

namespace tarnix::shell {

// What a successful install needs of the indexing-helper supervisor: the
// helper reads the model when it starts, so it is started again.
class HelperRestart {
  public:
    virtual ~HelperRestart() = default;
    virtual void restartForNewModel() = 0;
};

class SemanticModelDownload {
  public:
    // The download's own failures; anything else is reported with the
    // system's (or the transfer library's) own description.
    enum class Failure { response, archive, malformed };
    static std::string_view describe(Failure failure) noexcept;

    static constexpr const char* kSource = "https://nlp.stanford.edu/data/glove.6B.zip";
    static constexpr const char* kMember = "glove.6B.50d.txt";
    static constexpr const char* kProbeWord = "invoice";
    static constexpr std::uint64_t kMaxArchiveBytes = 899'999'999;
    static constexpr int kMaxRedirects = 10;

    struct Options {
        std::string source = kSource;
        std::string modelsDir;  // required: the "models" folder of the application-support folder
        std::string tempDir;    // where the archive is downloaded; empty: $TMPDIR, else /tmp
        platform::wordvec::VocabularyLimits limits;
        // Plain HTTP to 127.0.0.1 only, for a test's local server. Every
        // other address, the first and each redirect's, must be HTTPS.
        bool allowLoopbackHttp = false;
        const std::atomic<bool>* cancel = nullptr;  // set: the transfer stops
    };

    struct Outcome {
        std::optional<Failure> failure;  // one of the download's own failures
        std::string description;         // empty on success; else the text to show
        bool cancelled = false;
        bool ok() const noexcept { return description.empty(); }
    };

    static Outcome install(const Options& options);

    // Runs install() on a background thread at idle priority. Back on
    // `context`'s thread (nothing happens when `context` is gone by then): after
    // a success the embedder chooses its model again and re-registers with the
    // engine, and `helper` (when not null) restarts the indexing helper; then
    // `done` gets the outcome.
    static void installInBackground(Options options, SemanticEmbedder& embedder,
                                    HelperRestart* helper, QObject* context,
                                    std::function<void(const Outcome&)> done);
};

}  // namespace tarnix::shell
