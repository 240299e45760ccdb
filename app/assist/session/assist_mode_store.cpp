#include "assist/session/assist_mode_store.h"

#include "settings/settings_store.h"

namespace tarnix::assist {

std::optional<AssistMode> SettingsAssistModeStore::mode() const {
    const std::optional<AssistMode> stored = store_.settings().assist.mode;
    if (stored == AssistMode::cloud) return std::nullopt;
    return stored;
}

void SettingsAssistModeStore::setMode(std::optional<AssistMode> mode) {
    if (store_.settings().assist.mode == mode) return;
    store_.updateAndSave([&](settings::Settings& s) { s.assist.mode = mode; });
}

}  // namespace tarnix::assist
