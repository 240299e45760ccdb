// The tray icon and its menu (a StatusNotifierItem through QSystemTrayIcon):
//
//   Show Tarnix
//   Search file manager selection
//   Index: …                       (the status line, disabled)
//   Reindex
//   Check for Updates…             (only with an update backend)
//   ---
//   Settings…                      Ctrl+,
//   ---
//   Quit Tarnix                    Ctrl+Q
//
// The icon is the program's own, so it shows whatever the icon theme. A
// desktop without a tray host still runs Tarnix (the shortcut and
// "tarnix --toggle" reach the panel); the log says so once, and the icon
// appears when a tray host does (a panel started after the program, as
// often at a login). Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string_view>

#include "shell/shell_parts.h"

namespace tarnix::platform {
class TrayHosts;
}

namespace tarnix::shell {

// What the menu's items do; the application implements it over the shell's
// actions, the lifecycle and the updater.
class TrayCommands {
  public:
    virtual ~TrayCommands() = default;
    virtual void showTarnix() = 0;
    virtual void searchFileManagerSelection() = 0;
    virtual void reindex() = 0;
    // Whether an update backend is there: without one the menu has no
    // "Check for Updates…" at all (read once, when the menu is built).
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void showSettings() = 0;
    virtual void quit() = 0;
};

class StatusMenu final : public QObject, public StatusItemPart {
    Q_OBJECT
  public:
    // How long an X screen's tray alone is given for a status notifier host
    // to join it: a panel often brings both, one a moment after the other,
    // and the toolkit chooses the icon's kind of tray once, when it makes it.
    static constexpr std::chrono::milliseconds kSettle{2000};

    // `commands` and `hosts` outlive the menu.
    StatusMenu(TrayCommands& commands, platform::TrayHosts& hosts,
               std::chrono::milliseconds settle = kSettle, QObject* parent = nullptr);
    ~StatusMenu() override;

    // StatusItemPart: shows the icon once a tray host is there, watching for
    // one until then.
    void install() override;
    void setStatusLine(std::string_view line) override;

    QMenu& menu() { return *menu_; }
    const QAction& statusAction() const { return *statusAction_; }
    // Whether the icon was made for a tray host.
    bool installed() const { return tray_ != nullptr; }

  private:
    QAction* addItem(const QString& title, void (TrayCommands::*command)());
    void hostsChanged();
    void makeIcon();

    TrayCommands& commands_;
    platform::TrayHosts& hosts_;
    std::unique_ptr<QMenu> menu_;
    QAction* statusAction_ = nullptr;
    QTimer settle_;
    bool watching_ = false;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace tarnix::shell
