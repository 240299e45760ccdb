// tarnix: the main program. A tray application without a taskbar entry, one
// instance per user; a second start hands its arguments to the first and
// ends with status 0.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <qguiapplication_platform.h>
#include <QGuiApplication>

#include "actions/file_actions.h"
#include "actions/open_metrics_store.h"
#include "actions/result_actions.h"
#include "chrome/footer_bar.h"
#include "engine_client/client_links.h"
#include "engine_client/engine_client.h"
#include "log/tarnix_log.h"
#include "onboarding/onboarding.h"
#include "onboarding/sample_folder.h"
#include "onboarding/settings_index_folders.h"
#include "panel/panel_controller.h"
#include "panel/tarnix_panel.h"
#include "platform/appearance/portal_appearance.h"
#include "platform/apps/default_app.h"
#include "platform/apps/opener.h"
#include "platform/hotkey/xcb_hotkey.h"
#include "platform/selection/selection_source.h"
#include "platform/session/autostart.h"
#include "platform/window/x11_window_system.h"
#include "results/results_table.h"
#include "semantic/semantic_embedder.h"
#include "settings/bookmark_store.h"
#include "settings/folder_chooser.h"
#include "settings/platform_bookmarks.h"
#include "settings/settings_signals.h"
#include "settings/settings_store.h"
#include "settings/user_defaults.h"
#include "settings/user_paths.h"
#include "settings_window/history_store.h"
#include "settings_window/settings_tabs.h"
#include "settings_window/settings_window.h"
#include "settings_window/updater.h"
#include "shell/file_manager_revealer.h"
#include "shell/hotkey_controller.h"
#include "shell/shell_actions.h"
#include "shell/single_instance.h"
#include "shell/status_menu.h"
#include "shell/tarnix_app_delegate.h"
#include "style/glass.h"
#include "supervisor/content_helper.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"
#include "usage/recents_store.h"

namespace {

using tarnix::shell::TarnixLog;

// The shell's view of the search panel, which exists only once the engine
// client does.
class ControllerPanelLink final : public tarnix::shell::PanelLink {
  public:
    explicit ControllerPanelLink(const std::unique_ptr<tarnix::panel::PanelController>& overlay)
        : overlay_(overlay) {}
    bool isVisible() const override { return overlay_ && overlay_->isVisible(); }
    void show(std::uint32_t timestamp) override {
        if (overlay_) overlay_->show(timestamp);
    }
    void show(const QString& query) override {
        if (overlay_) overlay_->show(query);
    }
    bool open(const QString& path) override { return overlay_ && overlay_->open(path); }
    void dismiss(bool restoringFocus, bool rememberQuery) override {
        if (overlay_) overlay_->dismiss(restoringFocus, rememberQuery);
    }

  private:
    const std::unique_ptr<tarnix::panel::PanelController>& overlay_;
};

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
    void activate(const tarnix::settings::Settings& settings) override {
        store_.activate(settings);
    }
    std::vector<std::string> activeRootPaths(const tarnix::settings::Settings& settings) override {
        return store_.activeRootPaths(settings);
    }
    void stopAll() override { store_.stopAll(); }

  private:
    tarnix::settings::BookmarkStore& store_;
};

// A modal alert with one "OK" button.
void showAlert(tarnix::shell::AlertStyle style, const std::string& message,
               const std::string& info) {
    tarnix::forms::showAlert(
        style == tarnix::shell::AlertStyle::warning ? tarnix::forms::AlertStyle::warning
                                                    : tarnix::forms::AlertStyle::informational,
        QString::fromStdString(message), QString::fromStdString(info), {QStringLiteral("OK")});
}

// What holds the content and vector stores open while the General tab
// deletes one: the indexing helper and the engine.
class EngineStoreHolders final : public tarnix::settings_window::StoreHolders {
  public:
    EngineStoreHolders(tarnix::shell::ContentHelper& helper,
                       tarnix::shell::TarnixAppDelegate*& delegate)
        : helper_(helper), delegate_(delegate) {}
    void stopHelper(std::function<void()> done) override { helper_.beginShutdown(std::move(done)); }
    void closeEngineStores() override {
        if (auto* client = delegate_->engineClient()) client->closeStores();
    }
    void reopenEngineStores() override {
        if (auto* client = delegate_->engineClient()) client->reopenStores();
    }
    void restartHelper() override { helper_.reloadPolicy(); }
    void reindex() override { delegate_->reindex(); }

  private:
    tarnix::shell::ContentHelper& helper_;
    tarnix::shell::TarnixAppDelegate*& delegate_;
};

}  // namespace

int main(int argc, char** argv) {
    // Pipes to the indexing helper must not end the program when it dies.
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tarnix");
    QApplication::setApplicationVersion(TARNIX_VERSION);
    QApplication::setQuitOnLastWindowClosed(false);

    // Files named on the command line are read by the running instance,
    // whose working folder may differ: they travel as absolute paths.
    const QStringList arguments =
        tarnix::shell::absoluteArguments(QApplication::arguments().mid(1), QDir::currentPath());
    tarnix::shell::SingleInstance instance;
    if (instance.forwardToRunning(arguments)) return 0;

    const tarnix::settings::UserPaths& paths = tarnix::settings::UserPaths::current();
    TarnixLog::setFilePath(paths.appSupportDir + "/tarnix.log");
    if (!instance.listen()) {
        // Two starts at once: the one that listened first takes the arguments.
        if (instance.forwardToRunning(arguments)) return 0;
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
    // The indexing helper, run as a child from beside this program.
    tarnix::shell::ContentHelper::Options helperOptions;
    helperOptions.appSupport = paths.appSupportDir;
    helperOptions.home = paths.home;
    helperOptions.activeRoots = [roots](const tarnix::settings::Settings& s) {
        return roots->activeRootPaths(s);
    };
    tarnix::shell::ContentHelper contentHelper(std::move(helperOptions));
    parts.helper = &contentHelper;
    parts.makeEngineClient = [&store, &paths, roots, &contentHelper] {
        tarnix::engine_client::EngineClient::Options o;
        o.store = &store;
        o.center = &tarnix::settings::SettingsNotificationCenter::defaultCenter();
        o.roots = roots;
        o.helper = &contentHelper;
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        o.registerEmbedder = [] { tarnix::shell::SemanticEmbedder::shared().registerWithEngine(); };
        return std::make_unique<tarnix::engine_client::EngineClient>(std::move(o));
    };

    // Everything that brings the panel up from outside it. The panel is made
    // once the engine client exists; until then, and while no settings window
    // is part of the program, those actions only log.
    // The panel's places live in the user defaults; declared before the
    // panel so they outlive it.
    const std::unique_ptr<QSettings> panelDefaults = tarnix::settings::standardUserDefaults();
    std::unique_ptr<tarnix::panel::PanelController> overlay;
    std::unique_ptr<tarnix::actions::ResultActions> resultActions;
    ControllerPanelLink panelLink(overlay);
    tarnix::shell::FileManagerRevealer revealer;
    tarnix::platform::selection::QtSelectionSource selection;
    // The settings window, made on its first opening.
    tarnix::shell::TarnixAppDelegate* delegatePtr = nullptr;
    tarnix::settings::SettingsSignals savedSettings;
    tarnix::platform::LaunchAtLogin loginItem(paths.configHome,
                                              tarnix::platform::LaunchAtLogin::runningProgram());
    tarnix::settings_window::HistoryStore history(*panelDefaults,
                                                  tarnix::actions::OpenMetricsStore::shared());
    tarnix::settings_window::UpdaterController updater;
    EngineStoreHolders storeHolders(contentHelper, delegatePtr);
    tarnix::settings_window::SettingsServices settingsServices;
    settingsServices.general.store = &store;
    settingsServices.general.saved = &savedSettings;
    settingsServices.general.loginItem = &loginItem;
    settingsServices.general.defaults = panelDefaults.get();
    settingsServices.general.history = &history;
    settingsServices.general.storeHolders = &storeHolders;
    settingsServices.general.updater = &updater;
    settingsServices.general.home = paths.home;
    settingsServices.general.reveal = [](const std::string& path) {
        tarnix::shell::FileManagerRevealer::revealItems({QString::fromStdString(path)});
    };
    const auto openFolder = [](const std::string& path) {
        (void)tarnix::platform::GioOpener().openPath(path);
    };
    settingsServices.general.openFolder = openFolder;
    settingsServices.general.alert = [](tarnix::forms::AlertStyle style, const QString& message,
                                        const QString& info, const QStringList& buttons) {
        return tarnix::forms::showAlert(style, message, info, buttons);
    };
    settingsServices.diagnostics.openFolder = openFolder;
    // The folder the log is written to, the program's own.
    settingsServices.diagnostics.logFolder = paths.appSupportDir;
    tarnix::settings_window::SettingsWindowEntry settingsWindow(settingsServices);

    tarnix::shell::ShellActions::Links links;
    links.overlay = &panelLink;
    links.settingsWindow = &settingsWindow;
    links.revealer = &revealer;
    links.selection = &selection;
    links.beep = [] { QApplication::beep(); };
    links.home = QString::fromStdString(paths.home);
    tarnix::shell::ShellActions actions(std::move(links));

    tarnix::platform::hotkey::XcbHotkeyGrabber grabber;
    tarnix::shell::HotkeyController hotkey(
        grabber, store, tarnix::settings::SettingsNotificationCenter::defaultCenter(),
        [&actions](std::uint32_t timestamp) { actions.toggle(timestamp); });
    parts.hotkey = &hotkey;

    // The delegate is made below; the menu reaches it through delegatePtr.
    tarnix::shell::StatusMenu::Actions menuActions;
    menuActions.showTarnix = [&actions] { actions.showTarnix(); };
    menuActions.searchFileManagerSelection = [&actions] { actions.searchFileManagerSelection(); };
    menuActions.reindex = [&delegatePtr] { delegatePtr->reindex(); };
    menuActions.showSettings = [&actions] { actions.showSettings(); };
    menuActions.quit = [&delegatePtr] { delegatePtr->requestQuit(); };
    updater.start();
    menuActions.canCheckForUpdates = updater.canCheck();
    tarnix::shell::StatusMenu statusMenu(std::move(menuActions));
    parts.statusItem = &statusMenu;

    // The first-run window and the what's-new alert.
    tarnix::shell::SettingsIndexFolders indexFolders(store, bookmarks, paths.home);
    tarnix::shell::OnboardingLinks onboardingLinks;
    onboardingLinks.store = &store;
    onboardingLinks.activateBookmarks = [&bookmarks](const tarnix::settings::Settings& s) {
        return bookmarks.activate(s);
    };
    onboardingLinks.requestAccess = [&bookmarks](const std::string& folder,
                                                 const std::string& message) {
        (void)bookmarks.requestAccess(folder, message, tarnix::settings::chooseFolderToGrant);
    };
    onboardingLinks.addProjectFolder = [&indexFolders] { return indexFolders.chooseAndAdd(); };
    onboardingLinks.folders = &indexFolders;
    onboardingLinks.alert = showAlert;
    const auto whatsNew = [] {
        auto defaults = tarnix::settings::standardUserDefaults();
        tarnix::shell::WhatsNew::presentIfNeeded(*defaults, TARNIX_VERSION, showAlert);
    };
    onboardingLinks.whatsNew = whatsNew;
    onboardingLinks.home = paths.home;
    tarnix::shell::Onboarding onboarding(std::move(onboardingLinks),
                                         tarnix::settings::standardUserDefaults());
    parts.showOnboardingIfNeeded = [&onboarding](std::function<std::uint64_t()> fileCount) {
        onboarding.showIfNeeded(std::move(fileCount));
    };
    parts.whatsNew = whatsNew;

    tarnix::shell::TarnixAppDelegate delegate(std::move(parts));
    delegatePtr = &delegate;
    QObject::connect(&contentHelper, &tarnix::shell::ContentHelper::stateChanged, &delegate,
                     [&delegate](const tarnix::shell::HelperState& state) {
                         delegate.helperStateChanged(state.statusLine());
                     });

    // The search panel, created once the delegate has made the engine client.
    tarnix::platform::PortalAppearance appearance;
    tarnix::panel::Glass::setAppearance(&appearance);
    settingsServices.appearance = &appearance;
    xcb_connection_t* xcb = nullptr;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb = x11->connection();
    tarnix::platform::X11WindowSystem windows(xcb);
    tarnix::platform::warmUpDefaultApps();
    // The file actions exist before the panel's controller and outlive it.
    tarnix::platform::FreedesktopTrash trash(tarnix::platform::FreedesktopTrash::defaultHomeTrash(),
                                             ::geteuid());
    tarnix::actions::FileActions::Options actionOptions;
    actionOptions.trash = &trash;
    tarnix::actions::FileActions fileActions(std::move(actionOptions));

    // What every open is remembered in: the recents, the activity history
    // and the open counts (the engine's usage history joins once it exists).
    tarnix::actions::RecentsStore recents(*panelDefaults);
    tarnix::actions::ActivityHistory::Options historyOptions;
    historyOptions.file = tarnix::actions::ActivityHistory::defaultFile(paths.appSupportDir);
    historyOptions.seedPaths = tarnix::actions::RecentsStore::storedPaths(*panelDefaults);
    historyOptions.home = paths.home;
    historyOptions.log = [](const std::string& line) {
        TarnixLog::event(TarnixLog::Logger::open, line);
    };
    tarnix::actions::ActivityHistory activity(std::move(historyOptions));
    tarnix::platform::GioOpener opener;
    std::unique_ptr<tarnix::actions::OpenFlow> openFlow;
    // Clearing the history in the settings empties the recents and the sidebar.
    QObject::connect(&history, &tarnix::settings_window::HistoryStore::historyDidClear, &activity,
                     [&recents, &activity] {
                         recents.clear();
                         activity.clear();
                     });
    settingsServices.general.privacyStores = tarnix::settings_window::privacyStores(
        paths.appSupportDir, tarnix::actions::ActivityHistory::defaultFile(paths.appSupportDir),
        [&activity] { activity.clear(); });

    QObject::connect(&instance, &tarnix::shell::SingleInstance::argumentsReceived, &delegate,
                     [&actions](const QStringList& handed) { actions.handleArguments(handed); });
    quitOnSignals(&delegate, [&delegate] { delegate.requestQuit(); });
    QObject::connect(
        &delegate, &tarnix::shell::TarnixAppDelegate::terminated, &delegate,
        [&overlay, &resultActions] {
            resultActions.reset();
            if (overlay) overlay->tearDown();
            tarnix::actions::OpenMetricsStore::shared().flush();  // a pending write is not lost
        });
    QTimer::singleShot(0, &delegate, [&, arguments] {
        delegate.applicationDidFinishLaunching();
        settingsWindow.setDiagnosticsSource(delegate.diagnostics());
        tarnix::panel::PanelController::Options o;
        o.engine = delegate.engineClient();
        o.store = &store;
        o.windows = &windows;
        o.actions = &fileActions;
        openFlow =
            std::make_unique<tarnix::actions::OpenFlow>(tarnix::actions::OpenFlow::standardLinks(
                opener, delegate.engineClient(), recents, activity, [](const std::string& path) {
                    tarnix::actions::OpenMetricsStore::shared().record(path);
                }));
        o.opening = openFlow.get();
        o.recents = &recents;
        o.defaults = panelDefaults.get();
        o.defaultApplication =
            [](const std::string& path) -> std::optional<tarnix::panel::DefaultApplication> {
            const auto app = tarnix::platform::defaultAppForFile(path);
            if (!app) return std::nullopt;
            return tarnix::panel::DefaultApplication{
                QString::fromStdString(app->name),
                QIcon::fromTheme(QString::fromStdString(app->iconName))};
        };
        overlay = std::make_unique<tarnix::panel::PanelController>(std::move(o));
        fileActions.hostWindow = overlay->panel();
        // The result menu, ranking popover, open with, editors and the
        // working folder.
        tarnix::actions::ResultActions::Options ro;
        ro.reveal = [](const std::vector<QUrl>& urls) {
            QStringList paths;
            for (const QUrl& u : urls) paths << u.toLocalFile();
            tarnix::shell::FileManagerRevealer::revealItems(paths);
        };
        ro.windows = &windows;
        ro.store = &store;
        ro.recents = [&recents] { return recents.paths(); };
        // An open through the open-with menu is remembered like any other.
        ro.opened = [&overlay](const QString& path) {
            if (!overlay) return;
            overlay->recordOpen(path);
            overlay->finishAction();
        };
        resultActions =
            std::make_unique<tarnix::actions::ResultActions>(*overlay, fileActions, std::move(ro));
        QObject::connect(&contentHelper, &tarnix::shell::ContentHelper::filesDidChange,
                         overlay.get(), [o = overlay.get()] { o->contentDidChange(); });
        overlay->settingsRequested = [&actions] { actions.showSettings(); };
        overlay->targets().showOpenWith = [&resultActions] { resultActions->showOpenWithMenu(); };
        overlay->targets().openInProjectEditor = [&resultActions] {
            resultActions->openInProjectEditor();
        };
        overlay->targets().revealSelected = [&overlay, &openFlow] {
            QStringList paths;
            for (const QUrl& u : overlay->resultsTable()->selection().urls)
                paths << u.toLocalFile();
            if (paths.isEmpty()) return;
            tarnix::shell::FileManagerRevealer::revealItems(paths);
            // Every revealed path joins the activity history, the first
            // selected one newest.
            for (auto it = paths.crbegin(); it != paths.crend(); ++it)
                openFlow->recordReveal(it->toStdString());
        };
        actions.handleArguments(arguments);
    });
    const int status = QApplication::exec();
    // The engine is not freed at quit: freeing would compact its pending
    // changes first, and the next start's reconcile walk picks them up
    // anyway. Its threads end with the process, before any of the program's
    // statics (the log among them) could be torn down under them.
    std::fflush(nullptr);
    std::_Exit(status);
}
