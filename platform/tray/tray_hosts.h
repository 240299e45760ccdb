// Tray hosts: whether this desktop shows tray icons now, and word when that
// changes. Linux has two kinds: a StatusNotifierWatcher on the session bus
// with a host registered (KDE, LXQt, Xfce's panel, GNOME with its
// AppIndicator extension), and the XEmbed system tray of the X screen, the
// owner of the "_NET_SYSTEM_TRAY_S<n>" selection (Xfce's and LXDE's panels,
// stalonetray). At a login the panel often starts after the programs of the
// session, so the answer is watched, never read once.
//
// Main thread only.
#pragma once

#include <QObject>

#include <memory>

namespace tarnix::platform {

enum class TrayHost { none, statusNotifier, xembed };

class TrayHosts : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    // The host there is now; a status notifier host when both are.
    virtual TrayHost current() const = 0;

  Q_SIGNALS:
    // A host came or went: current() may say something else now.
    void changed();
};

// The session bus's status notifier watcher and the X screen's tray
// selection. Without a session bus or an X display (the offscreen platform,
// Wayland without XWayland) that kind is never there.
class DesktopTrayHosts final : public TrayHosts {
    Q_OBJECT
  public:
    explicit DesktopTrayHosts(QObject* parent = nullptr);
    ~DesktopTrayHosts() override;
    TrayHost current() const override;

  private Q_SLOTS:
    // The watcher's own signals that a host registered or left.
    void hostsChanged();

  private:
    class StatusNotifier;
    class XEmbed;
    void setStatusNotifier(bool present);
    void setXEmbed(bool present);

    std::unique_ptr<StatusNotifier> statusNotifier_;
    std::unique_ptr<XEmbed> xembed_;
    bool statusNotifierHost_ = false;
    bool xembedTray_ = false;
};

// Tests: a host as the test sets it.
class FakeTrayHosts final : public TrayHosts {
    Q_OBJECT
  public:
    TrayHost current() const override { return host_; }
    void set(TrayHost host) {
        host_ = host;
        Q_EMIT changed();
    }

  private:
    TrayHost host_ = TrayHost::none;
};

}  // namespace tarnix::platform
