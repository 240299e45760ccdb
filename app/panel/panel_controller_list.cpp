// PanelController: what the file list shows around the engine's hits, the
// notice row that explains a query the index cannot answer, or the caption
// of a query that found nothing.
#include "launcher/launcher_action.h"
#include "panel/panel_controller.h"
#include "panel/panel_logic.h"
#include "results/results_table.h"
#include "settings/settings_store.h"

namespace tarnix::panel {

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
        resultsTable_->setListChrome(std::nullopt, std::nullopt);
        return;
    }
    if (notice->kind == PanelLogic::ListNotice::Kind::noFileMatches) {
        resultsTable_->setListChrome(std::nullopt, std::string("No files match"));
        return;
    }
    LauncherRow row;
    row.id = "tarnix.list-notice";
    row.title = notice->title.toStdString();
    row.subtitle = notice->detail.toStdString();
    row.symbol = "gearshape";
    row.action = launcher::LauncherAction::OpenSettings{};
    resultsTable_->setListChrome(std::move(row), std::nullopt);
}

}  // namespace tarnix::panel
