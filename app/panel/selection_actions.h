// SelectionActions: what the panel does with the selected results. It opens
// them and remembers the open, moves them to the Trash, copies their paths,
// changes their tags, lists their related files, shows them in Quick Look,
// in the file manager, in Open With and in the project editor, and says in
// the footer (with a beep) when an action is refused.
//
// The controller makes one with the panel and calls it from the command
// table and the result menu; it reads the selection from the session.
// Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace tarnix::engine_client {
class SearchBackend;
struct Hit;
}  // namespace tarnix::engine_client
namespace tarnix::actions {
class OpenFlow;
}
namespace tarnix::settings {
class SettingsStore;
}

namespace tarnix::panel {

class ActionService;
class FooterBar;
class PanelHost;
class PanelSession;
class ResultServices;
class ResultsTable;

class SelectionActions final : public QObject {
    Q_OBJECT
  public:
    struct Links {
        PanelHost& host;
        PanelSession& session;
        ResultsTable& table;
        FooterBar& footer;
        const settings::SettingsStore& store;
        ActionService* actions = nullptr;                // null: no file commands
        ResultServices* results = nullptr;               // null: no reveal, Open With, editor
        actions::OpenFlow* opening = nullptr;            // null: the desktop opens
        engine_client::SearchBackend* engine = nullptr;  // null: opens are not recorded
    };
    explicit SelectionActions(Links links, QObject* parent = nullptr);

    // Opens a path with its default application for another program (a
    // tarnix://open link); false when refused (the path is not there, or no
    // application opened it). Nothing of it is recorded.
    bool open(const QString& path);
    // Return on files: the first selected hit, unless it is in the Trash.
    void openSelected();
    // An open is remembered: no query is kept for the next show.
    void recordOpen(const QString& path);
    // A file that no application opened: the footer says so (with a beep
    // and an announcement), and Open With is offered for it when it is there.
    void couldNotOpen(const QString& path);

    void trash();
    void copyPath();
    void showTagsMenu();
    // A tag on every selected file is removed, any other added; the change
    // is spoken and the shown query runs again.
    void applyTag(const QString& name, bool removing);
    void addCustomTag();
    // The related-files menu of the selected file, and opening one of it.
    void showRelatedFiles();
    void openRelated(const QUrl& url);
    // Shows or hides Quick Look on the selected files, from the first; an
    // open Quick Look follows the selection.
    void toggleQuickLook();
    bool quickLookVisible() const;
    void followSelection(const std::vector<QUrl>& urls);
    // The selection in the file manager, the open-with menu of its first
    // file, and the project editor of its first hit.
    void reveal();
    void showOpenWith();
    // Open With for this file: the menu at the footer; an open through it is
    // recorded and finishes the action.
    void showOpenWith(const QUrl& file);
    bool openInProjectEditor();

  Q_SIGNALS:
    // Quick Look closed while the panel was shown: the keys go back to it.
    void quickLookClosed();

  private:
    bool refusedAsDeleted(const engine_client::Hit& hit);
    void wireQuickLook();

    Links links_;
};

}  // namespace tarnix::panel
