/*
 * Sends a notification as an asynchronous Notify call on the session bus and reports failure
 * through the caller's callback. A missing bus is reported before post returns; an error reply
 * arrives later, through the event loop, and success calls nothing back.
 */
#include "platform/notify/dbus_notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace tarnix::platform {

DBusNotifications::DBusNotifications(std::string appName) : appName_(std::move(appName)) {}

void DBusNotifications::post(const Notification& notification, Failed failed) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (failed) failed("no session bus");
        return;
    }
    // The C++ argument types form the D-Bus signature, so 0u must stay unsigned and -1 a signed
    // int. 0 replaces no earlier notification, and -1 leaves the timeout to the desktop.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tarnix"));
    if (!notification.sound.empty())
        hints.insert(QStringLiteral("sound-name"), QString::fromStdString(notification.sound));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
    call << QString::fromStdString(appName_) << 0u << QString::fromStdString(notification.icon)
         << QString::fromStdString(notification.title) << QString::fromStdString(notification.body)
         << QStringList() << hints << -1;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // `failed` moves into the lambda because post returns before the reply comes. The watcher has
    // no parent, so it must delete itself, and deleteLater waits until its own signal has
    // finished.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* w) {
                         const QDBusPendingReply<uint> reply = *w;
                         if (reply.isError() && failed)
                             failed(reply.error().message().toStdString());
                         w->deleteLater();
                     });
}

}  // namespace tarnix::platform
