// What goes to a backend and what comes back: the prompt, the events of the
// answer, how the answer ended, and the check of its passage citations.
// Plain values compared field by field.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

// One request to a backend.
struct AssistPrompt {
    // A picture sent with the prompt.
    struct Image {
        QString sourceTitle;
        AssistImage image;

        bool operator==(const Image&) const = default;
    };

    QString system;
    QString user;  // passages, earlier exchanges and the question
    int maxOutputTokens = 0;
    std::vector<Image> images;

    bool operator==(const AssistPrompt&) const = default;
};

// How an answer ended. A refusal may carry the text the backend received;
// "no text" differs from an empty text.
struct AssistFinishReason {
    enum class Case { refused, complete, truncated };

    Case kind = Case::complete;
    std::optional<QString> refusal;  // refused only

    static AssistFinishReason refused(std::optional<QString> text = std::nullopt) {
        return {Case::refused, std::move(text)};
    }
    static AssistFinishReason complete() { return {Case::complete, std::nullopt}; }
    static AssistFinishReason truncated() { return {Case::truncated, std::nullopt}; }

    bool operator==(const AssistFinishReason&) const = default;
};

// One event of an answer stream.
struct AssistStreamEvent {
    enum class Case { text, servedBy, finished };

    Case kind = Case::text;
    QString text;               // text: the whole visible answer so far; servedBy: the model's name
    AssistFinishReason finish;  // finished only

    static AssistStreamEvent piece(QString text) { return {Case::text, std::move(text), {}}; }
    static AssistStreamEvent servedBy(QString model) {
        return {Case::servedBy, std::move(model), {}};
    }
    static AssistStreamEvent finished(AssistFinishReason reason) {
        return {Case::finished, {}, std::move(reason)};
    }

    bool operator==(const AssistStreamEvent&) const = default;
};

// The citation check of one answer: passage ids, each once, in order of
// first citation.
struct AssistCitations {
    std::vector<QString> valid;        // cited and sent with the question
    std::vector<QString> invalid;      // cited but not sent
    std::vector<QString> unsupported;  // cited for numbers or quotations the passages lack

    bool operator==(const AssistCitations&) const = default;
};

}  // namespace tarnix::assist
