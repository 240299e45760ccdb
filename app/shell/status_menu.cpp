#include "shell/status_menu.h"

#include <QCursor>
#include <QPainter>
#include <QPixmap>

#include <utility>

#include "log/tarnix_log.h"
#include "shell/status_line.h"

namespace tarnix::shell {

namespace {

// The theme's search icon, or a magnifying glass drawn here for themes
// without one.
QIcon trayIcon() {
    QIcon themed = QIcon::fromTheme(QStringLiteral("system-search"));
    if (!themed.isNull()) return themed;
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A light glass on a dark rim reads on light and dark panels alike.
    for (const auto& [color, width] :
         {std::pair{QColor(0x20, 0x20, 0x20), 11.0}, std::pair{QColor(0xf0, 0xf0, 0xf0), 6.0}}) {
        p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
        p.drawEllipse(QRectF(8, 8, 32, 32));
        p.drawLine(QPointF(37, 37), QPointF(56, 56));
    }
    return QIcon(pixmap);
}

}  // namespace

StatusMenu::StatusMenu(TrayCommands& commands, QObject* parent)
    : QObject(parent), commands_(commands), menu_(std::make_unique<QMenu>()) {
    addItem(QStringLiteral("Show Tarnix"), &TrayCommands::showTarnix);
    addItem(QStringLiteral("Search file manager selection"),
            &TrayCommands::searchFileManagerSelection);
    statusAction_ = menu_->addAction(
        QString::fromUtf8(kStatusLineBeforeFirstPoll.data(),
                          static_cast<qsizetype>(kStatusLineBeforeFirstPoll.size())));
    statusAction_->setEnabled(false);
    addItem(QStringLiteral("Reindex"), &TrayCommands::reindex);
    QAction* updates =
        addItem(QStringLiteral("Check for Updates…"), &TrayCommands::checkForUpdates);
    updates->setEnabled(commands_.canCheckForUpdates());
    menu_->addSeparator();
    QAction* settings = addItem(QStringLiteral("Settings…"), &TrayCommands::showSettings);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu_->addSeparator();
    QAction* quit = addItem(QStringLiteral("Quit Tarnix"), &TrayCommands::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Shown for reading only: the menu opens from the tray, where no window
    // of ours has the keyboard.
    for (QAction* a : menu_->actions()) a->setShortcutContext(Qt::WidgetShortcut);
}

StatusMenu::~StatusMenu() = default;

QAction* StatusMenu::addItem(const QString& title, void (TrayCommands::*command)()) {
    QAction* item = menu_->addAction(title);
    connect(item, &QAction::triggered, this, [this, command] { (commands_.*command)(); });
    return item;
}

void StatusMenu::install() {
    if (tray_) return;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        TarnixLog::event(TarnixLog::Logger::overlay,
                         "no tray is available; the shortcut and tarnix --toggle show the panel");
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    tray_->setToolTip(QStringLiteral("Tarnix"));
    tray_->setContextMenu(menu_.get());
    // A plain click opens the menu too, like a context click: hosts differ
    // in which one they pass on.
    connect(tray_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
            });
    tray_->show();
}

void StatusMenu::setStatusLine(std::string_view line) {
    statusAction_->setText(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
}

}  // namespace tarnix::shell

#include "moc_status_menu.cpp"
