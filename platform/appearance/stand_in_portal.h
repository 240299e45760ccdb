// Tests only: a session bus of the test's own and a stand-in for the XDG
// desktop portal's Settings interface on it.
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace tarnix::platform::testing {

inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.Settings");
inline const QString kAppearanceNamespace = QStringLiteral("org.freedesktop.appearance");

// A session bus of the test's own, made before the application connects.
class PrivateBus {
  public:
    PrivateBus() {
        FILE* out = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (out == nullptr) return;
        char address[512] = {}, pid[32] = {};
        if (::fgets(address, sizeof address, out) && ::fgets(pid, sizeof pid, out)) {
            address_ = std::string(address, ::strcspn(address, "\n"));
            pid_ = static_cast<pid_t>(::atol(pid));
        }
        ::pclose(out);
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    const std::string& address() const { return address_; }

  private:
    std::string address_;
    pid_t pid_ = 0;
};

// The portal's Settings interface: Read answers from `values`; set() changes
// a value and sends SettingChanged, as the desktop's portal does.
class StandInPortal final : public QDBusVirtualObject {
  public:
    explicit StandInPortal(QDBusConnection bus) : bus_(std::move(bus)) {}

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kPortalInterface || message.member() != QLatin1String("Read"))
            return false;
        const auto args = message.arguments();
        const auto it = values.find({args.value(0).toString(), args.value(1).toString()});
        if (it == values.end()) {
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("none")));
        } else {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(it->second))));
        }
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    void set(const QString& nameSpace, const QString& key, const QVariant& value) {
        values[{nameSpace, key}] = value;
        QDBusMessage signal = QDBusMessage::createSignal(kPortalPath, kPortalInterface,
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(value));
        bus_.send(signal);
    }

    std::map<std::pair<QString, QString>, QVariant> values;

  private:
    QDBusConnection bus_;
};

// The portal on a connection of its own, as another process would be,
// answering `colorScheme` for "color-scheme"; stopped when it goes.
class PortalService {
  public:
    explicit PortalService(uint colorScheme)
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("stand-in portal"))),
          portal_(bus_) {
        portal_.values[{kAppearanceNamespace, QStringLiteral("color-scheme")}] = colorScheme;
        registered_ = bus_.registerVirtualObject(kPortalPath, &portal_) &&
                      bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~PortalService() {
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus_.unregisterObject(kPortalPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("stand-in portal"));
    }
    bool registered() const { return registered_; }
    void setColorScheme(uint value) {
        portal_.set(kAppearanceNamespace, QStringLiteral("color-scheme"), value);
    }

  private:
    QDBusConnection bus_;
    StandInPortal portal_;
    bool registered_ = false;
};

}  // namespace tarnix::platform::testing
