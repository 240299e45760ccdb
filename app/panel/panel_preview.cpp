#include "panel/panel_preview.h"

#include <QApplication>
#include <QFileInfo>
#include <QSplitter>

#include <algorithm>

#include "engine_client/result_text.h"
#include "engine_client/search_backend.h"
#include "launcher/launcher_sources.h"
#include "panel/action_service.h"
#include "panel/panel_commands.h"
#include "panel/panel_host.h"
#include "panel/panel_logic.h"
#include "panel/panel_photos.h"
#include "platform/appearance/appearance.h"
#include "preview/ui/clipboard_text_preview.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"
#include "results/accessibility_labels.h"
#include "results/query_presentation.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "style/glass.h"

namespace tarnix::panel {

namespace {

// The value of the query's content filter, if it has one.
std::optional<QString> contentTerm(const QString& query) {
    std::vector<engine_client::QueryTerm> terms;
    for (const QueryTerm& t : QueryPresentation::terms(query))
        terms.push_back({t.text.toStdString(),
                         t.filterKey ? std::optional(t.filterKey->toStdString()) : std::nullopt});
    const auto term = engine_client::ContentQuery::term(terms);
    if (!term) return std::nullopt;
    return QString::fromStdString(*term);
}

// The preview column: the pane and the text preview fill it alike; the
// text preview lies over the pane while it shows.
class PreviewColumn final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void resizeEvent(QResizeEvent*) override {
        for (QObject* child : children())
            if (auto* w = qobject_cast<QWidget*>(child)) w->setGeometry(rect());
    }
};

// Texts longer than this (UTF-8 bytes) are cut before they reach the view.
constexpr qsizetype kTextPreviewCap = 100000;

}  // namespace

PanelPreview::PanelPreview(Links links, QObject* parent) : QObject(parent), links_(links) {}

// The list may outlive the preview (it is the panel window's): its veto of
// a selection change no longer asks about edits.
PanelPreview::~PanelPreview() {
    links_.table.selectionWillChange = nullptr;
}

void PanelPreview::build(QSplitter* split) {
    preview::PreviewPaneOptions options;
    options.appearance.isDark = [] { return Glass::isDark(); };
    options.debounceMs =
        int(std::clamp<std::int64_t>(links_.store.settings().preview.debounceMs, 0, 1000));
    auto* column = new PreviewColumn(split);
    pane_ = new preview::PreviewPane(std::move(options), column);
    if (ActionService* actions = links_.actions)
        connect(pane_, &preview::PreviewPane::announcement, this,
                [actions](const QString& text) { actions->announce(text); });
    preview::PreviewAppearance appearance;
    appearance.isDark = [] { return Glass::isDark(); };
    textPreview_ = new preview::ClipboardTextPreview(std::move(appearance), column);
    split->addWidget(column);
}

void PanelPreview::say(const QString& text) {
    if (links_.actions) links_.actions->announce(text);
}

// A refusal: in the footer, spoken, with the beep.
void PanelPreview::refuse(const QString& text) {
    Q_EMIT message(text);
    say(text);
    links_.host.refusalBeep();
}

// The preview's keys: Ctrl+G and Ctrl+Shift+G step through the find while
// one is active, Ctrl+Shift+C copies the preview's selected text.
void PanelPreview::registerCommands(PanelCommandTable& commands) {
    using Kind = SearchCommand::Kind;
    const auto findActive = [this] { return pane_->isFindActive(); };
    commands.add({"preview.findNext", QKeySequence(Qt::CTRL | Qt::Key_G), Kind::findNext,
                  findActive, [this](const SearchCommand&) { pane_->findNext(); }});
    commands.add({"preview.findPrevious", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G),
                  Kind::findPrevious, findActive,
                  [this](const SearchCommand&) { pane_->findPrevious(); }});
    commands.add({"preview.copySnippet",
                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                  Kind::copySnippet,
                  {},
                  [this](const SearchCommand&) {
                      if (pane_->copySelection()) Q_EMIT copied();
                  }});
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, pane_,
                [this] { pane_->appearanceChanged(); });
    wireEditing(commands);
}

// Editing the previewed file in place: Ctrl+E starts and stops, Ctrl+S
// saves, also while the editor has the focus; nothing replaces the preview
// while the user keeps unsaved edits.
void PanelPreview::wireEditing(PanelCommandTable& commands) {
    using Kind = SearchCommand::Kind;
    const auto save = [this](const SearchCommand&) {
        if (pane_->isEditing()) pane_->saveEdits();
    };
    const auto toggle = [this](const SearchCommand&) { toggleEditing(); };
    commands.add(
        {"preview.toggleEdit", QKeySequence(Qt::CTRL | Qt::Key_E), Kind::toggleEdit, {}, toggle});
    commands.add({"preview.save", QKeySequence(Qt::CTRL | Qt::Key_S), Kind::save, {}, save});
    // The editor types every other key; these two reach the panel first.
    const auto inEditor = [this] {
        return QApplication::focusWidget() == pane_->textHost()->textView() && pane_->isEditing();
    };
    commands.add(
        {"preview.editorSave", QKeySequence(Qt::CTRL | Qt::Key_S), std::nullopt, inEditor, save});
    commands.add({"preview.editorToggleEdit", QKeySequence(Qt::CTRL | Qt::Key_E), std::nullopt,
                  inEditor, toggle});
    connect(pane_, &preview::PreviewPane::dirtyDidChange, this, [this](bool dirty) {
        if (pane_->isEditing()) Q_EMIT editingChanged(true, dirty);
    });
    connect(pane_, &preview::PreviewPane::saveCompleted, this,
            [this](const std::optional<QString>& error) {
                if (error) {
                    Q_EMIT message(*error);
                    say(QStringLiteral("Save failed. ") + *error);
                    links_.host.refusalBeep();
                    return;
                }
                Q_EMIT editingChanged(true, false);
                say(QStringLiteral("Saved"));
            });
    links_.table.selectionWillChange = [this] { return endEditingAsking(); };
}

// Asks about unsaved edits with the panel kept open while the question is
// up (a modal dialog takes the focus from the panel).
bool PanelPreview::confirmDiscard() {
    if (!pane_->isDirty()) return true;
    links_.host.menuPresented(true);
    const bool goOn = pane_->confirmDiscardIfDirty();
    links_.host.menuPresented(false);
    return goOn;
}

bool PanelPreview::endEditingAsking() {
    if (!pane_->isEditing()) return true;
    if (!confirmDiscard()) return false;
    pane_->endEditing();
    Q_EMIT editingChanged(false, false);
    return true;
}

void PanelPreview::toggleEditing() {
    if (!pane_->isEditing()) {
        if (const std::optional<QString> refusal = pane_->beginEditing()) {
            refuse(*refusal);
            return;
        }
        Q_EMIT editingChanged(true, false);
        say(QStringLiteral("Editing preview. Ctrl+S to save, Ctrl+E to stop."));
        return;
    }
    if (!endEditingAsking()) return;
    say(QStringLiteral("Stopped editing preview"));
    links_.host.focusSearchField();
}

// Shows `urls` in the pane, which asks first while the user keeps unsaved
// edits of another file; the footer leaves editing when the edit ended.
void PanelPreview::showInPane(const std::vector<QUrl>& urls) {
    const bool wasEditing = pane_->isEditing();
    links_.host.menuPresented(pane_->isDirty());
    pane_->show(urls);
    links_.host.menuPresented(false);
    if (wasEditing && !pane_->isEditing()) Q_EMIT editingChanged(false, false);
}

// The text a clipboard, snippet or answer row previews; none for other rows
// and for an entry or snippet that no longer exists.
std::optional<QString> PanelPreview::rowText(const launcher::LauncherRow& row) const {
    if (const auto* copy = row.action.get<launcher::LauncherAction::Copy>())
        return QString::fromStdString(copy->text);
    if (const auto* paste = row.action.get<launcher::LauncherAction::PasteClipboard>()) {
        if (!links_.clipboard) return std::nullopt;
        for (const launcher::ClipboardEntry& e : links_.clipboard->matching({}))
            if (e.id == paste->entry) return QString::fromStdString(e.text);
        return std::nullopt;
    }
    if (const auto* insert = row.action.get<launcher::LauncherAction::InsertSnippet>()) {
        // As stored: its placeholders are expanded only when it is inserted.
        for (const settings::Snippet& snippet : links_.store.settings().snippets)
            if (snippet.id == insert->snippet) return QString::fromStdString(snippet.expansion);
        return std::nullopt;
    }
    return std::nullopt;
}

bool PanelPreview::showText(const launcher::LauncherRow& row) {
    const std::optional<QString> text = rowText(row);
    if (!text) return false;
    showInPane({});
    pane_->hide();
    textPreview_->showText(PanelLogic::cappedPreviewText(*text, kTextPreviewCap));
    textPreview_->raise();
    return true;
}

void PanelPreview::hideText() {
    textPreview_->clear();
    pane_->QWidget::show();
}

int PanelPreview::show(const ResultsSelection& selection,
                       const std::optional<launcher::LauncherRow>& row, const QString& query) {
    // A launcher row: a photo shows its file in the pane (a library photo
    // the file the library keeps for it), a row with a text shows it in the
    // text preview, any other row shows nothing.
    if (row && selection.all.empty()) {
        pane_->find(std::nullopt);
        if (const auto* photo = row->action.get<launcher::LauncherAction::OpenPhoto>()) {
            hideText();
            std::vector<QUrl> urls;
            if (const std::optional<std::string> path = links_.photos.previewFile(*photo))
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(*path)));
            showInPane(urls);
            return 0;
        }
        if (showText(*row)) return 0;
        hideText();
        showInPane({});
        return 0;
    }
    hideText();
    // One hit of a content search: its matching lines, kept with the hit,
    // and the preview opens at the first one.
    std::vector<engine_client::ContentSnippet> snippets;
    const std::optional<QString> term = contentTerm(query);
    if (selection.all.size() == 1 && term && links_.engine) {
        const engine_client::Hit& hit = selection.all.front();
        snippets = links_.engine->contentSnippets(hit.fileId, hit.path, query.toStdString());
        links_.table.setSnippets(snippets, hit.path);
    }
    showInPane(selection.urls);
    // A refresh that keeps the selection previews it again, silently.
    if (links_.actions && selection.urls != announced_)
        links_.actions->announce(AccessibilityLabels::previewAnnouncement(
            selection.urls, [](const QString& path) { return QFileInfo(path).isDir(); }));
    announced_ = selection.urls;
    // The engine reads no lines of a PDF: its find runs in the document.
    const bool pdf = selection.all.size() == 1 &&
                     QFileInfo(QString::fromStdString(selection.all.front().path))
                             .suffix()
                             .compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    if (term && !snippets.empty())
        pane_->scheduleFind(term, int(snippets.front().line));
    else if (term && pdf)
        pane_->scheduleFind(term, std::nullopt);
    else
        pane_->scheduleFind(std::nullopt, std::nullopt);
    return int(snippets.size());
}

}  // namespace tarnix::panel

#include "moc_panel_preview.cpp"
