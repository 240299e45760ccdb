// Where the session keeps the chosen answer mode between runs.
#pragma once

#include <optional>

#include "assist/sources/assist_backend.h"

namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::assist {

class AssistSession;

class AssistModeStoring {
  public:
    virtual ~AssistModeStoring() = default;
    virtual std::optional<AssistMode> mode() const = 0;
    virtual void setMode(std::optional<AssistMode> mode) = 0;
};

// The saved settings' mode. Answers never leave this computer, so a stored
// "cloud" reads as no mode; writing saves only a value that differs from
// the stored one (a stored "cloud" differs from local).
class SettingsAssistModeStore final : public AssistModeStoring {
  public:
    explicit SettingsAssistModeStore(settings::SettingsStore& store) : store_(store) {}

    std::optional<AssistMode> mode() const override;
    void setMode(std::optional<AssistMode> mode) override;

  private:
    settings::SettingsStore& store_;
};

// Keeps a session in step with the saved settings: when a save changes the
// assistant's settings (the answer mode, the runtime, a server, a model),
// the session reads its mode and status line again at once, so the next
// question goes where the settings now say. The link ends with the session.
void followSavedSettings(settings::SettingsStore& store, AssistSession& session);

}  // namespace tarnix::assist
