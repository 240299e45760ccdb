/*
 * Passes each post of the center on as a Qt signal, from construction until the destructor removes
 * the observer.
 */
#include "settings/settings_signals.h"

namespace tarnix::settings {

SettingsSignals::SettingsSignals(SettingsNotificationCenter& center, QObject* parent)
    : QObject(parent),
      center_(center),
      token_(center.addObserver([this](const Settings& saved) { Q_EMIT settingsDidChange(saved); })) {}

SettingsSignals::~SettingsSignals() { center_.removeObserver(token_); }

}  // namespace tarnix::settings
