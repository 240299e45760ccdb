// The controller's switch between the search view and the assistant's:
// Ctrl+J and Ctrl+Shift+J switch to the assistant (or show the ask card
// first when a file is selected), Ctrl+J switches back to the search with
// its query, and each view shows its own chrome. The assistant's side of it
// is PanelAssist's.
#include <QFrame>
#include <QToolButton>

#include "chrome/search_chrome.h"
#include "chrome/search_field.h"
#include "engine_client/search_backend.h"
#include "panel/action_service.h"
#include "panel/history_column.h"
#include "panel/panel_assist.h"
#include "panel/panel_controller.h"
#include "panel/panel_preview.h"
#include "preview/ui/preview_pane.h"
#include "results/ranking_popover.h"
#include "results/results_table.h"

namespace tarnix::panel {

void PanelController::showAskForSelectionOrAssist() {
    if (assist_->askCard()->isShowingCard()) {
        assist_->askCard()->hide();
        showAssist(false, std::nullopt);
        return;
    }
    const ResultsSelection selection = session_.selection();
    if (!selection.all.empty()) {
        preview_->hideText();
        preview_->pane()->find(std::nullopt);
        if (assist_->showAskCard(selection.all.front())) return;
    }
    showAssist(false, std::nullopt);
}

void PanelController::showAssist(bool attachingSelection, const std::optional<QString>& question) {
    if (!assist_->available()) return;
    if (!isVisible()) show();
    if (activeView_ == PanelView::assist) {
        assist_->focusQuestionField();
        return;
    }
    // The file selected when the key was pressed: the list may redraw
    // while the save question is up.
    const ResultsSelection selection = session_.selection();
    const std::optional<engine_client::Hit> hit =
        selection.all.empty() ? std::nullopt : std::optional(selection.all.front());
    assist_->askCard()->hide();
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
    assist_->entered(attachingSelection, question, hit);
}

void PanelController::showSearch() {
    if (activeView_ == PanelView::search) return;
    activeView_ = PanelView::search;
    applyViewChrome();
    searchField_->clear();
    replaceQuery(searchQueryBeforeAssist_);
    assist_->focusQuestionField();
    if (options_.actions) options_.actions->announce(QStringLiteral("Search files"));
}

void PanelController::applyViewChrome() {
    const bool assist = activeView_ == PanelView::assist;
    searchField_->routesSearchCommands = !assist;
    searchBody_->setVisible(!assist);
    footer_->setVisible(!assist);
    if (helpButton_) helpButton_->setVisible(!assist);
    history_->button()->setVisible(!assist);
    history_->applyVisibility();
    if (assist) {
        filterChips_->setVisible(false);
        placesChip_->setVisible(false);
        syncChipRow();
        resultHeader_->setVisible(false);
        filterErrorLabel_->setVisible(false);
        preview_->hideText();
        preview_->pane()->show({});
    } else {
        setCurrentContextPath(currentContextPath_);
        searchField_->setPlaceholderText(session_.mode().placeholder());
        searchField_->setAccessibleName(QStringLiteral("Search files"));
        searchField_->setToolTip(kSearchHelp);
        searchField_->setAccessibleDescription(kSearchHelp);
    }
    assist_->applyChrome(assist);
}

}  // namespace tarnix::panel
