// The panel's keyboard: the key handler that sees every key of the panel
// first, the dispatch of the search field's commands, and the query edits
// those commands make (Escape, Tab completion, saved places, the context
// filter).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QListView>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

#include <algorithm>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "panel/action_service.h"
#include "panel/history_column.h"
#include "panel/panel_assist.h"
#include "panel/panel_controller.h"
#include "panel/panel_launcher.h"
#include "panel/panel_logic.h"
#include "panel/panel_photos.h"
#include "panel/panel_preview.h"
#include "panel/panel_stores.h"
#include "panel/selection_actions.h"
#include "panel/tarnix_panel.h"
#include "preview/ui/preview_pane.h"
#include "results/query_presentation.h"
#include "results/ranking_popover.h"
#include "results/results_table.h"

namespace tarnix::panel {

namespace {

using Kind = SearchCommand::Kind;

Qt::KeyboardModifiers modifiersOf(const QKeyEvent& event) {
    return event.modifiers() & ~Qt::KeypadModifier;
}

// An editable text view of the panel has the focus.
bool isEditableTextView(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

}  // namespace

// Every command of the panel's own views; the preview adds its own
// (PanelPreview::registerCommands), the views built later (launcher rows, clipboard, settings)
// theirs.
void PanelController::registerCommands() {
    const auto add = [this](std::string id, QKeySequence keys, std::optional<Kind> kind,
                            std::function<void(const SearchCommand&)> run,
                            std::function<bool()> enabled = {}) {
        commands_.add({std::move(id), std::move(keys), kind, std::move(enabled), std::move(run)});
    };
    // The panel's own keys, before the field's.
    add(
        "panel.history", QKeySequence(Qt::CTRL | Qt::Key_Backslash), std::nullopt,
        [this](const SearchCommand&) { history_->showAndFocus(); },
        [this] { return activeView_ == PanelView::search; });
    add("panel.pin", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), std::nullopt,
        [this](const SearchCommand&) { togglePin(); });
    // The list.
    add("list.move", QKeySequence(Qt::Key_Down), Kind::move,
        [this](const SearchCommand& c) { resultsTable_->moveSelection(c.value, c.extending); });
    add("list.page", QKeySequence(Qt::Key_PageDown), Kind::page,
        [this](const SearchCommand& c) { pageStep(c.value); });
    add("list.first", QKeySequence(Qt::Key_Home), Kind::first,
        [this](const SearchCommand&) { selectEdge(false); });
    add("list.last", QKeySequence(Qt::Key_End), Kind::last,
        [this](const SearchCommand&) { selectEdge(true); });
    // The query.
    add("query.place", QKeySequence(Qt::CTRL | Qt::Key_1), Kind::place,
        [this](const SearchCommand& c) { insertSavedPlace(c.value); });
    add("query.complete", QKeySequence(Qt::Key_Tab), Kind::complete,
        [this](const SearchCommand&) { completeQueryFromSelection(); });
    add("panel.dismiss", QKeySequence(Qt::Key_Escape), Kind::dismiss,
        [this](const SearchCommand&) { dismissSearch(); });
    // The selection.
    // Return performs a launcher row's action, and opens the files otherwise.
    add("result.open", QKeySequence(Qt::Key_Return), Kind::open, [this](const SearchCommand&) {
        if (!runLauncherAction()) selection_->openSelected();
    });
    add("result.reveal", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return), Kind::reveal,
        [this](const SearchCommand&) {
            const std::optional<LauncherRow> row = session_.selectedLauncherRow();
            if (!row || !photos_->reveal(*row)) selection_->reveal();
        });
    add("result.openInEditor", QKeySequence(Qt::CTRL | Qt::Key_Return), Kind::openInEditor,
        [this](const SearchCommand&) { selection_->openInProjectEditor(); });
    add("result.openWith", QKeySequence(Qt::CTRL | Qt::Key_O), Kind::openWith,
        [this](const SearchCommand&) { selection_->showOpenWith(); });
    add("result.contextMenu", QKeySequence(Qt::Key_Menu), Kind::contextMenu,
        [this](const SearchCommand&) { showContextMenu(); });
    add("result.info", QKeySequence(Qt::CTRL | Qt::Key_I), Kind::info,
        [this](const SearchCommand&) { showWhy(); });
    add("result.quickLook", QKeySequence(Qt::Key_Space), Kind::quickLook,
        [this](const SearchCommand&) { selection_->toggleQuickLook(); });
    add("result.related", QKeySequence(Qt::CTRL | Qt::Key_R), Kind::related,
        [this](const SearchCommand&) { selection_->showRelatedFiles(); });
    add("result.copyPath", QKeySequence(Qt::CTRL | Qt::Key_C), Kind::copyPath,
        [this](const SearchCommand&) { selection_->copyPath(); });
    add("result.trash", QKeySequence(Qt::CTRL | Qt::Key_Delete), Kind::trash,
        [this](const SearchCommand&) {
            if (!launcher_->removeClipboardEntry(session_.selectedLauncherRow()))
                selection_->trash();
        });
    add("clipboard.pin", QKeySequence(Qt::CTRL | Qt::Key_P), Kind::pinClipboard,
        [this](const SearchCommand&) {
            launcher_->pinClipboardRow(session_.selectedLauncherRow());
        });
    add("result.undo", QKeySequence(Qt::CTRL | Qt::Key_Z), Kind::undo,
        [this](const SearchCommand&) {
            if (options_.actions) options_.actions->undo();
        });
    add("result.tags", QKeySequence(Qt::CTRL | Qt::Key_T), Kind::tags,
        [this](const SearchCommand&) { selection_->showTagsMenu(); });
    // The assistant.
    if (options_.assist) {
        add("panel.assist", QKeySequence(Qt::CTRL | Qt::Key_J), Kind::assist,
            [this](const SearchCommand&) { showAskForSelectionOrAssist(); });
        add("panel.assistWithSelection", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J),
            Kind::assistWithSelection,
            [this](const SearchCommand&) { showAssist(true, std::nullopt); });
    }
    // The program's other windows, and its quit, as the tray menu names them.
    if (options_.settings) {
        add("app.settings", QKeySequence(Qt::CTRL | Qt::Key_Comma), Kind::settings,
            [this](const SearchCommand&) { options_.settings->showSettings(); });
        add("app.quit", QKeySequence(Qt::CTRL | Qt::Key_Q), std::nullopt,
            [this](const SearchCommand&) { options_.settings->quit(); });
    }
}

// The panel's key handler: the keys of the panel as a whole first, then the
// search field's router. The first rule that applies decides.
bool PanelController::handleKey(QKeyEvent* event) {
    if (activeView_ == PanelView::assist && assist_->available()) return assist_->handleKey(event);
    QWidget* focus = QApplication::focusWidget();
    // The ask card keeps its typing, Return and Escape (which closes the
    // card, not the panel); the panel's Ctrl keys still apply.
    if (focus && assist_->askCard()->isShowingCard() && assist_->askCard()->isAncestorOf(focus) &&
        !(modifiersOf(*event) & Qt::ControlModifier))
        return false;
    if (const PanelCommand* command = commands_.forPanelKey(*event);
        command && PanelCommandTable::perform(*command, SearchCommand{}))
        return true;

    if (history_->handleKey(*event, focus)) return true;
    // The preview's find field keeps its keys: typing, Return and Escape
    // (which closes the find bar).
    if (preview_->pane()->isFindField(focus)) return false;
    const bool ctrl = modifiersOf(*event) & Qt::ControlModifier;
    if (isEditableTextView(focus)) {
        if (!ctrl && event->key() == Qt::Key_Escape) {
            dismiss(false, false);
            return true;
        }
        return false;
    }
    if (focus && focus == resultsTable_->tableView()) {
        if (searchField_->route(event)) return true;
        // Typing while the list has the focus goes on in the field.
        const QString text = event->text();
        if (ctrl ||
            !(event->key() == Qt::Key_Backspace || (!text.isEmpty() && text.front().isPrint())))
            return false;
        searchField_->setFocus(Qt::OtherFocusReason);
        QKeyEvent typed(event->type(), event->key(), event->modifiers(), text,
                        event->isAutoRepeat(), static_cast<ushort>(event->count()));
        QCoreApplication::sendEvent(searchField_, &typed);
        return true;
    }
    // Another control of the panel handles its own keys.
    if (!ctrl && event->key() != Qt::Key_Escape && focus && focus != searchField_ &&
        focus->window() == panel_.get())
        return false;
    return searchField_->route(event);
}

// The field's commands: a kind no command answers (a view not built yet)
// does nothing.
void PanelController::handle(const SearchCommand& command) {
    if (const PanelCommand* entry = commands_.forFieldKind(command.kind))
        PanelCommandTable::perform(*entry, command);
}

// A page of rows from the selection (or the first selectable row), counting
// only selectable rows; the list's veto is asked before anything changes.
void PanelController::pageStep(int direction) {
    const std::vector<Row>& rows = resultsTable_->rows();
    if (rows.empty()) return;
    QListView* view = resultsTable_->tableView();
    const int rowHeight = std::max(1, view->sizeHintForRow(0));
    const int visible = std::max(1, view->viewport()->height() / rowHeight);
    int start = resultsTable_->selectedRow();
    if (start < 0) start = firstSelectable(rows).value_or(0);
    const int target = walkSelectable(rows, start, direction * visible);
    if (target != start && resultsTable_->selectionWillChange &&
        !resultsTable_->selectionWillChange())
        return;
    resultsTable_->select(target);
}

void PanelController::selectEdge(bool last) {
    const std::vector<Row>& rows = resultsTable_->rows();
    if (!last) {
        if (const std::optional<int> first = firstSelectable(rows)) resultsTable_->select(*first);
        return;
    }
    for (int row = int(rows.size()) - 1; row >= 0; --row) {
        if (rows[std::size_t(row)].selectable()) {
            resultsTable_->select(row);
            return;
        }
    }
}

// Escape peels off one layer per press: an explanation popover, the help,
// the query, then the panel.
void PanelController::dismissSearch() {
    if (rankingPopover_->closeWhyPopover()) {
        searchField_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (helpPopover_ && helpPopover_->isVisible()) {
        helpPopover_->close();
        helpPopover_.reset();
        searchField_->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!searchField_->text().isEmpty()) {
        replaceQuery(QString());
        return;
    }
    dismiss(true, false);
}

void PanelController::replaceQuery(const QString& text) {
    searchField_->setText(text);
    searchField_->setCursorPosition(int(text.size()));
    searchField_->applyPresentation(0);
    filterErrorLabel_->setVisible(false);
    filterChips_->show(text);
    syncChipRow();
    if (updateLauncherMode() && session_.mode().isFiles()) {
        updateSuggestions();
        searchEngine(text);
    }
}

// Tab: the word at the caret becomes the selected file's name.
void PanelController::completeQueryFromSelection() {
    const ResultsSelection selection = session_.selection();
    if (selection.all.empty()) {
        const std::optional<LauncherRow> row = session_.selectedLauncherRow();
        if (row && session_.mode().isFiles()) replaceQuery(QString::fromStdString(row->title));
        return;
    }
    const QString text = searchField_->text();
    // The caret counts only while the field is being edited; otherwise the
    // name goes at the end.
    const bool editing = QApplication::focusWidget() == searchField_;
    const qsizetype caret = !editing                          ? text.size()
                            : searchField_->hasSelectedText() ? searchField_->selectionStart()
                                                              : searchField_->cursorPosition();
    const PanelLogic::CompletionEdit edit = PanelLogic::replacingAtom(
        text, caret, QString::fromStdString(selection.all.front().basename));
    searchField_->setText(edit.text);
    if (editing) searchField_->setCursorPosition(int(edit.caretUTF16));
    searchField_->applyPresentation(0);
    filterChips_->show(edit.text);
    syncChipRow();
    if (updateLauncherMode() && session_.mode().isFiles()) {
        updateSuggestions();
        searchEngine(edit.text);
    }
}

bool PanelController::directoryIsRepository(const QString& path) {
    if (path.isEmpty()) return false;
    QString folder = QFileInfo(path).absoluteFilePath();
    const QFileInfo start(folder);
    if (start.exists() && !start.isDir()) folder = start.absolutePath();
    while (true) {
        const QFileInfo git(QDir(folder).filePath(QStringLiteral(".git")));
        if (git.exists() || git.isSymLink()) return true;
        // The parent of the root is the root.
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) return false;
        folder = parent;
    }
}

std::vector<QString> PanelController::contextTermTexts() const {
    std::vector<QString> texts{QStringLiteral("in:."), QStringLiteral("repo:.")};
    if (currentContextPath_)
        texts.push_back(PanelLogic::placeFilter(
            *currentContextPath_, directoryIsRepository(*currentContextPath_), std::nullopt));
    return texts;
}

// The places chip's clear button: the context terms leave the query.
void PanelController::clearContextFilter() {
    QString text = searchField_->text();
    const std::vector<QString> contextTexts = contextTermTexts();
    std::vector<QueryTerm> kept;
    for (const QueryTerm& term : QueryPresentation::filters(text))
        if (std::find(contextTexts.begin(), contextTexts.end(), term.text) != contextTexts.end())
            kept.push_back(term);
    if (kept.empty()) return;
    // From the last to the first, so the earlier ranges stay valid.
    std::sort(kept.begin(), kept.end(), [](const QueryTerm& a, const QueryTerm& b) {
        return a.range.location > b.range.location;
    });
    for (const QueryTerm& term : kept) text.remove(term.range.location, term.range.length);
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"));
    replaceQuery(text.trimmed().replace(whitespaceRun, QStringLiteral(" ")));
}

// Ctrl+1 to Ctrl+3: the saved place with that index becomes a filter.
void PanelController::insertSavedPlace(int index) {
    const std::vector<TarnixPlace>& saved = places_->places();
    if (index < 0 || std::size_t(index) >= saved.size()) {
        const QString message =
            QStringLiteral("No saved place for Ctrl+") + QString::number(index + 1);
        footer_->showTransientMessage(message);
        if (options_.actions) options_.actions->announce(message);
        refusalBeep();
        return;
    }
    const QString& path = saved[std::size_t(index)].path;
    const QString term = PanelLogic::placeFilter(path, directoryIsRepository(path), std::nullopt);
    replaceQuery(PanelLogic::insertingTerm(term, searchField_->text()));
}

}  // namespace tarnix::panel
