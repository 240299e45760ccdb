/*
 * Turns the assist settings into a backend to ask, a list of a server's models or a one-line
 * status. make picks by mode and runtime, and where no server can be asked it still returns an
 * object, one whose every answer is an error. Such backends reply with ready futures and a
 * FailedStream, so callers handle a bad address through the same calls as a working server.
 * localStatus goes through make, while localModels parses the address itself and asks the server
 * on a worker thread.
 */
#include "assist/backends/live_backends.h"

#include <QtConcurrent/QtConcurrentRun>

#include "assist/backends/ollama_backend.h"
#include "assist/backends/openai_backend.h"
#include "settings/settings_store.h"

namespace tarnix::assist {
namespace {

using Runtime = settings::AssistSettings::LocalRuntime;

// An address may hold a password: it is shown and spoken without its user-info.
QString shown(const std::string& raw) {
    return QString::fromStdString(shownAddress(raw));
}

// Stands in for the real backend when serverURL gives nothing, so make never returns null. The
// address appears in both the descriptor and the message, each time through shown, because raw may
// hold a password.
std::unique_ptr<AssistBackend> badURL(const QString& provider, const std::string& raw,
                                      const std::string& model) {
    return std::make_unique<MisconfiguredAssistBackend>(
        AssistBackendDescriptor{AssistMode::local, provider, QString::fromStdString(model),
                                shown(raw), false},
        quotedText(shown(raw)) +
            QStringLiteral(" isn't a valid server address. Enter one like "
                           "http://127.0.0.1:11434 in Settings \u203A Assist."));
}

// A stream that ends at once with an error, delivered on the consumer's
// thread after `stream` returns.
class FailedStream final : public AssistStream {
  public:
    FailedStream(AssistError error, std::function<void(AssistStreamItem)> deliver)
        : pump_(std::make_unique<QObject>()) {
        // The queued call runs from the event loop of the thread that made the stream, so the
        // caller already holds the returned stream when deliver is called. The lambda owns its
        // error and callback and refers to nothing in the stream.
        QMetaObject::invokeMethod(
            pump_.get(),
            [error = std::move(error), deliver = std::move(deliver)] { deliver(error); },
            Qt::QueuedConnection);
    }
    // deliver may destroy this stream while pump_ is still running the queued call, so the object
    // is left to the event loop instead of being deleted here.
    ~FailedStream() override { pump_.release()->deleteLater(); }

  private:
    std::unique_ptr<QObject> pump_;
};

}  // namespace

// The one error_ built here serves both checkAvailability and stream, so the two report the same
// message and offer the same way to the settings.
MisconfiguredAssistBackend::MisconfiguredAssistBackend(AssistBackendDescriptor descriptor,
                                                       QString message)
    : descriptor_(std::move(descriptor)),
      error_{AssistError::Kind::notConfigured,
             std::move(message),
             {AssistRecovery::openAssistSettings()}} {}

QFuture<AssistAvailability> MisconfiguredAssistBackend::checkAvailability() {
    return QtFuture::makeReadyFuture(AssistAvailability::unavailable(error_));
}
QFuture<AssistBudget> MisconfiguredAssistBackend::budget() {
    return QtFuture::makeReadyFuture(AssistBudget{0, 0});
}
QFuture<AssistWindowReport> MisconfiguredAssistBackend::window() {
    return QtFuture::makeReadyFuture(AssistWindowReport{0, true});
}
QFuture<AssistPromptFit> MisconfiguredAssistBackend::measure(const AssistPrompt&) {
    return QtFuture::makeReadyFuture(AssistPromptFit::unknown());
}
std::unique_ptr<AssistStream> MisconfiguredAssistBackend::stream(
    const AssistPrompt&, std::function<void(AssistStreamItem)> deliver) {
    // error_ is copied into the stream, which therefore doesn't need this backend to outlive it.
    return std::make_unique<FailedStream>(error_, std::move(deliver));
}

// Shared by checkAvailability and stream, to keep their wording the same.
AssistError OnDeviceBackend::unavailableError() {
    return {AssistError::Kind::unavailable,
            QStringLiteral("This computer has no on-device model on Linux. Choose Ollama or "
                           "another local server in Settings \u203A Assist."),
            {AssistRecovery::openAssistSettings()}};
}
AssistBackendDescriptor OnDeviceBackend::descriptor() const {
    return {
        AssistMode::local, QStringLiteral("On-device model"), {}, thisComputerDestination(), false};
}
QFuture<AssistAvailability> OnDeviceBackend::checkAvailability() {
    return QtFuture::makeReadyFuture(AssistAvailability::unavailable(unavailableError()));
}
// The first figure counts characters, the second tokens: (4096 - 768 - 64) * 2 = 6528. A change to
// the window reported below needs this worked out again.
QFuture<AssistBudget> OnDeviceBackend::budget() {
    // The fixed figures of a 4,096-token context: 768 answer tokens, 64
    // kept free, 2 characters a token.
    return QtFuture::makeReadyFuture(AssistBudget{6528, 768});
}
QFuture<AssistWindowReport> OnDeviceBackend::window() {
    return QtFuture::makeReadyFuture(AssistWindowReport{4096, true});
}
QFuture<AssistPromptFit> OnDeviceBackend::measure(const AssistPrompt&) {
    return QtFuture::makeReadyFuture(AssistPromptFit::unknown());
}
std::unique_ptr<AssistStream> OnDeviceBackend::stream(
    const AssistPrompt&, std::function<void(AssistStreamItem)> deliver) {
    return std::make_unique<FailedStream>(unavailableError(), std::move(deliver));
}

// Settings are read at each call, so a change applies to the next backend made, not to one already
// handed out.
std::unique_ptr<AssistBackend> LiveAssistBackends::backend(AssistMode mode) {
    return make(mode, store_.settings().assist, links_);
}

std::unique_ptr<AssistBackend> LiveAssistBackends::make(AssistMode mode,
                                                        const settings::AssistSettings& s,
                                                        ServerLinks links) {
    // Checked before the runtime, so a mode other than local never reaches a server, whatever
    // addresses the settings hold.
    if (mode != AssistMode::local)
        return std::make_unique<MisconfiguredAssistBackend>(
            AssistBackendDescriptor{mode, QStringLiteral("Cloud AI"), {}, {}, false},
            QStringLiteral("This version keeps questions and documents on this computer. Choose "
                           "Local AI in Settings \u203A Assist."));
    switch (s.localRuntime) {
        case Runtime::onDevice:
            return std::make_unique<OnDeviceBackend>();
        case Runtime::ollama:
            if (auto url = serverURL(s.ollamaURL))
                return std::make_unique<OllamaBackend>(*std::move(url),
                                                       QString::fromStdString(s.ollamaModel),
                                                       s.localContextTokens, links);
            return badURL(QStringLiteral("Ollama"), s.ollamaURL, s.ollamaModel);
        case Runtime::openAICompatible:
            if (auto url = serverURL(s.openAICompatibleURL))
                return std::make_unique<OpenAICompatibleBackend>(
                    *std::move(url), QString::fromStdString(s.openAICompatibleModel),
                    s.localContextTokens, s.openAICompatibleImages, links);
            return badURL(QStringLiteral("Local server"), s.openAICompatibleURL,
                          s.openAICompatibleModel);
    }
    // Reached only if localRuntime holds a value outside the three cases; the result is still a
    // usable object.
    return std::make_unique<OnDeviceBackend>();
}

QFuture<LocalModelsResult> LiveAssistBackends::localModels(Runtime runtime,
                                                           const settings::AssistSettings& s,
                                                           ServerLinks links) {
    // The on-device runtime has no server to ask, whatever the other
    // addresses hold.
    if (runtime == Runtime::onDevice)
        return QtFuture::makeReadyFuture(LocalModelsResult(std::vector<QString>{}));
    // onDevice has returned above, so anything but ollama here means the OpenAI-compatible
    // address.
    const std::string raw = runtime == Runtime::ollama ? s.ollamaURL : s.openAICompatibleURL;
    std::optional<ServerURL> url = serverURL(raw);
    // A bad address is answered at once, before any thread is started.
    if (!url)
        return QtFuture::makeReadyFuture(LocalModelsResult(
            AssistError{AssistError::Kind::notConfigured,
                        quotedText(shown(raw)) + QStringLiteral(" isn't a valid server address."),
                        {}}));
    // Everything is captured by value, since s belongs to the caller and may be gone when the
    // worker runs. The explicit return type lets a list and an AssistError both become a
    // LocalModelsResult.
    return QtConcurrent::run([runtime, url = *std::move(url), raw, links]() -> LocalModelsResult {
        try {
            if (runtime == Runtime::ollama) return OllamaBackend::listModels(url, links);
            return OpenAICompatibleBackend::available(
                LocalServerEndpoint(LocalServerEndpoint::Dialect::openAICompatible, url), links);
        } catch (const AssistError& e) {
            // The failure becomes a plain result; left to escape, it would be rethrown to whoever
            // reads the future.
            return e;
        } catch (...) {
            return AssistError{AssistError::Kind::unreachable,
                               QStringLiteral("Tarnix couldn't list models at ") + shown(raw) +
                                   QStringLiteral(": the request was cancelled"),
                               {}};
        }
    });
}

QFuture<QString> LiveAssistBackends::localStatus(const settings::AssistSettings& s,
                                                 ServerLinks links) {
    // Shared ownership lets the continuation below keep the backend alive until its check has
    // finished, as this function returns before that.
    std::shared_ptr<AssistBackend> backend = make(AssistMode::local, s, links);
    // With no context given, this runs on the thread that finishes the check, or at once on the
    // caller's when the future is ready, as it is for the on-device and misconfigured backends.
    return backend->checkAvailability().then([backend](const AssistAvailability& a) {
        if (!a.isAvailable()) return a.unavailableBecause->message;
        const AssistBackendDescriptor d = backend->descriptor();
        QString text = QStringLiteral("Ready \u2014 ") + d.provider;
        // With provider "Ollama" and model "m" the text is "Ready — Ollama · m"; without a model
        // it ends after the provider.
        if (!d.model.isEmpty()) text += QStringLiteral(" \u00B7 ") + d.model;
        return text;
    });
}

}  // namespace tarnix::assist
