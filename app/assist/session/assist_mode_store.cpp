#include "assist/session/assist_mode_store.h"

#include "assist/session/assist_session.h"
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

void followSavedSettings(settings::SettingsStore& store, AssistSession& session) {
    // Other settings are saved often (panel size, index switches): only a
    // change of the assistant's own asks the server for its window again.
    QObject::connect(
        &store, &settings::SettingsStore::settingsDidChange, &session,
        [&session, seen = store.settings().assist](const settings::Settings& saved) mutable {
            if (saved.assist == seen) return;
            seen = saved.assist;
            session.refreshMode();
        });
}

}  // namespace tarnix::assist
