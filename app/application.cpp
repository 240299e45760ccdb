#include "application.h"

#include <QThreadPool>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <qguiapplication_platform.h>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "actions/action_hud.h"
#include "actions/editor_aware_open.h"
#include "actions/file_actions.h"
#include "actions/launcher_desktop.h"
#include "actions/open_metrics_store.h"
#include "actions/photo_opener.h"
#include "actions/result_actions.h"
#include "actions/system_runner.h"
#include "assist/backends/live_backends.h"
#include "assist/check/check_model.h"
#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/convert_model.h"
#include "assist/reading/text_document_loader.h"
#include "assist/window/ask_card.h"
#include "assist/window/assist_controller.h"
#include "assist/window/context_column.h"
#include "assist/window/context_intake.h"
#include "assist/window/conversation_views.h"
#include "assist/window/session_conversation.h"
#include "assist/window/tool_bridges.h"
#include "assist/window/tool_panes.h"
#include "engine_client/client_links.h"
#include "engine_client/engine_client.h"
#include "forms/settings_form.h"
#include "launcher/catalogue/running_apps.h"
#include "launcher/clipboard/clipboard_history.h"
#include "launcher/clipboard/snippet_store.h"
#include "launcher/clipboard/store_links.h"
#include "launcher/clipboard/text_pasting.h"
#include "launcher/pim/pim_reader.h"
#include "launcher/plugins/plugin_manager.h"
#include "launcher/plugins/plugin_registry_link.h"
#include "launcher/review/repo_scan.h"
#include "launcher/review/review_commands.h"
#include "launcher/suggestions/suggestion_uses.h"
#include "launcher/timers/timer_store.h"
#include "launcher/windows/window_switcher.h"
#include "log/tarnix_log.h"
#include "onboarding/index_folder_prompt.h"
#include "onboarding/onboarding.h"
#include "onboarding/onboarding_window.h"
#include "onboarding/sample_folder.h"
#include "panel/panel_controller.h"
#include "panel/panel_launcher.h"
#include "panel/panel_photos.h"
#include "photos/library_photo_source.h"
#include "photos/photo_cache_files.h"
#include "photos/photo_capture_date_cache.h"
#include "photos/photo_capture_date_reader.h"
#include "photos/photo_classifier.h"
#include "photos/photo_engine_search.h"
#include "photos/photo_stack.h"
#include "photos/photo_suggestion.h"
#include "photos/photo_text_index.h"
#include "platform/appearance/portal_appearance.h"
#include "platform/apps/default_app.h"
#include "platform/apps/open_with.h"
#include "platform/apps/opener.h"
#include "platform/hotkey/xcb_hotkey.h"
#include "platform/photolib/shotwell_library.h"
#include "platform/photolib/shotwell_schema.h"
#include "platform/selection/primary_selection.h"
#include "platform/session/autostart.h"
#include "platform/trash/trash.h"
#include "platform/tray/tray_hosts.h"
#include "platform/window/x11_window_manager.h"
#include "platform/window/x11_window_system.h"
#include "results/query_presentation.h"
#include "semantic/model_download.h"
#include "semantic/semantic_embedder.h"
#include "settings/bookmark_store.h"
#include "settings/folder_chooser.h"
#include "settings/platform_bookmarks.h"
#include "settings/private_files.h"
#include "settings/settings_store.h"
#include "settings/user_defaults.h"
#include "settings/user_paths.h"
#include "settings/xdg_user_dirs.h"
#include "settings_window/history_store.h"
#include "settings_window/launcher_tab.h"
#include "settings_window/settings_tabs.h"
#include "settings_window/settings_window.h"
#include "settings_window/updater.h"
#include "shell/app_lifecycle.h"
#include "shell/file_manager_revealer.h"
#include "shell/hotkey_controller.h"
#include "shell/selection_query.h"
#include "shell/shell_actions.h"
#include "shell/status_menu.h"
#include "style/glass.h"
#include "style/program_icon.h"
#include "style/scroll_bar_colours.h"
#include "style/text_accessibility.h"
#include "supervisor/content_helper.h"
#include "usage/activity_history.h"
#include "usage/open_flow.h"
#include "usage/recents_store.h"

namespace tarnix {

namespace {

using shell::TarnixLog;

// Pipes to the indexing helper must not end the program when it dies.
bool ignoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Under Wayland the program runs its windows through XWayland: the floating
// panel can be placed and focused there. A platform the user chose stays.
bool preferXWayland() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (wayland == nullptr || *wayland == '\0' || (chosen != nullptr && *chosen != '\0'))
        return false;
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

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

// A modal alert with one "OK" button.
void showAlert(shell::AlertStyle style, const std::string& message, const std::string& info) {
    forms::showAlert(style == shell::AlertStyle::warning ? forms::AlertStyle::warning
                                                         : forms::AlertStyle::informational,
                     QString::fromStdString(message), QString::fromStdString(info),
                     {QStringLiteral("OK")});
}

// An alert with one "OK" button that does not wait: the event loop, and with
// it the shortcut and handed-over URLs, keeps running while it is open. It
// comes up without taking the keyboard, so a panel the user just opened
// keeps typing into its field.
void openAlert(shell::AlertStyle style, const std::string& message, const std::string& info) {
    auto* box = new QMessageBox(
        style == shell::AlertStyle::warning ? QMessageBox::Warning : QMessageBox::Information,
        QStringLiteral("Tarnix"), QString::fromStdString(message), QMessageBox::Ok);
    box->setInformativeText(QString::fromStdString(info));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowModality(Qt::NonModal);
    box->show();
}

// The program a window belongs to, by its WM_CLASS; none when unnamed.
std::optional<std::string> appNameOfWindow(platform::WindowManager& manager, std::uint32_t id) {
    for (const platform::ManagedWindow& w :
         manager.windows().value_or(std::vector<platform::ManagedWindow>{}))
        if (w.id == id && !w.appName.empty()) return w.appName;
    return std::nullopt;
}

// The settings tabs' file manager: the desktop's.
class DesktopFileManager final : public settings_window::FileManager {
  public:
    void reveal(const std::string& path) override {
        shell::FileManagerRevealer::revealItems({QString::fromStdString(path)});
    }
    void openFolder(const std::string& path) override {
        (void)platform::GioOpener().openPath(path);
    }
};

}  // namespace

// The bookmark store as the engine client's source of roots.
class Application::BookmarkRoots final : public engine_client::RootSource {
  public:
    explicit BookmarkRoots(settings::BookmarkStore& store) : store_(store) {}
    void activate(const settings::Settings& settings) override { store_.activate(settings); }
    std::vector<std::string> activeRootPaths(const settings::Settings& settings) override {
        return store_.activeRootPaths(settings);
    }
    void stopAll() override { store_.stopAll(); }

  private:
    settings::BookmarkStore& store_;
};

// The bookmark store as the first-run window's access step uses it.
class Application::OnboardingGrants final : public shell::FolderGrants {
  public:
    explicit OnboardingGrants(settings::BookmarkStore& store) : store_(store) {}
    std::vector<std::string> activate(const settings::Settings& settings) override {
        return store_.activate(settings);
    }
    void requestAccess(const std::string& folder, const std::string& message) override {
        (void)store_.requestAccess(folder, message, settings::chooseFolderToGrant);
    }

  private:
    settings::BookmarkStore& store_;
};

// The registered shortcut, the tray and modal alerts as the first-run
// window names and uses them.
class Application::OnboardingDesk final : public shell::OnboardingDesktop {
  public:
    explicit OnboardingDesk(const Application& app) : app_(app) {}
    std::string shortcutText() const override {
        const std::optional<shell::Chord>& chord = app_.hotkey_->activeChord();
        return chord ? platform::hotkey::legend(chord->keyCode, chord->modifiers) : std::string();
    }
    // Asked of the watched hosts: the toolkit's own test would settle once
    // and for all which kind of tray its icon uses.
    bool trayAvailable() const override {
        return app_.trayHosts_ && app_.trayHosts_->current() != platform::TrayHost::none;
    }
    void alert(shell::AlertStyle style, const std::string& message,
               const std::string& info) override {
        showAlert(style, message, info);
    }

  private:
    const Application& app_;
};

// The window in front names a copied text's source; failures go to the
// system log.
class Application::ClipboardSession final : public launcher::ClipboardSurroundings {
  public:
    explicit ClipboardSession(const Application& app) : app_(app) {}
    std::optional<std::string> frontmostApp() const override {
        const auto active = app_.windows_ ? app_.windows_->activeWindow() : std::nullopt;
        if (!active) return std::nullopt;
        return appNameOfWindow(*app_.windowManager_, active->id);
    }
    void log(const std::string& line) override { settings::systemLog(line); }

  private:
    const Application& app_;
};

// Reindex and quit, as the launcher's rows ask for them.
class Application::ProgramLink final : public actions::ProgramCommands {
  public:
    explicit ProgramLink(shell::AppLifecycle& lifecycle) : lifecycle_(lifecycle) {}
    void reindex() override { lifecycle_.reindex(); }
    void quit() override { lifecycle_.requestQuit(); }

  private:
    shell::AppLifecycle& lifecycle_;
};

// The login item as the first-run window's checkbox uses it.
class Application::OnboardingLoginItem final : public shell::LoginItem {
  public:
    explicit OnboardingLoginItem(platform::LaunchAtLogin& item) : item_(item) {}
    bool enabled() const override { return item_.enabled(); }
    std::optional<std::string> setEnabled(bool on) override { return item_.setEnabled(on); }
    std::string statusDescription() const override { return item_.statusDescription(); }

  private:
    platform::LaunchAtLogin& item_;
};

// The shell's view of the search panel, which exists only once the engine
// client does.
class Application::ControllerLink final : public shell::PanelLink {
  public:
    explicit ControllerLink(const std::unique_ptr<panel::PanelController>& panel) : panel_(panel) {}
    bool isVisible() const override { return panel_ && panel_->isVisible(); }
    void show(std::uint32_t timestamp) override {
        if (panel_) panel_->show(timestamp);
    }
    void show(const QString& query) override {
        if (panel_) panel_->show(query);
    }
    bool open(const QString& path) override { return panel_ && panel_->open(path); }
    void dismiss(bool restoringFocus, bool rememberQuery) override {
        if (panel_) panel_->dismiss(restoringFocus, rememberQuery);
    }

  private:
    const std::unique_ptr<panel::PanelController>& panel_;
};

// The tray menu's commands, over the shell's actions, the lifecycle and the
// updater.
class Application::TrayLink final : public shell::TrayCommands {
  public:
    TrayLink(shell::ShellActions& actions, const std::unique_ptr<shell::AppLifecycle>& lifecycle,
             const settings_window::UpdaterController& updater)
        : actions_(actions), lifecycle_(lifecycle), updater_(updater) {}
    void showTarnix() override { actions_.showTarnix(); }
    void searchFileManagerSelection() override { actions_.searchFileManagerSelection(); }
    void reindex() override {
        if (lifecycle_) lifecycle_->reindex();
    }
    bool canCheckForUpdates() const override { return updater_.canCheck(); }
    // No update framework is part of this build: the item stays disabled.
    void checkForUpdates() override {}
    void showSettings() override { actions_.showSettings(); }
    void quit() override {
        if (lifecycle_) lifecycle_->requestQuit();
    }

  private:
    shell::ShellActions& actions_;
    const std::unique_ptr<shell::AppLifecycle>& lifecycle_;
    const settings_window::UpdaterController& updater_;
};

// The steps of start-up that are the program's own.
class Application::StartupLink final : public shell::StartupSteps {
  public:
    explicit StartupLink(Application& app) : app_(app) {}
    std::unique_ptr<engine_client::EngineClient> makeEngineClient() override {
        const settings::UserPaths& paths = settings::UserPaths::current();
        engine_client::EngineClient::Options o;
        o.store = app_.store_;
        o.followSaves = true;
        o.roots = app_.roots_.get();
        o.helper = app_.contentHelper_.get();
        o.appSupport = paths.appSupportDir;
        o.home = paths.home;
        // Deleted-file lookups and folder visibility read the query's terms
        // as the panel presents them.
        o.queryTerms = panel::QueryPresentation::termReader();
        o.registerEmbedder = [] { shell::SemanticEmbedder::shared().registerWithEngine(); };
        return std::make_unique<engine_client::EngineClient>(std::move(o));
    }
    void makePanel(engine_client::EngineClient* engine) override { app_.makePanel(engine); }
    // Registers the login item the settings ask for when there is none for
    // this program: no entry, or one that starts another copy of it (an
    // older build, a moved installation; the login item follows the copy
    // that runs). One the user turned off in the desktop stays off.
    void registerLoginItem() override {
        if (!app_.store_->settings().launchAtLogin) return;
        platform::LaunchAtLogin& item = *app_.loginItem_;
        std::error_code ec;
        const bool present = std::filesystem::exists(item.entryPath(), ec) || ec;
        if (!present || (item.enabled() && !item.startsThisProgram())) (void)item.setEnabled(true);
    }
    void showOnboardingIfNeeded(std::function<std::uint64_t()> fileCount) override {
        app_.onboarding_->showIfNeeded(std::move(fileCount));
    }
    void whatsNew() override { app_.presentWhatsNew(); }

  private:
    Application& app_;
};

// The open counts, written at quit so a pending write is not lost.
class Application::OpenCountsLink final : public shell::OpenCountsPart {
  public:
    void flush() override { actions::OpenMetricsStore::shared().flush(); }
};

// The assistant the panel hosts: one session for the life of the program
// (it survives the panel hiding), answered by the local model the settings
// name, with the Calculate, Compare, Convert and Check models beside it.
class Application::AssistParts {
  public:
    AssistParts(settings::SettingsStore& store, platform::Opener& opener,
                launcher::Pasteboard& clipboard, platform::WindowManager& windows,
                platform::ocr::PooledRecognizer& reading)
        : store_(store),
          loader(std::make_shared<assist::TextDocumentLoader>(reading, readPool)),
          backends(std::make_shared<assist::LiveAssistBackends>(store)),
          modeStore(std::make_shared<assist::SettingsAssistModeStore>(store)),
          session(backends, modeStore),
          worksheet(QLocale()),
          conversation(session),
          worksheetLink(worksheet),
          compareLink(compare),
          convertLink(convert),
          checkLink(check),
          intakeLink(session),
          selection(
              selectionReader,
              [&windows](const platform::ForeignWindow& window) {
                  return QString::fromStdString(
                      appNameOfWindow(windows, window.id).value_or(std::string()));
              },
              *QThreadPool::globalInstance()),
          documentLink(session),
          intake({&intakeLink, &clipboard, &documentLink, &selection}),
          toolContext(session),
          bridges(controller, toolContext, {&worksheet, &compare, &check, &convert}),
          views(session, conversation, &bridges),
          controller(conversation, parts(opener)) {
        session.setDocumentLoader(loader);
        assist::followSavedSettings(store, session);
        controller.setTools(&bridges);
    }

    // The card Ctrl+J shows over a selected file: a session of its own
    // over the same backends and mode store.
    panel::AskCard askCard(QWidget* parent) const {
        auto cardSession = std::make_unique<assist::AssistSession>(backends, modeStore);
        cardSession->setDocumentLoader(loader);
        assist::followSavedSettings(store_, *cardSession);
        // The file the card asks about becomes its session's document.
        auto attach = [](assist::AssistSession& session, const QUrl& file) {
            return session.attachDocument(file);
        };
        auto* card = new assist::AskSelectionCard(std::move(cardSession), attach, parent);
        const QPointer<assist::AskSelectionCard> weak(card);
        return {card, [weak](const QUrl& file, std::function<void()> onClose) {
                    if (weak) weak->show(file, std::move(onClose));
                }};
    }

    settings::SettingsStore& store_;
    // Files and pictures are read on their own pool, their text recognized
    // on the program's recognition pool; both outlive the sessions and every
    // read they started.
    QThreadPool readPool;
    std::shared_ptr<assist::TextDocumentLoader> loader;
    std::shared_ptr<assist::LiveAssistBackends> backends;
    std::shared_ptr<assist::SettingsAssistModeStore> modeStore;
    assist::AssistSession session;
    assist::AssistCalculationWorksheet worksheet;
    assist::AssistCompareModel compare;
    assist::AssistConvertModel convert;
    assist::AssistCheckModel check;
    assist::SessionConversation conversation;
    assist::WorksheetLink worksheetLink;
    assist::ToolModelLink<assist::AssistCompareModel> compareLink;
    assist::ToolModelLink<assist::AssistConvertModel> convertLink;
    assist::ToolModelLink<assist::AssistCheckModel> checkLink;
    assist::SessionIntakeLink intakeLink;
    platform::selection::XcbPrimarySelectionReader selectionReader;
    assist::PrimarySelectionIntake selection;
    assist::SessionDocumentLink documentLink;
    assist::ContextIntake intake;
    // The bridges behind the tool panes' buttons outlive the panes, which
    // go with the controller's views; they use the controller only once it
    // exists.
    assist::SessionToolContext toolContext;
    assist::AssistToolBridges bridges;
    assist::AssistSessionViews views;
    assist::AssistController controller;

  private:
    assist::AssistControllerParts parts(platform::Opener& opener) {
        assist::AssistControllerParts p;
        p.worksheet = &worksheetLink;
        p.compare = &compareLink;
        p.convert = &convertLink;
        p.check = &checkLink;
        p.intake = &intake;
        p.opener = &opener;
        p.views = &views;
        return p;
    }
};

// The on-device meaning model as the Index tab shows and downloads it.
class Application::MeaningModelLink final : public settings_window::MeaningModel {
  public:
    explicit MeaningModelLink(shell::ContentHelper& helper) : helper_(helper) {}
    bool available() const override { return shell::SemanticEmbedder::shared().available(); }
    std::string statusDescription() const override {
        return shell::SemanticEmbedder::shared().statusDescription();
    }
    void download(std::function<void(std::optional<std::string>)> done) override {
        shell::SemanticModelDownload::Options o;
        o.modelsDir = shell::SemanticEmbedder::shared().modelsDir();
        shell::SemanticModelDownload::installInBackground(
            std::move(o), shell::SemanticEmbedder::shared(), &helper_, qApp,
            [done = std::move(done)](const shell::SemanticModelDownload::Outcome& outcome) {
                if (outcome.ok())
                    done(std::nullopt);
                else
                    done(outcome.description);
            });
    }

  private:
    shell::ContentHelper& helper_;
};

// What holds the content and vector stores open while the General tab
// deletes one: the indexing helper and the engine.
class Application::EngineStoreHolders final : public settings_window::StoreHolders {
  public:
    EngineStoreHolders(shell::ContentHelper& helper,
                       const std::unique_ptr<shell::AppLifecycle>& lifecycle)
        : helper_(helper), lifecycle_(lifecycle) {}
    void stopHelper(std::function<void()> done) override { helper_.beginShutdown(std::move(done)); }
    void closeEngineStores() override {
        if (auto* client = engine()) client->closeStores();
    }
    void reopenEngineStores() override {
        if (auto* client = engine()) client->reopenStores();
    }
    void restartHelper() override { helper_.reloadPolicy(); }
    void reindex() override {
        if (lifecycle_) lifecycle_->reindex();
    }

  private:
    engine_client::EngineClient* engine() const {
        return lifecycle_ ? lifecycle_->engineClient() : nullptr;
    }

    shell::ContentHelper& helper_;
    const std::unique_ptr<shell::AppLifecycle>& lifecycle_;
};

Application::Application(int& argc, char** argv)
    : brokenPipesIgnored_(ignoreBrokenPipes()), platformChosen_(preferXWayland()), qt_(argc, argv) {
    QApplication::setApplicationName("Tarnix");
    QApplication::setApplicationVersion(TARNIX_VERSION);
    // Every window carries the program's own icon (the taskbar and the
    // window switcher show it), whatever the desktop's icon theme holds.
    QApplication::setWindowIcon(panel::programIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    // Files named on the command line are read by the running instance,
    // whose working folder may differ: they travel as absolute paths.
    arguments_ = shell::absoluteArguments(QApplication::arguments().mid(1), QDir::currentPath());
    if (instance_.forwardToRunning(arguments_)) {
        handedOver_ = true;
        return;
    }
    TarnixLog::setFilePath(settings::UserPaths::current().appSupportDir + "/tarnix.log");
    if (!instance_.listen()) {
        // Two starts at once: the one that listened first takes the arguments.
        if (instance_.forwardToRunning(arguments_)) {
            handedOver_ = true;
            return;
        }
        TarnixLog::event(TarnixLog::Logger::overlay, "single-instance socket unavailable: " +
                                                         instance_.socketPath().toStdString());
    }
    makeParts();
}

Application::~Application() = default;

void Application::makeParts() {
    // Before any view is made: the read-only text views read as text.
    panel::readTextBrowsersAsText();
    const settings::UserPaths& paths = settings::UserPaths::current();
    // Before anything is read or written: what an older version or another
    // writer left readable by others is the user's alone again.
    settings::tightenPrivateFiles(paths);
    // Read before the first-run window can mark the program onboarded.
    newUser_ = !settings::standardUserDefaults()
                    ->value(QString::fromLatin1(shell::Onboarding::kOnboardedKey), false)
                    .toBool();
    store_ = &settings::SettingsStore::shared();

    shell::ShellParts parts;
    parts.store = store_;
    // The folders the user granted: the bookmark store keeps their accesses
    // and names the engine's roots.
    bookmarkBackend_ = std::make_unique<settings::PlatformBookmarkBackend>();
    settings::BookmarkStore::Options bookmarkOptions;
    bookmarkOptions.engineLog = [](std::string_view line) {
        TarnixLog::event(TarnixLog::Logger::engine, line);
    };
    bookmarks_ =
        std::make_unique<settings::BookmarkStore>(*bookmarkBackend_, std::move(bookmarkOptions));
    roots_ = std::make_unique<BookmarkRoots>(*bookmarks_);
    parts.folderAccess = roots_.get();
    // The indexing helper, run as a child from beside this program.
    shell::ContentHelper::Options helperOptions;
    helperOptions.appSupport = paths.appSupportDir;
    helperOptions.home = paths.home;
    helperOptions.roots = roots_.get();
    contentHelper_ = std::make_unique<shell::ContentHelper>(std::move(helperOptions));
    parts.helper = contentHelper_.get();
    // Everything that brings the panel up from outside it. The panel is made
    // once the engine client exists; until then, and while no settings window
    // is part of the program, those actions only log.
    panelDefaults_ = settings::standardUserDefaults();
    panelLink_ = std::make_unique<ControllerLink>(panel_);
    revealer_ = std::make_unique<shell::FileManagerRevealer>();

    // The settings window, made on its first opening.
    loginItem_ = std::make_unique<platform::LaunchAtLogin>(
        paths.configHome, platform::LaunchAtLogin::runningProgram());
    onboardingLoginItem_ = std::make_unique<OnboardingLoginItem>(*loginItem_);
    history_ = std::make_unique<settings_window::HistoryStore>(*panelDefaults_,
                                                               actions::OpenMetricsStore::shared());
    updater_ = std::make_unique<settings_window::UpdaterController>();
    storeHolders_ = std::make_unique<EngineStoreHolders>(*contentHelper_, lifecycle_);
    // The clipboard history and the snippets: the launcher's modes list them,
    // the settings window pauses and clears the history.
    windowManager_ = std::make_unique<platform::X11WindowManager>();
    pasteboard_ = std::make_unique<launcher::QtPasteboard>();
    launcher::ClipboardHistory::Options clipboardOptions;
    clipboardOptions.folder = paths.appSupportDir;
    clipboardOptions.pasteboard = pasteboard_.get();
    clipboardOptions.defaults = panelDefaults_.get();
    clipboardSession_ = std::make_unique<ClipboardSession>(*this);
    clipboardOptions.surroundings = clipboardSession_.get();
    clipboard_ = std::make_unique<launcher::ClipboardHistory>(std::move(clipboardOptions));
    snippets_ = std::make_unique<launcher::SnippetStore>(*store_);
    pasting_ = std::make_unique<launcher::TextPasting>(launcher::TextPasting::Links{
        clipboard_.get(), snippets_.get(), pasteboard_.get(), [this](const std::string& text) {
            if (panel_) panel_->launcher().insertIntoPreviousApplication(text);
        }});
    if (store_->settings().clipboardHistory) clipboard_->start();
    QObject::connect(store_, &settings::SettingsStore::settingsDidChange, clipboard_.get(),
                     [history = clipboard_.get()](const settings::Settings& saved) {
                         if (saved.clipboardHistory)
                             history->start();
                         else
                             history->stop();
                     });

    settingsServices_ = std::make_unique<settings_window::SettingsServices>();
    settings_window::GeneralSettings::Links& general = settingsServices_->general;
    general.clipboard = clipboard_.get();
    general.store = store_;
    general.loginItem = loginItem_.get();
    general.defaults = panelDefaults_.get();
    general.history = history_.get();
    general.storeHolders = storeHolders_.get();
    general.updater = updater_.get();
    general.home = paths.home;
    fileManager_ = std::make_unique<DesktopFileManager>();
    general.files = fileManager_.get();
    general.alert = [](forms::AlertStyle style, const QString& message, const QString& info,
                       const QStringList& buttons) {
        return forms::showAlert(style, message, info, buttons);
    };
    settingsServices_->diagnostics.files = fileManager_.get();
    settingsServices_->quit = [this] {
        if (lifecycle_) lifecycle_->requestQuit();
    };
    // The folder the log is written to, the program's own.
    settingsServices_->diagnostics.logFolder = paths.appSupportDir;
    settingsWindow_ = std::make_unique<settings_window::SettingsWindowEntry>(*settingsServices_);

    shell::ShellActions::Links links;
    links.overlay = panelLink_.get();
    links.settingsWindow = settingsWindow_.get();
    links.revealer = revealer_.get();
    links.selection = &selection_;
    links.beep = [] { QApplication::beep(); };
    // Outside the panel: the action card near the bottom of the screen.
    links.notice = [](const QString& text) { actions::ActionHUD::shared().show(text, 6.0); };
    links.quit = [this] {
        if (lifecycle_) lifecycle_->requestQuit();
    };
    links.home = QString::fromStdString(paths.home);
    noteUnset("shell actions", links.unset());
    actions_ = std::make_unique<shell::ShellActions>(std::move(links));

    grabber_ = std::make_unique<platform::hotkey::XcbHotkeyGrabber>();
    hotkey_ = std::make_unique<shell::HotkeyController>(
        *grabber_, *store_,
        [actions = actions_.get()](std::uint32_t timestamp) { actions->toggle(timestamp); });
    parts.hotkey = hotkey_.get();
    // The Hotkey, Assist and Launcher tabs. The assistant's model access and
    // the launcher's stores join them when the program has them.
    settings_window::HotkeyTab::Links& hotkeyTab = settingsServices_->hotkey;
    hotkeyTab.store = store_;
    hotkeyTab.hotkey = hotkey_.get();
    hotkeyTab.baseKeysym = [grabber = grabber_.get()](std::uint32_t keycode) {
        return grabber->baseKeysym(keycode);
    };
    std::vector<std::string> applicationDirs;
    for (const QString& dir :
         QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        applicationDirs.push_back(dir.toStdString());
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    hotkeyTab.shortcuts = settings_window::shortcutSettingsFor(desktop != nullptr ? desktop : "");
    if (std::optional<std::string> entry =
            settings_window::keyboardSettingsEntry(applicationDirs, hotkeyTab.shortcuts.entries))
        hotkeyTab.openKeyboardSettings = [entry = *entry] {
            (void)platform::GioOpener().launchApplication(entry);
        };
    settingsServices_->assist.store = store_;
    // Check and Refresh Models ask the local model server of the saved
    // settings; the answers come back on the main thread.
    settingsServices_->assist.checkLocal = [store = store_](std::function<void(std::string)> done) {
        assist::LiveAssistBackends::localStatus(store->settings().assist)
            .then(QCoreApplication::instance(),
                  [done](const QString& text) { done(text.toStdString()); });
    };
    settingsServices_->assist.listModels =
        [store = store_](settings::AssistSettings::LocalRuntime runtime,
                         std::function<void(settings_window::ModelList)> done) {
            assist::LiveAssistBackends::localModels(runtime, store->settings().assist)
                .then(QCoreApplication::instance(), [done](const assist::LocalModelsResult& r) {
                    settings_window::ModelList list;
                    if (const auto* error = std::get_if<assist::AssistError>(&r)) {
                        list.error = error->message.toStdString();
                    } else {
                        for (const QString& name : std::get<std::vector<QString>>(r))
                            list.names.push_back(name.toStdString());
                    }
                    done(std::move(list));
                });
        };
    settingsServices_->launcher.store = store_;
    clipboardLink_ = std::make_unique<launcher::ClipboardHistoryLink>(*clipboard_);
    snippetLink_ = std::make_unique<launcher::SnippetEditorLink>(*snippets_);
    settingsServices_->launcher.clipboard = clipboardLink_.get();
    settingsServices_->launcher.snippets = snippetLink_.get();
    settingsServices_->launcher.pluginsFolder = paths.appSupportDir + "/plugins";
    settingsServices_->launcher.files = fileManager_.get();
    settingsServices_->launcher.alert = general.alert;
    settingsServices_->launcher.prompt =
        [](const QString& message, const QString& confirm,
           const settings_window::LauncherSettings::SnippetText& initial) {
            return settings_window::LauncherTab::promptForSnippet(message, confirm, initial);
        };

    updater_->start();
    trayLink_ = std::make_unique<TrayLink>(*actions_, lifecycle_, *updater_);
    // The tray host is watched: a panel started after the program still
    // gets the icon.
    trayHosts_ = std::make_unique<platform::DesktopTrayHosts>();
    statusMenu_ = std::make_unique<shell::StatusMenu>(*trayLink_, *trayHosts_);
    parts.statusItem = statusMenu_.get();

    // The first-run window and the what's-new alert.
    // Roots are added one way only, from here and from the Index tab.
    shell::IndexFolderPrompt::Links promptLinks;
    promptLinks.store = store_;
    promptLinks.bookmarks = bookmarks_.get();
    promptLinks.home = paths.home;
    indexFolders_ = std::make_unique<shell::IndexFolderPrompt>(std::move(promptLinks));
    makeIndexTabLinks();
    shell::OnboardingLinks onboardingLinks;
    onboardingLinks.store = store_;
    onboardingGrants_ = std::make_unique<OnboardingGrants>(*bookmarks_);
    onboardingLinks.grants = onboardingGrants_.get();
    onboardingLinks.folders = indexFolders_.get();
    onboardingDesk_ = std::make_unique<OnboardingDesk>(*this);
    onboardingLinks.desktop = onboardingDesk_.get();
    onboardingLinks.loginItem = onboardingLoginItem_.get();
    onboardingLinks.home = paths.home;
    noteUnset("first-run window", onboardingLinks.unset());
    onboarding_ = std::make_unique<shell::Onboarding>(std::move(onboardingLinks),
                                                      settings::standardUserDefaults());
    QObject::connect(onboarding_.get(), &shell::Onboarding::finished, onboarding_.get(),
                     [this] { presentWhatsNew(); });
    startup_ = std::make_unique<StartupLink>(*this);
    parts.steps = startup_.get();
    openCounts_ = std::make_unique<OpenCountsLink>();
    parts.openCounts = openCounts_.get();

    noteUnset("shell parts", parts.unset());
    lifecycle_ = std::make_unique<shell::AppLifecycle>(std::move(parts));
    QObject::connect(contentHelper_.get(), &shell::ContentHelper::stateChanged, lifecycle_.get(),
                     [this](const shell::HelperState& state) {
                         lifecycle_->helperStateChanged(state.statusLine());
                     });

    // The look and the window manager the panel uses.
    appearance_ = std::make_unique<platform::PortalAppearance>();
    panel::Glass::setAppearance(appearance_.get());
    scrollBarColours_ = std::make_unique<panel::ScrollBarColours>(*appearance_);
    settingsServices_->appearance = appearance_.get();
    xcb_connection_t* xcb = nullptr;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        xcb = x11->connection();
    windows_ = std::make_unique<platform::X11WindowSystem>(xcb);
    actions::ActionHUD::shared().setShapedCorners(!windows_->hasCompositor());
    platform::warmUpDefaultApps();
    // The file actions exist before the panel's controller and outlive it.
    trash_ = std::make_unique<platform::FreedesktopTrash>(
        platform::FreedesktopTrash::defaultHomeTrash(), ::geteuid());
    actions::FileActions::Options actionOptions;
    actionOptions.trash = trash_.get();
    fileActions_ = std::make_unique<actions::FileActions>(std::move(actionOptions));

    // What every open is remembered in: the recents, the activity history
    // and the open counts.
    recents_ = std::make_unique<actions::RecentsStore>(*panelDefaults_);
    actions::ActivityHistory::Options historyOptions;
    historyOptions.file = actions::ActivityHistory::defaultFile(paths.appSupportDir);
    historyOptions.seedPaths = actions::RecentsStore::storedPaths(*panelDefaults_);
    historyOptions.home = paths.home;
    historyOptions.log = [](const std::string& line) {
        TarnixLog::event(TarnixLog::Logger::open, line);
    };
    activity_ = std::make_unique<actions::ActivityHistory>(std::move(historyOptions));
    opener_ = std::make_unique<platform::GioOpener>();
    editors_ = actions::EditorAwareOpen::SystemEnvironment::forWindows(windows_.get());
    // Clearing the history in the settings empties the recents and the sidebar.
    QObject::connect(history_.get(), &settings_window::HistoryStore::historyDidClear,
                     activity_.get(), [this] {
                         recents_->clear();
                         activity_->clear();
                     });
    settingsServices_->general.privacyStores = settings_window::privacyStores(
        paths.appSupportDir, actions::ActivityHistory::defaultFile(paths.appSupportDir),
        [this] { activity_->clear(); },
        [this] {
            if (const auto labels = photoLabels_.lock()) labels->forget();
        },
        [this] {
            if (const auto text = photoText_.lock()) text->forget();
        });

    // The result menu, ranking popover, open with, editors and the working
    // folder.
    actions::ResultActions::Options resultOptions;
    resultOptions.reveal = [this](const std::vector<QUrl>& urls) {
        QStringList items;
        for (const QUrl& u : urls) items << u.toLocalFile();
        if (items.isEmpty()) return;
        shell::FileManagerRevealer::revealItems(items);
        // Every revealed path joins the activity history, the first
        // selected one newest.
        if (!openFlow_) return;
        for (auto it = items.crbegin(); it != items.crend(); ++it)
            openFlow_->recordReveal(it->toStdString());
    };
    resultOptions.windows = windows_.get();
    resultOptions.store = store_;
    resultOptions.recents = [this] { return recents_->paths(); };
    resultActions_ = std::make_unique<actions::ResultActions>(std::move(resultOptions));

    QObject::connect(&instance_, &shell::SingleInstance::argumentsReceived, lifecycle_.get(),
                     [this](const QStringList& handed) { actions_->handleArguments(handed); });
    quitOnSignals(lifecycle_.get(), [this] { lifecycle_->requestQuit(); });
    QObject::connect(lifecycle_.get(), &shell::AppLifecycle::terminated, lifecycle_.get(), [this] {
        if (panel_) panel_->tearDown();
    });
    QTimer::singleShot(0, lifecycle_.get(), [this] { finishLaunching(); });
}

// What the settings window's Index tab works with.
void Application::makeIndexTabLinks() {
    const settings::UserPaths& paths = settings::UserPaths::current();
    settings_window::IndexSettings::Links& index = settingsServices_->index;
    index.store = store_;
    index.bookmarks = bookmarks_.get();
    index.prompt = indexFolders_.get();
    index.home = paths.home;
    index.appSupport = paths.appSupportDir;
    index.maintenance = storeHolders_.get();
    modelLink_ = std::make_unique<MeaningModelLink>(*contentHelper_);
    index.model = modelLink_.get();
    noteUnset("index tab", index.unset());
}

void Application::noteUnset(std::string_view part, const std::vector<std::string_view>& names) {
    for (std::string_view name : names)
        unconnected_.push_back(std::string(part) + ": " + std::string(name));
}

void Application::finishLaunching() {
    lifecycle_->startUp();
    settingsWindow_->setDiagnosticsSource(lifecycle_->diagnostics());
    actions_->handleArguments(arguments_);
}

void Application::presentWhatsNew() {
    auto defaults = settings::standardUserDefaults();
    // A new user has no earlier version to compare with: the version is
    // noted at once, so neither the end of the first-run window nor a later
    // start lists its changes as new.
    if (newUser_) {
        shell::WhatsNew::presentIfNeeded(*defaults, TARNIX_VERSION, openAlert, true);
        return;
    }
    // The first-run window of an upgrade comes first; the alert follows once
    // it has closed, finished or not (queued: while it closes it is still
    // on screen).
    if (onboarding_ && onboarding_->window() && onboarding_->window()->isVisible()) {
        QObject::connect(
            onboarding_.get(), &shell::Onboarding::closed, onboarding_.get(),
            [this] { presentWhatsNew(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    shell::WhatsNew::presentIfNeeded(*defaults, TARNIX_VERSION, openAlert, false);
}

void Application::makePanel(engine_client::EngineClient* engine) {
    openRecords_ = std::make_unique<actions::StandardOpenRecords>(
        engine, *recents_, *activity_,
        [](const std::string& path) { actions::OpenMetricsStore::shared().record(path); });
    openFlow_ = std::make_unique<actions::OpenFlow>(
        actions::OpenFlow::Links{opener_.get(), activity_.get(), openRecords_.get()});

    panel::PanelController::Options o;
    o.engine = engine;
    o.store = store_;
    o.windows = windows_.get();
    o.actions = fileActions_.get();
    o.results = resultActions_.get();
    o.opening = openFlow_.get();
    programLink_ = std::make_unique<ProgramLink>(*lifecycle_);
    launcherDesktop_ =
        std::make_unique<actions::LauncherDesktopActions>(actions::LauncherDesktopActions::Links{
            opener_.get(), openFlow_.get(), activity_.get(), editors_.get(), programLink_.get()});
    o.launcherDesktop = launcherDesktop_.get();
    systemRunner_ = std::make_unique<actions::LinuxSystemRunner>(*opener_, windows_.get());
    o.systemRunner = systemRunner_.get();
    plugins_ = std::make_unique<launcher::PluginManager>(launcher::PluginManager::Options{
        store_, panelDefaults_.get(), launcher::PluginManager::builtInPluginsDirectory(),
        settings::SettingsStore::appSupportDir() + "/plugins"});
    plugins_->reload();
    // The Launcher tab lists and enables them through the same registry.
    pluginLink_ = std::make_unique<launcher::PluginRegistryLink>(*plugins_);
    settingsServices_->launcher.plugins = pluginLink_.get();
    o.launcherSources.plugins = plugins_.get();
    o.launcherModules.plugins = plugins_.get();
    windowSwitcher_ = std::make_unique<launcher::WindowSwitcher>(*windowManager_, ::getpid());
    o.launcherSources.windows = windowSwitcher_.get();
    o.launcherModules.windows = windowSwitcher_.get();
    runningApps_ = std::make_unique<launcher::RunningApplications>(launcher::AppCatalog::shared());
    o.launcherSources.running = runningApps_.get();
    o.launcherSources.clipboard = clipboard_.get();
    o.launcherSources.snippets = snippets_.get();
    o.launcherModules.clipboard = pasting_.get();
    o.launcherModules.snippets = pasting_.get();
    o.launcherModules.clipboardEdits = clipboard_.get();
    repoScanner_ = std::make_unique<launcher::RepoScanner>();
    {
        const settings::UserPaths paths = settings::UserPaths::current();
        const settings::UserDirs dirs = settings::readUserDirs(paths.configHome, paths.home);
        const auto download = dirs.find("XDG_DOWNLOAD_DIR");
        review_ = std::make_unique<launcher::ReviewCommands>(launcher::ReviewCommands::Links{
            repoScanner_.get(),
            // An error copied from a terminal: its first 64 KiB hold the frames.
            [board = pasteboard_.get()] { return board->textNow(64 << 10); },
            download != dirs.end() && !download->second.empty() ? download->second
                                                                : paths.home + "/Downloads"});
    }
    o.launcherSources.review = review_.get();
    pim_ = std::make_unique<launcher::PimReader>(platform::makeEdsPimStore());
    o.launcherSources.pim = pim_.get();
    o.launcherModules.pim = pim_.get();
    // Shotwell's library, named in the photo question's row while it is there.
    auto shotwell = std::make_shared<platform::photolib::ShotwellLibrary>(
        platform::photolib::ShotwellLibrary::forUser(settings::UserPaths::current().dataHome,
                                                     settings::UserPaths::current().cacheHome));
    photoSuggestion_ = std::make_unique<photos::PhotoSuggestion>(
        photos::PhotoSuggestion::Clock{}, photos::PhotoSuggestion::CalendarSource{}, shotwell);
    o.launcherSources.photos = photoSuggestion_.get();
    // Shotwell's library joins the photo search when the user has one;
    // without it the folders answer alone.
    // The capture dates of the indexed pictures are read ahead of any photo
    // question, in the background, into the cache the photo search reads.
    photoDates_ = std::make_shared<photos::PhotoCaptureDateCache>(photos::PhotoCacheFiles::url(
        settings::UserPaths::current().appSupportDir, "photo-dates.json"));
    if (engine) {
        photoDateSearch_ = std::make_unique<photos::EngineClientPhotoSearch>(*engine);
        photos::PhotoCaptureDateReader::Options dates;
        dates.engine = photoDateSearch_.get();
        dates.dates = photoDates_;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
        photoDateReader_ = std::make_unique<photos::PhotoCaptureDateReader>(dates, *calendar);
        QObject::connect(engine, &engine_client::EngineClient::statusChanged,
                         photoDateReader_.get(), &photos::PhotoCaptureDateReader::indexReported);
        photoDateReader_->indexReported(engine->status());
    }
    o.photos = [this, engine, shotwell] {
        const settings::UserPaths& paths = settings::UserPaths::current();
        if (!photoLibrary_ && shotwell->exists()) {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
            photoLibrary_ = std::make_unique<photos::LibraryPhotoSource>(
                shotwell, *calendar, [](const std::string& path) {
                    platform::GioOpenWith apps;
                    return apps.launch(std::string(platform::photolib::shotwell::kDesktopEntry),
                                       path);
                });
        }
        photos::PhotoStack::Options options;
        options.client = engine;
        options.library = photoLibrary_.get();
        options.folder = paths.appSupportDir;
        options.dates = photoDates_;
        options.analysis = &recognition_;
        auto stack = std::make_unique<photos::PhotoStack>(options);
        photoLabels_ = stack->classifier();
        photoText_ = stack->textIndex();
        return stack;
    };
    photoOpener_ = std::make_unique<actions::PhotoOpener>(
        *openFlow_, [this] { return panel_ ? panel_->photos().stack() : nullptr; });
    o.launcherModules.photos = photoOpener_.get();
    suggestionUses_ = std::make_unique<launcher::SuggestionUses>(*panelDefaults_);
    o.launcherSources.uses = suggestionUses_.get();
    o.launcherModules.uses = suggestionUses_.get();
    // Timers still running from the last session are armed again at start.
    launcher::TimerStore::shared();
    timerControl_ = std::make_unique<launcher::SharedTimerControl>();
    o.launcherModules.timers = timerControl_.get();
    o.recents = recents_.get();
    o.defaults = panelDefaults_.get();
    o.settings = actions_.get();
    o.dropQuery = [](const std::vector<QUrl>& urls) {
        return shell::SelectionQuery::fromFileURLs(urls);
    };
    o.defaultApplication = [](const std::string& path) -> std::optional<panel::DefaultApplication> {
        const auto app = platform::defaultAppForFile(path);
        if (!app) return std::nullopt;
        return panel::DefaultApplication{QString::fromStdString(app->name),
                                         QIcon::fromTheme(QString::fromStdString(app->iconName))};
    };
    assist_ = std::make_unique<AssistParts>(*store_, *opener_, *pasteboard_, *windowManager_,
                                            pooledRecognizer_);
    o.assist = &assist_->controller;
    o.askCard = [this](QWidget* parent) { return assist_->askCard(parent); };
    noteUnset("panel", o.unset());
    // A link left empty is a part the program forgot to connect; debug
    // builds stop here, the tests read the list.
#ifndef NDEBUG
    if (!unconnected_.empty()) {
        std::string names;
        for (const std::string& name : unconnected_) names += (names.empty() ? "" : ", ") + name;
        qFatal("parts left unconnected: %s", names.c_str());
    }
#endif
    panel_ = std::make_unique<panel::PanelController>(std::move(o));
    // A calendar read that lands while its phrase is shown updates the rows.
    QObject::connect(pim_.get(), &launcher::PimReader::changed, panel_.get(),
                     [panel = panel_.get()] {
                         if (panel->isVisible() && panel->launcherMode().isFiles())
                             panel->updateSuggestions();
                     });
    // A plug-in added or changed on disk is seen the next time the panel opens.
    QObject::connect(panel_.get(), &panel::PanelController::searchViewWillShow, plugins_.get(),
                     [plugins = plugins_.get()] { plugins->reload(); });
    // The window list is read as the panel opens, so the windows mode has it.
    QObject::connect(panel_.get(), &panel::PanelController::searchViewWillShow,
                     windowSwitcher_.get(),
                     [switcher = windowSwitcher_.get()] { switcher->refresh(); });
    QObject::connect(windowSwitcher_.get(), &launcher::WindowSwitcher::windowsChanged, panel_.get(),
                     [panel = panel_.get()] { panel->launcherSourceChanged(); });
    // The windows read as the panel opens say which applications run.
    QObject::connect(windowSwitcher_.get(), &launcher::WindowSwitcher::applicationWindowsChanged,
                     runningApps_.get(),
                     [this] { runningApps_->setWindows(windowSwitcher_->applicationWindows()); });
    QObject::connect(runningApps_.get(), &launcher::RunningApplications::runningChanged,
                     panel_.get(), [panel = panel_.get()] { panel->launcherSourceChanged(); });
    QObject::connect(repoScanner_.get(), &launcher::RepoScanner::scanned, panel_.get(),
                     [panel = panel_.get()] { panel->launcherSourceChanged(); });
    QObject::connect(contentHelper_.get(), &shell::ContentHelper::filesDidChange, panel_.get(),
                     [panel = panel_.get()] { panel->contentDidChange(); });
}

int Application::exec() {
    if (handedOver_) return 0;
    const int status = QApplication::exec();
    // The engine is not freed at quit: freeing would compact its pending
    // changes first, and the next start's reconcile walk picks them up
    // anyway. Its threads end with the process, before any of the program's
    // statics (the log among them) could be torn down under them.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace tarnix
