/*
 * Builds the indexing page of the settings window and keeps it in step with its controller.
 * Handlers on the widgets pass the user's edits to IndexSettings, and its changed signal runs
 * draw(), which takes one State snapshot and writes it back into the widgets. The row numbers
 * handed to the controller are positions in the lists as last drawn, so tables must be filled in
 * the order the State gives. Selection and half-typed text live in the widgets alone, and draw()
 * takes care to preserve them. The IndexDesktop functions are the modal side: choosing a file and
 * naming a scope return an empty optional when cancelled.
 */
#include "settings_window/index_tab.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include "forms/settings_form.h"
#include "platform/apps/open_with.h"
#include "settings/folder_chooser.h"
#include "settings_window/index_settings.h"
#include "settings_window/qt_text.h"
#include "style/tarnix_typography.h"

namespace tarnix::settings_window {

using namespace forms;
using panel::TarnixTypography;

namespace {

QLabel* smallHint(const QString& text) {
    return makeHint(text, 11);
}

// A widget alone in a column indented under the checkbox it explains.
QWidget* indentedUnderCheckbox(QWidget* widget) {
    // The holder starts without a parent and takes ownership of the widget through its layout; the
    // caller has to place the holder in a form.
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(22, 0, 0, 2);
    layout->setSpacing(0);
    layout->addWidget(widget, 0, Qt::AlignLeft);
    // A label drops the left alignment so that it fills the column and can wrap. With AlignLeft it
    // would be held to its preferred width, which is what a button wants.
    if (qobject_cast<QLabel*>(widget)) layout->setAlignment(widget, {});
    return holder;
}

QLabel* statusLabel() {
    return makeHint({}, 11);
}

// Takes the common base class so that tables and lists share one look. Call it before
// removeButton, which builds its own accessible name from the one set here, and before any setting
// that should differ from these defaults.
void plainTable(QAbstractItemView* view, const QString& name, int height, int rowHeight) {
    view->setAccessibleName(name);
    view->setFixedHeight(height);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // This stops text editing only. Checkable cells still toggle by mouse or Space, because that
    // depends on the item's flags.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setFont(TarnixTypography::font(13, QFont::Normal));
    view->setTextElideMode(Qt::ElideMiddle);
    // Tab leaves the table; the arrow keys move inside it.
    view->setTabKeyNavigation(false);
    // Row height is applied to tables here; list rows get theirs from the size hint that fillList
    // puts on each item.
    if (auto* table = qobject_cast<QTableWidget*>(view)) {
        table->verticalHeader()->setVisible(false);
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(rowHeight);
        table->setShowGrid(false);
    } else if (auto* list = qobject_cast<QListWidget*>(view)) {
        list->setUniformItemSizes(true);
    }
}

// Returns -1 when nothing is selected. It relies on the single, whole-row selection set by
// plainTable: selectedRows() lists only rows selected across their columns, so at most one comes
// back.
int selectedRow(QAbstractItemView* view) {
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Keeps the selected row, not the current one: a list the keyboard only
// entered has a current row nobody chose.
void fillList(QListWidget* list, const std::vector<std::string>& names) {
    // Read before clear(), which drops the selection. The row is kept by position, not by name:
    // with row 1 of three selected and removed, row 1 is selected again and now holds what was row
    // 2. If the last row was removed, the number is out of range and nothing is selected.
    const int keep = selectedRow(list);
    list->clear();
    for (const std::string& name : names) {
        auto* item = new QListWidgetItem(q(name));
        item->setSizeHint(QSize(0, 25));
        list->addItem(item);
    }
    // In single selection mode, making a row current also selects it, and that re-enables the
    // view's Remove button through selectionChanged.
    if (keep >= 0 && keep < list->count()) list->setCurrentRow(keep);
}

// A Remove button that acts on the selected row of the view only, and is
// disabled while no row is selected.
QPushButton* removeButton(QAbstractItemView* view, std::function<void(int)> remove) {
    // The row is looked up at the click, not when the button is made, and checked again so that
    // remove never receives -1.
    QPushButton* button = makeButton("Remove", [view, remove = std::move(remove)] {
        if (const int row = selectedRow(view); row >= 0) remove(row);
    });
    button->setAccessibleName("Remove from " + view->accessibleName());
    // Three signals are needed because a selection can vanish in different ways. A model reset, as
    // from QListWidget::clear(), empties the selection model without selectionChanged, and
    // shrinking a table removes rows. The connections are tied to the view's present model and
    // selection model, so neither may be replaced afterwards.
    auto sync = [view, button] { button->setEnabled(selectedRow(view) >= 0); };
    QObject::connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, button, sync);
    QObject::connect(view->model(), &QAbstractItemModel::modelReset, button, sync);
    QObject::connect(view->model(), &QAbstractItemModel::rowsRemoved, button, sync);
    // Sets the starting state, since no signal has fired yet: an empty view begins with its button
    // disabled.
    sync();
    return button;
}

}  // namespace

std::optional<std::string> IndexDesktop::chooseFile(const std::string& start,
                                                    const QString& message) {
    // Declared before the dialog so that it is destroyed after it; the dialog uses the provider
    // without owning it.
    settings::NameOnlyFileIcons icons;
    QFileDialog dialog(nullptr, message, QFile::decodeName(start.c_str()));
    dialog.setIconProvider(&icons);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontResolveSymlinks, false);
    // Dot files such as .tarnixignore are what this dialog is for.
    dialog.setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    // encodeName mirrors the decodeName above, so the path goes in and comes out as bytes in the
    // file system's encoding.
    return QFile::encodeName(dialog.selectedFiles().first()).toStdString();
}

// The alert with its text field under the texts.
std::optional<QString> IndexDesktop::askScopeName() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarnix"),
                    QStringLiteral("Name this scope"));
    box.setInformativeText(QStringLiteral("Search with in:@name."));
    auto* field = new QLineEdit(&box);
    field->setFixedSize(260, 24);
    field->setAccessibleName(QStringLiteral("Scope name"));
    // The field sits above the buttons, under the texts.
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    // The field is moved into QMessageBox's own layout, which Qt does not expose, so both parts
    // are looked up and the rearranging is done only when both are found.
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (grid && buttons) {
        // The buttons hold the last row. In a grid of three rows, the field takes row 2 from them
        // and they move to a new row 3. The field starts in column 2 and spans the remaining
        // columns, while the buttons span the full width.
        const int row = grid->rowCount();
        grid->removeWidget(buttons);
        grid->addWidget(field, row - 1, 2, 1, grid->columnCount() - 2, Qt::AlignLeft);
        grid->addWidget(buttons, row, 0, 1, grid->columnCount());
    }
    QAbstractButton* add = box.addButton(QStringLiteral("Add Scope"), QMessageBox::AcceptRole);
    QAbstractButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // As the default button, Add Scope also answers Return typed in the field.
    box.setDefaultButton(static_cast<QPushButton*>(add));
    // Escape and closing the box count as Cancel, so every way out except Add Scope gives an empty
    // optional.
    box.setEscapeButton(cancel);
    // The zero timer fires once exec() runs its event loop, after the box has settled its own
    // focus on opening. The field is the timer's context, so the call is dropped if the field is
    // gone.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    box.exec();
    if (box.clickedButton() != add) return std::nullopt;
    // The text is returned as typed: it may be empty or have spaces around it, and the caller has
    // to deal with that.
    return field->text();
}

IndexTab::IndexTab(IndexSettings& controller, QWidget* parent)
    : QWidget(parent), controller_(controller) {
    // Handlers capture this pointer by value, so the controller must outlive the tab.
    IndexSettings* c = &controller_;
    SettingsForm form(10, QMargins(22, 18, 22, 24));

    form.add(makeSectionHeading("Indexed folders and disks"));
    form.add(smallHint(
        "Choose the folders you want to search. Start with a project, then add other folders "
        "or mounted disks."));
    // Column 0 is the switch for indexing the folder, column 1 the switch for its contents, and
    // column 2 its label. The itemChanged handler below and draw() both depend on this order.
    rootsTable_ = form.add(new QTableWidget(0, 3));
    plainTable(rootsTable_, "Indexed folders and disks", 140, 28);
    rootsTable_->horizontalHeader()->setVisible(false);
    rootsTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    rootsTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    rootsTable_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    rootsTable_->setColumnWidth(0, 34);
    rootsTable_->setColumnWidth(1, 110);
    connect(rootsTable_, &QTableWidget::itemChanged, this, [this, c](QTableWidgetItem* item) {
        // State and position are copied out now because draw() replaces the items: by the time the
        // queued call runs, the item pointer may be dead. Ticking Contents in row 2 queues
        // setRootContents(2, true). A change in column 2 does nothing.
        const bool on = item->checkState() == Qt::Checked;
        const int row = item->row(), column = item->column();
        // After the table is done with the item: the edit redraws the rows.
        QMetaObject::invokeMethod(
            this,
            [c, row, column, on] {
                if (column == 0) c->setRootEnabled(row, on);
                if (column == 1) c->setRootContents(row, on);
            },
            Qt::QueuedConnection);
    });
    form.add(makeRow({makeButton("Add Folder\u2026", [c] { c->addRoot(); }),
                      makeButton("Add Disk\u2026", [c] { c->addDisk(); }),
                      removeButton(rootsTable_, [c](int row) { c->removeRoot(row); })}));
    form.add(smallHint(
        "Contents indexes file bodies in that folder. On for every folder until you turn one "
        "off. Names stay searchable either way."));

    form.add(makeSectionHeading("Don't index contents"));
    form.add(smallHint("These folders stay searchable by name. Their file bodies are skipped."));
    contentExcludeTable_ = form.add(new QListWidget);
    plainTable(contentExcludeTable_, "Folders whose contents are not indexed", 80, 25);
    form.add(makeRow(
        {makeButton("Add Folder\u2026", [c] { c->addContentExclude(); }),
         removeButton(contentExcludeTable_, [c](int row) { c->removeContentExclude(row); })}));

    accessLabel_ = makeLabel({}, false, 11);
    makeStatusLine(accessLabel_, "Folder access status");
    {
        QPalette pal = accessLabel_->palette();
        pal.setColor(QPalette::WindowText, QColor(0xff, 0x95, 0x00));  // the system orange
        accessLabel_->setPalette(pal);
    }
    // The sentence names a folder of any length: it wraps.
    accessLabel_->setWordWrap(true);
    {
        // Height for width makes the layout ask how tall the wrapped text is at the current width,
        // and the Minimum vertical policy keeps it from squeezing the label below that height.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        accessLabel_->setSizePolicy(policy);
    }
    QPushButton* grant = makeButton("Grant Access\u2026", [c] { c->grantAccess(); });
    grant->setAccessibleName("Grant access to folder");
    // The row is kept as a member so that draw() can hide the sentence and its button together.
    accessRow_ = form.add(makeRow({accessLabel_, grant}));
    // The label takes the spare width and the button keeps its own. The cast is unchecked and
    // relies on makeRow using a QHBoxLayout, as does the one for the ignore file row.
    static_cast<QHBoxLayout*>(accessRow_->layout())->setStretch(0, 1);

    form.add(makeSectionHeading("Content and offline volumes"));
    indexContentBox_ =
        form.add(makeCheckbox("Index file contents", [c](bool on) { c->setIndexContent(on); }));
    indexContentBox_->setAccessibleName("Index file contents");
    form.add(indentedUnderCheckbox(smallHint(
        "File bodies stay on this computer; content: and sem: queries need this on. Takes "
        "effect immediately \u2014 no restart.")));
    indexSemanticBox_ = form.add(
        makeCheckbox("Semantic search (on-device)", [c](bool on) { c->setIndexSemantic(on); }));
    indexSemanticBox_->setAccessibleName("Semantic search, on-device");
    form.add(indentedUnderCheckbox(smallHint(
        "Finds files by meaning with sem: \u2014 \u201csem:the contractor invoice\u201d. Runs "
        "locally; no file, name or query ever leaves this computer.")));
    semanticStatusLabel_ = statusLabel();
    makeStatusLine(semanticStatusLabel_, "Semantic search status");
    form.add(indentedUnderCheckbox(semanticStatusLabel_));
    downloadButton_ =
        makeButton("Download on-device semantic model (822 MiB, stays on this computer)",
                   [c] { c->downloadSemanticModel(); });
    downloadButton_->setAccessibleName(downloadButton_->text());
    // Row and button are kept separately: draw() hides the whole indented row when no download is
    // offered, but only disables the button while one is running.
    downloadRow_ = form.add(indentedUnderCheckbox(downloadButton_));
    keepOfflineBox_ = form.add(
        makeCheckbox("Keep offline volumes", [c](bool on) { c->setKeepOfflineVolumes(on); }));
    keepOfflineBox_->setAccessibleName("Keep offline volumes");
    form.add(indentedUnderCheckbox(
        smallHint("Remember ejected disks so they stay searchable with an offline badge.")));
    offlineStatusLabel_ = statusLabel();
    makeStatusLine(offlineStatusLabel_, "Offline volume status");
    form.add(indentedUnderCheckbox(offlineStatusLabel_));

    form.add(makeSectionHeading("Excluded folders and disks"));
    form.add(smallHint(
        "These locations are never indexed. Use Add Folder or Add Disk \u2014 you do not have to "
        "type paths."));
    excludeTable_ = form.add(new QListWidget);
    plainTable(excludeTable_, "Excluded folders and disks", 110, 25);
    form.add(makeRow({makeButton("Add Folder\u2026", [c] { c->addExcludeFolder(); }),
                      makeButton("Add Disk\u2026", [c] { c->addExcludeDisk(); }),
                      removeButton(excludeTable_, [c](int row) { c->removeExclude(row); })}));

    form.add(makeSectionHeading("File types"));
    form.add(
        smallHint("Checked types are indexed. All file types also includes extensions that are not "
                  "listed. Folders are always indexed."));
    form.add(extensionCatalog());
    addExtField_ = new QLineEdit;
    addExtField_->setPlaceholderText("other, e.g. lua");
    addExtField_->setFont(TarnixTypography::font(12, QFont::Normal));
    addExtField_->setFixedWidth(160);
    addExtField_->setAccessibleName("Add file extension");
    // Shared by Return in the field and the Add button. The field is cleared only when the
    // controller accepts the text, so a rejected entry stays there to be corrected.
    auto addExtension = [this, c] {
        if (c->addCustomExtension(addExtField_->text())) addExtField_->clear();
    };
    connect(addExtField_, &QLineEdit::returnPressed, this, addExtension);
    form.add(makeRow(
        {makeLabel("Add extension:", true, 12), addExtField_, makeButton("Add", addExtension)}));

    form.add(makeSectionHeading("Excluded names (one per line)"));
    excludeNamesView_ = form.add(new QPlainTextEdit);
    excludeNamesView_->setFont(TarnixTypography::font(12, QFont::Normal));
    excludeNamesView_->setFixedHeight(64);
    excludeNamesView_->setAccessibleName("Excluded names");
    excludeNamesView_->setTabChangesFocus(true);  // a name never holds a tab
    // QPlainTextEdit has no signal for finished editing, so eventFilter() watches for the loss of
    // focus and saves then.
    excludeNamesView_->installEventFilter(this);

    form.add(makeSectionHeading("Ignore file"));
    ignorePathLabel_ = makeElidedLabel({}, 13);
    QWidget* ignoreRow = form.add(
        makeRow({ignorePathLabel_, makeButton("Choose\u2026", [c] { c->chooseIgnoreFile(); }),
                 makeButton("Open in Editor", [c] { c->openIgnoreFile(); }),
                 makeButton("Clear", [c] { c->clearIgnoreFile(); })}));
    static_cast<QHBoxLayout*>(ignoreRow->layout())->setStretch(0, 1);

    form.add(makeSectionHeading("Named scopes (use with in:@name)"));
    scopesTable_ = form.add(new QTableWidget(0, 2));
    plainTable(scopesTable_, "Named scopes", 80, 24);
    scopesTable_->setHorizontalHeaderLabels({"Name", "Path"});
    scopesTable_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scopesTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    scopesTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    scopesTable_->setColumnWidth(0, 130);
    // Replaces the middle elision set by plainTable, so it has to come after that call.
    scopesTable_->setTextElideMode(Qt::ElideRight);
    form.add(makeRow({makeButton("Add Scope\u2026", [c] { c->addScope(); }),
                      removeButton(scopesTable_, [c](int row) { c->removeScope(row); }),
                      makeButton("Reindex", [c] { c->reindex(); })}));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form.finish(640));

    // Connected before the refresh, so that a change it announces already reaches draw(). Both
    // stay at the end of the constructor because draw() uses every widget made above without
    // checking for null.
    connect(&controller_, &IndexSettings::changed, this, &IndexTab::draw);
    controller_.refresh();
}

// Creates the boxes once, from the groups and extensions that extensionChecks lists for an empty
// argument, and files them in maps by name. No check marks are set here; draw() looks the boxes up
// and sets them.
QWidget* IndexTab::extensionCatalog() {
    IndexSettings* c = &controller_;
    auto* catalog = new QWidget;
    auto* column = new QVBoxLayout(catalog);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    allTypesBox_ = makeCheckbox("All file types", [c](bool on) { c->setAllTypes(on); });
    allTypesBox_->setFont(TarnixTypography::font(13, QFont::DemiBold));
    allTypesBox_->setAccessibleName("Index all file types");
    column->addWidget(allTypesBox_, 0, Qt::AlignLeft);
    for (const IndexSettings::GroupCheck& group : IndexSettings::extensionChecks({})) {
        auto* box = new QCheckBox(q(group.name));
        box->setFont(TarnixTypography::font(13, QFont::DemiBold));
        box->setTristate(true);
        box->setAccessibleName(q(group.name));
        // A tristate box cycles through unchecked, partial and checked. From unchecked a click
        // lands on partial, which counts as on; from partial it lands on checked, also on; from
        // checked it lands on unchecked, which turns the group off. Listening to clicked rather
        // than a state signal keeps draw() from triggering this. The name is copied because the
        // group lives only as long as the loop.
        connect(box, &QCheckBox::clicked, this, [c, box, name = group.name] {
            c->setGroup(name, box->checkState() != Qt::Unchecked);
        });
        groupBoxes_[group.name] = box;
        column->addWidget(box, 0, Qt::AlignLeft);

        // Six to a row, in columns, indented under the group's box.
        auto* grid = new QWidget;
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(22, 0, 0, 4);
        cells->setHorizontalSpacing(10);
        cells->setVerticalSpacing(2);
        for (std::size_t i = 0; i < group.extensions.size(); ++i) {
            const std::string& ext = group.extensions[i].extension;
            // ext is a reference into the loop's list, but the capture copies the string, so the
            // handler can use it after the loop ends.
            QCheckBox* extBox =
                makeCheckbox(q(ext), [c, ext](bool on) { c->setExtension(ext, on); });
            extBox->setFont(TarnixTypography::font(12, QFont::Normal));
            extBox->setAccessibleName(q("Index ." + ext + " files"));
            extBoxes_[ext] = extBox;
            // Extension 8, counted from 0, goes to row 8 / 6 = 1 and column 8 % 6 = 2.
            cells->addWidget(extBox, static_cast<int>(i / 6), static_cast<int>(i % 6),
                             Qt::AlignLeft | Qt::AlignVCenter);
        }
        // Each group has a grid of its own, so the shared minimum width is what lines the columns
        // up from one group to the next. The empty seventh column takes the spare width and keeps
        // the six packed to the left.
        for (int col = 0; col < 6; ++col) cells->setColumnMinimumWidth(col, 76);
        cells->setColumnStretch(6, 1);
        column->addWidget(grid);
    }
    return catalog;
}

// Refreshes on each showing, so that changes made while the tab was hidden are picked up.
void IndexTab::showEvent(QShowEvent* event) {
    controller_.refresh();
    QWidget::showEvent(event);
}

// Saves the excluded names when their editor loses focus, which also happens when the window is
// deactivated. The event is then passed on, so the editor still handles its own focus change.
bool IndexTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == excludeNamesView_ && event->type() == QEvent::FocusOut)
        controller_.setExcludeNamesText(excludeNamesView_->toPlainText());
    return QWidget::eventFilter(watched, event);
}

void IndexTab::draw() {
    // One snapshot serves the whole redraw, so the sections agree with each other.
    const IndexSettings::State s = controller_.state();

    // Taken before the rows are rebuilt and restored after them, by position as in fillList.
    const int keep = selectedRow(rootsTable_);
    {
        // The switches are checkable cells, not widgets in cells: the
        // keyboard (Space) and screen readers reach them as the table's own.
        const QSignalBlocker quiet(rootsTable_);
        // Filling cells makes the table send itemChanged, which the constructor's handler would
        // take for edits by the user and queue back to the controller. The blocker silences the
        // table object but not its model, so the Remove button still hears of removed rows.
        rootsTable_->setRowCount(static_cast<int>(s.roots.size()));
        const auto check = [](bool on, bool enabled, const std::string& text,
                              const std::string& spoken) {
            auto* item = new QTableWidgetItem(q(text));
            // The flags are given in full, which leaves out editing. A cell without ItemIsEnabled
            // still shows its mark but cannot be toggled.
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsSelectable |
                           (enabled ? Qt::ItemIsEnabled : Qt::NoItemFlags));
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            // The first column has no text, so this is what tells a screen reader which folder the
            // switch belongs to.
            item->setData(Qt::AccessibleTextRole, q(spoken));
            return item;
        };
        for (int row = 0; row < static_cast<int>(s.roots.size()); ++row) {
            const IndexSettings::RootRow& root = s.roots[static_cast<std::size_t>(row)];
            // setItem takes ownership and deletes the item it replaces, so no item pointer may be
            // kept from one draw to the next. This switch can be used in every row, the Contents
            // one only where the state allows it.
            rootsTable_->setItem(row, 0, check(root.enabled, true, {}, "Index " + root.label));
            QTableWidgetItem* contents = check(root.contents, root.contentsEnabled, "Contents",
                                               "Index contents of " + root.label);
            contents->setFont(TarnixTypography::font(12, QFont::Normal));
            rootsTable_->setItem(row, 1, contents);
            auto* item = new QTableWidgetItem(q(root.label));
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            item->setToolTip(q(root.path));
            rootsTable_->setItem(row, 2, item);
        }
    }
    if (keep >= 0 && keep < rootsTable_->rowCount()) rootsTable_->selectRow(keep);

    fillList(contentExcludeTable_, s.contentExcludes);
    accessRow_->setVisible(s.accessRowVisible);
    accessLabel_->setText(q(s.accessText));

    indexContentBox_->setChecked(s.indexContent);
    indexSemanticBox_->setChecked(s.indexSemantic);
    indexSemanticBox_->setEnabled(s.semanticEnabled);
    semanticStatusLabel_->setText(q(s.semanticStatus));
    downloadRow_->setVisible(s.downloadVisible);
    downloadButton_->setEnabled(!s.downloading);
    keepOfflineBox_->setChecked(s.keepOffline);
    offlineStatusLabel_->setText(q(s.offlineStatus));

    fillList(excludeTable_, s.excludes);
    allTypesBox_->setChecked(s.allTypes);
    for (const IndexSettings::GroupCheck& group : s.groups) {
        // Indexing the map with an unknown name adds a null entry, and the test then skips it. The
        // same holds for extensions that have no box.
        if (QCheckBox* box = groupBoxes_[group.name]) {
            box->setCheckState(group.state == IndexSettings::Check::on      ? Qt::Checked
                               : group.state == IndexSettings::Check::mixed ? Qt::PartiallyChecked
                                                                            : Qt::Unchecked);
        }
        for (const IndexSettings::ExtensionCheck& ext : group.extensions)
            if (QCheckBox* box = extBoxes_[ext.extension]) box->setChecked(ext.on);
    }
    // While the user is typing, the editor holds text that has not been saved yet. Setting it here
    // would discard that text along with the cursor position and undo history, so the redraw waits
    // until focus has left.
    if (!excludeNamesView_->hasFocus()) excludeNamesView_->setPlainText(q(s.excludeNames));
    ignorePathLabel_->setText(q(s.ignoreLabel));

    // Keeps the selected row, as the lists do; a removed one leaves none.
    const int keepScope = selectedRow(scopesTable_);
    // No blocker is needed here, since nothing listens to this table's itemChanged.
    scopesTable_->setRowCount(static_cast<int>(s.scopes.size()));
    for (int row = 0; row < static_cast<int>(s.scopes.size()); ++row) {
        const IndexSettings::ScopeRow& scope = s.scopes[static_cast<std::size_t>(row)];
        // New items are editable by default; the edit triggers turned off in plainTable keep these
        // cells read-only.
        scopesTable_->setItem(row, 0, new QTableWidgetItem(q(scope.name)));
        scopesTable_->setItem(row, 1, new QTableWidgetItem(q(scope.path)));
    }
    // When rows go away, Qt may move the selection to a neighbour. Clearing it first leaves the
    // decision to the remembered number alone: with row 2 selected and two scopes left, 2 is out
    // of range and nothing is selected.
    scopesTable_->clearSelection();
    if (keepScope >= 0 && keepScope < scopesTable_->rowCount()) scopesTable_->selectRow(keepScope);
}

// Hands back the chooser's result unchanged, including an empty one.
std::optional<std::string> IndexDesktop::chooseGrant(const std::string& folder,
                                                     const std::string& message) {
    return settings::chooseFolderToGrant(folder, message);
}

bool IndexDesktop::openInEditor(const std::string& path) {
    return platform::openInTextEditor(path);
}

}  // namespace tarnix::settings_window
