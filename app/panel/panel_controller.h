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
namespace tarnix::preview {
class ClipboardTextPreview;
class PreviewPane;
}  // namespace tarnix::preview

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

        // What the program hands in and left empty: every part of the
        // program; the ask card's factory may stay empty (the placeholder).
        std::vector<std::string_view> unset() const;
    };

    explicit PanelController(Options options, QObject* parent = nullptr);
    ~PanelController() override;

    // Shows the panel; the key press's X timestamp lets the window manager
    // hand it the focus (0: now).
    void show(std::uint32_t timestamp = 0);
    void show(const QString& query, std::uint32_t timestamp = 0);
    // The shortcut: hides a visible panel (focus back, query kept), else shows.
    void toggle(std::uint32_t timestamp = 0);
    // Opens a path with its default application; false when refused.
    bool open(const QString& path);
    void dismiss(bool restoringFocus, bool rememberQuery);
    void tearDown();

    // State, for the application and tests.
    bool isVisible() const;
    TarnixPanel* panel() const { return panel_.get(); }
    SearchField* searchField() const { return searchField_; }
    FooterBar* footer() const { return footer_; }
    ResultsTable* resultsTable() const { return resultsTable_; }
    const launcher::LauncherMode& launcherMode() const { return session_.mode(); }
    PanelView activeView() const { return activeView_; }
    const std::optional<QString>& queryToRestore() const { return session_.queryToRestore(); }
    // The panel's state: its lifecycle, the query and mode, the shown hits.
    const PanelSession& session() const { return session_; }
    const std::optional<platform::ForeignWindow>& previousWindow() const { return previousWindow_; }
    // A menu or dialog of the panel is open: losing the focus to it keeps
    // the panel.
    bool isPresentingModal() const { return presentingModal_; }
    // How long after a dialog over the panel closed a focus loss is taken
    // for the window manager handing the keyboard around, not for a click
    // outside (longer than the toolkit's own wait for the next focus).
    static constexpr std::chrono::milliseconds kModalSettle{800};

    // The search flow's steps (the field's edits run them in this order).
    void controlTextDidChange();
    bool updateLauncherMode();
    void updateSuggestions();
    void searchEngine(const QString& text);
    // Return on a launcher row: performs the selected launcher row's action, in a launcher mode the
    // first row's when none is selected. False when the selection is files, which Return then
    // opens.
    bool runLauncherAction();
    // What the panel does with launcher rows (performing them, the
    // clipboard's commands, suggestions, inserting a text into the previous
    // window).
    PanelLauncher& launcher() const { return *launcher_; }
    const std::vector<launcher::LauncherRow>& launcherRows() const { return launcherRows_; }
    // Photos mode: the photo search, built on first use.
    PanelPhotos& photos() const { return *photos_; }
    // The indexing helper stored new file bodies: a shown file search runs
    // again, so a content match appears without another keystroke.
    void contentDidChange();
    void replaceQuery(const QString& text);
    // Escape in the search view: clears a query, else hides the panel.
    void dismissSearch();
    // The panel's own keys; true when the key was taken.
    bool handleKey(QKeyEvent* event);

    // The window's events.
    bool keyEquivalent(QKeyEvent* event) override { return handleKey(event); }
    void didOrderOut() override {}
    void focusLost() override;
    bool filesDropped(const std::vector<QUrl>& files) override;

    // What the panel does with the selected results (open, Trash, tags,
    // related files, Quick Look, reveal, Open With, the project editor).
    SelectionActions& selectionActions() const { return *selection_; }

    // The result list's context menu (the Menu key and Shift+F10 call
    // showContextMenu(); a right-click on a row opens it too) and the
    // ranking popover (showWhy() for the selected row: the info command).
    ResultContextMenu* contextMenu() const { return contextMenu_; }
    RankingPopover* rankingPopover() const { return rankingPopover_; }
    void showContextMenu();
    void showWhy();
    // After an action: the panel hides unless pinned (the opened
    // application takes the focus), else the field keeps it.
    void finishAction() override;
    // The empty query's list: the recents first, then the engine's hits.
    std::vector<engine_client::Hit> merged(std::vector<engine_client::Hit> hits) const;
    // The list's notice row or empty caption for the shown hits.
    void applyListChrome(const std::vector<engine_client::Hit>& hits);
    // The list renders the session: its chrome, its sort; the list's
    // selection is recorded in the session before the controller reacts.
    void followSession();
    void applyPinState();
    void togglePin();
    // The pin button and the sidebar as the session has them.
    void renderChrome();
    // The history sidebar and its toggle.
    HistoryColumn& history() const { return *history_; }
    void hideForScreenLock();
    void screenDidUnlock();
    QToolButton* pinButton() const { return pinButton_; }
    bool hiddenForLock() const {
        return session_.lifecycle() == PanelSession::Lifecycle::hiddenForLock;
    }
    double splitFraction() const { return session_.chrome().splitFraction; }
    std::function<void()> beep;  // the system beep; tests count it
    // Keyboard commands (panel_controller_keys.cpp): the command table, the
    // search field's commands looked up in it, and the query edits they make.
    void handle(const SearchCommand& command);
    PanelCommandTable& commands() { return commands_; }
    void completeQueryFromSelection();
    void clearContextFilter();
    void insertSavedPlace(int index);
    std::vector<QString> contextTermTexts() const;
    static bool directoryIsRepository(const QString& path);
    PlacesStore& places() { return *places_; }
    // The folder the user works in, when known; shown in the places chip.
    void setCurrentContextPath(std::optional<QString> path);
    const std::optional<QString>& currentContextPath() const { return currentContextPath_; }

    // The search chrome.
    FilterChipBar* filterChips() const { return filterChips_; }
    PlacesChipView* placesChip() const { return placesChip_; }
    ResultHeaderView* resultHeader() const { return resultHeader_; }
    FilterErrorLabel* filterErrorLabel() const { return filterErrorLabel_; }
    QFrame* helpPopover() const { return helpPopover_.get(); }
    void showSearchHelp();
    // A launcher source has new content (the window list read anew, a
    // project scanned): the shown rows are built again.
    void launcherSourceChanged();
    // The shown launcher or suggestion rows built again from their sources.
    void rebuildLauncherRows();

    // The assistant view (panel_controller_assist.cpp): Ctrl+J shows the ask
    // card for a selected file or the assistant, Ctrl+Shift+J the assistant
    // with the selected file; the field is then the question field.
    void showAssist(bool attachingSelection, const std::optional<QString>& question);
    void showSearch();
    void showAskForSelectionOrAssist();
    void applyViewChrome();
    // The panel's side of the assistant it hosts, and the ask card.
    PanelAssist& assist() const { return *assist_; }
    AskSelectionCardHost* askHost() const;
    const QString& searchQueryBeforeAssist() const { return searchQueryBeforeAssist_; }

  Q_SIGNALS:
    // The panel is about to show its search view (not the assistant).
    void searchViewWillShow();

  private:
    std::vector<launcher::LauncherRow> fallbackRows() const;
    // The list's suggestions are the offers of a search that found no file.
    bool showsOnlyFallbackRows() const;
    void buildQueryBarToggles(QHBoxLayout* queryRow);
    QWidget* buildSidebarColumn(QSplitter* split);
    void wireSidebar();
    void showRecentsOnly();
    void buildInterface();
    void buildLauncher();
    void wireActions();
    void presentPanel(std::uint32_t timestamp);
    void hitsChanged();
    void selectionChanged();
    void refreshListStyle();
    bool inFileSearch() const;
    const settings::Settings& currentSettings() const;
    // Files changed on disk: the visible panel searches again now, and once
    // more when the index has taken the change in.
    void filesChanged();
    void indexMayHaveChanged(const engine_client::TarnixStatus& status);

    // PanelHost.
    PanelHost& asHost() { return *this; }
    bool panelVisible() const override { return isVisible(); }
    bool searchViewShown() const override { return activeView_ == PanelView::search; }
    QWidget* panelWindow() const override;
    void hidePanel(bool restoringFocus, bool rememberQuery) override {
        dismiss(restoringFocus, rememberQuery);
    }
    void menuPresented(bool up) override { presentingModal_ = up; }
    void dialogPresented(bool up) override { modalPresented(up); }
    void refusalBeep() override { beep(); }
    void focusSearchField() override;
    void takeKeyboardBack() override { takeFocusBack(); }
    void showFooterMessage(const QString& text) override;
    void searchAgain() override;
    std::optional<std::int64_t> previousApplicationPid() const override;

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
    void showPhotoRows(const std::vector<launcher::LauncherRow>& rows);
    std::unique_ptr<PanelLauncher> launcher_;
    PanelView activeView_ = PanelView::search;
    std::unique_ptr<PanelAssist> assist_;
    std::optional<platform::ForeignWindow> previousApplication() const override {
        return previousWindow_;
    }
    // The field's help in the search view.
    static const QString kSearchHelp;
    QString searchQueryBeforeAssist_;
    QWidget* searchBody_ = nullptr;  // the list, the preview and the history
    QWidget* helpButton_ = nullptr;
    std::optional<platform::ForeignWindow> previousWindow_;
    QString suggestionsQuery_;
    std::unique_ptr<HistoryColumn> history_;
    QToolButton* pinButton_ = nullptr;
    // Keyboard commands and the search chrome.
    void buildSearchChrome(QVBoxLayout* cardLayout, QVBoxLayout* resultsLayout);
    void wireSearchChrome();
    void pageStep(int direction);
    void selectEdge(bool last);
    void syncChipRow();
    void showResultHeader();
    void applySort(ResultSort sort);
    void registerCommands();
    bool presentingModal_ = false;
    QDeadlineTimer modalSettling_;  // expired: no dialog closed a moment ago
    void modalPresented(bool up);
    void takeFocusBack();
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
    // Previews the selected files; returns the number of content matches
    // of a single selected hit.
    int previewSelection(const ResultsSelection& selection);

  public:
    PanelPreview& preview() const { return *preview_; }
    preview::PreviewPane* previewPane() const;
    preview::ClipboardTextPreview* clipboardPreview() const;
};

}  // namespace tarnix::panel
