// The backend factory: every use of the assistant asks for a new backend
// built from the settings saved at that moment, so a saved change takes
// effect at the next question without any notification. Settings that
// cannot produce a working backend give one that only reports what to fix.
// Also the on-device stand-in (Linux has no on-device model) and the two
// services of the Assist settings tab: its readiness line and model list.
#pragma once

#include <QFuture>
#include <QString>

#include <memory>
#include <variant>
#include <vector>

#include "assist/backends/local_server.h"
#include "settings/settings.h"

namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::assist {

// How an assistant session obtains backends.
class AssistBackendProviding {
  public:
    virtual ~AssistBackendProviding() = default;
    virtual std::unique_ptr<AssistBackend> backend(AssistMode mode) = 0;
};

// A backend that makes no request and reports its stored error.
class MisconfiguredAssistBackend final : public AssistBackend {
  public:
    MisconfiguredAssistBackend(AssistBackendDescriptor descriptor, QString message);

    const AssistError& error() const { return error_; }
    AssistBackendDescriptor descriptor() const override { return descriptor_; }
    QFuture<AssistAvailability> checkAvailability() override;
    QFuture<AssistBudget> budget() override;
    QFuture<AssistWindowReport> window() override;
    QFuture<AssistPromptFit> measure(const AssistPrompt& prompt) override;
    std::unique_ptr<AssistStream> stream(const AssistPrompt& prompt,
                                         std::function<void(AssistStreamItem)> deliver) override;

  private:
    AssistBackendDescriptor descriptor_;
    AssistError error_;
};

// The on-device model's place: this computer has none on Linux, so it is
// always unavailable and says which server to choose instead.
class OnDeviceBackend final : public AssistBackend {
  public:
    static AssistError unavailableError();

    AssistBackendDescriptor descriptor() const override;
    QFuture<AssistAvailability> checkAvailability() override;
    QFuture<AssistBudget> budget() override;
    QFuture<AssistWindowReport> window() override;
    QFuture<AssistPromptFit> measure(const AssistPrompt& prompt) override;
    std::unique_ptr<AssistStream> stream(const AssistPrompt& prompt,
                                         std::function<void(AssistStreamItem)> deliver) override;
};

// The model list of the settings tab: the names, or the error.
using LocalModelsResult = std::variant<std::vector<QString>, AssistError>;

class LiveAssistBackends final : public AssistBackendProviding {
  public:
    LiveAssistBackends(settings::SettingsStore& store, ServerLinks links = {})
        : store_(store), links_(links) {}

    std::unique_ptr<AssistBackend> backend(AssistMode mode) override;

    static std::unique_ptr<AssistBackend> make(AssistMode mode,
                                               const settings::AssistSettings& settings,
                                               ServerLinks links = {});
    // The models of the runtime's server, asked off the main thread.
    static QFuture<LocalModelsResult> localModels(settings::AssistSettings::LocalRuntime runtime,
                                                  const settings::AssistSettings& settings,
                                                  ServerLinks links = {});
    // "Ready — Ollama · llama3.2", or the local runtime's error message,
    // whatever mode is chosen.
    static QFuture<QString> localStatus(const settings::AssistSettings& settings,
                                        ServerLinks links = {});

  private:
    settings::SettingsStore& store_;
    ServerLinks links_;
};

// Backends of given settings rather than the saved ones: the developer
// program's options and the tests.
class FixedSettingsBackends final : public AssistBackendProviding {
  public:
    explicit FixedSettingsBackends(settings::AssistSettings assist, ServerLinks links = {})
        : assist_(std::move(assist)), links_(links) {}
    std::unique_ptr<AssistBackend> backend(AssistMode mode) override {
        return LiveAssistBackends::make(mode, assist_, links_);
    }

  private:
    settings::AssistSettings assist_;
    ServerLinks links_;
};

}  // namespace tarnix::assist
