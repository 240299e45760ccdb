// GridHostView: a CSV or TSV table in the preview pane, as a spreadsheet-like
// grid with lettered column headers (A to Z, then AA, AB, …) and a notice
// banner when the file was cut at the 2 MiB read.
//
// At most 64 columns are shown; the model keeps only the fields of those
// columns, and shorter rows show empty cells. The columns are rebuilt only
// when their count changes, so widths the user dragged stay from one table to
// the next. Cells are made on demand by the view. Main thread only.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QTableView>
#include <QWidget>

#include "preview/core/preview_table.h"
#include "preview/ui/preview_chrome.h"

namespace tarnix::preview {

// The rows a grid shows, at most `kMaxColumns` fields each.
class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(TableRows rows, int columnCount);
    const TableRows& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    TableRows rows_;
    int columns_ = 0;
};

class GridHostView : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMaxColumns = 64;
    static constexpr int kColumnWidth = 120;
    static constexpr int kMinColumnWidth = 48;
    static constexpr int kRowHeight = 22;
    static constexpr int kBannerHeight = 22;

    explicit GridHostView(PreviewAppearance appearance = {}, QWidget* parent = nullptr);

    // Shows a table; `truncated` shows the banner.
    void show(TableRows rows, bool truncated);
    // Drops the rows (the pane shows another host: no cell of a hidden
    // table may still be offered to a screen reader); the column widths
    // stay for a next table of as many columns.
    void clear();

    // The title of a 0-based column: "A" … "Z", "AA", "AB", … (bijective
    // base 26).
    static QString columnTitle(int index);

    int columnCount() const { return columnCount_; }
    int bannerHeight() const { return bannerHeight_; }
    PreviewBannerView* banner() const { return banner_; }
    QTableView* table() const { return table_; }
    GridModel* model() const { return model_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layoutViews();

    PreviewAppearance appearance_;
    PreviewBannerView* banner_;
    QTableView* table_;
    GridModel* model_;
    int bannerHeight_ = 0;
    std::vector<int> keptWidths_;
    int columnCount_ = 0;
};

}  // namespace tarnix::preview
