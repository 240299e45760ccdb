/*
 * Shows parsed table rows in a grid whose model, header and colours are its own. show() trims the
 * rows to the column cap, hands them to GridModel and then sets the column widths, while the views
 * read cells from the model as they paint. columnCount_ remembers the last table shown and
 * survives clear(), whereas the model's count drops to 0; show() tells from that difference where
 * to find the widths to keep. The titles come from columnTitle() for the painted header and the
 * model alike.
 */
#include "preview/ui/grid_host.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <climits>

#include "preview/ui/tarnix_typography.h"

namespace tarnix::preview {

namespace {

// Every other row is tinted a little, like a spreadsheet.
QColor alternateRowFill(bool dark) {
    return dark ? QColor::fromRgbF(1, 1, 1, 0.045f) : QColor::fromRgbF(0, 0, 0, 0.035f);
}

// The table: its colours follow the appearance when it paints.
class GridTableView : public QTableView {
  public:
    GridTableView(PreviewAppearance appearance, QWidget* parent)
        : QTableView(parent), appearance_(std::move(appearance)) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        const bool dark = appearance_.dark();
        const QColor text = PreviewGlass::labelColor(dark);
        // The palette is set only when a colour really differs. Setting it schedules another
        // repaint, so doing it on every paint would keep the table painting without end.
        if (palette().color(QPalette::Text) != text ||
            palette().color(QPalette::AlternateBase) != alternateRowFill(dark)) {
            QPalette pal = palette();
            pal.setColor(QPalette::Base, Qt::transparent);
            pal.setColor(QPalette::AlternateBase, alternateRowFill(dark));
            pal.setColor(QPalette::Text, text);
            setPalette(pal);
            styleScrollers(this, dark);
        }
        QTableView::paintEvent(event);
    }

  private:
    PreviewAppearance appearance_;
};

// The column titles: the letter left in each column, a short rule between
// columns and a hairline under the whole header.
class GridHeaderView : public QHeaderView {
  public:
    GridHeaderView(PreviewAppearance appearance, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), appearance_(std::move(appearance)) {
        setFont(TarnixTypography::font(11, QFont::Medium));
        setHighlightSections(false);
        setSectionsClickable(false);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setFixedHeight(24);
    }

  protected:
    void paintEvent(QPaintEvent* event) override {
        const bool dark = appearance_.dark();
        {
            // This painter lives in its own block because the base class opens a painter on the
            // same viewport, and only one may be active on it at a time.
            QPainter p(viewport());
            p.fillRect(viewport()->rect(), PreviewGlass::cardFill().resolved(dark));
        }
        // The base class calls paintSection() for the visible sections. The rest is painted
        // afterwards so that the hairline lies on top of them.
        QHeaderView::paintEvent(event);
        QPainter p(viewport());
        // The style paints the space after the last column in its own colour.
        const int end =
            count() > 0 ? sectionViewportPosition(count() - 1) + sectionSize(count() - 1) : 0;
        // With three columns of 120 and no scrolling the last one ends at 360, and the strip from
        // there to the right edge is filled. With no columns the whole header is.
        if (end < width())
            p.fillRect(QRect(end, 0, width() - end, height()),
                       PreviewGlass::cardFill().resolved(dark));
        p.fillRect(QRect(0, height() - 1, width(), 1), PreviewGlass::separator().resolved(dark));
    }

    void paintSection(QPainter* p, const QRect& rect, int logicalIndex) const override {
        const bool dark = appearance_.dark();
        p->save();
        p->setFont(font());
        p->setPen(PreviewGlass::secondaryLabelColor(dark));
        const QRect textRect = rect.adjusted(6, 0, -6, -1);
        const QString title = fontMetrics().elidedText(GridHostView::columnTitle(logicalIndex),
                                                       Qt::ElideRight, textRect.width());
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
        // The rule stops 5 short at both ends: in the 24 high header it is 14 long.
        p->fillRect(QRect(rect.right(), rect.top() + 5, 1, rect.height() - 10),
                    PreviewGlass::separator().resolved(dark));
        p->restore();
    }

  private:
    PreviewAppearance appearance_;
};

QFont cellFont() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(TarnixTypography::pointSize(12));
    return f;
}

}  // namespace

// GridModel

void GridModel::setRows(TableRows rows, int columnCount) {
    // The rows and the count change together between these two calls, so a view never sees new
    // rows with the old column count.
    beginResetModel();
    rows_ = std::move(rows);
    columns_ = columnCount;
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a cell, and cells of a table have no children. The row count is capped
    // at INT_MAX because Qt counts rows in int.
    return parent.isValid() ? 0 : int(std::min<std::size_t>(rows_.size(), INT_MAX));
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : columns_;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    const QStringList& row = rows_[std::size_t(index.row())];
    // Rows may be shorter than the table is wide, so a missing field gives an empty string instead
    // of an access past the end of the row.
    return index.column() < row.size() ? row[index.column()] : QString();
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columns_) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return GridHostView::columnTitle(section);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // never editable
}

// GridHostView

GridHostView::GridHostView(PreviewAppearance appearance, QWidget* parent)
    : QWidget(parent), appearance_(std::move(appearance)) {
    banner_ = new PreviewBannerView(appearance_, this);
    banner_->hide();
    model_ = new GridModel(this);
    table_ = new GridTableView(appearance_, this);
    // The header is replaced before the column settings below, because they belong to the header
    // object and would be lost with the old one.
    table_->setHorizontalHeader(new GridHeaderView(appearance_, table_));
    table_->setModel(model_);
    table_->setFont(cellFont());
    table_->setFrameShape(QFrame::NoFrame);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table_->setCornerButtonEnabled(false);
    table_->setCornerWidget(new QWidget(table_));  // paints nothing where the scrollers meet
    table_->viewport()->setAutoFillBackground(false);
    table_->setAccessibleName(QStringLiteral("Table preview"));
    QHeaderView* rowsHeader = table_->verticalHeader();
    rowsHeader->hide();
    // The style's own minimum could be larger than the wanted height, so the minimum is set along
    // with the default. Fixed sections keep rows from being resized.
    rowsHeader->setMinimumSectionSize(kRowHeight);
    rowsHeader->setDefaultSectionSize(kRowHeight);
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* columns = table_->horizontalHeader();
    columns->setSectionsMovable(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setMinimumSectionSize(kMinColumnWidth);
    columns->setDefaultSectionSize(kColumnWidth);
    columns->setStretchLastSection(false);
    layoutViews();
}

QString GridHostView::columnTitle(int index) {
    if (index < 0) return {};
    QString title;
    unsigned n = unsigned(index);
    // Builds the title from its last letter to its first. The - 1 is there because this numbering
    // has no zero digit: 26 gives "A", then 26 / 26 - 1 = 0 gives another "A", so "AA". For 63 the
    // letters are 11, "L", and 63 / 26 - 1 = 1, "B", so "BL".
    while (true) {
        title.prepend(QChar(u'A' + char16_t(n % 26)));
        if (n <= 25) break;
        n = n / 26 - 1;
    }
    return title;
}

void GridHostView::show(TableRows rows, bool truncated) {
    bannerHeight_ = banner_->present(
        truncated ? QStringLiteral("Showing first 2 MB — file truncated") : QString());
    // Only the columns that can be shown are kept.
    int wanted = 0;
    // The rows are cut in place before they move into the model. Rows of 1, 100 and 2 fields leave
    // 1, 64 and 2, and the table is 64 wide.
    for (QStringList& row : rows) {
        if (row.size() > kMaxColumns) row.resize(kMaxColumns);
        wanted = std::max(wanted, int(row.size()));
    }
    QHeaderView* columns = table_->horizontalHeader();
    std::vector<int> widths;
    // The widths are read before setRows(), since the model reset can make the header set up its
    // sections anew. If the model still holds the last table they come from the header; if clear()
    // has emptied it, from keptWidths_. With another column count they stay empty and unused.
    if (wanted == columnCount_ && model_->columnCount() == columnCount_)
        for (int c = 0; c < columnCount_; ++c) widths.push_back(columns->sectionSize(c));
    else if (wanted == columnCount_)
        widths = keptWidths_;  // kept by clear()
    model_->setRows(std::move(rows), wanted);
    if (wanted != columnCount_) {
        // A different count starts from the default width in every column, including those the
        // user had dragged.
        for (int c = 0; c < wanted; ++c) columns->resizeSection(c, kColumnWidth);
        columnCount_ = wanted;
    } else {
        // The same count keeps the widths the user dragged.
        for (int c = 0; c < columnCount_ && std::size_t(c) < widths.size(); ++c)
            columns->resizeSection(c, widths[std::size_t(c)]);
    }
    table_->scrollToTop();
    table_->horizontalScrollBar()->setValue(0);
    layoutViews();
}

void GridHostView::clear() {
    // A second clear() in a row stops here; going on would replace the kept widths with an empty
    // list.
    if (model_->columnCount() == 0) return;
    keptWidths_.clear();
    for (int c = 0; c < model_->columnCount(); ++c)
        keptWidths_.push_back(table_->horizontalHeader()->sectionSize(c));
    // columnCount_ is left as it is on purpose: show() compares the next table with it to decide
    // whether the kept widths fit.
    model_->setRows({}, 0);
}

void GridHostView::resizeEvent(QResizeEvent*) {
    layoutViews();
}

void GridHostView::layoutViews() {
    // The banner's height is 0 when there is no notice, so the table then takes the whole widget.
    banner_->setGeometry(0, 0, width(), bannerHeight_);
    table_->setGeometry(0, bannerHeight_, width(), std::max(0, height() - bannerHeight_));
}

}  // namespace tarnix::preview

#include "moc_grid_host.cpp"
