// PanelController: the controller of the floating search panel.
//
// The application creates one for the life of the process and drives it
// through show() (the shortcut, the tray menu, `tarnix --toggle`),
// show(query) (handed-over searches), open(path), dismiss(...) and
// tearDown() (quit). Every edit of the query is classified at once as a
// launcher mode or a file search, and a file search runs in the engine on
// that keystroke, without debounce; results come back through the engine
// client's signals and are shown only while the text is a file search in
// the search view. Hiding the panel cancels the engine's query and advances
// its id, so a late answer is never shown.
//
// The controller routes the keys and owns the session; every other job of
// the panel is a part it owns (SelectionActions, PanelPhotos, PanelPreview,
// HistoryColumn, PanelLauncher, PanelAssist, PanelFrame), which asks the
// panel through PanelHost and reports by signals. Main thread only.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chrome/footer_bar.h"
#include "chrome/search_command.h"
#include "chrome/search_field.h"
#include "engine_client/records.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_mode.h"
#include "launcher/launcher_sources.h"
#include "launcher/system/system_actions.h"
#include "panel/ask_selection_card_host.h"
#include "panel/assist_link.h"
#include "panel/panel_commands.h"
#include "panel/panel_feedback.h"
#include "panel/panel_host.h"
#include "panel/panel_session.h"
#include "panel/panel_window_events.h"
#include "panel/settings_opener.h"
#include "platform/window/window_system.h"
#include "results/result_sort.h"

class QFrame;
class QHBoxLayout;
class QSettings;
class QSplitter;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace tarnix::engine_client {
class SearchBackend;
}
namespace tarnix::actions {
class OpenFlow;
class RecentsStore;
}  // namespace tarnix::actions
namespace tarnix::settings {
class SettingsStore;
struct Settings;
}  // namespace tarnix::settings
namespace tarnix::photos {
class PhotoStack;
}

namespace tarnix::panel {

class ActionService;
class FilterChipBar;
class FilterErrorLabel;
class GlassSurfaceView;
class HistoryColumn;
class PanelAssist;
class PanelFrame;
class PanelLauncher;
class PanelPhotos;
class PanelPreview;
class PlacesChipView;
class PlacesStore;
class RankingPopover;
class ResultContextMenu;
class ResultCountAnnouncer;
class ResultHeaderView;
class ResultServices;
class ResultsTable;
class SelectionActions;
class TarnixPanel;
struct ResultsSelection;

enum class PanelView { search, assist };

// The controller is its window's one receiver of events and the host of
// its parts (privately: they are the window's and the parts' to call).
class PanelController : public QObject, private PanelWindowEvents, private PanelHost {
    Q_OBJECT
  public:
    struct Options {
        engine_client::SearchBackend* engine = nullptr;  // null: no engine (no root yet)
        settings::SettingsStore* store = nullptr;        // required
        platform::WindowSystem* windows = nullptr;       // null: no window-manager hints
        DefaultApplicationLookup defaultApplication;
        ActionService* actions = nullptr;   // null: no file actions; not owned
        ResultServices* results = nullptr;  // null: no menu items, reasons, context; not owned
        bool dismissOnClickOutside = true;
        // Opening and remembering opens; null: opened through the desktop
        // services and recorded in the engine only. Not owned.
        actions::OpenFlow* opening = nullptr;
        actions::RecentsStore* recents = nullptr;  // the empty query's recents
        QSettings* defaults = nullptr;             // frame, split and places; null: kept in memory
        bool watchScreenLock = true;               // the session bus's screen saver signal
        // The launcher: what its modes list, what Return on a launcher row
        // does with the desktop, and the modules that do the other actions
        // (each absent until it exists). Not owned.
        launcher::LauncherSources launcherSources;
        launcher::LauncherDesktop* launcherDesktop =
            nullptr;  // null: Return on a launcher row does nothing
        launcher::LauncherModules launcherModules;
        launcher::LauncherActionRunner* launcherRunner =
            nullptr;  // tests: replaces the panel's own
        // What runs the system actions' rows; null: they do nothing. Not owned.
        launcher::SystemRunner* systemRunner = nullptr;
        // The settings window (Ctrl+, the launcher's "Open Settings" and the
        // assistant's "Open Assist Settings"); null: the key has no command.
        // Not owned.
        SettingsOpener* settings = nullptr;
        // The query files dropped on the panel search for; empty or none:
        // the drop is refused.
        std::function<std::optional<QString>(const std::vector<QUrl>&)> dropQuery;
        // Builds the photo search the first time photos mode needs it;
        // empty: photos mode shows its hint only.
        std::function<std::unique_ptr<photos::PhotoStack>()> photos;
        // The assistant the panel hosts (Ctrl+J); null: Ctrl+J does nothing.
        // Not owned.
        AssistLink* assist = nullptr;
        // Makes the card Ctrl+J shows over a selected file; empty: a
        // placeholder card.
        AskCardFactory askCard;
        // Where the refusal beep goes; null: the system's beep. Not owned.
        PanelFeedback* feedback = nullptr;

        // What the program hands in and left empty: every part of the
        // program; the ask card's factory and the feedback may stay empty.
        std::vector<std::string_view> unset() const;
    };

    explicit PanelController(Options options, QObject* parent = nullptr);
    ~PanelController() override;

    // Shows the panel; the key press's X timestamp lets the window manager
    // hand it the focus (0: now).
    void show(std::uint32_t timestamp = 0);
    void show(const QString& query, std::uint32_t timestamp = 0);
    // Opens a path with its default application; false when refused.
    bool open(const QString& path);
    void dismiss(bool restoringFocus, bool rememberQuery);
    void tearDown();

    // The indexing helper stored new file bodies: a shown file search runs
    // again, so a content match appears without another keystroke.
    void contentDidChange();
    // A launcher source has new content (the window list read anew, a
    // project scanned): the shown rows are built again.
    void launcherSourceChanged();
    // The list's suggestions for the shown query built again (a source of
    // them, the calendar, read anew).
    void updateSuggestions();
    // The field's text replaced and searched for at once (a completion, a
    // saved place, the query back from the assistant).
    void replaceQuery(const QString& text);

    // State, for the application and tests.
    bool isVisible() const;
    TarnixPanel* panel() const { return panel_.get(); }
    SearchField* searchField() const { return searchField_; }
    ResultsTable* resultsTable() const { return resultsTable_; }
    // The result list's context menu (the Menu key and Shift+F10 open it; a
    // right-click on a row too).
    ResultContextMenu* contextMenu() const { return contextMenu_; }
    const launcher::LauncherMode& launcherMode() const { return session_.mode(); }
    PanelView activeView() const { return activeView_; }
    // The panel's state: its lifecycle, the query and mode, the shown hits.
    const PanelSession& session() const { return session_; }
    // What the panel does with launcher rows (performing them, the
    // clipboard's commands, suggestions, inserting a text into the previous
    // window).
    PanelLauncher& launcher() const { return *launcher_; }
    // Photos mode: the photo search, built on first use.
    PanelPhotos& photos() const { return *photos_; }
    // The card Ctrl+J shows over a selected file.
    AskSelectionCardHost* askHost() const;

  Q_SIGNALS:
    // The panel is about to show its search view (not the assistant).
    void searchViewWillShow();

  private:
    // The panel's tests read its parts and drive its inner steps.
    friend class PanelControllerTestPeer;

    // How long after a dialog over the panel closed a focus loss is taken
    // for the window manager handing the keyboard around, not for a click
    // outside (longer than the toolkit's own wait for the next focus).
    static constexpr std::chrono::milliseconds kModalSettle{800};
    // The field's help in the search view.
    static const QString kSearchHelp;

    // Building the panel.
    void buildInterface();
    void buildLauncher();
    void wireActions();
    void buildQueryBarToggles(QHBoxLayout* queryRow);
    QWidget* buildSidebarColumn(QSplitter* split);
    void wireSidebar();
    void buildSearchChrome(QVBoxLayout* cardLayout, QVBoxLayout* resultsLayout);
    void wireSearchChrome();
    void registerCommands();

    void presentPanel(std::uint32_t timestamp);
    // Escape in the search view: clears a query, else hides the panel.
    void dismissSearch();
    // A menu or a dialog over the panel came up or went.
    void modalPresented(bool up);
    void takeFocusBack();
    void hideForScreenLock();
    void screenDidUnlock();

    // The search flow's steps (the field's edits run them in this order).
    void controlTextDidChange();
    bool updateLauncherMode();
    void searchEngine(const QString& text);
    bool inFileSearch() const;
    const settings::Settings& currentSettings() const;
    // Files changed on disk: the visible panel searches again now, and once
    // more when the index has taken the change in.
    void filesChanged();
    void indexMayHaveChanged(const engine_client::TarnixStatus& status);

    // Launcher rows (panel_controller_launcher.cpp). Return on a launcher
    // row performs the selected row's action, in a launcher mode the first
    // row's when none is selected; false when the selection is files, which
    // Return then opens.
    bool runLauncherAction();
    // The shown launcher or suggestion rows built again from their sources.
    void rebuildLauncherRows();
    std::vector<launcher::LauncherRow> fallbackRows() const;
    // The list's suggestions are the offers of a search that found no file.
    bool showsOnlyFallbackRows() const;
    void showPhotoRows(const std::vector<launcher::LauncherRow>& rows);

    // The list (panel_controller_list.cpp). The empty query's list: the
    // recents first, then the engine's hits.
    std::vector<engine_client::Hit> merged(std::vector<engine_client::Hit> hits) const;
    void showRecentsOnly();
    void hitsChanged();
    void selectionChanged();
    // Previews the selected files; returns the number of content matches
    // of a single selected hit.
    int previewSelection(const ResultsSelection& selection);
    // The list's notice row or empty caption for the shown hits.
    void applyListChrome(const std::vector<engine_client::Hit>& hits);
    // The list renders the session: its chrome, its sort; the list's
    // selection is recorded in the session before the controller reacts.
    void followSession();
    void refreshListStyle();
    void showContextMenu();
    // The ranking popover for the selected row (the info command).
    void showWhy();

    // The pin button and the sidebar as the session has them.
    void applyPinState();
    void togglePin();
    void renderChrome();

    // Keyboard commands (panel_controller_keys.cpp): the command table, the
    // search field's commands looked up in it, and the query edits they make.
    // The panel's own keys; true when the key was taken.
    bool handleKey(QKeyEvent* event);
    void handle(const SearchCommand& command);
    void pageStep(int direction);
    void selectEdge(bool last);
    void completeQueryFromSelection();
    void clearContextFilter();
    void insertSavedPlace(int index);
    std::vector<QString> contextTermTexts() const;
    static bool directoryIsRepository(const QString& path);

    // The search chrome (panel_controller_chrome.cpp).
    // The folder the user works in, when known; shown in the places chip.
    void setCurrentContextPath(std::optional<QString> path);
    void syncChipRow();
    void showResultHeader();
    void applySort(ResultSort sort);
    void showSearchHelp();

    // The assistant view (panel_controller_assist.cpp): Ctrl+J shows the ask
    // card for a selected file or the assistant, Ctrl+Shift+J the assistant
    // with the selected file; the field is then the question field.
    void showAssist(bool attachingSelection, const std::optional<QString>& question);
    void showSearch();
    void showAskForSelectionOrAssist();
    void applyViewChrome();

    // PanelWindowEvents: the window's events.
    bool keyEquivalent(QKeyEvent* event) override { return handleKey(event); }
    void didOrderOut() override {}
    void focusLost() override;
    bool filesDropped(const std::vector<QUrl>& files) override;

    // PanelHost.
    PanelHost& asHost() { return *this; }
    bool panelVisible() const override { return isVisible(); }
    bool searchViewShown() const override { return activeView_ == PanelView::search; }
    QWidget* panelWindow() const override;
    // After an action: the panel hides unless pinned (the opened
    // application takes the focus), else the field keeps it.
    void finishAction() override;
    void hidePanel(bool restoringFocus, bool rememberQuery) override {
        dismiss(restoringFocus, rememberQuery);
    }
    void menuPresented(bool up) override { presentingModal_ = up; }
    void dialogPresented(bool up) override { modalPresented(up); }
    void refusalBeep() override;
    void focusSearchField() override;
    void takeKeyboardBack() override { takeFocusBack(); }
    void showFooterMessage(const QString& text) override;
    void searchAgain() override;
    std::optional<platform::ForeignWindow> previousApplication() const override {
        return previousWindow_;
    }
    std::optional<std::int64_t> previousApplicationPid() const override;

    // Data members in the order they are made and, reversed, torn down: the
    // parts go before the window whose widgets they hold.
    Options options_;
    std::unique_ptr<TarnixPanel> panel_;
    GlassSurfaceView* card_ = nullptr;
    SearchField* searchField_ = nullptr;
    QWidget* resultsColumn_ = nullptr;
    ResultsTable* resultsTable_ = nullptr;
    FooterBar* footer_ = nullptr;
    ResultContextMenu* contextMenu_ = nullptr;
    RankingPopover* rankingPopover_ = nullptr;
    std::unique_ptr<SelectionActions> selection_;
    std::unique_ptr<PanelFrame> frame_;

    PanelSession session_;
    std::vector<launcher::LauncherRow> launcherRows_;
    std::unique_ptr<PanelPhotos> photos_;
    std::unique_ptr<PanelLauncher> launcher_;
    PanelView activeView_ = PanelView::search;
    std::unique_ptr<PanelAssist> assist_;
    QString searchQueryBeforeAssist_;
    QWidget* searchBody_ = nullptr;  // the list, the preview and the history
    QWidget* helpButton_ = nullptr;
    std::optional<platform::ForeignWindow> previousWindow_;
    QString suggestionsQuery_;
    std::unique_ptr<HistoryColumn> history_;
    QToolButton* pinButton_ = nullptr;
    bool presentingModal_ = false;
    QDeadlineTimer modalSettling_;  // expired: no dialog closed a moment ago
    PanelCommandTable commands_;
    std::unique_ptr<PlacesStore> places_;
    std::optional<QString> currentContextPath_;
    FilterChipBar* filterChips_ = nullptr;
    PlacesChipView* placesChip_ = nullptr;
    ResultHeaderView* resultHeader_ = nullptr;
    FilterErrorLabel* filterErrorLabel_ = nullptr;
    std::unique_ptr<QFrame> helpPopover_;
    std::unique_ptr<ResultCountAnnouncer> resultCount_;
    // The index's newest applied change when files last changed on disk;
    // none when no change is waiting to reach the index.
    std::optional<std::uint64_t> changeAwaitingIndex_;
    // Set while the hits of the query already shown are applied again (the
    // index or the content store changed): a selection that moves then is
    // not one the user made, so the ask card stays.
    bool refreshingHits_ = false;
    // The preview of the selection.
    std::unique_ptr<PanelPreview> preview_;
};

}  // namespace tarnix::panel
