// Application: the composition root of the main program. It makes every
// part once, hands each its collaborators and connects them. Its members are
// declared in the order they are made, each after everything it uses, so
// they are destroyed in the reverse order: the panel before the services it
// calls, the engine client's owner after the panel. main() only creates it
// and runs it.
//
// Main thread only.
#pragma once

#include <QApplication>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr/recognition_pool.h"
#include "platform/selection/selection_source.h"
#include "shell/single_instance.h"

class QSettings;

namespace tarnix::engine_client {
class EngineClient;
}
namespace tarnix::settings {
class BookmarkStore;
class PlatformBookmarkBackend;
class SettingsStore;
}  // namespace tarnix::settings
namespace tarnix::shell {
class ContentHelper;
class FileManagerRevealer;
class HotkeyController;
class Onboarding;
class IndexFolderPrompt;
class ShellActions;
class StatusMenu;
class AppLifecycle;
}  // namespace tarnix::shell
namespace tarnix::panel {
class ScrollBarColours;
}
namespace tarnix::photos {
class PhotoSuggestion;
class LibraryPhotoSource;
class PhotoClassifier;
class PhotoTextIndex;
class PhotoCaptureDateCache;
class PhotoCaptureDateReader;
class EngineClientPhotoSearch;
}  // namespace tarnix::photos
namespace tarnix::platform {
class WindowManager;
class FreedesktopTrash;
class GioOpener;
class PortalAppearance;
class TrayHosts;
class X11WindowSystem;
namespace hotkey {
class XcbHotkeyGrabber;
}
}  // namespace tarnix::platform
namespace tarnix::actions {
namespace EditorAwareOpen {
class SystemEnvironment;
}
class ActivityHistory;
class FileActions;
class LauncherDesktopActions;
class LinuxSystemRunner;
class OpenFlow;
class StandardOpenRecords;
class PhotoOpener;
class RecentsStore;
class ResultActions;
}  // namespace tarnix::actions
namespace tarnix::launcher {
class ClipboardHistory;
class ClipboardHistoryLink;
class PimReader;
class PluginManager;
class PluginRegistryLink;
class QtPasteboard;
class RepoScanner;
class ReviewCommands;
class SharedTimerControl;
class SnippetEditorLink;
class SnippetStore;
class SuggestionUses;
class TextPasting;
class WindowSwitcher;
class RunningApplications;
}  // namespace tarnix::launcher
namespace tarnix::panel {
class PanelController;
}
namespace tarnix::platform {
class LaunchAtLogin;
}
namespace tarnix::settings_window {
class FileManager;
class HistoryStore;
struct SettingsServices;
class SettingsWindowEntry;
class UpdaterController;
}  // namespace tarnix::settings_window

namespace tarnix {

class Application {
  public:
    // Hands the arguments to a running instance when there is one;
    // otherwise makes every part of the program.
    Application(int& argc, char** argv);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Runs the program until it quits; 0 at once when a running instance
    // took the arguments. The process ends here (see the definition).
    int exec();

    // The links and parts the program left empty, as "part: member"; none
    // once start-up made the panel. Debug builds stop at start-up on one.
    const std::vector<std::string>& unconnected() const { return unconnected_; }
    // The search panel, once start-up made it.
    panel::PanelController* panel() const { return panel_.get(); }
    // The settings window's entry, as the tray and the panel open it.
    settings_window::SettingsWindowEntry* settingsWindow() const { return settingsWindow_.get(); }

  private:
    class AssistParts;
    class BookmarkRoots;
    class ClipboardSession;
    class ControllerLink;
    class EngineStoreHolders;
    class MeaningModelLink;
    class OnboardingDesk;
    class OnboardingGrants;
    class OnboardingLoginItem;
    class OpenCountsLink;
    class ProgramLink;
    class StartupLink;
    class TrayLink;

    void makeParts();
    void makeIndexTabLinks();
    // Start-up's step after the engine client: the panel and the services
    // it is handed (engine null: no engine client was made).
    void makePanel(engine_client::EngineClient* engine);
    // The what's-new alert, without blocking, once no first-run window is
    // open.
    void presentWhatsNew();
    // Once the event loop runs: the lifecycle starts up, then the panel and
    // its services are made over the engine client, then the arguments run.
    void finishLaunching();
    // Remembers the members of `part` left empty.
    void noteUnset(std::string_view part, const std::vector<std::string_view>& names);

    const bool brokenPipesIgnored_;
    const bool platformChosen_;  // XWayland under Wayland, unless the user chose
    QApplication qt_;
    QStringList arguments_;
    shell::SingleInstance instance_;
    bool handedOver_ = false;
    // Never onboarded when this process started: a first install, to which
    // no version's changes are new.
    bool newUser_ = false;
    std::vector<std::string> unconnected_;
    // Every picture analysis and text recognition runs on these threads:
    // photo search's and the assistant's alike. Made before, and so gone
    // after, everything that hands them work; the recognizer outlives the
    // pool's last job.
    platform::ocr::TesseractRecognizer recognizer_;
    platform::ocr::RecognitionPool recognition_;
    platform::ocr::PooledRecognizer pooledRecognizer_{recognizer_, recognition_};

    settings::SettingsStore* store_ = nullptr;  // the shared store
    std::unique_ptr<settings::PlatformBookmarkBackend> bookmarkBackend_;
    std::unique_ptr<settings::BookmarkStore> bookmarks_;
    std::unique_ptr<BookmarkRoots> roots_;
    std::unique_ptr<shell::ContentHelper> contentHelper_;
    // The panel's places, frame and recents live in the user defaults.
    std::unique_ptr<QSettings> panelDefaults_;
    std::unique_ptr<ControllerLink> panelLink_;
    std::unique_ptr<shell::FileManagerRevealer> revealer_;
    // The settings window and what its tabs use; the window is made on its
    // first opening.
    std::unique_ptr<platform::LaunchAtLogin> loginItem_;
    std::unique_ptr<OnboardingLoginItem> onboardingLoginItem_;
    std::unique_ptr<OnboardingGrants> onboardingGrants_;
    std::unique_ptr<OnboardingDesk> onboardingDesk_;
    std::unique_ptr<settings_window::HistoryStore> history_;
    std::unique_ptr<settings_window::UpdaterController> updater_;
    std::unique_ptr<EngineStoreHolders> storeHolders_;
    std::unique_ptr<MeaningModelLink> modelLink_;
    std::unique_ptr<settings_window::FileManager> fileManager_;
    std::unique_ptr<settings_window::SettingsServices> settingsServices_;
    std::unique_ptr<settings_window::SettingsWindowEntry> settingsWindow_;
    platform::selection::QtSelectionSource selection_;
    std::unique_ptr<shell::ShellActions> actions_;
    std::unique_ptr<platform::hotkey::XcbHotkeyGrabber> grabber_;
    std::unique_ptr<shell::HotkeyController> hotkey_;
    std::unique_ptr<TrayLink> trayLink_;
    std::unique_ptr<platform::TrayHosts> trayHosts_;
    std::unique_ptr<shell::StatusMenu> statusMenu_;
    std::unique_ptr<shell::IndexFolderPrompt> indexFolders_;
    std::unique_ptr<shell::Onboarding> onboarding_;
    std::unique_ptr<StartupLink> startup_;
    std::unique_ptr<OpenCountsLink> openCounts_;
    // Owns the engine client.
    std::unique_ptr<shell::AppLifecycle> lifecycle_;
    std::unique_ptr<platform::PortalAppearance> appearance_;
    std::unique_ptr<panel::ScrollBarColours> scrollBarColours_;
    std::unique_ptr<platform::X11WindowSystem> windows_;
    std::unique_ptr<platform::FreedesktopTrash> trash_;
    std::unique_ptr<actions::FileActions> fileActions_;
    // What every open is remembered in (the engine's usage history joins
    // once the engine client exists).
    std::unique_ptr<actions::RecentsStore> recents_;
    std::unique_ptr<actions::ActivityHistory> activity_;
    std::unique_ptr<platform::GioOpener> opener_;
    // The running and installed editors, for a file opened at a line.
    std::unique_ptr<actions::EditorAwareOpen::SystemEnvironment> editors_;
    std::unique_ptr<actions::StandardOpenRecords> openRecords_;
    std::unique_ptr<actions::OpenFlow> openFlow_;
    std::unique_ptr<actions::ResultActions> resultActions_;
    std::unique_ptr<ProgramLink> programLink_;
    // What Return on a launcher row does with the desktop.
    std::unique_ptr<actions::LauncherDesktopActions> launcherDesktop_;
    // What the system actions' rows run.
    std::unique_ptr<actions::LinuxSystemRunner> systemRunner_;
    std::unique_ptr<launcher::PluginManager> plugins_;
    std::unique_ptr<launcher::PluginRegistryLink> pluginLink_;
    std::unique_ptr<launcher::QtPasteboard> pasteboard_;
    std::unique_ptr<ClipboardSession> clipboardSession_;
    std::unique_ptr<launcher::ClipboardHistory> clipboard_;
    std::unique_ptr<launcher::SnippetStore> snippets_;
    std::unique_ptr<launcher::TextPasting> pasting_;
    std::unique_ptr<launcher::RepoScanner> repoScanner_;
    std::unique_ptr<launcher::ReviewCommands> review_;
    // Calendar events, reminders and contacts, read from the desktop's service.
    std::unique_ptr<launcher::PimReader> pim_;
    // The photo question row of the suggestions.
    std::unique_ptr<photos::PhotoSuggestion> photoSuggestion_;
    // Shotwell's library, when the user has one, for the panel's photo search.
    std::unique_ptr<photos::LibraryPhotoSource> photoLibrary_;
    // The capture dates of the indexed pictures, read ahead of the photo
    // search on a thread of background priority into the cache it reads.
    std::shared_ptr<photos::PhotoCaptureDateCache> photoDates_;
    std::unique_ptr<photos::EngineClientPhotoSearch> photoDateSearch_;
    std::unique_ptr<photos::PhotoCaptureDateReader> photoDateReader_;
    // Return on a photo result; the photo search the panel builds on first
    // use, whose label and text caches Settings can forget.
    std::unique_ptr<actions::PhotoOpener> photoOpener_;
    std::weak_ptr<photos::PhotoClassifier> photoLabels_;
    std::weak_ptr<photos::PhotoTextIndex> photoText_;
    std::unique_ptr<launcher::SuggestionUses> suggestionUses_;
    // The Launcher tab's view of the clipboard history and the snippets.
    std::unique_ptr<launcher::ClipboardHistoryLink> clipboardLink_;
    std::unique_ptr<launcher::SnippetEditorLink> snippetLink_;
    std::unique_ptr<platform::WindowManager> windowManager_;
    std::unique_ptr<launcher::WindowSwitcher> windowSwitcher_;
    // The applications with a window, for the suggestions' running flag.
    std::unique_ptr<launcher::RunningApplications> runningApps_;
    // Return on the timer rows: the shared timer store.
    std::unique_ptr<launcher::SharedTimerControl> timerControl_;
    // The assistant the panel hosts; outlives the panel, which owns its views.
    std::unique_ptr<AssistParts> assist_;
    // Made once the engine client exists; uses everything above.
    std::unique_ptr<panel::PanelController> panel_;
};

}  // namespace tarnix
