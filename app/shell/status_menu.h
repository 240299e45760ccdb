// The tray icon and its menu (a StatusNotifierItem through QSystemTrayIcon):
//
//   Show Tarnix
//   Search file manager selection
//   Index: …                       (the status line, disabled)
//   Reindex
//   Check for Updates…             (enabled only with an update backend)
//   ---
//   Settings…                      Ctrl+,
//   ---
//   Quit Tarnix                    Ctrl+Q
//
// A desktop without a tray host still runs Tarnix (the shortcut and
// "tarnix --toggle" reach the panel); the log says so once. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>
#include <string_view>

#include "shell/shell_parts.h"

namespace tarnix::shell {

// What the menu's items do; the application implements it over the shell's
// actions, the lifecycle and the updater.
class TrayCommands {
  public:
    virtual ~TrayCommands() = default;
    virtual void showTarnix() = 0;
    virtual void searchFileManagerSelection() = 0;
    virtual void reindex() = 0;
    // Whether "Check for Updates…" is enabled; read once, when the menu is
    // built.
    virtual bool canCheckForUpdates() const = 0;
    virtual void checkForUpdates() = 0;
    virtual void showSettings() = 0;
    virtual void quit() = 0;
};

class StatusMenu final : public QObject, public StatusItemPart {
    Q_OBJECT
  public:
    // `commands` outlives the menu.
    explicit StatusMenu(TrayCommands& commands, QObject* parent = nullptr);
    ~StatusMenu() override;

    // StatusItemPart
    void install() override;
    void setStatusLine(std::string_view line) override;

    QMenu& menu() { return *menu_; }
    const QAction& statusAction() const { return *statusAction_; }
    // Whether a tray host showed the icon.
    bool installed() const { return tray_ != nullptr; }

  private:
    QAction* addItem(const QString& title, void (TrayCommands::*command)());

    TrayCommands& commands_;
    std::unique_ptr<QMenu> menu_;
    QAction* statusAction_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace tarnix::shell
