// tarnix: the main program. A tray application without a taskbar entry, one
// instance per user; a second start hands its arguments to the first and
// ends with status 0.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine_client/client_links.h"
#include "engine_client/engine_client.h"
#include "settings/bookmark_store.h"
#include "settings/platform_bookmarks.h"
#include "settings/settings_store.h"
#include "settings/user_paths.h"
#include "shell/single_instance.h"
#include "shell/tarnix_app.h"
#include "shell/tarnix_log.h"

namespace {

using tarnix::shell::TarnixLog;

int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT (logout, Ctrl+C) quit in order like any other quit: the
// handler only wakes the event loop.
void quitOnSignals(QObject* owner, const std::function<void()>& quit) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [quit] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalPipe[0], &byte, 1);
        quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

// The bookmark store as the engine client's source of roots.
class BookmarkRoots final : public tarnix::engine_client::RootSource {
  public:
    explicit BookmarkRoots(tarnix::settings::BookmarkStore& store) : store_(store) {}
    void activate(const tarnix::settings::Settings& settings) override { store_.activate(settings); }
    std::vector<std::string> activeRootPaths(const tarnix::settings::Settings& settings) override {
        return store_.activeRootPaths(settings);
    }
    void stopAll() override { store_.stopAll(); }

  private:
    tarnix::settings::BookmarkStore& store_;
};

}  // namespace

int main(int argc, char** argv) {
    // Pipes to the indexing helper must not end the program when it dies.
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnix");
    QApplication::setQuitOnLastWindowClosed(false);

    tarnix::shell::SingleInstance instance;
    if (instance.forwardToRunning(QApplication::arguments().mid(1))) return 0;

    const tarnix::settings::UserPaths& paths = tarnix::settings::UserPaths::current();
    TarnixLog::setFilePath(paths.appSupportDir + "/tarnix.log");
    if (!instance.listen()) {
        // Two starts at once: the one that listened first takes the arguments.
        if (instance.forwardToRunning(QApplication::arguments().mid(1))) return 0;
        TarnixLog::event(TarnixLog::Logger::overlay, "single-instance socket unavailable: " +
                                                         instance.socketPath().toStdString());
    }

    tarnix::settings::SettingsStore& store = tarnix::settings::SettingsStore::shared();

    tarnix::shell::ShellParts parts;
    parts.store = &store;
    // The folders the user granted: the bookmark store keeps their accesses
    // and names the engine's roots.
    tarnix::settings::PlatformBookmarkBackend bookmarkBackend;
    tarnix::settings::BookmarkStore::Options bookmarkOptions;
    bookmarkOptions.engineLog = [](std::string_view line) {
        TarnixLog::event(TarnixLog::Logger::engine, line);
    };
    tarnix::settings::BookmarkStore bookmarks(bookmarkBackend, std::move(bookmarkOptions));
    BookmarkRoots bookmarkRoots(bookmarks);
    tarnix::engine_client::RootSource* roots = &bookmarkRoots;
    parts.folderAccess = roots;
    parts.makeEngineClient = [&store, &paths, roots] {
        tarnix::engine_client::EngineClient::Options o;
        o.store = &store;
        o.center = &tarnix::settings::SettingsNotificationCenter::defaultCenter();
        o.roots = roots;
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        return std::make_unique<tarnix::engine_client::EngineClient>(std::move(o));
    };

    tarnix::shell::TarnixAppDelegate delegate(std::move(parts));
    QObject::connect(&instance, &tarnix::shell::SingleInstance::argumentsReceived, &delegate,
                     [](const QStringList& arguments) {
                         TarnixLog::event(TarnixLog::Logger::overlay,
                                          "second start handed over " + std::to_string(arguments.size()) +
                                              " arguments");
                     });
    quitOnSignals(&delegate, [&delegate] { delegate.requestQuit(); });
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int status = QApplication::exec();
    // The engine is not freed at quit: freeing would compact its pending
    // changes first, and the next start's reconcile walk picks them up
    // anyway. Its threads end with the process, before any of the program's
    // statics (the log among them) could be torn down under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
