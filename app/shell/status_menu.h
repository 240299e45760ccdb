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

#include <functional>
#include <memory>
#include <string_view>

#include "shell/shell_parts.h"

namespace tarnix::shell {

class StatusMenu final : public QObject, public StatusItemPart {
    Q_OBJECT
  public:
    struct Actions {
        std::function<void()> showTarnix;
        std::function<void()> searchFileManagerSelection;
        std::function<void()> reindex;
        std::function<void()> checkForUpdates;
        std::function<void()> showSettings;
        std::function<void()> quit;
        bool canCheckForUpdates = false;  // read once, when the menu is built
    };

    explicit StatusMenu(Actions actions, QObject* parent = nullptr);
    ~StatusMenu() override;

    // StatusItemPart
    void install() override;
    void setStatusLine(std::string_view line) override;

    QMenu& menu() { return *menu_; }
    const QAction& statusAction() const { return *statusAction_; }
    // Whether a tray host showed the icon.
    bool installed() const { return tray_ != nullptr; }

  private:
    QAction* addItem(const QString& title, std::function<void()> action);

    Actions actions_;
    std::unique_ptr<QMenu> menu_;
    QAction* statusAction_ = nullptr;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace tarnix::shell
