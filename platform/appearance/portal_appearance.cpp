/*
 * Follows the desktop's colour scheme and contrast from two sources, the GNOME settings store and
 * the desktop portal on the session bus. The constructor reads the store at once and then asks the
 * portal asynchronously, so portal answers arrive later through the event loop. First answers and
 * later change signals from the portal both end in apply, which caches the value and emits
 * changed(). Once the portal has given a scheme, changes in the store are still cached but no
 * longer announced.
 */
#include "platform/appearance/portal_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

// GLib names a member "signals", which Qt's keywords would expand.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace tarnix::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeA11y = QStringLiteral("org.gnome.desktop.a11y.interface");

// Read answers a variant inside a variant (older portals) or a plain one.
QVariant unwrap(QVariant v) {
    // Loops until a plain value is left, so one level, two levels or no wrapping give the same
    // result.
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
        v = v.value<QDBusVariant>().variant();
    return v;
}

}  // namespace

// Owns one reference to the settings object and the id of its signal handler, where 0 means none
// is connected.
struct PortalAppearance::GSettingsWatch {
    GSettings* settings = nullptr;
    gulong handler = 0;
    ~GSettingsWatch() {
        if (settings == nullptr) return;
        // The handler carries a raw pointer to the PortalAppearance, and the settings object may
        // outlive this reference, so it is disconnected before the reference is dropped.
        if (handler != 0) g_signal_handler_disconnect(settings, handler);
        g_object_unref(settings);
    }
};

PortalAppearance::PortalAppearance(QObject* parent) : Appearance(parent) {
    // Runs before the bus check, so the scheme is still followed when there is no session bus.
    watchGSettings();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // The slot takes the whole message: one that takes the signal's
    // arguments as a QDBusVariant was never connected (connect answered
    // false), and the program never heard of a change.
    if (!bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QDBusMessage))))
        qWarning("appearance: cannot follow the desktop portal's SettingChanged");
    // The reads come after the subscription, so a change made in between is not lost.
    read(kAppearance, QStringLiteral("color-scheme"));
    read(kAppearance, QStringLiteral("contrast"));
    read(kGnomeA11y, QStringLiteral("high-contrast"));
}

// Defined here because GSettingsWatch is complete only in this file, and deleting it needs the
// full type.
PortalAppearance::~PortalAppearance() = default;

void PortalAppearance::watchGSettings() {
    // g_settings_new aborts the program for a schema or key that is not
    // installed: look first.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return;
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (schema == nullptr) return;
    // Having the schema is not enough: an installed one may lack this key, and reading a missing
    // key would abort too.
    const bool known = g_settings_schema_has_key(schema, "color-scheme");
    g_settings_schema_unref(schema);
    if (!known) return;
    // Created only after both checks have passed; readGSettings uses it without testing for null.
    gsettings_ = std::make_unique<GSettingsWatch>();
    gsettings_->settings = g_settings_new("org.gnome.desktop.interface");
    gsettings_->handler =
        g_signal_connect(gsettings_->settings, "changed::color-scheme",
                         G_CALLBACK(+[](GSettings*, const gchar*, gpointer self) {
                             static_cast<PortalAppearance*>(self)->readGSettings();
                         }),
                         this);
    // Reads after connecting, both to fetch the first value and because GSettings promises the
    // change signal only for a key that was read while a handler was connected.
    readGSettings();
}

void PortalAppearance::readGSettings() {
    // The enumeration's values: default 0, prefer-dark 1, prefer-light 2.
    const int v = g_settings_get_enum(gsettings_->settings, "color-scheme");
    const ColorScheme next = v == 1   ? ColorScheme::dark
                             : v == 2 ? ColorScheme::light
                                      : ColorScheme::noPreference;
    // An unchanged scheme ends here, so repeated notifications cause no repaint.
    if (next == gsettingsScheme_) return;
    gsettingsScheme_ = next;
    if (!portalScheme_) Q_EMIT changed();
}

void PortalAppearance::read(const QString& nameSpace, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << nameSpace << key;
    // Waits at most 2000 ms for the answer without blocking the caller. As a child of this object
    // the watcher goes away with it, so a late reply cannot reach a destroyed object.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 2000), this);
    // The strings are captured by value because the reply comes after read has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, nameSpace, key](QDBusPendingCallWatcher* w) {
                const QDBusPendingReply<QDBusVariant> reply = *w;
                w->deleteLater();
                if (reply.isError())
                    return;  // no portal, or a key it does not know: keep the defaults
                apply(nameSpace, key, reply.value().variant());
            });
}

void PortalAppearance::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> args = message.arguments();
    // Expects namespace, key and value; a shorter message is ignored, since the indexing below
    // needs all three.
    if (args.size() < 3) return;
    apply(args[0].toString(), args[1].toString(), args[2]);
}

void PortalAppearance::apply(const QString& nameSpace, const QString& key, const QVariant& raw) {
    const QVariant value = unwrap(raw);
    if (nameSpace == kAppearance && key == QLatin1String("color-scheme")) {
        const uint v = value.toUInt();
        // 1 is dark, 2 is light, and 0 or any other number is no preference. That last case is
        // stored as an answer too, so it also silences the store's announcements.
        portalScheme_ = v == 1   ? ColorScheme::dark
                        : v == 2 ? ColorScheme::light
                                 : ColorScheme::noPreference;
    } else if (nameSpace == kAppearance && key == QLatin1String("contrast")) {
        portalContrast_ = value.toUInt() == 1;
    } else if (nameSpace == kGnomeA11y && key == QLatin1String("high-contrast")) {
        gnomeHighContrast_ = value.toBool();
    } else {
        // The signal reports other desktop settings as well; those must not trigger a repaint.
        return;
    }
    // Emitted for each recognised setting, even if the stored value stays the same.
    Q_EMIT changed();
}

}  // namespace tarnix::platform

#include "moc_appearance.cpp"
#include "moc_fake_appearance.cpp"
#include "moc_portal_appearance.cpp"
