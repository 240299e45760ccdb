/*
 * Shows the search results in a QListView and keeps its selection to selectable rows. What the
 * view proposes passes through the filter of the selection model, while refreshes, moves and
 * direct selects work out their rows in the table itself. Both ways meet in setSelection, which
 * writes the rows with the filter switched off, and then in publishSelection, which emits them.
 * The controller's callback is asked before that write, so a refusal leaves rows and selection as
 * they were. selectedRow_ remembers the most recent row apart from Qt's current index, which is
 * cleared while the list is hidden.
 */
#include "results/results_table.h"

#include "results/accessibility_labels.h"

#include <algorithm>
#include <set>

#include <QItemSelectionModel>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/appearance/appearance.h"
#include "results/result_delegate.h"
#include "style/glass.h"

namespace tarnix::panel {

// Turns every selection the view proposes (clicks, drags) into the list's
// own rule before it takes effect; the list's own changes pass unfiltered.
class ResultsSelectionModel final : public QItemSelectionModel {
  public:
    ResultsSelectionModel(QAbstractItemModel* model, ResultsTable& table)
        : QItemSelectionModel(model), table_(table) {}

    // Forwards to the range overload, so that a proposal for one index meets the same filter as a
    // drag over many.
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
        select(QItemSelection(index, index), command);
    }
    void select(const QItemSelection& selection,
                QItemSelectionModel::SelectionFlags command) override {
        // Set while setSelection writes rows that are already decided. Without this way through,
        // its write would be filtered again and would call setSelection again, without end.
        if (internal) {
            QItemSelectionModel::select(selection, command);
            return;
        }
        std::set<int> proposed;
        // Without Clear the flags amend the present selection, so the proposal starts from it:
        // with rows 1 and 5 selected, Toggle on 5 leaves 1, and Toggle on 6 gives 1, 5 and 6.
        if (!command.testFlag(Clear)) {
            for (const QModelIndex& i : selectedRows()) proposed.insert(i.row());
        }
        // Every row of the ranges, headers included (indexes() would skip
        // rows that cannot be selected, and a click on a header must count).
        for (const QItemSelectionRange& range : selection) {
            for (int row = range.top(); row <= range.bottom(); ++row) {
                if (command.testFlag(Toggle)) {
                    if (!proposed.erase(row)) proposed.insert(row);
                } else if (command.testFlag(Deselect)) {
                    proposed.erase(row);
                } else if (command.testFlag(Select)) {
                    proposed.insert(row);
                }
            }
        }
        const std::vector<int> current = table_.selectedRows();
        const std::vector<int> result = table_.filterProposed({proposed.begin(), proposed.end()});
        // filterProposed answers a veto, or a click on headers alone, with the current rows, so
        // those cases end here too and nothing is published.
        if (result == current) return;
        int newest = result.empty() ? -1 : result.back();
        if (currentIndex().isValid() &&
            std::count(result.begin(), result.end(), currentIndex().row())) {
            newest = currentIndex().row();
        }
        table_.setSelection(result, newest);
        table_.publishSelection();
    }

    bool internal = false;

  private:
    ResultsTable& table_;
};

namespace {

// The list's view: rows inset 6 points at the top and the bottom.
class ResultsListView final : public QListView {
  public:
    explicit ResultsListView(QWidget* parent) : QListView(parent) {
        setViewportMargins(0, 6, 0, 6);
    }
};

}  // namespace

ResultsTable::ResultsTable(IconCache& icons, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new ResultsListView(this);
    // setModel installs a selection model of Qt's own, so it has to run before setSelectionModel,
    // or the filtering one would be replaced.
    view_->setModel(&model_);
    model_.hitAccessibleLabel = AccessibilityLabels::resultRowLabel;
    selectionModel_ = new ResultsSelectionModel(&model_, *this);
    view_->setSelectionModel(selectionModel_);
    delegate_ = new ResultDelegate(model_, icons, view_);
    // The QPointer turns null when the table is destroyed, so an icon that arrives after that is
    // dropped.
    delegate_->iconArrived = [self = QPointer<ResultsTable>(this)](const std::string& path) {
        if (self) self->iconArrived(path);
    };
    view_->setItemDelegate(delegate_);
    view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setDragEnabled(true);
    view_->setDragDropMode(QAbstractItemView::DragOnly);
    view_->setUniformItemSizes(false);
    view_->setResizeMode(QListView::Adjust);  // rows follow the list's width
    view_->setFrameShape(QFrame::NoFrame);
    // A click or Tab gives the list the focus (then Space is Quick Look); its
    // keys still go through the search field's router, and typing returns to
    // the field.
    view_->setFocusPolicy(Qt::StrongFocus);
    view_->setMouseTracking(true);
    view_->viewport()->setAttribute(Qt::WA_Hover);  // hovered rows paint their fill and score
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAutoFillBackground(false);
    view_->viewport()->setAutoFillBackground(false);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The scroll bar in the panel's colours, light or dark as the panel is.
    const auto paintScrollBar = [bar = view_->verticalScrollBar()] {
        if (const QString style = Glass::scrollBarStyle(); bar->styleSheet() != style)
            bar->setStyleSheet(style);
    };
    paintScrollBar();
    // The call above is needed because the signal reports later changes only. With view_ as its
    // context the connection ends with the view, whose scroll bar the lambda holds.
    if (platform::Appearance* appearance = Glass::appearance())
        connect(appearance, &platform::Appearance::changed, view_, paintScrollBar);
    view_->setAccessibleName(QStringLiteral("Search results"));
    view_->setAccessibleDescription(
        QStringLiteral("Arrow keys move the selection. Return opens. Space opens Quick Look."));
    connect(view_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const Row* r = model_.rowAt(index.row());
        if (r != nullptr && r->selectable()) Q_EMIT openRequested();
    });
    layout->addWidget(view_);
    view_->installEventFilter(this);
}

ResultsTable::~ResultsTable() = default;

// A list's current row reads as focused to a screen reader whether the list
// is shown or not: hidden (the assistant over the panel), it has none, and
// shown again the selected row is current again.
bool ResultsTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Hide) {
        listHidden_ = true;
        // NoUpdate moves the current index alone; the selected rows and selectedRow_ stay, and
        // Show restores the current row from them.
        selectionModel_->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    if (watched == view_ && event->type() == QEvent::Show) {
        listHidden_ = false;
        if (selectedRow_ >= 0 && selectedRow_ < model_.rowCount())
            selectionModel_->setCurrentIndex(model_.index(selectedRow_),
                                             QItemSelectionModel::NoUpdate);
    }
    return QWidget::eventFilter(watched, event);
}

std::vector<int> ResultsTable::selectedRows() const {
    std::vector<int> out;
    for (const QModelIndex& i : selectionModel_->selectedRows()) out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

int ResultsTable::selectedRow() const {
    const auto rows = selectedRows();
    if (rows.empty()) return -1;
    if (std::count(rows.begin(), rows.end(), selectedRow_)) return selectedRow_;
    return rows.back();
}

// Replaces the whole selection. The caller has already dropped headers and asked the controller;
// empty rows with a current of -1 clear the selection. It does not emit selectionDidChange, so
// each caller follows it with publishSelection.
void ResultsTable::setSelection(const std::vector<int>& rows, int current) {
    selectionModel_->internal = true;
    QItemSelection selection;
    for (const int r : rows) selection.select(model_.index(r), model_.index(r));
    selectionModel_->select(selection, QItemSelectionModel::ClearAndSelect);
    // While the list is hidden no row may become current; selectedRow_ still records it for the
    // next Show event.
    if (current >= 0 && !listHidden_)
        selectionModel_->setCurrentIndex(model_.index(current), QItemSelectionModel::NoUpdate);
    selectionModel_->internal = false;
    selectedRow_ = current;
}

void ResultsTable::publishSelection() {
    const ResultsSelection s = selection();
    Q_EMIT selectionDidChange(s);
}

// Drops headers, then asks the controller only if the remaining rows differ from the current ones.
// Returning the current rows means no change. An empty proposal, unlike one made of headers alone,
// clears the selection if the controller agrees.
std::vector<int> ResultsTable::filterProposed(const std::vector<int>& proposed) {
    std::vector<int> result;
    for (const int r : proposed) {
        const Row* row = model_.rowAt(r);
        if (row != nullptr && row->selectable()) result.push_back(r);
    }
    const std::vector<int> current = selectedRows();
    if (result == current) return result;
    if (result.empty() && !proposed.empty()) return current;  // only headers were clicked
    if (!mayChange()) return current;
    return result;
}

// Works out the new content, rows and selection in locals first, and replaces the model's only
// after a possible veto. The selection is carried over by key, not by row number, so a file that
// moves from row 2 to row 0 stays selected on row 0.
void ResultsTable::apply(Update u) {
    const std::vector<int> oldRows = selectedRows();
    const std::vector<SelectionKey> oldKeys = keysOf(oldRows, model_.rows(), model_.content());

    ListContent next = model_.content();
    if (u.hits) next.hits = std::move(*u.hits);
    if (u.suggestions) next.suggestions = std::move(*u.suggestions);
    if (u.header) next.suggestionsHeader = std::move(*u.header);
    if (u.launcherRows) next.launcherRows = std::move(*u.launcherRows);
    next.listNotice = notice_;
    next.emptyCaption = emptyCaption_;
    std::vector<Row> rows = buildRows(next);

    std::set<int> found;
    if (!u.preferTop) {
        for (const auto& key : oldKeys) {
            if (const auto r = rowOfKey(key, rows, next)) found.insert(*r);
        }
    }
    // Reached with preferTop, without an earlier selection, or when none of the selected keys is
    // listed any more.
    if (found.empty()) {
        if (const auto top = preferredRow(rows)) found.insert(*top);
    }
    const std::vector<int> selected(found.begin(), found.end());
    // Compares identities, not rows: the same keys on new rows are no change and need no
    // permission. The return comes before the model is touched, so a veto keeps the old list on
    // screen.
    if (keysOf(selected, rows, next) != oldKeys && !mayChange()) return;

    // A row updated in place may have changed its height (a subtitle came).
    if (model_.update(std::move(next), std::move(rows))) view_->doItemsLayout();
    // The row numbers belong to the new list, so the model has to be updated before they are
    // turned into indexes.
    setSelection(selected, selected.empty() ? -1 : selected.front());
    // The first selectable row shows the list from its top (with the
    // header above it); any other row is scrolled into view.
    if (!selected.empty() && selected.front() == preferredRow(model_.rows()))
        view_->scrollToTop();
    else if (!selected.empty())
        view_->scrollTo(model_.index(selected.front()));
    publishSelection();
}

void ResultsTable::setListChrome(std::optional<LauncherRow> notice,
                                 std::optional<std::string> emptyCaption) {
    if (notice_ == notice && emptyCaption_ == emptyCaption) return;
    // Both members are stored first because apply reads them; its empty update keeps hits and
    // suggestions.
    notice_ = std::move(notice);
    emptyCaption_ = std::move(emptyCaption);
    apply({});
}

// Hits come in row order. Launcher rows have no hit and are left out, so launcher rows alone give
// a selection without hits.
ResultsSelection ResultsTable::selection() const {
    std::vector<Hit> hits;
    for (const int r : selectedRows()) {
        if (const Hit* h = model_.hitAt(r)) hits.push_back(*h);
    }
    return ResultsSelection::of(std::move(hits));
}

std::optional<LauncherRow> ResultsTable::selectedLauncherRow() const {
    if (const LauncherRow* l = model_.launcherAt(selectedRow())) return *l;
    return std::nullopt;
}

void ResultsTable::select(int row) {
    const Row* r = model_.rowAt(row);
    if (r == nullptr || !r->selectable()) return;
    if (row != selectedRow() && !mayChange()) return;
    setSelection({row}, row);
    view_->scrollTo(model_.index(row));
    publishSelection();
}

// The distance counts selectable rows, not list rows. With header, s0, s1, Files, h0, h1, h2, a
// move of 3 from row 1 passes rows 2 and 4 and ends on 5. Extending adds rows and removes none.
void ResultsTable::moveSelection(int by, bool extending) {
    const auto& rows = model_.rows();
    if (rows.empty() || by == 0) return;
    int start = selectedRow();
    if (start < 0) start = firstSelectable(rows).value_or(0);
    const int end = walkSelectable(rows, start, by);
    if (end != start && !mayChange()) return;
    if (!extending) {
        const Row* r = model_.rowAt(end);
        if (r == nullptr || !r->selectable()) return;
        setSelection({end}, end);
    } else {
        std::vector<int> selected = selectedRows();
        // Fills everything between the topmost selected row and the end of the move. With 5 and 6
        // selected and the end at 2, rows 2 to 5 are visited: 2 and 4 are added, the header on 3
        // is skipped.
        const int low = selected.empty() ? start : selected.front();
        for (int i = std::min(low, end); i <= std::max(low, end); ++i) {
            if (model_.rowAt(i)->selectable() && !std::count(selected.begin(), selected.end(), i))
                selected.push_back(i);
        }
        std::sort(selected.begin(), selected.end());
        setSelection(selected, end);
    }
    view_->scrollTo(model_.index(end));
    publishSelection();
}

void ResultsTable::setSnippets(std::vector<engine_client::ContentSnippet> snippets,
                               const std::string& path) {
    const auto& hits = model_.content().hits;
    const auto it =
        std::find_if(hits.begin(), hits.end(), [&](const Hit& h) { return h.path == path; });
    if (it == hits.end()) return;
    // The model takes an index into the hits, not a row number; headers and suggestions make the
    // two differ.
    model_.setSnippets(static_cast<std::size_t>(it - hits.begin()), std::move(snippets));
}

void ResultsTable::iconArrived(const std::string& path) {
    // Redraw the row that shows the path now, if any; a row reused for
    // another file meanwhile draws that file's own icon.
    const auto& rows = model_.rows();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Hit* h = model_.hitAt(static_cast<int>(r));
        const LauncherRow* l = h == nullptr ? model_.launcherAt(static_cast<int>(r)) : nullptr;
        if ((h != nullptr && h->path == path) || (l != nullptr && l->iconPath == path)) {
            // The loop goes on after a match, because a file hit and a launcher row may show the
            // same path.
            model_.rowChanged(static_cast<int>(r));
        }
    }
}

}  // namespace tarnix::panel

#include "moc_results_table.cpp"
