// PanelPreview: the preview column in the split's right-hand column. It
// shows the selected files in the preview pane (one hit of a content search
// opened at its first matching line, the find keys reaching it), a photo
// row's file, and the text of a clipboard, snippet or answer row in the
// text preview that lies over the pane. It edits the previewed file in
// place (Ctrl+E, Ctrl+S) and asks before unsaved edits are dropped.
//
// The controller builds it into the split, registers its keys and hands it
// each new selection. What the footer shows of it (editing, dirty, copied, a
// message) it says by signals. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

#include "launcher/launcher_row.h"

class QSplitter;

namespace tarnix::engine_client {
class SearchBackend;
}
namespace tarnix::launcher {
class ClipboardSource;
}
namespace tarnix::settings {
class SettingsStore;
}
namespace tarnix::preview {
class ClipboardTextPreview;
class PreviewPane;
}  // namespace tarnix::preview

namespace tarnix::panel {

class ActionService;
class PanelCommandTable;
class PanelHost;
class PanelPhotos;
class ResultsTable;
struct ResultsSelection;

class PanelPreview final : public QObject {
    Q_OBJECT
  public:
    struct Links {
        PanelHost& host;
        ResultsTable& table;
        const settings::SettingsStore& store;
        PanelPhotos& photos;
        ActionService* actions = nullptr;                      // null: nothing is spoken
        engine_client::SearchBackend* engine = nullptr;        // null: no matching lines
        const launcher::ClipboardSource* clipboard = nullptr;  // null: no clipboard texts
    };
    explicit PanelPreview(Links links, QObject* parent = nullptr);
    ~PanelPreview() override;

    // The column with the pane and the text preview, added to `split`.
    void build(QSplitter* split);
    // The preview's keys: the find steps, copying its selection, editing.
    void registerCommands(PanelCommandTable& commands);

    // Previews the selected files, or the selected launcher row when no
    // file is selected; `query` is the search field's text. Returns the
    // number of content matches of a single selected hit.
    int show(const ResultsSelection& selection, const std::optional<launcher::LauncherRow>& row,
             const QString& query);
    // The text preview leaves; the pane shows again.
    void hideText();
    // Unsaved edits: asks whether to drop them (the panel kept open while
    // the question is up); false when the user keeps them, which cancels
    // what asked. Editing ends either way it goes on.
    bool endEditingAsking();
    void toggleEditing();

    preview::PreviewPane* pane() const { return pane_; }
    preview::ClipboardTextPreview* textPreview() const { return textPreview_; }

  Q_SIGNALS:
    // The footer's editing state: editing, with unsaved changes or not.
    void editingChanged(bool editing, bool dirty);
    void copied();
    void message(const QString& text);

  private:
    void wireEditing(PanelCommandTable& commands);
    void showInPane(const std::vector<QUrl>& urls);
    bool confirmDiscard();
    bool showText(const launcher::LauncherRow& row);
    std::optional<QString> rowText(const launcher::LauncherRow& row) const;
    void refuse(const QString& text);
    void say(const QString& text);

    Links links_;
    preview::PreviewPane* pane_ = nullptr;
    preview::ClipboardTextPreview* textPreview_ = nullptr;
    std::vector<QUrl> announced_;  // what the last preview announcement named
};

}  // namespace tarnix::panel
