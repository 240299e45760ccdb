// PanelController: the launcher's side of the panel. Each keystroke of a
// launcher mode lists that mode's rows; in files mode the suggestion rows
// stand above the hits; Return on a launcher row performs its action.
#include <algorithm>

#include "chrome/search_chrome.h"
#include "launcher/launcher_results.h"
#include "launcher/suggestions/fallback_rows.h"
#include "panel/action_service.h"
#include "panel/history_column.h"
#include "panel/panel_controller.h"
#include "panel/panel_launcher.h"
#include "panel/panel_photos.h"
#include "panel/result_services.h"
#include "panel/selection_actions.h"
#include "panel/tarnix_panel.h"
#include "results/accessibility_labels.h"
#include "results/results_table.h"
#include "settings/settings_store.h"

namespace tarnix::panel {

void PanelController::buildLauncher() {
    launcher_ = std::make_unique<PanelLauncher>(PanelLauncher::Links{
        *this, *options_.store, options_.launcherSources, options_.launcherModules,
        options_.launcherDesktop, options_.launcherRunner, options_.systemRunner, options_.settings,
        options_.actions, options_.windows, options_.opening});
    history_->setSystemActions(launcher_->systemActions());
    connect(launcher_.get(), &PanelLauncher::queryReplaced, this, &PanelController::replaceQuery);
    connect(launcher_.get(), &PanelLauncher::rowsChanged, this,
            &PanelController::rebuildLauncherRows);
    connect(launcher_.get(), &PanelLauncher::openWithOffered, selection_.get(),
            &SelectionActions::couldNotOpen);
}

// A files search that found nothing, under no suggestion of its own, offers
// to take the text elsewhere.
std::vector<LauncherRow> PanelController::fallbackRows() const {
    const QString text = searchField_->text();
    const settings::Settings& s = currentSettings();
    if (!session_.hits().empty() || session_.shownQuery() != text.toStdString() ||
        text.trimmed().isEmpty() || !s.suggestions || suggestionsQuery_ != text)
        return {};
    for (const LauncherRow& r : resultsTable_->model().content().suggestions)
        if (!r.id.starts_with("fallback.")) return {};
    return launcher::FallbackRows::rows(text.toStdString(), s.indexContent, s.indexSemantic);
}

bool PanelController::showsOnlyFallbackRows() const {
    const std::vector<LauncherRow>& shown = resultsTable_->model().content().suggestions;
    return !shown.empty() && std::all_of(shown.begin(), shown.end(), [](const LauncherRow& r) {
        return r.id.starts_with("fallback.");
    });
}

void PanelController::launcherSourceChanged() {
    if (!isVisible()) return;
    rebuildLauncherRows();
}

// An action changed what a source holds (a timer started or cancelled, a
// clipboard entry pinned or removed): the rows the text lists are built
// again, the suggestions in files mode, else the launcher mode's rows.
void PanelController::rebuildLauncherRows() {
    if (!isVisible() || activeView_ != PanelView::search) return;
    if (session_.mode().isFiles())
        updateSuggestions();
    else
        updateLauncherMode();
}

bool PanelController::updateLauncherMode() {
    const bool entering = session_.mode().isFiles();
    session_.setMode(launcher::LauncherMode::parse(searchField_->text(),
                                                   options_.launcherSources.pluginPrefixes()));
    searchField_->setPlaceholderText(session_.mode().placeholder());
    if (session_.mode().kind != launcher::LauncherMode::Case::photos) photos_->cancel();
    if (session_.mode().isFiles()) {
        launcherRows_.clear();
        ResultsTable::Update leave;
        leave.launcherRows.emplace(std::nullopt);  // leaves launcher mode
        resultsTable_->apply(std::move(leave));
        return true;
    }
    // The selected files are what a plug-in run later works on; moving from
    // one launcher mode to another keeps them.
    if (entering) launcher_->modeBegan(session_.selection().urls);
    if (session_.mode().kind == launcher::LauncherMode::Case::photos) {
        if (std::optional<std::vector<LauncherRow>> rows = photos_->search(session_.mode().query)) {
            showPhotoRows(*rows);
            return true;
        }
    }
    launcherRows_ = launcher::LauncherResults::rows(session_.mode(), currentSettings(),
                                                    options_.launcherSources,
                                                    launcher::LauncherResults::Clock::now());
    ResultsTable::Update update;
    update.suggestions = std::vector<LauncherRow>();
    update.header = "Results";
    update.launcherRows.emplace(launcherRows_);
    update.preferTop = true;
    resultsTable_->apply(std::move(update));
    // The file search's chrome has nothing to say about launcher rows.
    filterErrorLabel_->setVisible(false);
    showResultHeader();
    if (resultCount_) resultCount_->announce(static_cast<qsizetype>(launcherRows_.size()));
    if (session_.mode().kind == launcher::LauncherMode::Case::clipboard)
        footer_->showTransientMessage(QStringLiteral("Enter: paste · Ctrl+P: pin or unpin"));
    return true;
}

// Photo rows keep the selection where the user put it: a search that adds
// rows under the status row does not move it to the top. Rows the list
// shows already are left alone: a list made again would give a screen reader
// a row that is gone before it can read it.
void PanelController::showPhotoRows(const std::vector<LauncherRow>& rows) {
    const auto& shown = resultsTable_->model().content().launcherRows;
    if (shown && *shown == rows && launcherRows_ == rows) return;
    launcherRows_ = rows;
    ResultsTable::Update update;
    update.suggestions = std::vector<LauncherRow>();
    update.header = "Results";
    update.launcherRows.emplace(launcherRows_);
    resultsTable_->apply(std::move(update));
    filterErrorLabel_->setVisible(false);
    showResultHeader();
}

void PanelController::updateSuggestions() {
    const QString text = searchField_->text();
    suggestionsQuery_ = text;
    if (!currentSettings().suggestions) {
        if (resultsTable_->model().content().suggestions.empty()) return;
        ResultsTable::Update clear;
        clear.suggestions = std::vector<LauncherRow>();
        clear.header = "Results";
        resultsTable_->apply(std::move(clear));
        if (session_.shownQuery() == text.toStdString() && inFileSearch())
            applyListChrome(session_.hits());
        return;
    }
    std::vector<LauncherRow> rows = launcher_->suggestionRows(text);
    ResultsTable::Update update;
    update.preferTop = !rows.empty();
    update.suggestions = std::move(rows);
    update.header = "Results";
    resultsTable_->apply(std::move(update));
    // The shown hits answer this text: their caption follows the new rows.
    if (session_.shownQuery() == text.toStdString() && inFileSearch())
        applyListChrome(session_.hits());
}

bool PanelController::runLauncherAction() {
    std::optional<LauncherRow> row = session_.selectedLauncherRow();
    if (!session_.mode().isFiles()) {
        // Nothing selected: the first row of the mode; none at all: Return is
        // taken and nothing happens.
        if (!row && !launcherRows_.empty()) row = launcherRows_.front();
        if (!row) return true;
    } else if (!row) {
        return false;  // the caller opens the selected files
    }
    launcher_->perform(*row);
    return true;
}

}  // namespace tarnix::panel
