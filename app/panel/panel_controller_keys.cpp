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

#include "panel/action_service.h"
#include "panel/panel_controller.h"
#include "panel/panel_logic.h"
#include "panel/panel_stores.h"
#include "results/query_presentation.h"
#include "results/results_table.h"
#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "panel/tarnix_panel.h"

namespace tarnix::panel {

namespace {

using Kind = SearchCommand::Kind;

template <typename F, typename... Args>
void call(const F& hook, Args&&... args) {
    if (hook) hook(std::forward<Args>(args)...);
}

bool answer(const std::function<bool()>& hook) { return hook && hook(); }

Qt::KeyboardModifiers modifiersOf(const QKeyEvent& event) { return event.modifiers() & ~Qt::KeypadModifier; }

// The preview's editor while it edits: an editable text view.
bool isEditableTextView(const QWidget* widget) {
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(widget)) return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(widget)) return !edit->isReadOnly();
    return false;
}

}  // namespace

// The panel's key handler: the keys of the panel as a whole first, then the
// search field's router. The first rule that applies decides.
bool PanelController::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = modifiersOf(*event);
    const QString chars = charactersIgnoringModifiers(*event);
    const bool ctrl = mods & Qt::ControlModifier;
    if (mods == Qt::ControlModifier && chars == u"\\" && activeView_ == PanelView::search) {
        call(targets_.showAndFocusHistory);
        return true;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && chars == u"p") {
        call(targets_.togglePin);
        return true;
    }
    if (activeView_ == PanelView::assist) return handleAssistKey(event);

    QWidget* focus = QApplication::focusWidget();
    if (focus && targets_.historyList && focus == targets_.historyList()) {
        if (event->key() == Qt::Key_Escape) {
            searchField_->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
            call(targets_.forgetSelectedHistory);
            return true;
        }
    }
    if (isEditableTextView(focus)) {
        if (ctrl) {
            if (chars == u"s") {
                if (answer(targets_.previewIsEditing)) call(targets_.saveEdits);
                return true;
            }
            if (chars == u"e") {
                call(targets_.togglePreviewEditing);
                return true;
            }
            return false;
        }
        if (event->key() == Qt::Key_Escape) {
            dismiss(false, false);
            return true;
        }
        return false;
    }
    // Another control of the panel handles its own keys.
    if (!ctrl && event->key() != Qt::Key_Escape && focus && focus != searchField_ &&
        focus != resultsTable_->tableView() && focus->window() == panel_.get())
        return false;
    return searchField_->route(event);
}

bool PanelController::handleAssistKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = modifiersOf(*event);
    if (event->key() == Qt::Key_Escape) {
        if (!answer(targets_.assistEscape)) dismiss(true, false);
        return true;
    }
    if ((mods & Qt::ControlModifier) && !(mods & Qt::ShiftModifier) && charactersIgnoringModifiers(*event) == u"j") {
        call(targets_.showSearch);
        return true;
    }
    return targets_.assistKey && targets_.assistKey(event);
}

void PanelController::handle(const SearchCommand& command) {
    if (handleOpening(command)) return;
    switch (command.kind) {
        case Kind::move: resultsTable_->moveSelection(command.value, command.extending); break;
        case Kind::page: pageStep(command.value); break;
        case Kind::first: selectEdge(false); break;
        case Kind::last: selectEdge(true); break;
        case Kind::copyPath: copySelectedPath(); break;
        case Kind::dismiss: dismissSearch(); break;
        case Kind::complete: completeQueryFromSelection(); break;
        case Kind::undo:
            if (options_.actions) options_.actions->undo();
            break;
        case Kind::trash: trashSelected(); break;
        case Kind::settings: call(settingsRequested); break;
        case Kind::copySnippet: call(targets_.copyPreviewSnippet); break;
        case Kind::findNext:
            if (answer(targets_.previewIsFindActive)) call(targets_.findNext);
            break;
        case Kind::findPrevious:
            if (answer(targets_.previewIsFindActive)) call(targets_.findPrevious);
            break;
        case Kind::tags: showTagsMenu(); break;
        case Kind::toggleEdit: call(targets_.togglePreviewEditing); break;
        case Kind::save:
            if (answer(targets_.previewIsEditing)) call(targets_.saveEdits);
            break;
        case Kind::pinClipboard: call(targets_.pinClipboardRow); break;
        case Kind::assist: call(targets_.showAskForSelectionOrAssist); break;
        case Kind::assistWithSelection: call(targets_.showAssistWithSelection); break;
        default: break;
    }
}

// The opening, showing and menu commands.
bool PanelController::handleOpening(const SearchCommand& command) {
    switch (command.kind) {
        case Kind::place: insertSavedPlace(command.value); return true;
        case Kind::open:
            if (!answer(targets_.runLauncherAction)) openSelected();
            return true;
        case Kind::reveal: call(targets_.revealSelected); return true;
        case Kind::openWith: call(targets_.showOpenWith); return true;
        case Kind::info: call(targets_.showWhy, resultsTable_->selectedRow()); return true;
        case Kind::quickLook: call(targets_.quickLook, resultsTable_->selection().urls, 0); return true;
        case Kind::related: call(targets_.showRelatedFiles); return true;
        case Kind::openInEditor: call(targets_.openInProjectEditor); return true;
        case Kind::contextMenu: call(targets_.showContextMenu); return true;
        default: return false;
    }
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
    if (target != start && resultsTable_->selectionWillChange && !resultsTable_->selectionWillChange()) return;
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
    if (answer(targets_.closeWhyPopover)) {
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
    if (updateLauncherMode() && launcherMode_.isFiles()) {
        updateSuggestions();
        searchEngine(text);
    }
}

// Tab: the word at the caret becomes the selected file's name.
void PanelController::completeQueryFromSelection() {
    const ResultsSelection selection = resultsTable_->selection();
    if (selection.all.empty()) {
        const std::optional<LauncherRow> row = resultsTable_->selectedLauncherRow();
        if (row && launcherMode_.isFiles()) replaceQuery(QString::fromStdString(row->title));
        return;
    }
    const QString text = searchField_->text();
    // The caret counts only while the field is being edited; otherwise the
    // name goes at the end.
    const bool editing = QApplication::focusWidget() == searchField_;
    const qsizetype caret = !editing ? text.size()
                            : searchField_->hasSelectedText() ? searchField_->selectionStart()
                                                               : searchField_->cursorPosition();
    const PanelLogic::CompletionEdit edit =
        PanelLogic::replacingAtom(text, caret, QString::fromStdString(selection.all.front().basename));
    searchField_->setText(edit.text);
    if (editing) searchField_->setCursorPosition(int(edit.caretUTF16));
    searchField_->applyPresentation(0);
    filterChips_->show(edit.text);
    syncChipRow();
    if (updateLauncherMode() && launcherMode_.isFiles()) {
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
        texts.push_back(PanelLogic::placeFilter(*currentContextPath_, directoryIsRepository(*currentContextPath_),
                                                  std::nullopt));
    return texts;
}

// The places chip's clear button: the context terms leave the query.
void PanelController::clearContextFilter() {
    QString text = searchField_->text();
    const std::vector<QString> contextTexts = contextTermTexts();
    std::vector<QueryTerm> kept;
    for (const QueryTerm& term : QueryPresentation::filters(text))
        if (std::find(contextTexts.begin(), contextTexts.end(), term.text) != contextTexts.end()) kept.push_back(term);
    if (kept.empty()) return;
    // From the last to the first, so the earlier ranges stay valid.
    std::sort(kept.begin(), kept.end(),
              [](const QueryTerm& a, const QueryTerm& b) { return a.range.location > b.range.location; });
    for (const QueryTerm& term : kept) text.remove(term.range.location, term.range.length);
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"));
    replaceQuery(text.trimmed().replace(whitespaceRun, QStringLiteral(" ")));
}

// Ctrl+1 to Ctrl+3: the saved place with that index becomes a filter.
void PanelController::insertSavedPlace(int index) {
    const std::vector<TarnixPlace>& saved = places_->places();
    if (index < 0 || std::size_t(index) >= saved.size()) {
        const QString message = QStringLiteral("No saved place for Ctrl+") + QString::number(index + 1);
        footer_->showTransientMessage(message);
        if (options_.actions) options_.actions->announce(message);
        QApplication::beep();
        return;
    }
    const QString& path = saved[std::size_t(index)].path;
    const QString term = PanelLogic::placeFilter(path, directoryIsRepository(path), std::nullopt);
    replaceQuery(PanelLogic::insertingTerm(term, searchField_->text()));
}

}  // namespace tarnix::panel
