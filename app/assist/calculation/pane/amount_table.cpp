/*
 * Shows the worksheet's entries as a one-column table and turns keys, clicks and an inline value
 * field into changes of the worksheet. The worksheet holds the truth: a change goes to it by entry
 * id, its version signal leads to refresh, and reloadIfNeeded copies the entries into the rows
 * model and restores the selection. While a value is being edited, editingID_ holds reloads back,
 * and isReloading_ keeps the table's own selection changes from being reported as the user's.
 * Requests to edit or to take the focus wait for the event loop, and are served only while the
 * table is visible.
 */
#include "assist/calculation/pane/amount_table.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTimer>

#include "assist/calculation/assist_calculator.h"
#include "preview/ui/tarnix_typography.h"

namespace tarnix::assist {

namespace {

using Operation = AssistCalculationEntry::Operation;

// How long a request to focus the amounts stays valid. One made 1999 ms ago still counts, one made
// 2000 ms ago does not.
constexpr int kRequestSeconds = 2;

bool requestIsFresh(const AssistFocusTargets& focus) {
    return focus.focusAmountsRequested &&
           focus.focusAmountsRequested->msecsTo(QDateTime::currentDateTime()) <
               kRequestSeconds * 1000;
}

}  // namespace

// ---- rows

void AssistAmountRowsModel::load(const std::vector<AssistCalculationEntry>& entries,
                                 const QLocale& locale) {
    const bool sameRows = entries.size() == entries_.size() &&
                          std::equal(entries.begin(), entries.end(), entries_.begin(),
                                     [](const auto& a, const auto& b) { return a.id == b.id; });
    std::vector<AmountCellContent> cells;
    cells.reserve(entries.size());
    std::vector<int> changed;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Compares with the old entries, so entries_ may be replaced only after this loop.
        if (sameRows && entries[i] == entries_[i]) {
            cells.push_back(cells_[i]);
            continue;
        }
        cells.push_back(amountCellContent(entries[i], amountDisplayDigits(entries[i]), locale));
        changed.push_back(int(i));
    }
    if (!sameRows) {
        // Both vectors change between the begin and end calls, so no view reads the new entries
        // against the old cells.
        beginResetModel();
        entries_ = entries;
        cells_ = std::move(cells);
        endResetModel();
        return;
    }
    entries_ = entries;
    cells_ = std::move(cells);
    for (int row : changed) Q_EMIT dataChanged(index(row), index(row));
}

int AssistAmountRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(cells_.size());
}

QVariant AssistAmountRowsModel::data(const QModelIndex& index, int role) const {
    // An index past the end gives an empty value instead of reading outside cells_.
    if (!index.isValid() || index.row() >= int(cells_.size())) return {};
    const AmountCellContent& cell = cells_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return cell.label;
        case Qt::AccessibleTextRole:
            return cell.accessibleLabel;
        case Qt::ToolTipRole:
            return cell.valueToolTip;
        case amountContentRole:
            return QVariant::fromValue(cell);
        default:
            return {};
    }
}

// ---- table

AssistAmountTable::AssistAmountTable(AssistCalculationWorksheet& worksheet,
                                     AssistFocusTargets& focus, AssistCalculationActions& actions,
                                     QWidget* parent)
    : QTableView(parent),
      worksheet_(&worksheet),
      focus_(&focus),
      actions_(actions),
      rows_(new AssistAmountRowsModel(this)),
      delegate_(new AssistAmountDelegate(this)) {
    // Setting the model gives the view a new selection model, so the connection to
    // selectionModel() below has to come after this.
    setModel(rows_);
    setItemDelegate(delegate_);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(36);  // 34 and 2 between rows
    setShowGrid(false);
    setAlternatingRowColors(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing goes through the table's own line edit, opened by beginEditing, and not through the
    // delegate's editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab moves on to the next control instead of stepping through the rows.
    setTabKeyNavigation(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setMouseTracking(false);
    setAccessibleName(QStringLiteral("Amounts found in the context"));
    setAccessibleDescription(
        QStringLiteral("Up and down choose an amount. Space ticks it. Minus subtracts it, plus "
                       "adds it. Enter corrects its value."));
    routeAssistTextKeys(this, &focus);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AssistAmountTable::reportSelection);
    // Nothing is loaded in the constructor. The entries arrive with the first of these signals, or
    // with the requests scheduled when the table is shown.
    connect(&worksheet, &AssistCalculationWorksheet::versionChanged, this,
            &AssistAmountTable::refresh);
    connect(&worksheet, &AssistCalculationWorksheet::editRequestChanged, this,
            &AssistAmountTable::refresh);
}

// Registers this table as the one that answers focus requests, then brings the rows up to date.
// Repeated calls are cheap, as an unchanged version skips the reload.
void AssistAmountTable::refresh() {
    if (focus_) {
        focus_->amountTable = this;
        // The stored function may be called after the table is gone; the QPointer is null by then
        // and the call does nothing.
        const QPointer<AssistAmountTable> self(this);
        focus_->handleAmountRequests = [self] {
            if (self) self->handlePendingRequests();
        };
    }
    reloadIfNeeded();
    if (!worksheet_) return;
    if (worksheet_->editRequest() || (focus_ && requestIsFresh(*focus_))) scheduleRequests();
}

void AssistAmountTable::scheduleRequests() {
    // Runs once the current event is finished, and not at all if the table is destroyed first,
    // since the table is the timer's context.
    QTimer::singleShot(0, this, &AssistAmountTable::handlePendingRequests);
}

void AssistAmountTable::reloadIfNeeded() {
    // During an edit the reload waits, so the row under the field stays put. endEditing makes up
    // for it by resetting shownVersion_ to -1.
    if (!worksheet_ || shownVersion_ == worksheet_->version() || editingID_) return;
    shownVersion_ = worksheet_->version();
    // Taken before the load, because a reset empties the table's selection. The row is then found
    // again by id, since its number may have changed.
    const std::optional<QString> selected = worksheet_->selectedID();
    const bool hadFocus = hasFocus();
    // A reset and the reselection below both change the selection. Without this flag
    // reportSelection would pass the passing empty state on to the worksheet.
    isReloading_ = true;
    rows_->load(worksheet_->entries(), worksheet_->locale());
    ++loads_;
    int row = -1;
    if (selected) {
        const auto& entries = rows_->entries();
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].id == *selected) row = int(i);
    }
    if (row >= 0) {
        selectRowAlone(row);
        scrollTo(rows_->index(row));
    } else {
        // The selected entry is no longer among the rows. Only the table's selection is cleared
        // here; the worksheet's selectedID is left alone.
        clearSelection();
    }
    if (hadFocus && !hasFocus()) setFocus(Qt::OtherFocusReason);
    isReloading_ = false;
}

// The current row is where the keyboard is, and a screen reader hears it as
// focused: the table has one only while it has the focus.
void AssistAmountTable::selectRowAlone(int row) {
    const QModelIndex index = rows_->index(row);
    const auto alone = QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    if (hasFocus())
        selectionModel()->setCurrentIndex(index, alone);
    else
        selectionModel()->select(index, alone);
}

void AssistAmountTable::focusInEvent(QFocusEvent* event) {
    // NoUpdate moves the current index without touching the selection. It is set before the base
    // class runs, so that the base class finds a current row already in place.
    if (const int row = selectedRow(); row >= 0)
        selectionModel()->setCurrentIndex(rows_->index(row), QItemSelectionModel::NoUpdate);
    QTableView::focusInEvent(event);
}

void AssistAmountTable::focusOutEvent(QFocusEvent* event) {
    QTableView::focusOutEvent(event);
    // Only the current index goes. The selection stays visible, and focusInEvent finds its way
    // back to the same row through it.
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

int AssistAmountTable::selectedRow() const {
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.front().row();
}

// Passes on selection changes that come from the user. A cleared selection is reported too, as no
// id and a null entry.
void AssistAmountTable::reportSelection() {
    if (!worksheet_ || editingID_ || isReloading_) return;
    const int row = selectedRow();
    const auto& entries = rows_->entries();
    // A copy, not a pointer into the model: select may lead to a reload that replaces the entries
    // before showAmount is called. The pointer handed over is good for that call only.
    std::optional<AssistCalculationEntry> entry;
    if (row >= 0 && row < int(entries.size())) entry = entries[std::size_t(row)];
    worksheet_->select(entry ? std::optional<QString>(entry->id) : std::nullopt);
    actions_.showAmount(entry ? &*entry : nullptr);
}

void AssistAmountTable::toggle(int row) {
    if (!worksheet_ || row < 0 || row >= int(worksheet_->entries().size())) return;
    // The id is copied before the change, because the change may replace the entries.
    // announceTotal then looks the entry up afresh and speaks its new state.
    const QString id = worksheet_->entries()[std::size_t(row)].id;
    worksheet_->toggleIncluded(id);
    announceTotal(id);
}

void AssistAmountTable::setOperation(int row, Operation operation) {
    if (!worksheet_ || row < 0 || row >= int(worksheet_->entries().size())) return;
    const QString id = worksheet_->entries()[std::size_t(row)].id;
    worksheet_->setOperation(id, operation);
    announceTotal(id);
}

// Speaks the entry's state and then the outcome, such as "Rent ticked, added. Total" and the sum.
// It stays silent when the id no longer exists, so callers may use it after a removal.
void AssistAmountTable::announceTotal(const QString& id) {
    if (!worksheet_) return;
    const auto& entries = worksheet_->entries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const AssistCalculationEntry& e) { return e.id == id; });
    if (it == entries.end()) return;
    const QString state = !it->included                     ? QStringLiteral("not counted")
                          : it->operation == Operation::add ? QStringLiteral("ticked, added")
                                                            : QStringLiteral("ticked, subtracted");
    const QString label = it->label;
    const AssistCalculationResult& result = worksheet_->result();
    QString total;
    // A single total is spoken as money. With two currencies the listener hears "2 totals, one per
    // currency" instead of a list of sums.
    if (result.totals.size() == 1) {
        const auto& t = result.totals.front();
        total = QStringLiteral("Total ") +
                AssistCalculator::money(t.value, t.currency, t.digits, worksheet_->locale());
    } else if (!result.lines.empty()) {
        total = QString::number(result.totals.size()) + QStringLiteral(" totals, one per currency");
    } else {
        total = QStringLiteral("Nothing ticked");
    }
    actions_.announce(label + QLatin1Char(' ') + state + QStringLiteral(". ") + total);
}

// The text the field starts with. A placeholder starts blank; a manual entry has its label in
// front of the value, so both can be edited in one line; an amount from the document offers the
// value alone.
QString AssistAmountTable::editableText(const AssistCalculationEntry& entry) const {
    if (worksheet_->placeholderID() == entry.id) return {};
    // Uses the entry's own fraction digits, not the padded count of amountDisplayDigits: a EUR
    // value stored with 0 digits shows two in the row but none in the field.
    const QString value =
        AssistCalculator::format(entry.value, int(entry.fractionDigits), worksheet_->locale());
    return entry.isManual() ? entry.label + QLatin1Char(' ') + value : value;
}

// Opens the field over the row's value. One edit at a time: a call during another edit does
// nothing.
void AssistAmountTable::beginEditing(int row) {
    if (!worksheet_ || !window() || !isVisible() || editingID_) return;
    // The worksheet may be ahead of the model while a reload is pending, so the row has to exist
    // in both.
    if (row < 0 || row >= int(worksheet_->entries().size()) || row >= rows_->rowCount()) return;
    const AssistCalculationEntry entry = worksheet_->entries()[std::size_t(row)];
    // Selects the row without a report, then tells the worksheet directly, and only if the
    // selection differs.
    isReloading_ = true;
    selectRowAlone(row);
    isReloading_ = false;
    if (worksheet_->selectedID() != entry.id) worksheet_->select(entry.id);

    if (!editingField_) {
        // Made on first use and kept for later edits. Its parent is the viewport because
        // visualRect gives viewport coordinates.
        editingField_ = new QLineEdit(viewport());
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(preview::TarnixTypography::pointSize(12));
        editingField_->setFont(f);
        editingField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        editingField_->setAccessibleName(QStringLiteral("Value"));
        editingField_->installEventFilter(this);
    }
    QLineEdit* field = editingField_;
    // Scrolling moves the rows, so it has to happen before the field takes its place from
    // visualRect.
    scrollTo(rows_->index(row));
    field->setGeometry(amountCellGeometry(visualRect(rows_->index(row))).value);
    field->setText(editableText(entry));
    field->setAccessibleName(QStringLiteral("Value of ") + entry.label);
    field->show();
    field->setFocus(Qt::OtherFocusReason);
    // The field may fail to get the focus, for instance in a window that is not active. The edit
    // is then given up, and a placeholder row is removed so that no blank entry is left behind.
    if (!field->hasFocus()) {
        field->hide();
        if (worksheet_->placeholderID() == entry.id) worksheet_->removeManual(entry.id);
        return;
    }
    // Set only once the field has the focus. From here on reloads wait and the event filter acts
    // on the field's keys.
    editingID_ = entry.id;
    field->selectAll();
}

// Ends the edit by storing the text or by dropping it. A refused text keeps the field open while
// it still has the focus; once the focus has left, the edit ends without the change.
void AssistAmountTable::endEditing(bool commit) {
    if (!editingID_ || !worksheet_) return;
    const QString id = *editingID_;
    QLineEdit* field = editingField_;
    // True when a key ended the edit, false when the focus has already gone elsewhere. The table
    // takes the focus back only in the first case.
    const bool hadEditor = field && field->hasFocus();
    const auto& entries = worksheet_->entries();
    const bool exists = std::any_of(entries.begin(), entries.end(),
                                    [&](const AssistCalculationEntry& e) { return e.id == id; });
    // Read now, as are the other facts about the entry, because correct and removeManual may
    // change what the worksheet answers.
    const bool isPlaceholder = worksheet_->placeholderID() == id;
    if (commit && exists) {
        const std::optional<QString> refusal =
            worksheet_->correct(id, field ? field->text() : QString());
        if (refusal) {
            actions_.beep();
            worksheet_->setMessage(*refusal);
            actions_.announce(*refusal);
            // The user may still fix the text.
            if (hadEditor) return;
            if (isPlaceholder) worksheet_->removeManual(id);
        } else {
            worksheet_->setMessage(std::nullopt);
        }
    } else if (!commit && isPlaceholder) {
        // A cancelled placeholder never got a value, so its row goes with the edit. Cancelling
        // leaves other entries untouched.
        worksheet_->removeManual(id);
    }
    // Cleared before the reload, which would otherwise be skipped, and before the focus moves: the
    // field's FocusOut then finds no edit and does not end it a second time.
    editingID_.reset();
    // The rows are made again first, then the table takes the focus from
    // the field, then the field goes: the focus moves once, onto the row as
    // it now is (hidden first, the field would hand it to the next control,
    // and the table would come back on a row about to be replaced).
    shownVersion_ = -1;
    reloadIfNeeded();
    if (hadEditor) setFocus(Qt::OtherFocusReason);
    if (field) field->hide();
    if (commit && exists) announceTotal(id);
}

// Takes away what the user added: a manual entry goes altogether, while a document amount only
// loses its correction or confirmation. An untouched document amount cannot be deleted here and
// gives a beep.
void AssistAmountTable::deleteRow(int row) {
    if (!worksheet_ || row < 0 || row >= int(worksheet_->entries().size())) return;
    const AssistCalculationEntry entry = worksheet_->entries()[std::size_t(row)];
    if (entry.isManual()) {
        worksheet_->removeManual(entry.id);
        actions_.announce(QStringLiteral("Removed ") + entry.label);
    } else if (entry.isCorrected() || entry.confirmed) {
        worksheet_->revert(entry.id);
        actions_.announce(QStringLiteral("Back to the value in the document"));
    } else {
        actions_.beep();
    }
}

// Serves a waiting edit request first, else a focus request. While the table is hidden both stay
// in place, and showEvent schedules another try.
void AssistAmountTable::handlePendingRequests() {
    if (!worksheet_ || !window() || !isVisible()) return;
    // Brings in an entry that was added together with the request, so its row exists when editing
    // begins.
    reloadIfNeeded();
    if (const std::optional<QString> request = worksheet_->editRequest()) {
        const auto& entries = worksheet_->entries();
        const auto it =
            std::find_if(entries.begin(), entries.end(),
                         [&](const AssistCalculationEntry& e) { return e.id == *request; });
        // The request is kept when its entry or row is not there yet, so a later refresh can try
        // again.
        if (it == entries.end()) return;
        const int row = int(it - entries.begin());
        if (row >= rows_->rowCount()) return;
        // Cleared before the edit starts, so that it is served once. The focus request goes too,
        // as the edit takes the focus anyway.
        worksheet_->clearEditRequest();
        if (focus_) focus_->focusAmountsRequested.reset();
        // An edit still open in the field loses the focus here and ends through the event filter,
        // which frees beginEditing to open the new one.
        setFocus(Qt::OtherFocusReason);
        beginEditing(row);
        return;
    }
    if (!focus_ || !focus_->focusAmountsRequested) return;
    const bool fresh = requestIsFresh(*focus_);
    // Dropped whether or not it is fresh, so a late request cannot pull the focus at some later
    // time.
    focus_->focusAmountsRequested.reset();
    if (!fresh) return;
    // The user moved on since the pane was opened: the focus stays there.
    if (focus_->focusAmountsFrom && QApplication::focusWidget() != focus_->focusAmountsFrom) return;
    setFocus(Qt::OtherFocusReason);
    // Gives the keyboard a row to start from, but keeps a selection that is already there.
    if (selectedRow() < 0 && rows_->rowCount() > 0) selectRowAlone(0);
}

void AssistAmountTable::keyPressEvent(QKeyEvent* event) {
    // Shift is left out on purpose of this test: many layouts need it to type a plus.
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        QTableView::keyPressEvent(event);
        return;
    }
    const int row = selectedRow();
    const int key = event->key();
    // One column: Home and End go to the first and the last amount (the
    // table's own would go to the first and last cell of the row).
    if ((key == Qt::Key_Home || key == Qt::Key_End) && rows_->rowCount() > 0) {
        selectRowAlone(key == Qt::Key_Home ? 0 : rows_->rowCount() - 1);
        return;
    }
    // With no row selected, Space picks the first one instead of ticking it. The other keys go to
    // the base class.
    if (row < 0) {
        if (key == Qt::Key_Space && rows_->rowCount() > 0) {
            selectRowAlone(0);
            return;
        }
        QTableView::keyPressEvent(event);
        return;
    }
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            beginEditing(row);
            return;
        case Qt::Key_Space:
            toggle(row);
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            deleteRow(row);
            return;
        case Qt::Key_Minus:
        // The true minus sign, the same character that the button shows.
        case 0x2212:
            setOperation(row, Operation::subtract);
            return;
        case Qt::Key_Plus:
        // On layouts where plus is Shift and the equals key, this lets the key work without Shift.
        case Qt::Key_Equal:
            setOperation(row, Operation::add);
            return;
        default:
            QTableView::keyPressEvent(event);
    }
}

// The tick box acts on the press, the plus/minus button only on the release. Neither press reaches
// the base class, so it starts no selection of its own.
void AssistAmountTable::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        const AmountCellGeometry g = amountCellGeometry(visualRect(index));
        const QPoint at = event->position().toPoint();
        if (g.checkbox.contains(at)) {
            selectRowAlone(index.row());
            toggle(index.row());
            return;
        }
        if (g.operation.contains(at)) {
            // Remembered in the delegate, which paints the button of this row as pressed until the
            // release.
            delegate_->pressedOperationRow = index.row();
            viewport()->update(visualRect(index));
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void AssistAmountTable::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = delegate_->pressedOperationRow;
    if (pressed < 0) {
        QTableView::mouseReleaseEvent(event);
        return;
    }
    // Reset before the checks below, so the button springs back however the release turns out.
    // Pressing in row 2 and letting go over row 3, or beside the button, changes no entry.
    delegate_->pressedOperationRow = -1;
    viewport()->update();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || index.row() != pressed || !worksheet_ ||
        pressed >= int(worksheet_->entries().size()))
        return;
    if (!amountCellGeometry(visualRect(index)).operation.contains(event->position().toPoint()))
        return;
    // Read at the release and not at the press, so the flip starts from the entry's present state.
    const Operation now = worksheet_->entries()[std::size_t(pressed)].operation;
    setOperation(pressed, now == Operation::add ? Operation::subtract : Operation::add);
}

void AssistAmountTable::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
        const AmountCellGeometry g = amountCellGeometry(visualRect(index));
        const QPoint at = event->position().toPoint();
        // A quick second click on a control is a second click, not an edit.
        if (g.checkbox.contains(at) || g.operation.contains(at)) {
            // Qt delivers the second press as a double click and not as a press. Forwarding it
            // makes two quick clicks on the box toggle twice, and lets the next release flip the
            // button.
            mousePressEvent(event);
            return;
        }
        beginEditing(index.row());
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void AssistAmountTable::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    // Requests are turned away while the table is hidden, so one made earlier gets its turn now.
    // This also brings in the entries if none were loaded yet.
    scheduleRequests();
}

// The value field: Return, Tab and Shift+Tab commit, Escape cancels, and
// leaving the field commits (and cancels a refused text).
bool AssistAmountTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched != editingField_ || !editingID_) return QTableView::eventFilter(watched, event);
    // Accepting the ShortcutOverride makes Qt send the key to the field instead of firing a window
    // shortcut such as one on Escape. The edit ends on the KeyPress that follows, so it ends once.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool ours = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
                          (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
                           key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab ||
                           key->key() == Qt::Key_Escape);
        // Other keys pass through to the line edit, which handles typing, movement and its own
        // shortcuts.
        if (!ours) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) endEditing(key->key() != Qt::Key_Escape);
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        endEditing(true);
        // Still set if the commit was refused while the field counted as focused. The text is then
        // dropped, so that no edit stays open in a field the user has left.
        if (editingID_) endEditing(false);
    }
    return false;
}

}  // namespace tarnix::assist

#include "moc_amount_table.cpp"
