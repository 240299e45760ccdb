// The controller's side of the preview: the pane in the split's right-hand
// column, filled from the list's selection, with the content term's first
// match found and scrolled to, and the find keys reaching it; over it the
// text preview of clipboard, snippet and answer rows.
#include <QApplication>
#include <QFileInfo>
#include <QSplitter>

#include "engine_client/engine_client.h"
#include "engine_client/result_text.h"
#include "panel/action_service.h"
#include "panel/panel_controller.h"
#include "panel/panel_logic.h"
#include "panel/panel_photos.h"
#include "panel/selection_actions.h"
#include "platform/appearance/appearance.h"
#include "preview/ui/clipboard_text_preview.h"
#include "preview/ui/preview_pane.h"
#include "preview/ui/text_host.h"
#include "results/accessibility_labels.h"
#include "results/query_presentation.h"
#include "results/results_table.h"
#include "settings/settings.h"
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

// Asks about unsaved preview edits with the panel kept open while the
// question is up (a modal dialog takes the focus from the panel).
bool confirmPreviewDiscard(preview::PreviewPane& pane, bool& presentingModal) {
    if (!pane.isDirty()) return true;
    presentingModal = true;
    const bool goOn = pane.confirmDiscardIfDirty();
    presentingModal = false;
    return goOn;
}

// Shows `urls` in the pane, which asks first while the user keeps unsaved
// edits of another file; the footer leaves editing when the edit ended.
void showInPane(preview::PreviewPane& pane, const std::vector<QUrl>& urls, bool& presentingModal,
                FooterBar& footer) {
    const bool wasEditing = pane.isEditing();
    presentingModal = pane.isDirty();
    pane.show(urls);
    presentingModal = false;
    if (wasEditing && !pane.isEditing()) footer.setEditing(false, false);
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

void PanelController::buildPreviewPane(QSplitter* split) {
    preview::PreviewPaneOptions options;
    options.appearance.isDark = [] { return Glass::isDark(); };
    options.debounceMs =
        int(std::clamp<std::int64_t>(currentSettings().preview.debounceMs, 0, 1000));
    auto* column = new PreviewColumn(split);
    previewPane_ = new preview::PreviewPane(std::move(options), column);
    if (ActionService* actions = options_.actions)
        connect(previewPane_, &preview::PreviewPane::announcement, this,
                [actions](const QString& text) { actions->announce(text); });
    preview::PreviewAppearance appearance;
    appearance.isDark = [] { return Glass::isDark(); };
    clipboardPreview_ = new preview::ClipboardTextPreview(std::move(appearance), column);
    split->addWidget(column);
}

// The text a clipboard, snippet or answer row previews; none for other rows
// and for an entry or snippet that no longer exists.
std::optional<QString> PanelController::rowPreviewText(const launcher::LauncherRow& row) const {
    if (const auto* copy = row.action.get<launcher::LauncherAction::Copy>())
        return QString::fromStdString(copy->text);
    if (const auto* paste = row.action.get<launcher::LauncherAction::PasteClipboard>()) {
        if (!options_.launcherSources.clipboard) return std::nullopt;
        for (const launcher::ClipboardEntry& e : options_.launcherSources.clipboard->matching({}))
            if (e.id == paste->entry) return QString::fromStdString(e.text);
        return std::nullopt;
    }
    if (const auto* insert = row.action.get<launcher::LauncherAction::InsertSnippet>()) {
        // As stored: its placeholders are expanded only when it is inserted.
        for (const settings::Snippet& snippet : currentSettings().snippets)
            if (snippet.id == insert->snippet) return QString::fromStdString(snippet.expansion);
        return std::nullopt;
    }
    return std::nullopt;
}

bool PanelController::showTextPreview(const launcher::LauncherRow& row) {
    const std::optional<QString> text = rowPreviewText(row);
    if (!text) return false;
    showInPane(*previewPane_, {}, presentingModal_, *footer_);
    previewPane_->hide();
    clipboardPreview_->showText(PanelLogic::cappedPreviewText(*text, kTextPreviewCap));
    clipboardPreview_->raise();
    return true;
}

void PanelController::hideTextPreview() {
    clipboardPreview_->clear();
    previewPane_->QWidget::show();
}

// The preview's keys: Ctrl+G and Ctrl+Shift+G step through the find while
// one is active, Ctrl+Shift+C copies the preview's selected text.
void PanelController::wirePreview() {
    using Kind = SearchCommand::Kind;
    const auto findActive = [this] { return previewPane_->isFindActive(); };
    commands_.add({"preview.findNext", QKeySequence(Qt::CTRL | Qt::Key_G), Kind::findNext,
                   findActive, [this](const SearchCommand&) { previewPane_->findNext(); }});
    commands_.add({"preview.findPrevious", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_G),
                   Kind::findPrevious, findActive,
                   [this](const SearchCommand&) { previewPane_->findPrevious(); }});
    commands_.add({"preview.copySnippet",
                   QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
                   Kind::copySnippet,
                   {},
                   [this](const SearchCommand&) {
                       if (previewPane_->copySelection()) footer_->flashCopied();
                   }});
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, previewPane_,
                [this] { previewPane_->appearanceChanged(); });
    wirePreviewEditing();
}

// Editing the previewed file in place: Ctrl+E starts and stops, Ctrl+S
// saves, also while the editor has the focus; nothing replaces the preview
// while the user keeps unsaved edits.
void PanelController::wirePreviewEditing() {
    using Kind = SearchCommand::Kind;
    const auto save = [this](const SearchCommand&) {
        if (previewPane_->isEditing()) previewPane_->saveEdits();
    };
    const auto toggle = [this](const SearchCommand&) { togglePreviewEditing(); };
    commands_.add(
        {"preview.toggleEdit", QKeySequence(Qt::CTRL | Qt::Key_E), Kind::toggleEdit, {}, toggle});
    commands_.add({"preview.save", QKeySequence(Qt::CTRL | Qt::Key_S), Kind::save, {}, save});
    // The editor types every other key; these two reach the panel first.
    const auto inEditor = [this] {
        return QApplication::focusWidget() == previewPane_->textHost()->textView() &&
               previewPane_->isEditing();
    };
    commands_.add(
        {"preview.editorSave", QKeySequence(Qt::CTRL | Qt::Key_S), std::nullopt, inEditor, save});
    commands_.add({"preview.editorToggleEdit", QKeySequence(Qt::CTRL | Qt::Key_E), std::nullopt,
                   inEditor, toggle});
    connect(previewPane_, &preview::PreviewPane::dirtyDidChange, this, [this](bool dirty) {
        if (previewPane_->isEditing()) footer_->setEditing(true, dirty);
    });
    connect(previewPane_, &preview::PreviewPane::saveCompleted, this,
            [this](const std::optional<QString>& error) {
                if (error) {
                    footer_->showTransientMessage(*error);
                    if (options_.actions)
                        options_.actions->announce(QStringLiteral("Save failed. ") + *error);
                    QApplication::beep();
                    return;
                }
                footer_->setEditing(true, false);
                if (options_.actions) options_.actions->announce(QStringLiteral("Saved"));
            });
    resultsTable_->selectionWillChange = [this] {
        if (!previewPane_->isEditing()) return true;
        if (!confirmPreviewDiscard(*previewPane_, presentingModal_)) return false;
        previewPane_->endEditing();
        footer_->setEditing(false, false);
        return true;
    };
}

void PanelController::togglePreviewEditing() {
    if (!previewPane_->isEditing()) {
        if (const std::optional<QString> refusal = previewPane_->beginEditing()) {
            footer_->showTransientMessage(*refusal);
            if (options_.actions) options_.actions->announce(*refusal);
            QApplication::beep();
            return;
        }
        footer_->setEditing(true, false);
        if (options_.actions)
            options_.actions->announce(
                QStringLiteral("Editing preview. Ctrl+S to save, Ctrl+E to stop."));
        return;
    }
    if (!confirmPreviewDiscard(*previewPane_, presentingModal_)) return;
    previewPane_->endEditing();
    footer_->setEditing(false, false);
    if (options_.actions) options_.actions->announce(QStringLiteral("Stopped editing preview"));
    searchField_->setFocus(Qt::OtherFocusReason);
}

int PanelController::previewSelection(const ResultsSelection& selection) {
    // A new selection's preview replaces the ask card.
    if (askHost_) askHost_->hide();
    // A launcher row: a photo shows its file in the pane (a library photo
    // the file the library keeps for it), a row with a text shows it in the
    // text preview, any other row shows nothing.
    if (const std::optional<launcher::LauncherRow> row = session_.selectedLauncherRow();
        row && selection.all.empty()) {
        previewPane_->find(std::nullopt);
        if (const auto* photo = row->action.get<launcher::LauncherAction::OpenPhoto>()) {
            hideTextPreview();
            std::vector<QUrl> urls;
            if (const std::optional<std::string> path = photos_->previewFile(*photo))
                urls.push_back(QUrl::fromLocalFile(QString::fromStdString(*path)));
            showInPane(*previewPane_, urls, presentingModal_, *footer_);
            return 0;
        }
        if (showTextPreview(*row)) return 0;
        hideTextPreview();
        showInPane(*previewPane_, {}, presentingModal_, *footer_);
        return 0;
    }
    hideTextPreview();
    // One hit of a content search: its matching lines, kept with the hit,
    // and the preview opens at the first one.
    std::vector<engine_client::ContentSnippet> snippets;
    const std::optional<QString> term = contentTerm(searchField_->text());
    if (selection.all.size() == 1 && term && options_.engine) {
        const engine_client::Hit& hit = selection.all.front();
        snippets = options_.engine->contentSnippets(hit.fileId, searchField_->text().toStdString());
        resultsTable_->setSnippets(snippets, hit.path);
    }
    showInPane(*previewPane_, selection.urls, presentingModal_, *footer_);
    // A refresh that keeps the selection previews it again, silently.
    if (options_.actions && selection.urls != announcedPreview_)
        options_.actions->announce(AccessibilityLabels::previewAnnouncement(
            selection.urls, [](const QString& path) { return QFileInfo(path).isDir(); }));
    announcedPreview_ = selection.urls;
    // The engine reads no lines of a PDF: its find runs in the document.
    const bool pdf = selection.all.size() == 1 &&
                     QFileInfo(QString::fromStdString(selection.all.front().path))
                             .suffix()
                             .compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
    if (term && !snippets.empty())
        previewPane_->scheduleFind(term, int(snippets.front().line));
    else if (term && pdf)
        previewPane_->scheduleFind(term, std::nullopt);
    else
        previewPane_->scheduleFind(std::nullopt, std::nullopt);
    // An open Quick Look window follows the selection.
    selection_->followSelection(selection.urls);
    return int(snippets.size());
}

}  // namespace tarnix::panel
