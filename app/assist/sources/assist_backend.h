// The contract between the assistant and the models that answer it: where
// answers come from, which backend answers, the assistant's one error value
// with its recovery buttons, the results of the backend's requirements, the
// status chip, and `AssistBackend`, the interface every model backend
// implements (the model access code builds them, the session is their only
// caller).
#pragma once

#include <QFuture>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "assist/sources/assist_prompt.h"
#include "settings/settings.h"

namespace tarnix::assist {

using settings::AssistMode;

// "Local AI" or "Cloud AI".
QString modeLabel(AssistMode mode);

// Where the on-device model's answers stay: shown as the destination.
QString thisComputerDestination();

// The identity of a backend, stored with each turn.
struct AssistBackendDescriptor {
    AssistMode mode = AssistMode::local;
    QString provider;     // the kind of model or server as shown
    QString model;        // may be empty
    QString destination;  // "This computer", or host[:port] ("[::1]:8080"), or the whole address
    bool acceptsImages = false;

    // "Local AI · Ollama · llama3.2"; no model, no trailing separator.
    QString label() const;

    // Whether a destination stays on this computer: "This computer" (or the
    // older "This Mac"), "localhost", "::1" or an IPv4 loopback address
    // (127.0.0.0/8 written as four decimal parts), with or without a port. A
    // host name never does, however it begins.
    static bool isOnThisComputer(const QString& destination);

    bool operator==(const AssistBackendDescriptor&) const = default;
};

// One recovery button offered with an error.
class AssistRecovery {
  public:
    enum class Case { openSystemSettings, openAssistSettings, retry };

    static AssistRecovery openSystemSettings(QUrl url, QString title) {
        return {Case::openSystemSettings, std::move(url), std::move(title)};
    }
    static AssistRecovery openAssistSettings() { return {Case::openAssistSettings}; }
    static AssistRecovery retry() { return {Case::retry}; }

    Case kind() const { return kind_; }
    const QUrl& url() const { return url_; }  // openSystemSettings only
    // The button's title: the payload's, "Open Assist Settings" or "Try Again".
    QString title() const;

    bool operator==(const AssistRecovery&) const = default;

  private:
    AssistRecovery(Case c, QUrl url = {}, QString title = {})
        : kind_(c), url_(std::move(url)), title_(std::move(title)) {}

    Case kind_;
    QUrl url_;
    QString title_;
};

// The assistant's one error value.
struct AssistError {
    enum class Kind {
        notConfigured,  // no usable backend for the chosen mode
        unavailable,    // the model exists but cannot answer now
        unreachable,    // the server could not be reached
        authentication,
        modelNotFound,
        rateLimited,
        overloaded,
        tooLarge,  // the request is larger than the model accepts
        refused,   // the model declined
        network,
        timeout,
        badResponse,
        documentUnreadable,  // no recovery buttons; the message names the file
        other,
    };

    Kind kind = Kind::other;
    QString message;  // a sentence or two: what happened and what to do
    std::vector<AssistRecovery> recovery;

    // The text shown for the error: its message, word for word.
    const QString& description() const { return message; }

    bool operator==(const AssistError&) const = default;
};

// The result of an availability check: available, or the error that says why not.
struct AssistAvailability {
    std::optional<AssistError> unavailableBecause;

    static AssistAvailability available() { return {}; }
    static AssistAvailability unavailable(AssistError why) { return {std::move(why)}; }
    bool isAvailable() const { return !unavailableBecause; }

    bool operator==(const AssistAvailability&) const = default;
};

// What one request may use. A backend that cannot answer reports 0 and 0.
struct AssistBudget {
    qsizetype promptCharacters = 0;  // counted with PassageRetriever::budgetLength
    int maxOutputTokens = 0;

    bool operator==(const AssistBudget&) const = default;
};

// The backend's context window.
struct AssistWindowReport {
    qint64 tokens = 0;     // 0 or less: unknown
    bool reported = true;  // false: the server named none, `tokens` is the configured size

    bool operator==(const AssistWindowReport&) const = default;
};

// The result of measuring a built prompt.
struct AssistPromptFit {
    enum class Case { fits, tooLarge, unknown };

    Case kind = Case::unknown;
    double fraction = 0;  // tooLarge: the share of the prompt that fits

    static AssistPromptFit fits() { return {Case::fits, 0}; }
    static AssistPromptFit tooLarge(double fraction) { return {Case::tooLarge, fraction}; }
    static AssistPromptFit unknown() { return {Case::unknown, 0}; }

    bool operator==(const AssistPromptFit&) const = default;
};

// The status chip: "Local AI · Ollama · qwen3 · 8,192-token window", with
// " · the window was not reported" when it was not, or
// "… · context window unavailable" without a window.
struct AssistStatusText {
    static QString chip(const AssistBackendDescriptor& descriptor,
                        const AssistWindowReport& window);
};

// One delivery of an answer stream: an event, or the error that ends it.
using AssistStreamItem = std::variant<AssistStreamEvent, AssistError>;

// A running answer. Destroying it stops the answer: nothing is delivered
// after the destructor returns.
class AssistStream {
  public:
    virtual ~AssistStream() = default;
};

// A model backend. Implemented by the model access code; the session calls
// every requirement from the main thread. The asynchronous ones do their work
// off the main thread and answer through their future; none of them fails
// (an unreachable server is an `unavailable` availability, a 0 budget or an
// unknown fit).
class AssistBackend {
  public:
    virtual ~AssistBackend() = default;

    virtual AssistBackendDescriptor descriptor() const = 0;
    // Asked first for every question; unavailable ends the turn with its error.
    virtual QFuture<AssistAvailability> checkAvailability() = 0;
    // The prompt is built to fit `promptCharacters`.
    virtual QFuture<AssistBudget> budget() = 0;
    // Feeds the status chip.
    virtual QFuture<AssistWindowReport> window() = 0;
    // tooLarge: the session shrinks its budget and builds the prompt again.
    virtual QFuture<AssistPromptFit> measure(const AssistPrompt& prompt) = 0;
    // Starts the answer. `deliver` is called on the main thread, in order,
    // with text pieces, a servedBy event when the server names the model, and
    // last either a finished event or an error; never after the returned
    // stream is destroyed.
    virtual std::unique_ptr<AssistStream> stream(const AssistPrompt& prompt,
                                                 std::function<void(AssistStreamItem)> deliver) = 0;
};

}  // namespace tarnix::assist
