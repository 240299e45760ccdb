// OverlayController: the controller of the floating search panel.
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
// Main thread only. Views report through callbacks that the controller sets
// once while it builds the panel.
#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine_client/records.h"
#include "launcher/launcher_mode.h"
#include "panel/footer_bar.h"
#include "platform/window/window_system.h"

class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace tarnix::engine_client {
class EngineClient;
}
namespace tarnix::settings {
class SettingsStore;
struct Settings;
}

namespace tarnix::panel {

class ActionService;
class ResultCountAnnouncer;
class GlassSurfaceView;
class IconCache;
class ResultsTable;
class TarnixPanel;

enum class OverlayView { search, assist };

class OverlayController : public QObject {
    Q_OBJECT
  public:
    struct Options {
        engine_client::EngineClient* engine = nullptr;  // null: no engine (no root yet)
        settings::SettingsStore* store = nullptr;      // required
        platform::WindowSystem* windows = nullptr;     // null: no window-manager hints
        DefaultApplicationLookup defaultApplication;
        ActionService* actions = nullptr;              // null: no file actions; not owned
        bool dismissOnClickOutside = true;
    };

    explicit OverlayController(Options options, QObject* parent = nullptr);
    ~OverlayController() override;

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

    // Callbacks out, set by the application.
    std::function<void(const engine_client::TarnixStatus&)> statusChanged;
    std::function<void()> settingsRequested;

    // State, for the application and tests.
    bool isVisible() const;
    TarnixPanel* panel() const { return panel_.get(); }
    QLineEdit* searchField() const { return searchField_; }
    FooterBar* footer() const { return footer_; }
    ResultsTable* resultsTable() const { return resultsTable_; }
    const launcher::LauncherMode& launcherMode() const { return launcherMode_; }
    OverlayView activeView() const { return activeView_; }
    const std::optional<QString>& queryToRestore() const { return queryToRestore_; }
    const std::optional<platform::ForeignWindow>& previousWindow() const { return previousWindow_; }
    bool isPresentingModal = false;

    // The search flow's steps (the field's edits run them in this order).
    void controlTextDidChange();
    bool updateLauncherMode();
    void updateSuggestions();
    void searchEngine(const QString& text);
    void replaceQuery(const QString& text);
    // Escape in the search view: clears a query, else hides the panel.
    void dismissSearch();
    // The panel's own keys; true when the key was taken.
    bool handleKey(QKeyEvent* event);

    // The file commands on the selection and the tags.
    void trashSelected();
    void copySelectedPath();
    void showTagsMenu();
    void applyTag(const QString& name, bool removing);
    void addCustomTag();
    // The related-files menu of the selected file, and opening one of it.
    void showRelatedFiles();
    void openRelated(const QUrl& url);
    // Shows or hides Quick Look on the selected files, from the first.
    void toggleQuickLook();

  private:
    void buildInterface();
    void wireActions();
    void presentPanel(std::uint32_t timestamp);
    void centreOnMouseScreen();
    void hitsChanged();
    void selectionChanged();
    void openSelected();
    void refreshListStyle();
    bool inFileSearch() const;
    const settings::Settings& currentSettings() const;
    void wireQuickLook();
    // Files changed on disk: the visible panel searches again now, and once
    // more when the index has taken the change in.
    void filesChanged();
    void indexMayHaveChanged(const engine_client::TarnixStatus& status);
    bool quickLookVisible() const;

    Options options_;
    std::unique_ptr<TarnixPanel> panel_;
    GlassSurfaceView* card_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QWidget* resultsColumn_ = nullptr;
    ResultsTable* resultsTable_ = nullptr;
    FooterBar* footer_ = nullptr;
    std::function<void()> splitApplier_;

    launcher::LauncherMode launcherMode_;
    OverlayView activeView_ = OverlayView::search;
    std::optional<QString> queryToRestore_;
    std::optional<platform::ForeignWindow> previousWindow_;
    QString suggestionsQuery_;
    std::string shownQuery_;
    bool tornDown_ = false;
    std::unique_ptr<ResultCountAnnouncer> resultCount_;
    // The index's newest applied change when files last changed on disk;
    // none when no change is waiting to reach the index.
    std::optional<std::uint64_t> changeAwaitingIndex_;
};

// Where the menus on the selection open: 44 to the right of the selected
// row's top-left corner, or of the list's when nothing is selected.
QPoint selectionMenuPoint(const ResultsTable& table);

}  // namespace tarnix::panel
