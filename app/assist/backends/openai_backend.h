// OpenAICompatibleBackend: answers from a model of a local server with the
// OpenAI-compatible API (LM Studio, llama-server). The availability check
// lists "models"; the budget and window follow the context length the
// server reports for the model when it is smaller than the configured one;
// the answer streams from "chat/completions" as server-sent events and may
// carry the prompt's images.
#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "assist/backends/local_server.h"

namespace tarnix::assist {

class OpenAICompatibleBackend final : public AssistBackend {
  public:
    OpenAICompatibleBackend(ServerURL baseURL, const QString& model, qint64 contextTokens,
                            bool acceptsImages, ServerLinks links = {});

    AssistBackendDescriptor descriptor() const override { return descriptor_; }
    QFuture<AssistAvailability> checkAvailability() override;
    QFuture<AssistBudget> budget() override;
    QFuture<AssistWindowReport> window() override;
    QFuture<AssistPromptFit> measure(const AssistPrompt& prompt) override;
    std::unique_ptr<AssistStream> stream(const AssistPrompt& prompt,
                                         std::function<void(AssistStreamItem)> deliver) override;

    // The offered models' ids in the server's order (blocking; throws AssistError).
    static std::vector<QString> available(const LocalServerEndpoint& endpoint,
                                          ServerLinks links = {});

    // The members of a streamed event the answer is read from, and those of
    // an event that is an error object itself.
    static const std::vector<std::vector<JsonMembers::Step>>& streamMembers();
    static const std::vector<std::vector<JsonMembers::Step>>& streamErrorMembers();

    struct State;

  private:
    AssistBackendDescriptor descriptor_;
    std::shared_ptr<State> state_;
};

// The context length a "models" reply gives for a model.
struct ModelListContext {
    static std::optional<qint64> length(const QString& model, std::string_view json);
    // A member's positive count, from a number or a text of digits; none
    // from anything else (a null member too).
    static std::optional<qint64> positive(const nlohmann::json& value);
};

}  // namespace tarnix::assist
