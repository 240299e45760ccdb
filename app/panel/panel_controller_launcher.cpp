// PanelController: the launcher's side of the panel. Each keystroke of a
// launcher mode lists that mode's rows; in files mode the suggestion rows
// stand above the hits; Return on a launcher row performs its action.
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "chrome/search_chrome.h"
#include "launcher/catalogue/app_catalog.h"
#include "launcher/launcher_actions.h"
#include "launcher/launcher_results.h"
#include "launcher/suggestions/fallback_rows.h"
#include "launcher/suggestions/suggestion_rows.h"
#include "panel/action_service.h"
#include "panel/panel_controller.h"
#include "panel/panel_photos.h"
#include "panel/panel_sheet.h"
#include "panel/result_services.h"
#include "panel/selection_actions.h"
#include "panel/tarnix_panel.h"
#include "results/accessibility_labels.h"
#include "results/results_table.h"
#include "settings/settings_store.h"

namespace tarnix::panel {

void PanelController::LauncherPort::finishAction() {
    c_.finishAction();
}
void PanelController::LauncherPort::replaceQuery(const std::string& text) {
    c_.replaceQuery(QString::fromStdString(text));
}
void PanelController::LauncherPort::showFooterMessage(const std::string& text) {
    c_.footer_->showTransientMessage(QString::fromStdString(text));
}
void PanelController::LauncherPort::announce(const std::string& text) {
    if (c_.options_.actions) c_.options_.actions->announce(QString::fromStdString(text));
}
void PanelController::LauncherPort::beep() {
    c_.beep();
}
void PanelController::LauncherPort::openSettings(launcher::LauncherAction::OpenSettings::Tab tab) {
    const auto& o = c_.options_;
    if (!o.settings) return;
    if (tab == launcher::LauncherAction::OpenSettings::Tab::index)
        o.settings->showIndexSettings();
    else
        o.settings->showSettings();
}
void PanelController::LauncherPort::rebuildRows() {
    c_.rebuildLauncherRows();
}
std::optional<std::int64_t> PanelController::LauncherPort::previousApplicationPid() const {
    return c_.previousApplicationPid();
}
std::vector<std::string> PanelController::LauncherPort::launcherSelectionPaths() const {
    return c_.launcherSelectionPaths_;
}
void PanelController::LauncherPort::offerOpenWith(const std::string& path) {
    c_.selection_->couldNotOpen(QString::fromStdString(path));
}

void PanelController::buildLauncherActions() {
    launcher::AppCatalog& catalogue = launcher::AppCatalog::shared();
    connect(&catalogue, &launcher::AppCatalog::appsChanged, this, [this] { prepareSuggestions(); });
    catalogue.refreshIfStale(kCatalogMaxAgeSeconds);
    prepareSuggestions();
    if (options_.launcherRunner) return;
    if (!options_.launcherDesktop) return;  // nothing to perform with: Return only takes the key
    launcherPort_ = std::make_unique<LauncherPort>(*this);
    launcher::LauncherModules modules = options_.launcherModules;
    if (!modules.system) modules.system = buildSystemActions();
    launcherActions_ = std::make_unique<launcher::LauncherActions>(
        *launcherPort_, *options_.launcherDesktop, modules);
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

void PanelController::pinClipboardRow() {
    const std::optional<LauncherRow> row = session_.selectedLauncherRow();
    const auto* paste = row ? row->action.get<launcher::LauncherAction::PasteClipboard>() : nullptr;
    auto* edits = options_.launcherModules.clipboardEdits;
    if (!paste || !edits) return;
    edits->togglePin(paste->entry);
    rebuildLauncherRows();
}

bool PanelController::removeClipboardEntry() {
    const std::optional<LauncherRow> row = session_.selectedLauncherRow();
    const auto* paste = row ? row->action.get<launcher::LauncherAction::PasteClipboard>() : nullptr;
    auto* edits = options_.launcherModules.clipboardEdits;
    if (!paste || !edits) return false;
    const std::optional<bool> pinned = edits->isPinned(paste->entry);
    if (!pinned) return true;
    if (*pinned) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Remove pinned clipboard item?"),
                        QStringLiteral("Remove pinned clipboard item?"));
        box.setInformativeText(
            QStringLiteral("This item stays in clipboard history until you remove it."));
        QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        modalPresented(true);
        execSheet(box, panel_.get());
        modalPresented(false);
        if (box.clickedButton() != remove) return true;
    }
    edits->remove(paste->entry);
    rebuildLauncherRows();
    return true;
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
    if (entering) {
        launcherSelectionPaths_.clear();
        for (const QUrl& url : session_.selection().urls)
            launcherSelectionPaths_.push_back(url.toLocalFile().toStdString());
    }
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

launcher::SuggestionContext PanelController::suggestionContext() {
    launcher::SuggestionContext context =
        launcher::Suggestions::liveContext(currentSettings(), options_.launcherSources);
    context.commands.hasPreviousApplication = previousWindow_.has_value();
    context.commands.assistAvailable = options_.launcherModules.assist != nullptr;
    if (currentContextPath_) context.repoRoot = currentContextPath_->toStdString();
    context.cache = &suggestionCandidates_;
    return context;
}

// At start and whenever the catalogue changed, its candidates are folded off
// the main thread before the next keystroke asks for them.
void PanelController::prepareSuggestions() {
    if (currentSettings().suggestions) suggestionCandidates_.prepareAhead(suggestionContext());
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
    std::vector<LauncherRow> rows =
        launcher::Suggestions::rows(text.toStdString(), suggestionContext());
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
    launcher::LauncherActionRunner* runner =
        options_.launcherRunner ? options_.launcherRunner : launcherActions_.get();
    if (runner) runner->perform(*row);
    return true;
}

}  // namespace tarnix::panel
