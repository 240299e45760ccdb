// PanelController: what the file list shows around the engine's hits, the
// notice row that explains a query the index cannot answer, or the caption
// of a query that found nothing, kept in the session and rendered by the
// list.
#include <algorithm>

#include "chrome/search_chrome.h"
#include "launcher/launcher_action.h"
#include "panel/panel_controller.h"
#include "panel/panel_logic.h"
#include "results/results_table.h"
#include "settings/settings_store.h"

namespace tarnix::panel {

void PanelController::followSession() {
    connect(&session_, &PanelSession::listChromeChanged, this,
            [this] { resultsTable_->setListChrome(session_.notice(), session_.emptyCaption()); });
    // A new order keeps what the list shows (the hits or the recents alone)
    // and its selection.
    connect(&session_, &PanelSession::sortChanged, this, [this](ResultSort sort) {
        resultHeader_->popup()->setCurrentIndex(
            int(std::find(kAllResultSorts.begin(), kAllResultSorts.end(), sort) -
                kAllResultSorts.begin()));
        ResultsTable::Update update;
        update.hits = sortHits(resultsTable_->hits(), sort);
        resultsTable_->apply(std::move(update));
    });
    connect(resultsTable_, &ResultsTable::selectionDidChange, this,
            [this](const ResultsSelection& selection) {
                session_.setSelection(selection, resultsTable_->selectedLauncherRow());
                selectionChanged();
            });
}

void PanelController::applyListChrome(const std::vector<engine_client::Hit>& hits) {
    const settings::Settings& s = currentSettings();
    std::vector<QString> included;
    included.reserve(s.includeExtensions.size());
    for (const std::string& ext : s.includeExtensions)
        included.push_back(QString::fromStdString(ext));
    const std::optional<PanelLogic::ListNotice> notice =
        PanelLogic::listNotice(searchField_->text(), static_cast<int>(hits.size()), s.indexContent,
                               s.indexSemantic, included);
    if (!notice) {
        session_.setListChrome(std::nullopt, std::nullopt);
        return;
    }
    if (notice->kind == PanelLogic::ListNotice::Kind::noFileMatches) {
        // Suggestions under their header answer the query: no second
        // caption under them.
        const bool suggested = !resultsTable_->model().content().suggestions.empty();
        session_.setListChrome(
            std::nullopt, suggested ? std::nullopt : std::optional<std::string>("No files match"));
        return;
    }
    LauncherRow row;
    row.id = "tarnix.list-notice";
    row.title = notice->title.toStdString();
    row.subtitle = notice->detail.toStdString();
    row.symbol = "gearshape";
    // The content and meaning switches are on the Index tab.
    row.action =
        launcher::LauncherAction::OpenSettings{launcher::LauncherAction::OpenSettings::Tab::index};
    session_.setListChrome(std::move(row), std::nullopt);
}

}  // namespace tarnix::panel
