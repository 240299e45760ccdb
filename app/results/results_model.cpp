/*
 * Serves a row list and the content it points into to Qt views, and tells them what changed. Row
 * lookups go through rowAt, hitAt and launcherAt, which check the row and its stored index and
 * return null on a mismatch; flags, data and drag support rest on them. The rows and the content
 * must fit each other, so reset and update take both in one call. The pointers handed out lead
 * into the model's own members and must not be kept across reset or update.
 */
#include "results/results_model.h"
#include "style/plain_tool_tip.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include <QSize>

namespace tarnix::panel {

namespace {

// A launcher row's title and, on the next line, its subtitle, each whole.
QString launcherToolTip(const LauncherRow& row) {
    QString tip = QString::fromStdString(row.title);
    if (!row.subtitle.empty()) tip += u'\n' + QString::fromStdString(row.subtitle);
    return tip;
}

}  // namespace

int ResultsModel::rowCount(const QModelIndex& parent) const {
    // A flat list has children only under the invalid root index; a real row reports none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const Row* ResultsModel::rowAt(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size()) return nullptr;
    return &rows_[static_cast<std::size_t>(row)];
}

const Hit* ResultsModel::hitAt(int row) const {
    const Row* r = rowAt(row);
    if (r == nullptr || r->kind != Row::Kind::hit) return nullptr;
    if (r->index < 0 || static_cast<std::size_t>(r->index) >= content_.hits.size()) return nullptr;
    return &content_.hits[static_cast<std::size_t>(r->index)];
}

const LauncherRow* ResultsModel::launcherAt(int row) const {
    const Row* r = rowAt(row);
    if (r == nullptr) return nullptr;
    // The notice lives in its own optional, not in the launcher list, so its row index is not
    // used.
    if (r->kind == Row::Kind::notice) return content_.listNotice ? &*content_.listNotice : nullptr;
    if (r->kind != Row::Kind::suggestion) return nullptr;
    const auto& list = content_.launcherList();
    if (r->index < 0 || static_cast<std::size_t>(r->index) >= list.size()) return nullptr;
    return &list[static_cast<std::size_t>(r->index)];
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    const Row* r = rowAt(index.row());
    if (r == nullptr) return Qt::NoItemFlags;
    // Headers stay enabled but cannot be selected.
    Qt::ItemFlags f =
        r->selectable() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled;
    // Only rows backed by a hit can start a drag, which matches the filter in mimeData.
    if (hitAt(index.row()) != nullptr) f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList ResultsModel::mimeTypes() const {
    return {QStringLiteral("text/uri-list")};
}

QMimeData* ResultsModel::mimeData(const QModelIndexList& indexes) const {
    std::vector<int> rows;
    for (const QModelIndex& index : indexes)
        if (hitAt(index.row()) != nullptr) rows.push_back(index.row());
    // Sorting puts the URLs in list order whatever order the indexes came in. It also has to
    // precede std::unique, which removes adjacent duplicates only.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Without a file row there is nothing to drag, and null tells the view so.
    if (rows.empty()) return nullptr;
    QList<QUrl> urls;
    // hitAt cannot be null here, since the rows were filtered by it above.
    for (int row : rows) urls << QUrl::fromLocalFile(QString::fromStdString(hitAt(row)->path));
    // Created without a parent; the caller takes ownership.
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

Qt::DropActions ResultsModel::supportedDragActions() const {
    return Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    const Row* r = rowAt(index.row());
    if (r == nullptr) return {};
    switch (role) {
        case RowKindRole:
            return static_cast<int>(r->kind);
        case Qt::SizeHintRole:
            // Only the height matters here; the width is left at 0.
            return QSize(0, rowHeight(rows_, index.row(), content_));
        case Qt::ToolTipRole:
            if (const Hit* h = hitAt(index.row()))
                return plainToolTip(QString::fromStdString(h->path));
            // The whole answer, which the row may have cut at its width.
            if (const LauncherRow* l = launcherAt(index.row()))
                return plainToolTip(launcherToolTip(*l));
            return {};
        case Qt::AccessibleTextRole:
            if (r->kind == Row::Kind::header) return QString::fromStdString(r->text);
            // The label function may be unset, and calling an empty std::function would throw, so
            // the text is then an empty string.
            if (const Hit* h = hitAt(index.row()))
                return hitAccessibleLabel ? hitAccessibleLabel(*h) : QString();
            if (const LauncherRow* l = launcherAt(index.row()))
                return QString::fromStdString(l->accessibilityLabel());
            return {};
        case Qt::AccessibleDescriptionRole:
            if (r->kind == Row::Kind::hit) return QStringLiteral("Return opens");
            return {};
        case Qt::DisplayRole:
            if (r->kind == Row::Kind::header) return QString::fromStdString(r->text);
            if (const Hit* h = hitAt(index.row())) return QString::fromStdString(h->basename);
            if (const LauncherRow* l = launcherAt(index.row()))
                return QString::fromStdString(l->title);
            return {};
        default:
            return {};
    }
}

void ResultsModel::reset(ListContent content, std::vector<Row> rows) {
    // Views drop their indexes, selection and current row on a model reset. The swap of both
    // members has to lie between the begin and end calls.
    beginResetModel();
    content_ = std::move(content);
    rows_ = std::move(rows);
    endResetModel();
}

// Updating in place needs launcher mode before and after, the old rows as an unchanged prefix of
// the new ones, the same ids at the same places, and no hits on either side. Titles and subtitles
// may differ. Ids a, b followed by a, b, c qualify; b, a or a alone lead to a reset.
bool ResultsModel::update(ListContent content, std::vector<Row> rows) {
    const auto sameLaunchRows = [&] {
        if (!content_.launcherRows || !content.launcherRows) return false;
        // The size test comes first, because std::equal with three iterators reads as many new
        // rows as there are old ones.
        if (rows.size() < rows_.size() || !std::equal(rows_.begin(), rows_.end(), rows.begin()))
            return false;
        const std::vector<LauncherRow>& before = *content_.launcherRows;
        const std::vector<LauncherRow>& after = *content.launcherRows;
        if (after.size() < before.size()) return false;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i].id != after[i].id) return false;
        return content.hits.empty() && content_.hits.empty();
    };
    if (!sameLaunchRows()) {
        reset(std::move(content), std::move(rows));
        return false;
    }
    // Both counts are taken before the moves below, which empty the arguments and replace rows_.
    const int kept = static_cast<int>(rows_.size());
    const int total = static_cast<int>(rows.size());
    // The content goes in before the insertion is announced, so new rows find their launcher
    // entries once views read them. The old rows still fit, as the new launcher list is at least
    // as long.
    content_ = std::move(content);
    // With equal counts the rows are identical to the old ones and rows_ can stay. An insertion
    // must cover at least one row: from 2 rows to 5 it spans 2 to 4.
    if (total > kept) {
        beginInsertRows({}, kept, total - 1);
        rows_ = std::move(rows);
        endInsertRows();
    }
    // The kept rows may have new titles under the same ids, so views must repaint them. With no
    // kept rows there is no valid index to report.
    if (kept > 0) Q_EMIT dataChanged(index(0), index(kept - 1));
    return true;
}

void ResultsModel::setSnippets(std::size_t hitIndex,
                               std::vector<engine_client::ContentSnippet> snippets) {
    // Snippets for a position past the current hits are dropped.
    if (hitIndex >= content_.hits.size()) return;
    content_.hits[hitIndex].snippets = std::move(snippets);
    // The hit index is not the row number, as headers, suggestions and a notice may stand above.
    // In launcher mode hits have no row, so the snippets are stored without a signal.
    const auto row = std::find(rows_.begin(), rows_.end(), Row::hit(static_cast<int>(hitIndex)));
    if (row != rows_.end()) rowChanged(static_cast<int>(row - rows_.begin()));
}

void ResultsModel::rowChanged(int row) {
    if (rowAt(row) == nullptr) return;
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i);
}

}  // namespace tarnix::panel

#include "moc_results_model.cpp"
