// Paints the rows of the result list: the hover and selection background of
// every selectable row, the file hit cell (icon, name and folder path with
// the matched characters emphasised, badges, lineage line, the score under
// the pointer), the launcher cell and the section header.
//
// Icons come from the icon cache at paint time, so a row always draws the
// icon of the file it shows now; a late icon only asks for a repaint.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QFontMetricsF>
#include <QStyledItemDelegate>

#include "results/query_presentation.h"
#include "results/results_model.h"
#include "style/list_style.h"

namespace tarnix::panel {

class IconCache;
class RunsLayout;

// A line of text with emphasised ranges, elided to a width.
struct ElidedRuns {
    QString text;
    std::vector<TextRange> ranges;
};
ElidedRuns elideRuns(const QString& text, const std::vector<TextRange>& ranges,
                     Qt::TextElideMode mode, const QFontMetricsF& metrics, qreal width);

// What a file hit row shows, apart from its icon.
struct HitCellText {
    QString name;
    std::vector<TextRange> nameMatches;
    QString folder;  // the path without its last component
    std::vector<TextRange> folderMatches;
    QString lineage;  // empty: no lineage line
    QStringList badges;
    QString score;
    bool deleted = false;
};
// `startsDeletedSection`: the hit is the first of the deleted block.
HitCellText hitCellText(const Hit& hit, bool startsDeletedSection);
// The hit's spans that the folder line shows: path spans as they are, spans
// of the folder's name moved to their place in the folder path.
std::vector<engine_client::Span> folderSpans(const Hit& hit, const QString& folder);

class ResultDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    ResultDelegate(const ResultsModel& model, IconCache& icons, QObject* parent = nullptr);
    ~ResultDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Whether a launcher row's subtitle takes two lines in a row this wide.
    bool wrapsSubtitle(const LauncherRow& row, qreal rowWidth) const;

    // The icon a row draws now (the placeholder while a lookup runs).
    QImage iconFor(int row) const;

    // Called on the main thread when a looked-up icon for `path` arrived.
    std::function<void(const std::string& path)> iconArrived;

  private:
    void paintHit(QPainter* p, const QRect& r, int row, const Hit& hit, bool hovered) const;
    void paintLauncher(QPainter* p, const QRect& r, int row, const LauncherRow& l,
                       bool selected) const;
    void paintHeader(QPainter* p, const QRect& r, const QString& text) const;
    QImage iconOf(const QString& path, std::uint32_t kind) const;
    // The style of the current appearance, made again when it changes.
    const ListStyle& style() const;
    // The laid-out line for `runs` in the role's fonts (0 name, 1 folder,
    // 2 badge, 3 lineage).
    const RunsLayout* line(int role, const ElidedRuns& runs, const QFont& font,
                           const QFont& matchFont, const QColor& matchColor) const;

    const ResultsModel& model_;
    IconCache& icons_;
    mutable ListStyle style_;
    mutable int styleAppearance_ = -1;
    static constexpr std::size_t kLineCacheSize = 2048;
    mutable std::unordered_map<QString, std::unique_ptr<RunsLayout>> lines_;
};

}  // namespace tarnix::panel
