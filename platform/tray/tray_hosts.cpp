#include "platform/tray/tray_hosts.h"

#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <memory>
#include <string>

namespace tarnix::platform {

namespace {

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kWatcherPath = QStringLiteral("/StatusNotifierWatcher");
// How long the watcher may take to answer: a hung bus never holds the
// program's start-up for longer.
constexpr int kAnswerMs = 1000;

QDBusMessage hostQuestion() {
    QDBusMessage get = QDBusMessage::createMethodCall(
        kWatcherService, kWatcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kWatcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    return get;
}

// An X reply, freed with the C allocator as xcb asks.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> owned(T* reply) {
    return {reply, &std::free};
}

// The watcher's answer: true only when it says a host is registered (an
// error, a missing watcher or another type of answer say none is).
bool hostIn(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

}  // namespace

// The status notifier watcher and whether a host registered with it. Qt's
// own tray icon chooses between the watcher and the X screen's tray once,
// when the first icon is made, so the program must know of a watcher before
// it makes its icon.
class DesktopTrayHosts::StatusNotifier {
  public:
    explicit StatusNotifier(DesktopTrayHosts& owner)
        : owner_(owner), bus_(QDBusConnection::sessionBus()) {
        if (!bus_.isConnected()) return;
        watcher_ = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus_,
                                                         QDBusServiceWatcher::WatchForOwnerChange);
        QObject::connect(watcher_.get(), &QDBusServiceWatcher::serviceOwnerChanged, &owner_,
                         [this](const QString&, const QString&, const QString& newOwner) {
                             if (newOwner.isEmpty()) {
                                 ++generation_;
                                 owner_.setStatusNotifier(false);
                             } else {
                                 ask();
                             }
                         });
        // The watcher names each host that comes or goes.
        for (const char* signal :
             {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
            bus_.connect(kWatcherService, kWatcherPath, kWatcherService, QLatin1String(signal),
                         &owner_, SLOT(hostsChanged()));
        // Start-up waits for the first answer, briefly, so that the icon is
        // made on the right kind of tray from the start.
        owner_.statusNotifierHost_ = hostIn(bus_.call(hostQuestion(), QDBus::Block, kAnswerMs));
    }

    // Asks again without waiting; an answer to an older question is dropped.
    void ask() {
        if (!bus_.isConnected()) return;
        const unsigned asked = ++generation_;
        auto* pending =
            new QDBusPendingCallWatcher(bus_.asyncCall(hostQuestion(), kAnswerMs), watcher_.get());
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, &owner_,
                         [this, pending, asked] {
                             pending->deleteLater();
                             if (asked == generation_)
                                 owner_.setStatusNotifier(hostIn(pending->reply()));
                         });
    }

  private:
    DesktopTrayHosts& owner_;
    QDBusConnection bus_;
    std::unique_ptr<QDBusServiceWatcher> watcher_;
    unsigned generation_ = 0;
};

// The X screen's tray: the owner of its "_NET_SYSTEM_TRAY_S<n>" selection,
// on a connection of our own (the toolkit reads every event of its own). A
// tray that starts announces itself with a MANAGER message on the root
// window; one that ends destroys the window that owned the selection.
class DesktopTrayHosts::XEmbed {
  public:
    explicit XEmbed(DesktopTrayHosts& owner) : owner_(owner) {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
        int screen = 0;
        conn_ = xcb_connect(nullptr, &screen);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
        if (it.rem == 0) return;
        root_ = it.data->root;
        selection_ = atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
        manager_ = atom("MANAGER");
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        owner_.xembedTray_ = lookUp();
        notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(conn_),
                                                      QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &owner_,
                         [this] { readEvents(); });
    }
    ~XEmbed() {
        notifier_.reset();
        if (conn_ != nullptr) xcb_disconnect(conn_);
    }
    XEmbed(const XEmbed&) = delete;
    XEmbed& operator=(const XEmbed&) = delete;

  private:
    xcb_atom_t atom(const std::string& name) {
        auto reply = owned(xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data()),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // Whether the selection has an owner now; a new owner is watched for
    // its end.
    bool lookUp() {
        if (selection_ == XCB_ATOM_NONE) return false;
        auto reply = owned(xcb_get_selection_owner_reply(
            conn_, xcb_get_selection_owner(conn_, selection_), nullptr));
        trayWindow_ = reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
        if (trayWindow_ != XCB_WINDOW_NONE) {
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(conn_, trayWindow_, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(conn_);
        return trayWindow_ != XCB_WINDOW_NONE;
    }

    void readEvents() {
        bool again = false;
        // Events read while the owner was looked up wait in the queue.
        for (xcb_generic_event_t* e = xcb_poll_for_event(conn_); e != nullptr;
             e = xcb_poll_for_queued_event(conn_)) {
            switch (e->response_type & 0x7f) {
                case XCB_CLIENT_MESSAGE: {
                    const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
                    if (m->type == manager_ && m->format == 32 && m->data.data32[1] == selection_)
                        again = true;
                    break;
                }
                case XCB_DESTROY_NOTIFY:
                    if (reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window ==
                        trayWindow_)
                        again = true;
                    break;
                default:
                    break;
            }
            std::free(e);
            if (again) {
                again = false;
                owner_.setXEmbed(lookUp());
            }
        }
        if (xcb_connection_has_error(conn_)) {
            // The display went away: no tray can come from it any more.
            notifier_->setEnabled(false);
            owner_.setXEmbed(false);
        }
    }

    DesktopTrayHosts& owner_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    xcb_window_t trayWindow_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t manager_ = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> notifier_;
};

DesktopTrayHosts::DesktopTrayHosts(QObject* parent) : TrayHosts(parent) {
    statusNotifier_ = std::make_unique<StatusNotifier>(*this);
    xembed_ = std::make_unique<XEmbed>(*this);
}

DesktopTrayHosts::~DesktopTrayHosts() = default;

TrayHost DesktopTrayHosts::current() const {
    if (statusNotifierHost_) return TrayHost::statusNotifier;
    return xembedTray_ ? TrayHost::xembed : TrayHost::none;
}

void DesktopTrayHosts::hostsChanged() {
    statusNotifier_->ask();
}

void DesktopTrayHosts::setStatusNotifier(bool present) {
    if (present == statusNotifierHost_) return;
    statusNotifierHost_ = present;
    Q_EMIT changed();
}

void DesktopTrayHosts::setXEmbed(bool present) {
    if (present == xembedTray_) return;
    xembedTray_ = present;
    Q_EMIT changed();
}

}  // namespace tarnix::platform

#include "moc_tray_hosts.cpp"
