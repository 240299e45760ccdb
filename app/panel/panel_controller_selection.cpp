// The commands of the panel's controller that act on one selected file or
// show the selection elsewhere: the related-files menu and Quick Look.
#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>

#include "engine_client/search_backend.h"
#include "panel/action_service.h"
#include "panel/panel_controller.h"
#include "panel/tarnix_panel.h"
#include "results/icon_cache.h"
#include "results/results_table.h"
#include "settings/settings.h"
#include "style/plain_tool_tip.h"

namespace tarnix::panel {

// With no row selected (-1) the whole viewport stands in for the row, so the menu opens near the
// list's top left corner. The result is in screen coordinates, as QMenu::exec expects.
QPoint selectionMenuPoint(const ResultsTable& table) {
    QListView* view = table.tableView();
    const int row = table.selectedRow();
    const QRect rect =
        row >= 0 ? view->visualRect(view->model()->index(row, 0)) : view->viewport()->rect();
    return view->viewport()->mapToGlobal(rect.topLeft() + QPoint(44, 0));
}

// Looks up only the first selected file, however many are selected. The guard tests `all` alone,
// so `urls` must hold an entry whenever `all` does.
void PanelController::showRelatedFiles() {
    const ResultsSelection selection = session_.selection();
    if (!options_.actions || selection.all.empty()) return;
    const std::vector<QUrl> related = options_.actions->relatedFiles(selection.urls.front());

    QMenu menu(QStringLiteral("Related Files"), resultsTable_);
    QPointer<PanelController> self(this);
    for (const QUrl& url : related) {
        const QString path = url.toLocalFile();
        QAction* item = menu.addAction(url.fileName());
        item->setData(url);
        item->setToolTip(plainToolTip(path));
        const QImage icon = IconCache::shared().image(path, QFileInfo(path).isDir() ? 2 : 1, {});
        if (!icon.isNull())
            item->setIcon(QPixmap::fromImage(
                icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        connect(item, &QAction::triggered, this, [self, url] {
            if (self) self->openRelated(url);
        });
    }
    if (related.empty())
        menu.addAction(QStringLiteral("No related files for ") +
                       QString::fromStdString(selection.all.front().basename))
            ->setEnabled(false);
    // exec runs its own event loop until the menu closes, so the flag has to be up for that whole
    // time: the popup may take the focus, which must not count as a click outside the panel.
    presentingModal_ = true;
    menu.exec(selectionMenuPoint(*resultsTable_));
    presentingModal_ = false;
}

void PanelController::openRelated(const QUrl& url) {
    // A refused open leaves the panel as it is.
    if (!url.isLocalFile() || !open(url.toLocalFile())) return;
    // A pinned panel stays open, ready for the next query; otherwise it hides and keeps no query
    // to restore.
    if (currentSettings().overlayPinned)
        searchField_->setFocus();
    else
        dismiss(false, false);
}

bool PanelController::quickLookVisible() const {
    return options_.actions && options_.actions->quickLookService().isVisible();
}

void PanelController::toggleQuickLook() {
    if (!options_.actions) return;
    options_.actions->quickLookService().toggle(session_.selection().urls, 0);
}

// Needs options_.actions to be set: unlike toggleQuickLook, it uses the pointer without a check.
void PanelController::wireQuickLook() {
    QuickLookService& quickLook = options_.actions->quickLookService();
    // An arrow key in Quick Look selects that item's row in the list.
    connect(&quickLook, &QuickLookService::indexDidChange, this, [this](int index) {
        // The index counts within the selected files, not the list's rows. If only the file in row
        // 2 is selected, Quick Look reports 0 and the search by path below arrives at row 2.
        const ResultsSelection selection = session_.selection();
        if (index < 0 || static_cast<std::size_t>(index) >= selection.all.size()) return;
        const std::string& path = selection.all[static_cast<std::size_t>(index)].path;
        const std::vector<Row>& rows = resultsTable_->rows();
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            const Hit* hit = resultsTable_->model().hitAt(row);
            // Rows that hold no file give null and are passed over.
            if (hit != nullptr && hit->path == path) {
                resultsTable_->select(row);
                return;
            }
        }
    });
    // Closing Quick Look hands the keys back to the search field.
    connect(&quickLook, &QuickLookService::didClose, this, [this] {
        // Quick Look can also close along with the panel, and a hidden panel must not take the
        // focus back.
        if (!isVisible()) return;
        panel_->activateWindow();
        searchField_->setFocus();
    });
}

// Notes the index's present event stamp, then searches at once; indexMayHaveChanged searches again
// when the stamp moves.
void PanelController::filesChanged() {
    // The index learns of the change from the file-system watcher a moment
    // later; searching only now would keep showing a file just trashed.
    if (options_.engine) changeAwaitingIndex_ = options_.engine->status().lastFSEventMs;
    if (isVisible()) searchEngine(searchField_->text());
}

// Launcher modes and the other views keep their own rows, so only a visible file search is run
// again.
void PanelController::contentDidChange() {
    if (isVisible() && activeView_ == PanelView::search && session_.mode().isFiles())
        searchEngine(searchField_->text());
}

// With 1000 noted, a status still at 1000 changes nothing, while one at 1040 clears the mark and
// searches once. The mark is cleared even while the panel is hidden, without a search.
void PanelController::indexMayHaveChanged(const engine_client::TarnixStatus& status) {
    if (!changeAwaitingIndex_ || status.lastFSEventMs == *changeAwaitingIndex_) return;
    changeAwaitingIndex_.reset();
    if (isVisible()) searchEngine(searchField_->text());
}

}  // namespace tarnix::panel
