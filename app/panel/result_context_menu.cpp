/*
 * Builds one reused QMenu from the result table's selection, shows it and runs the chosen item.
 * The keyboard and mouse paths both clear the menu, fill it through populate() and end in pop(),
 * which brackets the showing with presentingMenu(true) and presentingMenu(false). Nothing is kept
 * from the time of filling: each handler that works on files reads the selection again when it
 * runs. Two handlers only emit a signal and leave the command to whoever is connected; the others
 * call services that may be null.
 */
#include "panel/result_context_menu.h"

#include <QListView>
#include <QMenu>

#include "chrome/footer_bar.h"
#include "panel/action_service.h"
#include "panel/result_services.h"
#include "results/results_table.h"

namespace tarnix::panel {

ResultContextMenu::ResultContextMenu(ResultsTable& table, FooterBar* footer, ActionService* actions,
                                     ResultServices* results, QObject* parent)
    : QObject(parent),
      table_(table),
      footer_(footer),
      actions_(actions),
      results_(results),
      menu_(std::make_unique<QMenu>()) {
    menu_->setAccessibleName(QStringLiteral("Result actions"));
    // exec() runs its own event loop and returns once the menu has closed, which lets pop() send
    // its closing signal right after the call. A replacement must likewise finish its work before
    // it returns.
    popUp = [](QMenu& menu, const QPoint& at) { menu.exec(at); };
    QListView* view = table_.tableView();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { showForClick(p); });
}

// Defined here because the header only forward-declares QMenu, and the unique_ptr needs the
// complete type to delete it.
ResultContextMenu::~ResultContextMenu() = default;

void ResultContextMenu::populate(QMenu& menu) {
    if (table_.selection().urls.empty()) return;
    // The new action belongs to the menu, so clearing the menu deletes it together with its
    // connection, and refilling does not wire an item twice.
    auto item = [&](const QString& title, void (ResultContextMenu::*action)()) {
        QAction* a = menu.addAction(title);
        connect(a, &QAction::triggered, this, action);
    };
    item(QStringLiteral("Reveal in File Manager"), &ResultContextMenu::menuReveal);
    item(QStringLiteral("Copy Name"), &ResultContextMenu::menuCopyNames);
    item(QStringLiteral("Copy Path"), &ResultContextMenu::menuCopyPaths);
    item(QStringLiteral("Copy Quoted Path"), &ResultContextMenu::menuCopyQuoted);
    item(QStringLiteral("Copy File URL"), &ResultContextMenu::menuCopyFileURLs);
    item(QStringLiteral("Copy Markdown Link"), &ResultContextMenu::menuCopyMarkdown);
    menu.addSeparator();
    item(QStringLiteral("Rename…"), &ResultContextMenu::menuRename);
    item(QStringLiteral("Open in Terminal"), &ResultContextMenu::menuTerminal);
    item(QStringLiteral("Duplicate"), &ResultContextMenu::menuDuplicate);
    menu.addSeparator();
    item(QStringLiteral("Move to Trash"), &ResultContextMenu::menuTrash);
}

void ResultContextMenu::pop(const QPoint& global) {
    // The flag goes up before the first signal and down after the second, so isPopping() is true
    // in the slots of both. While popUp blocks in between, showForClick() reads it to ignore
    // another right-click.
    popping_ = true;
    Q_EMIT presentingMenu(true);
    popUp(*menu_, global);
    Q_EMIT presentingMenu(false);
    popping_ = false;
}

void ResultContextMenu::showContextMenu() {
    if (table_.selection().urls.empty()) return;
    menu_->clear();
    populate(*menu_);
    if (menu_->isEmpty()) return;
    QListView* view = table_.tableView();
    // Just below the selected row, 12 points in from its left edge; with no
    // selected row, below the list's own top-left corner.
    const int row = table_.selectedRow();
    // visualRect() is in viewport coordinates, hence the mapping through the viewport.
    // QRect::bottom() is top + height - 1, so a row at top 40 with height 20 has bottom 59 and the
    // menu opens at y 60. A default QRect is invalid and takes the fallback.
    QRect rect = row >= 0 ? view->visualRect(table_.model().index(row)) : QRect();
    QPoint at;
    if (rect.isValid())
        at = view->viewport()->mapToGlobal(QPoint(rect.left() + 12, rect.bottom() + 1));
    else
        at = view->mapToGlobal(QPoint(12, 0));
    pop(at);
}

void ResultContextMenu::showForClick(const QPoint& viewportPoint) {
    if (popping_) return;
    QListView* view = table_.tableView();
    // Over empty space indexAt() gives an invalid index, whose row is -1; the block below is then
    // skipped and the menu serves the selection as it stands.
    const int clicked = view->indexAt(viewportPoint).row();
    menu_->clear();
    if (clicked >= 0) {
        const Row* r = table_.model().rowAt(clicked);
        // No menu for headers, suggestions or the notice.
        if (r == nullptr || r->kind != Row::Kind::hit) return;
        // A right-click inside a larger selection keeps it whole: with rows 3 and 4 selected, a
        // click on 4 acts on both.
        const std::vector<int> selected = table_.selectedRows();
        // A right-click on an unselected hit selects it alone, unless the
        // controller vetoes; the menu then serves the old selection.
        if (std::find(selected.begin(), selected.end(), clicked) == selected.end())
            table_.select(clicked);
    }
    if (table_.selection().urls.empty()) return;
    populate(*menu_);
    if (menu_->isEmpty()) return;
    pop(view->viewport()->mapToGlobal(viewportPoint));
}

// The footer flashes even when results_ is null, so each caller checks results_ first.
void ResultContextMenu::copy(const QString& text) {
    if (results_) results_->copyText(text);
    if (footer_) footer_->flashCopied();
}

void ResultContextMenu::menuReveal() {
    const auto urls = table_.selection().urls;
    if (!urls.empty() && results_) results_->reveal(urls);
}

void ResultContextMenu::menuCopyNames() {
    const auto urls = table_.selection().urls;
    if (urls.empty() || !actions_) return;
    actions_->copyNames(urls);
    if (footer_) footer_->flashCopied();
}

// Emits even when no file is selected; the signal carries no selection, so the receiver has to
// look it up.
void ResultContextMenu::menuCopyPaths() {
    Q_EMIT copyPathRequested();
}

void ResultContextMenu::menuCopyQuoted() {
    const auto urls = table_.selection().urls;
    if (!urls.empty() && results_) copy(results_->quotedPaths(urls));
}

void ResultContextMenu::menuCopyFileURLs() {
    const auto urls = table_.selection().urls;
    if (!urls.empty() && results_) copy(results_->fileURLs(urls));
}

void ResultContextMenu::menuCopyMarkdown() {
    const ResultsSelection selection = table_.selection();
    if (selection.urls.empty() || !results_) return;
    // Every link is relative to the first hit's repository.
    std::optional<QString> root;
    // A first hit without a repository leaves root empty, even when later hits have one.
    if (const auto& repo = selection.all.front().repo) root = QString::fromStdString(repo->root);
    copy(results_->markdownLinks(selection.urls, root));
}

void ResultContextMenu::menuRename() {
    const ResultsSelection selection = table_.selection();
    if (selection.urls.empty() || !actions_) return;
    // Only the first selected item is renamed. The closing signal goes out before any notice is
    // shown, and an empty outcome, a cancelled question, shows none.
    Q_EMIT presentingDialog(true);
    const std::optional<ActionOutcome> outcome =
        actions_->renameInteractively(selection.urls.front());
    Q_EMIT presentingDialog(false);
    if (outcome && !outcome->ok()) actions_->showNotice(outcome->error);
}

void ResultContextMenu::menuTerminal() {
    const ResultsSelection selection = table_.selection();
    if (!selection.urls.empty() && actions_) actions_->openInTerminal(selection.urls.front());
}

void ResultContextMenu::menuDuplicate() {
    const auto urls = table_.selection().urls;
    if (!urls.empty() && actions_) actions_->duplicate(urls);
}

void ResultContextMenu::menuTrash() {
    Q_EMIT trashRequested();
}

}  // namespace tarnix::panel

#include "moc_result_context_menu.cpp"
