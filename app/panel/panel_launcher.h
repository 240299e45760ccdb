// PanelLauncher: what the panel does with launcher rows. It performs the
// row Return was pressed on (through the launcher's actions, with this panel
// as the actions' panel and the system actions' host), keeps the files that
// were selected when a launcher mode began, pins and removes clipboard
// entries, builds the suggestion rows of a file search from candidates
// folded ahead off the main thread, and puts a text into the window that had
// the focus before the panel.
//
// Which rows the list shows on a keystroke stays with the controller's
// search flow; what a row's action asks of the search field or the list
// comes back as signals. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/launcher_actions.h"
#include "launcher/launcher_sources.h"
#include "launcher/suggestions/suggestion_rows.h"
#include "launcher/system/system_actions.h"

namespace tarnix::actions {
class OpenFlow;
}
namespace tarnix::platform {
class WindowSystem;
}
namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::panel {

class ActionService;
class PanelHost;
class SettingsOpener;

class PanelLauncher final : public QObject,
                            private launcher::LauncherPanel,
                            private launcher::SystemActionHost {
    Q_OBJECT
  public:
    // The application catalogue is scanned again when older than this on show.
    static constexpr double kCatalogMaxAgeSeconds = 300;

    struct Links {
        PanelHost& host;
        const settings::SettingsStore& store;
        const launcher::LauncherSources& sources;
        const launcher::LauncherModules& modules;
        // Null: Return on a launcher row does nothing.
        launcher::LauncherDesktop* desktop = nullptr;
        // Tests: performs the rows instead of the panel's own actions.
        launcher::LauncherActionRunner* runner = nullptr;
        // What runs the system actions' rows; null: they do nothing.
        launcher::SystemRunner* systemRunner = nullptr;
        SettingsOpener* settings = nullptr;         // null: "Open Settings" does nothing
        ActionService* actions = nullptr;           // null: nothing is spoken
        platform::WindowSystem* windows = nullptr;  // null: a text is only copied
        actions::OpenFlow* opening = nullptr;       // null: system actions are not recorded
    };
    explicit PanelLauncher(Links links, QObject* parent = nullptr);
    ~PanelLauncher() override;

    // Return on a launcher row.
    void perform(const launcher::LauncherRow& row);
    // What a history entry of an action runs again: the program's system
    // actions, else the panel's own flow; null when there are none.
    launcher::SystemActions* systemActions() const;

    // A launcher mode begins over these selected files: what a plug-in run
    // later works on.
    void modeBegan(const std::vector<QUrl>& selected);
    // The folder the user works in, which suggestions rank by.
    void setContextFolder(std::optional<std::string> folder);
    // The suggestion rows above a file search's hits.
    std::vector<launcher::LauncherRow> suggestionRows(const QString& text);

    // The clipboard mode's commands on the selected row. Removing answers
    // whether it was a clipboard row (the Trash key then meant it); a pinned
    // entry is removed only after the user confirmed.
    void pinClipboardRow(const std::optional<launcher::LauncherRow>& row);
    bool removeClipboardEntry(const std::optional<launcher::LauncherRow>& row);

    // Puts a text (a clipboard entry, an expanded snippet) into the window
    // that had the focus before the panel: the panel hides, that window gets
    // the focus back, the text goes on the clipboard and a real paste is
    // sent. When that window is gone, the text is only copied and the footer
    // says so.
    void insertIntoPreviousApplication(const std::string& text);

  Q_SIGNALS:
    // The field takes the text and the search flow runs.
    void queryReplaced(const QString& text);
    // What a source holds changed: the shown rows are built again.
    void rowsChanged();
    // A file that no application opened: the panel says so and offers Open With.
    void openWithOffered(const QString& path);

  private:
    launcher::SuggestionContext suggestionContext();
    void prepareSuggestions();
    void say(const std::string& text);

    // LauncherPanel and SystemActionHost.
    void finishAction() override;
    void replaceQuery(const std::string& text) override;
    void showFooterMessage(const std::string& text) override;
    void announce(const std::string& text) override;
    void beep() override;
    void openSettings(launcher::LauncherAction::OpenSettings::Tab tab) override;
    void rebuildRows() override { Q_EMIT rowsChanged(); }
    std::optional<std::int64_t> previousApplicationPid() const override;
    std::vector<std::string> launcherSelectionPaths() const override { return selectionPaths_; }
    void offerOpenWith(const std::string& path) override;
    bool confirm(const launcher::Confirmation& confirmation) override;
    void showPanelAgain() override;
    void hidePanel() override;
    bool panelVisible() const override;
    void showHud(const std::string& text) override;
    void recordActivity(launcher::SystemAction action) override;

    Links links_;
    std::unique_ptr<launcher::SystemActionFlow> systemFlow_;
    std::unique_ptr<launcher::LauncherActions> actions_;
    std::vector<std::string> selectionPaths_;
    std::optional<std::string> contextFolder_;
    // The suggestion candidates folded once, scored on each keystroke.
    launcher::SuggestionCandidateCache candidates_;
};

}  // namespace tarnix::panel
