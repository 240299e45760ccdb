#include "platform/appearance/portal_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tarnix::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeA11y = QStringLiteral("org.gnome.desktop.a11y.interface");

// Read answers a variant inside a variant (older portals) or a plain one.
QVariant unwrap(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

}  // namespace

PortalAppearance::PortalAppearance(QObject* parent) : Appearance(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(kAppearance, QStringLiteral("color-scheme"));
    read(kAppearance, QStringLiteral("contrast"));
    read(kGnomeA11y, QStringLiteral("high-contrast"));
}

void PortalAppearance::read(const QString& nameSpace, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<QDBusVariant> reply = *w;
                w->deleteLater();
                if (reply.isError())
                    return;  // no portal, or a key it does not know: keep the defaults
                apply(nameSpace, key, reply.value().variant());
            });
}

void PortalAppearance::settingChanged(const QString& nameSpace, const QString& key,
                                      const QDBusVariant& value) {
    apply(nameSpace, key, value.variant());
}

void PortalAppearance::apply(const QString& nameSpace, const QString& key, const QVariant& raw) {
    const QVariant value = unwrap(raw);
    if (nameSpace == kAppearance && key == QLatin1String("color-scheme")) {
        const uint v = value.toUInt();
        scheme_ = v == 1   ? ColorScheme::dark
                  : v == 2 ? ColorScheme::light
                           : ColorScheme::noPreference;
    } else if (nameSpace == kAppearance && key == QLatin1String("contrast")) {
        portalContrast_ = value.toUInt() == 1;
    } else if (nameSpace == kGnomeA11y && key == QLatin1String("high-contrast")) {
        gnomeHighContrast_ = value.toBool();
    } else {
        return;
    }
    Q_EMIT changed();
}

}  // namespace tarnix::platform
