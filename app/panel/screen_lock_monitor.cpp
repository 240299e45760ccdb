#include "panel/screen_lock_monitor.h"

#include <QDBusConnection>

namespace tarnix::panel {

ScreenLockMonitor::ScreenLockMonitor(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Any sender and object path: desktops publish the interface under
    // different names (KDE on two paths at once, so a signal may come twice;
    // the panel's handling of a second one does nothing). GNOME Shell sends
    // its own interface of the same shape.
    for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"})
        listening_ =
            bus.connect(QString(), QString(), QString::fromLatin1(interface),
                        QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool))) ||
            listening_;
}

void ScreenLockMonitor::activeChanged(bool active) {
    if (active)
        Q_EMIT locked();
    else
        Q_EMIT unlocked();
}

}  // namespace tarnix::panel

#include "moc_screen_lock_monitor.cpp"
