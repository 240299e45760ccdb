// The panel's assistant view: Ctrl+J and Ctrl+Shift+J switch to it (or show
// the ask card first when a file is selected), Ctrl+J switches back to the
// search with its query, and each view shows its own chrome. The field is
// the question field while the assistant is shown; the assistant's keys,
// Escape and focus ring go through the AssistLink the Application handed in.
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "engine_client/search_backend.h"
#include "log/tarnix_log.h"
#include "panel/action_service.h"
#include "panel/ask_selection_card_host.h"
#include "panel/assist_link.h"
#include "panel/history_column.h"
#include "panel/panel_controller.h"
#include "panel/panel_preview.h"
#include "panel/tarnix_panel.h"
#include "preview/ui/clipboard_text_preview.h"
#include "preview/ui/preview_pane.h"
#include "results/ranking_popover.h"
#include "results/results_table.h"

namespace tarnix::panel {

namespace {

const QString kAssistHelp = QStringLiteral(
    "Type a question about the context on the left and press Return. Ctrl+J returns to file "
    "search. Escape closes Tarnix and keeps this session.");
const QString kSearchHelp = QStringLiteral(
    "Type to search. Up and Down move the selection. Return opens. Tab completes the selected "
    "name, or moves focus with keyboard navigation enabled.");

bool isFolder(const engine_client::Hit& hit) {
    return hit.kind == 2;
}
bool isDeleted(const engine_client::Hit& hit) {
    return hit.hitFlags & 0x10;
}

}  // namespace

// The assistant's pane in the body beside the search's, its answer-source
// control in the query row; the panel is the assistant's host.
void PanelController::wireAssist(QVBoxLayout* bodyLayout, QHBoxLayout* queryRow) {
    askHost_ = new AskSelectionCardHost(options_.askCard, preview_->pane()->parentWidget());
    if (!options_.assist) return;
    AssistLink& assist = *options_.assist;
    QWidget* view = assist.view();
    view->setParent(bodyLayout->parentWidget());
    bodyLayout->insertWidget(1, view, 1);
    view->hide();
    QWidget* mode = assist.modeControl();
    mode->setParent(queryRow->parentWidget());
    queryRow->insertWidget(1, mode, 0, Qt::AlignVCenter);
    mode->hide();

    assist.setHost(this);
    // The question is the field's text while the assistant is shown.
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (activeView_ == PanelView::assist) options_.assist->setDraftQuestion(text);
    });
}

bool PanelController::questionIsFocused() const {
    return QApplication::focusWidget() == searchField_;
}

void PanelController::openAssistSettings() {
    if (options_.settings) options_.settings->showAssistSettings();
}

QWidget* PanelController::hostWindow() const {
    return panel_.get();
}

void PanelController::dismissOverlay() {
    dismiss(true, false);
}

void PanelController::showQuestion(const QString& text) {
    if (activeView_ == PanelView::assist && searchField_->text() != text)
        searchField_->setText(text);
}

void PanelController::focusQuestionField() {
    searchField_->setFocus(Qt::OtherFocusReason);
    searchField_->deselect();
    searchField_->setCursorPosition(int(searchField_->text().size()));
}

void PanelController::showAskForSelectionOrAssist() {
    if (askHost_->isShowingCard()) {
        askHost_->hide();
        showAssist(false, std::nullopt);
        return;
    }
    const ResultsSelection selection = session_.selection();
    if (!selection.all.empty() && !isFolder(selection.all.front()) &&
        !isDeleted(selection.all.front())) {
        preview_->hideText();
        preview_->pane()->find(std::nullopt);
        const QPointer<PanelController> self(this);
        askHost_->show(QUrl::fromLocalFile(QString::fromStdString(selection.all.front().path)),
                       [self] {
                           if (self) self->searchField_->setFocus(Qt::OtherFocusReason);
                       });
        return;
    }
    showAssist(false, std::nullopt);
}

void PanelController::showAssist(bool attachingSelection, const std::optional<QString>& question) {
    if (!options_.assist) return;
    AssistLink& assist = *options_.assist;
    if (!isVisible()) show();
    if (activeView_ == PanelView::assist) {
        focusQuestionField();
        return;
    }
    // The file selected when the key was pressed: the list may redraw
    // while the save question is up.
    const ResultsSelection selection = session_.selection();
    const std::optional<engine_client::Hit> hit =
        selection.all.empty() ? std::nullopt : std::optional(selection.all.front());
    askHost_->hide();
    preview_->hideText();
    // Unsaved edits the user keeps cancel the switch.
    if (!preview_->endEditingAsking()) return;
    searchQueryBeforeAssist_ = searchField_->text();
    // A late answer to the search is dropped.
    if (options_.engine) options_.engine->cancelCurrentQuery();
    rankingPopover_->closeWhyPopover();
    if (helpPopover_) {
        helpPopover_->close();
        helpPopover_.reset();
    }
    activeView_ = PanelView::assist;
    applyViewChrome();
    if (question && !question->isEmpty()) assist.setDraftQuestion(*question);
    searchField_->setText(assist.draftQuestion());
    focusQuestionField();
    if (attachingSelection) {
        if (!hit)
            assist.setContextMessage(
                QStringLiteral("No file was selected in search. Add a document with ") +
                keyLegend(QStringLiteral("⌘O")) + QStringLiteral("."));
        else if (isFolder(*hit))
            assist.setContextMessage(QStringLiteral("“") + QString::fromStdString(hit->basename) +
                                     QStringLiteral("” is a folder. Choose a text document."));
        else
            assist.attach({QUrl::fromLocalFile(QString::fromStdString(hit->path))});
    }
    if (options_.actions)
        options_.actions->announce(QStringLiteral(
            "Ask Tarnix. Add context on the left, type a question, and press Return."));
    shell::TarnixLog::event(shell::TarnixLog::Logger::overlay, "assist: opened");
}

void PanelController::showSearch() {
    if (activeView_ == PanelView::search) return;
    activeView_ = PanelView::search;
    applyViewChrome();
    searchField_->clear();
    replaceQuery(searchQueryBeforeAssist_);
    focusQuestionField();
    if (options_.actions) options_.actions->announce(QStringLiteral("Search files"));
}

void PanelController::applyViewChrome() {
    const bool assist = activeView_ == PanelView::assist;
    searchField_->routesSearchCommands = !assist;
    searchBody_->setVisible(!assist);
    footer_->setVisible(!assist);
    if (helpButton_) helpButton_->setVisible(!assist);
    history_->button()->setVisible(!assist);
    if (options_.assist) {
        options_.assist->view()->setVisible(assist);
        options_.assist->modeControl()->setVisible(assist);
    }
    history_->applyVisibility();
    if (assist) {
        filterChips_->setVisible(false);
        placesChip_->setVisible(false);
        syncChipRow();
        resultHeader_->setVisible(false);
        filterErrorLabel_->setVisible(false);
        preview_->hideText();
        askHost_->hide();
        preview_->pane()->show({});
        // The question is plain text: no style of the last query stays on it.
        searchField_->clearPresentation();
        searchField_->setPlaceholderText(QStringLiteral("Ask about your context…"));
        searchField_->setAccessibleName(QStringLiteral("Ask Tarnix"));
        searchField_->setToolTip(kAssistHelp);
        searchField_->setAccessibleDescription(kAssistHelp);
    } else {
        setCurrentContextPath(currentContextPath_);
        searchField_->setPlaceholderText(session_.mode().placeholder());
        searchField_->setAccessibleName(QStringLiteral("Search files"));
        searchField_->setToolTip(kSearchHelp);
        searchField_->setAccessibleDescription(kSearchHelp);
    }
    if (assist) options_.assist->advanceTranscriptVersion();
}

// The assistant view's keys: the panel keeps Ctrl+Shift+P; Escape, unless
// the focused field claims it, closes an inspector, else hides the panel
// (the session stays); Ctrl+J goes back to the search; every other key is
// the assistant's or the focused view's.
bool PanelController::handleAssistKey(QKeyEvent* event) {
    if (const PanelCommand* command = commands_.forPanelKey(*event);
        command && command->id == "panel.pin")
        return PanelCommandTable::perform(*command, SearchCommand{});
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Escape) {
        // A field with an Escape of its own (an amount's value being
        // edited, the split fields) claims it as it would over a shortcut.
        if (QWidget* focus = QApplication::focusWidget()) {
            QKeyEvent claim(QEvent::ShortcutOverride, event->key(), event->modifiers());
            claim.ignore();
            QCoreApplication::sendEvent(focus, &claim);
            if (claim.isAccepted()) return false;
        }
        if (!options_.assist->handleEscape()) dismiss(true, false);
        return true;
    }
    if (event->key() == Qt::Key_J && modifiers == Qt::ControlModifier) {
        showSearch();
        return true;
    }
    return options_.assist->handleKey(event);
}

}  // namespace tarnix::panel
