// Tests only: the late tray hosts of a login, stood in for on an X server and
// a session bus of the test's own. A status notifier watcher in a process of
// its own that registers on the bus later (as a panel's does) records the
// items that register with it; an XEmbed tray that takes the X screen's tray selection later
// records the icons that ask to dock.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/appearance/stand_in_portal.h"
#include "platform/hotkey/x_test_server.h"
#include "platform/tray/tray_hosts.h"
#include "shell/status_menu.h"
#include "testing/fake_tray_commands.h"
#include "testing/widget_test_app.h"

namespace tarnix::shell::traytest {

// Xvfb and a private session bus, set up before the test's application
// exists (the application connects to both once).
class Desktop {
  public:
    Desktop() {
        if (!server_.ok()) return;
        ::setenv("DISPLAY", server_.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::unsetenv("XDG_CURRENT_DESKTOP");
    }
    std::optional<std::string> skipReason() const {
        if (!server_.ok()) return server_.reason();
        if (bus_.address().empty()) return std::string("no session bus: dbus-daemon is missing");
        return std::nullopt;
    }
    const std::string& busAddress() const { return bus_.address(); }

  private:
    platform::hotkey::testing::XTestServer server_;
    platform::testing::PrivateBus bus_;
};

// The test program's desktop, made on first use (before its application)
// and ended after the application is gone.
inline Desktop& desktop() {
    struct Teardown : ::testing::Environment {
        explicit Teardown(Desktop* d) : desktop(d) {}
        void TearDown() override { delete desktop; }
        Desktop* desktop;
    };
    static Desktop* made = [] {
        auto* d = new Desktop;
        ::testing::AddGlobalTestEnvironment(new Teardown(d));
        return d;
    }();
    return *made;
}

// The tray menu of a program started before any tray host, installed and
// watching for one (made once the desktop is set up).
struct TrayMenuBeforeAHost {
    TrayMenuBeforeAHost() { menu.install(); }
    QApplication& app = qt_test::widgetTestApp();  // before the parts below
    platform::DesktopTrayHosts hosts;
    FakeTrayCommands commands;
    StatusMenu menu{commands, hosts, std::chrono::milliseconds(1)};
};

inline const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
inline const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");

// A status notifier watcher with one host, as a panel registers it.
class StandInWatcher final : public QDBusVirtualObject {
  public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            const QString name = message.arguments().value(1).toString();
            QVariant value;
            if (name == QLatin1String("IsStatusNotifierHostRegistered"))
                value = true;
            else if (name == QLatin1String("ProtocolVersion"))
                value = 0;
            else if (name == QLatin1String("RegisteredStatusNotifierItems"))
                value = items;
            if (member == QLatin1String("Get") && value.isValid()) {
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
                return true;
            }
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"), name));
            return true;
        }
        if (message.interface() != kWatcher) return false;
        if (member == QLatin1String("RegisterStatusNotifierItem")) {
            items << message.arguments().value(0).toString();
            connection.send(message.createReply());
            return true;
        }
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" "
            "direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    QStringList items;  // the services of the items that registered
};

// The watcher in a process of its own, as a panel's is: the toolkit asks it
// with calls that wait. The process is forked before the test's application
// exists and registers on the bus when start() says so.
class WatcherProcess {
  public:
    explicit WatcherProcess(const std::string& address) {
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(go[1]);
            char c = 0;
            if (::read(go[0], &c, 1) == 1) serve(address);
            ::_exit(0);
        }
        ::close(go[0]);
        go_ = go[1];
    }
    ~WatcherProcess() {
        if (go_ >= 0) ::close(go_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WatcherProcess(const WatcherProcess&) = delete;
    WatcherProcess& operator=(const WatcherProcess&) = delete;

    bool forked() const { return pid_ > 0; }
    void start() {
        const char go = 'g';
        if (go_ >= 0) (void)::write(go_, &go, 1);
    }
    // The items that registered, asked of the watcher over the bus.
    static QStringList items() {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kWatcher, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << kWatcher << QStringLiteral("RegisteredStatusNotifierItems");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
    }

  private:
    static void serve(const std::string& address) {
        int argc = 1;
        char arg0[] = "stand-in-watcher";
        char* argv[] = {arg0, nullptr};
        QCoreApplication app(argc, argv);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address),
                                                            QStringLiteral("watcher"));
        StandInWatcher watcher;
        if (!bus.registerVirtualObject(kWatcherPath, &watcher) || !bus.registerService(kWatcher))
            return;
        bus.send(QDBusMessage::createSignal(kWatcherPath, kWatcher,
                                            QStringLiteral("StatusNotifierHostRegistered")));
        app.exec();
    }

    pid_t pid_ = -1;
    int go_ = -1;
};

// An XEmbed system tray: owns the screen's tray selection, announces itself
// with a MANAGER message on the root window, and reads the icons' requests.
class StandInXEmbedTray {
  public:
    StandInXEmbedTray() {
        int screen = 0;
        conn_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(conn_)) return;
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        window_ = xcb_generate_id(conn_);
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, s->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t selection = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(conn_, window_, selection, XCB_CURRENT_TIME);
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = s->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection;
        manager.data.data32[2] = window_;
        xcb_send_event(conn_, 0, s->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&manager));
        xcb_flush(conn_);
    }
    ~StandInXEmbedTray() {
        if (conn_ != nullptr) xcb_disconnect(conn_);
    }
    StandInXEmbedTray(const StandInXEmbedTray&) = delete;
    StandInXEmbedTray& operator=(const StandInXEmbedTray&) = delete;

    bool ok() const { return conn_ != nullptr && xcb_connection_has_error(conn_) == 0; }
    // Reads what arrived; true once an icon asked to dock.
    bool dockRequested() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                if (m->type == opcode_ && m->data.data32[1] == 0 /* REQUEST_DOCK */) docked_ = true;
            }
            std::free(e);
        }
        return docked_;
    }

  private:
    xcb_atom_t atom(const std::string& name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t opcode_ = XCB_ATOM_NONE;
    bool docked_ = false;
};

}  // namespace tarnix::shell::traytest
