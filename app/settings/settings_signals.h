// The Qt face of saved settings: emits settingsDidChange for every post of a
// SettingsNotificationCenter, for widgets and controllers that connect with
// signals. Main thread only, like the center.
#pragma once

#include <QObject>

#include "settings/settings.h"
#include "settings/settings_store.h"

namespace tarnix::settings {

class SettingsSignals : public QObject {
    Q_OBJECT
  public:
    explicit SettingsSignals(SettingsNotificationCenter& center = SettingsNotificationCenter::defaultCenter(),
                             QObject* parent = nullptr);
    ~SettingsSignals() override;

  Q_SIGNALS:
    void settingsDidChange(const tarnix::settings::Settings& saved);

  private:
    SettingsNotificationCenter& center_;
    SettingsNotificationCenter::Token token_;
};

}  // namespace tarnix::settings
