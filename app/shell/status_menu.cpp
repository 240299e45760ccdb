#include "shell/status_menu.h"

#include <QCursor>

#include <utility>

#include "log/tarnix_log.h"
#include "platform/tray/tray_hosts.h"
#include "shell/status_line.h"
#include "style/program_icon.h"

namespace tarnix::shell {

StatusMenu::StatusMenu(TrayCommands& commands, platform::TrayHosts& hosts,
                       std::chrono::milliseconds settle, QObject* parent)
    : QObject(parent), commands_(commands), hosts_(hosts), menu_(std::make_unique<QMenu>()) {
    addItem(QStringLiteral("Show Tarnix"), &TrayCommands::showTarnix);
    addItem(QStringLiteral("Search file manager selection"),
            &TrayCommands::searchFileManagerSelection);
    statusAction_ = menu_->addAction(
        QString::fromUtf8(kStatusLineBeforeFirstPoll.data(),
                          static_cast<qsizetype>(kStatusLineBeforeFirstPoll.size())));
    statusAction_->setEnabled(false);
    addItem(QStringLiteral("Reindex"), &TrayCommands::reindex);
    // A build that cannot update itself offers no item that is never
    // enabled.
    if (commands_.canCheckForUpdates())
        addItem(QStringLiteral("Check for Updates…"), &TrayCommands::checkForUpdates);
    menu_->addSeparator();
    QAction* settings = addItem(QStringLiteral("Settings…"), &TrayCommands::showSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    QAction* quit = addItem(QStringLiteral("Quit Tarnix"), &TrayCommands::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Shown for reading only: the menu opens from the tray, where no window
    // of ours has the keyboard; the program's windows answer these keys.
    for (QAction* a : menu_->actions()) a->setShortcutContext(Qt::WidgetShortcut);
    settle_.setSingleShot(true);
    settle_.setInterval(settle);
    connect(&settle_, &QTimer::timeout, this, &StatusMenu::makeIcon);
}

StatusMenu::~StatusMenu() = default;

QAction* StatusMenu::addItem(const QString& title, void (TrayCommands::*command)()) {
    QAction* item = menu_->addAction(title);
    connect(item, &QAction::triggered, this, [this, command] { (commands_.*command)(); });
    return item;
}

void StatusMenu::install() {
    if (watching_) return;
    watching_ = true;
    connect(&hosts_, &platform::TrayHosts::changed, this, &StatusMenu::hostsChanged);
    hostsChanged();
    if (!tray_ && hosts_.current() == platform::TrayHost::none)
        TarnixLog::event(TarnixLog::Logger::overlay,
                         "no tray is available; the shortcut and tarnix --toggle show the panel, "
                         "and the icon appears when a tray does");
}

void StatusMenu::hostsChanged() {
    if (tray_) return;
    switch (hosts_.current()) {
        case platform::TrayHost::statusNotifier:
            settle_.stop();
            makeIcon();
            break;
        case platform::TrayHost::xembed:
            if (!settle_.isActive()) settle_.start();
            break;
        case platform::TrayHost::none:
            settle_.stop();
            break;
    }
}

// Made once: from then on the toolkit follows its tray, a status notifier
// watcher that restarts or an X screen's tray that comes back.
void StatusMenu::makeIcon() {
    if (tray_ || hosts_.current() == platform::TrayHost::none) return;
    tray_ = std::make_unique<QSystemTrayIcon>(panel::programIcon());
    tray_->setToolTip(QStringLiteral("Tarnix"));
    tray_->setContextMenu(menu_.get());
    // A plain click opens the menu too, like a context click: hosts differ
    // in which one they pass on.
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
            });
    tray_->show();
    TarnixLog::event(TarnixLog::Logger::overlay, "tray icon shown");
}

void StatusMenu::setStatusLine(std::string_view line) {
    statusAction_->setText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

}  // namespace tarnix::shell

#include "moc_status_menu.cpp"
