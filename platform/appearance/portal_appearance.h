// Appearance from the XDG desktop portal's Settings interface:
// "org.freedesktop.appearance" "color-scheme" (1 dark, 2 light, 0 none) and
// "contrast" (1 high), and GNOME's "org.gnome.desktop.a11y.interface"
// "high-contrast" for desktops whose portal predates the contrast key.
//
// The first answers are asked for asynchronously at creation (until they
// arrive the scheme is noPreference and contrast off); later changes arrive
// through the portal's SettingChanged signal. Main thread only.
#pragma once

#include "platform/appearance/appearance.h"

class QDBusVariant;

namespace tarnix::platform {

class PortalAppearance final : public Appearance {
    Q_OBJECT
  public:
    explicit PortalAppearance(QObject* parent = nullptr);

    ColorScheme colorScheme() const override { return scheme_; }
    bool increasedContrast() const override { return portalContrast_ || gnomeHighContrast_; }

  private Q_SLOTS:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

  private:
    void read(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);

    ColorScheme scheme_ = ColorScheme::noPreference;
    bool portalContrast_ = false;
    bool gnomeHighContrast_ = false;
};

}  // namespace tarnix::platform
