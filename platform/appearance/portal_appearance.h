// Appearance from the XDG desktop portal's Settings interface:
// "org.freedesktop.appearance" "color-scheme" (1 dark, 2 light, 0 none) and
// "contrast" (1 high), and GNOME's "org.gnome.desktop.a11y.interface"
// "high-contrast" for desktops whose portal predates the contrast key.
//
// The first answers are asked for asynchronously at creation (until they
// arrive the scheme is noPreference and contrast off); later changes arrive
// through the portal's SettingChanged signal. Where no portal answers (a
// desktop without xdg-desktop-portal, such as a bare window manager), the
// colour scheme is GSettings' "org.gnome.desktop.interface" "color-scheme",
// followed through its change signal (GLib's main loop, which Qt's event
// dispatcher runs). Main thread only.
#pragma once

#include <QDBusMessage>

#include <memory>
#include <optional>

#include "platform/appearance/appearance.h"

namespace tarnix::platform {

class PortalAppearance final : public Appearance {
    Q_OBJECT
  public:
    explicit PortalAppearance(QObject* parent = nullptr);
    ~PortalAppearance() override;

    ColorScheme colorScheme() const override {
        return portalScheme_ ? *portalScheme_ : gsettingsScheme_;
    }
    bool increasedContrast() const override { return portalContrast_ || gnomeHighContrast_; }

  private Q_SLOTS:
    // SettingChanged (namespace, key, value).
    void settingChanged(const QDBusMessage& message);

  private:
    void read(const QString& nameSpace, const QString& key);
    void apply(const QString& nameSpace, const QString& key, const QVariant& value);
    void watchGSettings();
    void readGSettings();

    std::optional<ColorScheme> portalScheme_;  // once the portal has answered
    ColorScheme gsettingsScheme_ = ColorScheme::noPreference;
    struct GSettingsWatch;
    std::unique_ptr<GSettingsWatch> gsettings_;
    bool portalContrast_ = false;
    bool gnomeHighContrast_ = false;
};

}  // namespace tarnix::platform
