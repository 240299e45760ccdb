/*
 * Carries out the commands on the panel's selected results. The commands read the selection from
 * the session when they run, return early when a service they need is null, and hand the work to
 * the action service, the result services or the opener. An open by Return, Open With or the
 * project editor ends in recordOpen and then the host's finishAction, in that order, while open
 * and openRelated record nothing. Menus and the tag dialog run their own event loops, so the host
 * is told before and after each one.
 */
#include "panel/selection_actions.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QPointer>

#include "chrome/footer_bar.h"
#include "engine_client/search_backend.h"
#include "log/tarnix_log.h"
#include "panel/action_service.h"
#include "panel/panel_host.h"
#include "panel/panel_session.h"
#include "panel/panel_sheet.h"
#include "panel/result_services.h"
#include "results/accessibility_labels.h"
#include "results/icon_cache.h"
#include "results/results_table.h"
#include "results/tag_menu.h"
#include "settings/settings_store.h"
#include "style/plain_tool_tip.h"
#include "usage/open_flow.h"

namespace tarnix::panel {

namespace {

using shell::TarnixLog;

// The bit of Hit::hitFlags that marks a deleted file. It is tested with &, so other flags may be
// set beside it: 0x11 & 0x10 gives 0x10 and the hit is refused, 0x01 & 0x10 gives 0 and it is not.
constexpr std::uint16_t kDeletedHit = 0x10;

void logOpen(const std::string& message) {
    TarnixLog::event(TarnixLog::Logger::open, message);
}

// Where the menus on the selection open: 44 to the right of the selected
// row's top-left corner, or of the list's when nothing is selected.
QPoint selectionMenuPoint(const ResultsTable& table) {
    QListView* view = table.tableView();
    const int row = table.selectedRow();
    // Both rectangles are in viewport coordinates, so the one mapToGlobal below fits either. A
    // selected row whose corner is at (0, 80) puts the menu at (44, 80) in the viewport.
    const QRect rect =
        row >= 0 ? view->visualRect(view->model()->index(row, 0)) : view->viewport()->rect();
    return view->viewport()->mapToGlobal(rect.topLeft() + QPoint(44, 0));
}

}  // namespace

// The struct is copied, but its references and pointers lead to objects owned elsewhere, which
// have to outlive this one. A null member switches off the commands that need it.
SelectionActions::SelectionActions(Links links, QObject* parent) : QObject(parent), links_(links) {
    if (links_.actions) wireQuickLook();
}

// Opening

bool SelectionActions::open(const QString& path) {
    // The desktop's opener takes any file URL and only fails later, out of
    // sight; a path that is not there is refused here so the caller can say so.
    if (!QFileInfo::exists(path)) return false;
    // Any program or web page can ask for this open: it is not the user's
    // choice, so it leaves no trace in the history, the recent paths or
    // the ranking (else a page could plant a file there for the user to find).
    if (links_.opening) return links_.opening->openPath(path.toStdString());
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Opens the first selected hit alone, however many are selected. An empty selection is only
// logged; a deleted hit is also refused in the footer, before any opener is asked.
void SelectionActions::openSelected() {
    const ResultsSelection selection = links_.session.selection();
    if (selection.all.empty()) {
        logOpen("return with no selection");
        return;
    }
    const Hit& hit = selection.all.front();
    if (hit.hitFlags & kDeletedHit) {
        logOpen("return on deleted " + hit.basename);
        links_.footer.showTransientMessage(QStringLiteral("In the Trash"));
        links_.host.refusalBeep();
        return;
    }
    logOpen("open " + hit.basename + " kind=" + std::to_string(hit.kind));
    const QString path = QString::fromStdString(hit.path);
    // Without an OpenFlow the file's existence is checked first, because the desktop may accept
    // the URL of a missing file. The && keeps openUrl from being called at all in that case.
    const bool opened = links_.opening ? links_.opening->openPath(hit.path)
                                       : QFileInfo::exists(path) &&
                                             QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    // A failed open returns before recordOpen and finishAction, so nothing is remembered and the
    // action is not finished.
    if (!opened) {
        logOpen("the desktop could not open " + hit.basename);
        couldNotOpen(path);
        return;
    }
    // Recorded first: the query to restore is already cleared when the host finishes the action.
    recordOpen(path);
    links_.host.finishAction();
}

// The query is dropped in every case, even when there is nothing to record the open with. An
// OpenFlow takes precedence over the engine, which is called directly only in its absence, so this
// method never reports one open to both.
void SelectionActions::recordOpen(const QString& path) {
    links_.session.setQueryToRestore(std::nullopt);
    if (links_.opening) {
        links_.opening->recordOpen(path.toStdString());
        return;
    }
    if (links_.engine) links_.engine->recordOpen(path.toStdString());
}

// Looks at the disk again to tell the two failures apart: a file that is there lacks an
// application, and a file that is not there has gone. Only the first case leads on to Open With.
void SelectionActions::couldNotOpen(const QString& path) {
    const QFileInfo file(path);
    const bool there = file.exists();
    const QString message =
        there ? QStringLiteral("No application is set to open \u201C%1\u201D").arg(file.fileName())
              : QStringLiteral("\u201C%1\u201D is no longer there").arg(file.fileName());
    links_.footer.showTransientMessage(message);
    if (links_.actions) links_.actions->announce(message);
    links_.host.refusalBeep();
    // Last, so that the message, the announcement and the beep come before the menu. A choice made
    // in it records the open and finishes the action through the menu's callback.
    if (there) showOpenWith(QUrl::fromLocalFile(path));
}

// File commands

void SelectionActions::trash() {
    if (!links_.actions) return;
    // The notice is for a failure that changed nothing. If changed holds one of three files, the
    // error is not shown here; if it is empty and ok() is false, it is.
    const ActionOutcome outcome = links_.actions->trash(links_.session.selection().urls);
    // A partial Trash already says which items stayed in its confirmation.
    if (!outcome.ok() && outcome.changed.empty()) links_.actions->showNotice(outcome.error);
}

void SelectionActions::copyPath() {
    const ResultsSelection selection = links_.session.selection();
    if (!links_.actions || selection.urls.empty()) return;
    links_.actions->copyPaths(selection.urls);
    links_.footer.flashCopied();
}

void SelectionActions::showTagsMenu() {
    const ResultsSelection selection = links_.session.selection();
    if (!links_.actions || selection.urls.empty()) return;
    std::vector<std::vector<QString>> tags;
    std::vector<QString> names;
    for (const QUrl& url : selection.urls) {
        // A file whose tags cannot be read still adds an empty list, so it counts among the
        // selected files. With lists {red} and {}, red is on one file of two; skipping the second
        // would make it look like a tag on all of them.
        tags.push_back(links_.actions->tagsOf(url).value_or(std::vector<QString>{}));
        names.push_back(url.fileName());
    }
    QMenu menu(QStringLiteral("Tags"), &links_.table);
    menu.addAction(tagMenuHeader(names))->setEnabled(false);
    menu.addSeparator();
    // Becomes null if this object is destroyed while the menu's event loop runs; the callbacks
    // test it before use.
    QPointer<SelectionActions> self(this);
    for (const TagMenuEntry& entry : tagMenuEntries(tags)) {
        QAction* item = addTagMenuItem(menu, entry);
        // A tag on every selected file is removed; any other is added.
        const bool removing = entry.state == TagState::on;
        // The name is captured by value because the entry does not outlast the loop, and the click
        // comes later, inside exec.
        connect(item, &QAction::triggered, this, [self, name = entry.name, removing] {
            if (self) self->applyTag(name, removing);
        });
    }
    menu.addSeparator();
    connect(menu.addAction(QStringLiteral("Add Tag…")), &QAction::triggered, this, [self] {
        if (self) self->addCustomTag();
    });
    // exec returns only when the menu has closed. The chosen action runs within it, so the Add Tag
    // dialog also opens between these two calls.
    links_.host.menuPresented(true);
    menu.exec(selectionMenuPoint(links_.table));
    links_.host.menuPresented(false);
}

// Reads the selection anew, since it is called from the menu and from the dialog. A failed write
// is logged, spoken and answered with a beep, and returns before the search is repeated.
void SelectionActions::applyTag(const QString& name, bool removing) {
    const ResultsSelection selection = links_.session.selection();
    if (!links_.actions || selection.urls.empty()) return;
    const ActionOutcome outcome = removing ? links_.actions->removeTag(name, selection.urls)
                                           : links_.actions->addTag(name, selection.urls);
    if (!outcome.ok()) {
        TarnixLog::event(TarnixLog::Logger::overlay,
                         "tag write failed: " + outcome.error.toStdString());
        links_.actions->announce(QStringLiteral("Could not change tag ") + name);
        links_.host.refusalBeep();
        return;
    }
    // Counts the files that changed, not those selected: with three selected and two changed, the
    // number passed on is 2.
    links_.actions->announce(tagChangeAnnouncement(
        name.trimmed(), static_cast<qsizetype>(outcome.changed.size()), removing));
    // The change can alter what the shown query finds, as with a tag: search.
    links_.host.searchAgain();
}

void SelectionActions::addCustomTag() {
    QInputDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Add a tag"));
    dialog.setLabelText(QStringLiteral(
        "<b>Add a tag</b><br>The tag is added to every selected item and is searchable with tag:"));
    dialog.setOkButtonText(QStringLiteral("Add"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    // QInputDialog gives no access to its line edit, so it is looked up among the children. If
    // none is found, the dialog still works without the placeholder and the accessible name.
    if (auto* field = dialog.findChild<QLineEdit*>()) {
        field->setPlaceholderText(QStringLiteral("invoice"));
        field->setAccessibleName(QStringLiteral("New tag name"));
    }
    links_.host.dialogPresented(true);
    const bool accepted = execSheet(dialog, links_.host.panelWindow()) == QDialog::Accepted;
    links_.host.dialogPresented(false);
    // Trimmed before the test for emptiness: " invoice " adds "invoice", and spaces alone add
    // nothing. The tag is added even if every file has it; this path never removes one.
    const QString name = dialog.textValue().trimmed();
    if (accepted && !name.isEmpty()) applyTag(name, false);
}

// Related files and Quick Look

void SelectionActions::showRelatedFiles() {
    const ResultsSelection selection = links_.session.selection();
    if (!links_.actions || selection.all.empty()) return;
    const std::vector<QUrl> related = links_.actions->relatedFiles(selection.urls.front());

    QMenu menu(QStringLiteral("Related Files"), &links_.table);
    QPointer<SelectionActions> self(this);
    for (const QUrl& url : related) {
        const QString path = url.toLocalFile();
        QAction* item = menu.addAction(url.fileName());
        item->setData(url);
        item->setToolTip(plainToolTip(path));
        const QImage icon = IconCache::shared().image(path, QFileInfo(path).isDir() ? 2 : 1, {});
        // A null image leaves the item with its text alone. Scaling keeps the proportions, so a 64
        // by 32 image becomes 16 by 8.
        if (!icon.isNull())
            item->setIcon(QPixmap::fromImage(
                icon.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        connect(item, &QAction::triggered, this, [self, url] {
            if (self) self->openRelated(url);
        });
    }
    // One disabled line answers the command when there is nothing to list, instead of an empty
    // menu.
    if (related.empty())
        menu.addAction(QStringLiteral("No related files for ") +
                       QString::fromStdString(selection.all.front().basename))
            ->setEnabled(false);
    links_.host.menuPresented(true);
    menu.exec(selectionMenuPoint(links_.table));
    links_.host.menuPresented(false);
}

// Goes through open, so neither recordOpen nor finishAction is called and the query to restore is
// left alone. That is why the pinned setting is read here, to choose between keeping and hiding
// the panel.
void SelectionActions::openRelated(const QUrl& url) {
    // A refused open leaves the panel as it is.
    if (!url.isLocalFile() || !open(url.toLocalFile())) return;
    if (links_.store.settings().overlayPinned)
        links_.host.focusSearchField();
    else
        links_.host.hidePanel(false, false);
}

// False without an action service too, which is why followSelection can use the service after this
// test alone.
bool SelectionActions::quickLookVisible() const {
    return links_.actions && links_.actions->quickLookService().isVisible();
}

void SelectionActions::toggleQuickLook() {
    if (!links_.actions) return;
    links_.actions->quickLookService().toggle(links_.session.selection().urls, 0);
}

void SelectionActions::followSelection(const std::vector<QUrl>& urls) {
    if (quickLookVisible()) links_.actions->quickLookService().update(urls, 0);
}

// Uses the action service unchecked, so it may be called only when there is one; the constructor
// sees to that, once. A second call would connect both signals twice.
void SelectionActions::wireQuickLook() {
    QuickLookService& quickLook = links_.actions->quickLookService();
    // An arrow key in Quick Look selects that item's row in the list.
    connect(&quickLook, &QuickLookService::indexDidChange, this, [this](int index) {
        // The index is a position among the selected hits, not a row of the list, so the row is
        // found by path. With rows a, b, c, d and b and d selected, index 1 means d, which is row
        // 3. An index outside the current selection is ignored.
        const ResultsSelection selection = links_.session.selection();
        if (index < 0 || static_cast<std::size_t>(index) >= selection.all.size()) return;
        const std::string& path = selection.all[static_cast<std::size_t>(index)].path;
        const std::vector<Row>& rows = links_.table.rows();
        for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
            // A row without a hit gives null and is passed over.
            const Hit* hit = links_.table.model().hitAt(row);
            if (hit != nullptr && hit->path == path) {
                links_.table.select(row);
                return;
            }
        }
    });
    // Closing Quick Look hands the keys back to the search field.
    connect(&quickLook, &QuickLookService::didClose, this, [this] {
        // With the panel hidden there is no search field to give the keys to, so nothing is
        // emitted.
        if (links_.host.panelVisible()) Q_EMIT quickLookClosed();
    });
}

// Reveal, Open With and the project editor

// A deleted-file hit stands for a file that is gone: reveal and the editor
// refuse it in the footer, with the beep.
bool SelectionActions::refusedAsDeleted(const Hit& hit) {
    // True means the refusal has been shown already, so the caller just returns.
    if (!(hit.hitFlags & kDeletedHit)) return false;
    links_.footer.showTransientMessage(QStringLiteral("In the Trash"));
    links_.host.refusalBeep();
    return true;
}

void SelectionActions::reveal() {
    if (!links_.results) return;
    const ResultsSelection selection = links_.session.selection();
    if (selection.all.empty()) return;
    const Hit& hit = selection.all.front();
    if (refusedAsDeleted(hit)) return;
    // The selected hit alone; the reveal joins the activity history.
    links_.results->reveal({QUrl::fromLocalFile(QString::fromStdString(hit.path))});
    // No recordOpen before this: a reveal is not an open, and the query to restore stays.
    links_.host.finishAction();
}

void SelectionActions::showOpenWith() {
    const ResultsSelection selection = links_.session.selection();
    if (selection.urls.empty()) return;
    showOpenWith(selection.urls.front());
}

// Takes the file as an argument, so couldNotOpen can offer it for the very file that failed. The
// callback holds its own copy of the URL, and a later change of selection does not alter what is
// recorded.
void SelectionActions::showOpenWith(const QUrl& file) {
    if (!links_.results) return;
    QPointer<SelectionActions> self(this);
    links_.host.menuPresented(true);
    links_.results->showOpenWith(file, &links_.footer, [self, file] {
        // An open through the menu is remembered like any other.
        if (!self) return;
        self->recordOpen(file.toLocalFile());
        self->links_.host.finishAction();
    });
    links_.host.menuPresented(false);
}

// True only when an editor took the hit. No result services, an empty selection, a deleted hit and
// no editor found all give false, and only the last two say so in the footer.
bool SelectionActions::openInProjectEditor() {
    const ResultsSelection selection = links_.session.selection();
    if (!links_.results || selection.all.empty()) return false;
    const Hit hit = selection.all.front();
    if (refusedAsDeleted(hit)) return false;
    const std::optional<std::int64_t> pid = links_.host.previousApplicationPid();
    if (!links_.results->openInProjectEditor(hit, pid)) {
        logOpen("cmd-return found no project editor for " + hit.basename);
        links_.footer.showTransientMessage(QStringLiteral("No project editor found"));
        links_.host.refusalBeep();
        return false;
    }
    // A hit without a repo logs an empty name; the test keeps hit.repo from being dereferenced.
    logOpen("cmd-return editor " + hit.basename +
            " repo=" + (hit.repo ? hit.repo->name : std::string()));
    recordOpen(QString::fromStdString(hit.path));
    links_.host.finishAction();
    return true;
}

}  // namespace tarnix::panel

#include "moc_selection_actions.cpp"
