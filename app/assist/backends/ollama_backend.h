// OllamaBackend: answers from a model of an Ollama server on this computer.
// The availability check lists the installed models ("api/tags"), the answer
// streams from "api/chat" as newline-delimited JSON. Whether the model
// thinks is learned once per backend (from the tags, else "api/show") so
// that the request can switch thinking off.
#pragma once

#include <QFuture>
#include <QSet>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "assist/backends/local_server.h"

namespace tarnix::assist {

class OllamaBackend final : public AssistBackend {
  public:
    // One entry of "api/tags".
    struct Installed {
        QString name;
        std::optional<QString> model;
        std::optional<QSet<QString>> capabilities;
        // A configured name without a tag also matches "<name>:latest".
        bool matches(const QString& wanted) const;
    };

    OllamaBackend(ServerURL baseURL, const QString& model, qint64 contextTokens,
                  ServerLinks links = {});

    AssistBackendDescriptor descriptor() const override { return descriptor_; }
    QFuture<AssistAvailability> checkAvailability() override;
    QFuture<AssistBudget> budget() override;
    QFuture<AssistWindowReport> window() override;
    QFuture<AssistPromptFit> measure(const AssistPrompt& prompt) override;
    std::unique_ptr<AssistStream> stream(const AssistPrompt& prompt,
                                         std::function<void(AssistStreamItem)> deliver) override;

    // The installed models' names in the server's order (blocking; throws
    // AssistError).
    static std::vector<QString> listModels(const ServerURL& baseURL, ServerLinks links = {});
    static AssistBudget budgetFor(qint64 contextTokens);

    // The members of a streamed reply line the answer is read from.
    static const std::vector<std::vector<JsonMembers::Step>>& streamMembers();

    struct State;

  private:
    AssistBackendDescriptor descriptor_;
    std::shared_ptr<State> state_;
};

}  // namespace tarnix::assist
