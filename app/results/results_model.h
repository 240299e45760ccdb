// The rows of the result list as a Qt item model: one flat list of headers,
// launcher suggestions, the notice and file hits (the rules are in
// result_rows.h). The list replaces the whole content on a refresh and
// changes single rows for late snippets; the delegate reads the content
// through `content()` and `rowAt()`.
#pragma once

#include <functional>
#include <vector>

#include <QAbstractListModel>

#include "results/result_rows.h"

namespace tarnix::panel {

class ResultsModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role { RowKindRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Dragged file rows leave as "text/uri-list", one file URL per row, for
    // copy, link or move in other applications.
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

    const ListContent& content() const { return content_; }
    const std::vector<Row>& rows() const { return rows_; }
    const Row* rowAt(int row) const;
    // The hit of a hit row, or null.
    const Hit* hitAt(int row) const;
    // The launcher row of a suggestion row or of the notice row, or null.
    const LauncherRow* launcherAt(int row) const;

    // Replaces everything the list shows.
    void reset(ListContent content, std::vector<Row> rows);
    // Shows `content`: launcher rows that stay where they were (same id at
    // the same place, a progress row renamed) are updated in place and new
    // ones added after them, so the row a screen reader is on is not
    // destroyed and made again at every step; anything else is a reset.
    // True when updated in place.
    bool update(ListContent content, std::vector<Row> rows);
    // Stores snippets into a hit and reports that hit's row changed.
    void setSnippets(std::size_t hitIndex, std::vector<engine_client::ContentSnippet> snippets);
    // Reports one row changed (a late icon).
    void rowChanged(int row);

    // The spoken label of a hit row; supplied by the announcer's labels.
    std::function<QString(const Hit&)> hitAccessibleLabel;

  private:
    ListContent content_;
    std::vector<Row> rows_;
};

}  // namespace tarnix::panel
