/*
 * Draws the latency chart and fills the Diagnostics tab. reload is the one path from the source to
 * the screen: it turns metricRows into table items and hands the query times to the chart, which
 * keeps its own window of them and paints from that. The constructor, setSource and showEvent all
 * go through it. The copy buttons bypass the table and build their report from the source at the
 * click, so copied figures can be newer than those on screen. The source is a plain pointer that
 * the tab does not delete; unless null, it must stay valid while the tab holds it.
 */
#include "settings_window/diagnostics_tab.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "core/fsutil.h"
#include "forms/settings_form.h"
#include "style/glass.h"
#include "style/tarnix_typography.h"

namespace tarnix::settings_window {

using panel::TarnixTypography;

LatencySparklineView::LatencySparklineView(QWidget* parent) : QWidget(parent) {
    setAccessibleDescription(
        QStringLiteral("Line chart of recent search latencies in milliseconds"));
    // Goes through the setter so that the accessible name is set even before data arrives.
    setSamples({});
}

void LatencySparklineView::setSamples(std::vector<double> samples) {
    // Narrowed first, so that the spoken summary counts the same samples the chart draws. update()
    // only schedules the painting.
    samples_ = recentLatencies(samples);
    setAccessibleName(QString::fromStdString(latencySummary(samples_)));
    update();
}

void LatencySparklineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // The frame: a 1-point border in the separator colour, corner radius 4.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(panel::Glass::separator.color(), 1));
    p.setBrush(palette().color(QPalette::Base));
    p.drawRoundedRect(frame, 4, 4);
    // The drawing below divides by the number of samples less one and takes the largest of them,
    // so it needs at least two.
    if (samples_.size() < 2) {
        char text[64] = "No query data yet";
        if (samples_.size() == 1) std::snprintf(text, sizeof text, "%.2f ms", samples_.front());
        p.setPen(secondary);
        p.setFont(TarnixTypography::font(11, QFont::Normal));
        p.drawText(rect(), Qt::AlignCenter, QString::fromUtf8(text));
        return;
    }
    // The floor of 0.01 keeps the division by top away from zero when the samples are all 0. The
    // scale starts at 0, not at the smallest sample.
    const double top = std::max(*std::max_element(samples_.begin(), samples_.end()), 0.01);
    const QRectF plot = QRectF(rect()).adjusted(6, 6, -6, -6);
    // Counts the gaps, not the points: with five samples n is 4, and the last point, j = 4, falls
    // on the right edge.
    const double n = static_cast<double>(samples_.size() - 1);
    QPainterPath line;
    // A second path, starting at the bottom left corner: it follows the line and closes along the
    // bottom, so that the stroke of `line` does not trace the sides and the base.
    QPainterPath area(QPointF(plot.left(), plot.bottom()));
    for (std::size_t j = 0; j < samples_.size(); ++j) {
        // Widget y grows downwards, so the height is taken off the bottom: a sample equal to top
        // touches the upper edge of the plot, half of top lies midway.
        const QPointF point(plot.left() + plot.width() * static_cast<double>(j) / n,
                            plot.bottom() - plot.height() * (samples_[j] / top));
        if (j == 0)
            line.moveTo(point);
        else
            line.lineTo(point);
        area.lineTo(point);
    }
    area.lineTo(plot.right(), plot.bottom());
    area.closeSubpath();
    QColor fill = panel::Glass::accent.color();
    fill.setAlphaF(0.18f);
    // Filled before the stroke, which then lies over the tint at full strength.
    p.fillPath(area, fill);
    QPen stroke(panel::Glass::accent.color(), 1.5);
    stroke.setJoinStyle(Qt::RoundJoin);
    p.strokePath(line, stroke);
    char caption[64];
    std::snprintf(caption, sizeof caption, "max %.1f ms", top);
    p.setPen(secondary);
    const QFont captionFont = TarnixTypography::font(10, QFont::Normal);
    p.setFont(captionFont);
    // drawText at a point places the baseline there; adding the ascent brings the whole caption
    // below the plot's upper edge.
    p.drawText(QPointF(plot.left() + 2, plot.top() + QFontMetricsF(captionFont).ascent()),
               QString::fromUtf8(caption));
}

DiagnosticsTab::DiagnosticsTab(const DiagnosticsSource* source, Links links, QWidget* parent)
    : QWidget(parent),
      source_(source),
      links_(std::move(links)),
      table_(new QTableWidget(this)),
      chart_(new LatencySparklineView(this)) {
    table_->setColumnCount(2);
    table_->setHorizontalHeaderLabels({QStringLiteral("Metric"), QStringLiteral("Value")});
    table_->setAccessibleName(QStringLiteral("Diagnostics metrics"));
    table_->verticalHeader()->hide();
    // The header is hidden but still sets the row height, and reload takes the table's height from
    // it.
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->horizontalHeader()->resizeSection(0, 260);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setAlternatingRowColors(true);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    // No scroll bar is needed because reload makes the table tall enough for its rows.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    chart_->setFixedHeight(80);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 16, 22, 14);
    layout->setSpacing(0);
    layout->addWidget(table_);
    layout->addSpacing(12);
    layout->addWidget(
        forms::makeLabel(QStringLiteral("Search latency (last 200 queries)"), true, 13));
    layout->addSpacing(4);
    layout->addWidget(chart_);
    // Takes up the spare height, which keeps the buttons at the bottom of the tab.
    layout->addStretch(1);
    QPushButton* markdown =
        forms::makeButton(QStringLiteral("Copy as Markdown"), [this] { copyMarkdown(); });
    markdown->setAccessibleName(QStringLiteral("Copy diagnostics as Markdown"));
    layout->addWidget(forms::makeRow(
        {forms::makeButton(QStringLiteral("Copy Diagnostics"), [this] { copyDiagnostics(); }),
         markdown,
         forms::makeButton(QStringLiteral("Open Logs Folder"), [this] { openLogsFolder(); })}));
    // Comes last because it fills the table and the chart, which must be set up by now.
    reload();
}

void DiagnosticsTab::setSource(const DiagnosticsSource* source) {
    source_ = source;
    reload();
}

void DiagnosticsTab::reload() {
    // Without a source the earlier rows and chart stay as they are; they are not cleared.
    if (source_ == nullptr) return;
    const std::vector<MetricRow> rows = metricRows(*source_);
    // The rows must exist before setItem can fill them. Their number changes when the "Notices"
    // row comes or goes.
    table_->setRowCount(static_cast<int>(rows.size()));
    const QFont nameFont = TarnixTypography::font(13, QFont::Normal);
    // The system font's digits are of one width, so the values line up.
    const QFont valueFont = TarnixTypography::systemFont(12, QFont::Normal);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        auto* name =
            new QTableWidgetItem(QString::fromStdString(rows[static_cast<std::size_t>(i)].first));
        name->setFont(nameFont);
        auto* value =
            new QTableWidgetItem(QString::fromStdString(rows[static_cast<std::size_t>(i)].second));
        value->setFont(valueFont);
        // The table takes ownership of the item and deletes the one it replaces, so repeated
        // reloads do not pile up items.
        table_->setItem(i, 0, name);
        table_->setItem(i, 1, value);
    }
    // Every row shown: the table is as tall as its rows.
    table_->setFixedHeight(table_->horizontalHeader()->sizeHint().height() +
                           table_->verticalHeader()->length() + 2 * table_->frameWidth());
    chart_->setSamples(source_->queryTimesMilliseconds());
}

void DiagnosticsTab::showEvent(QShowEvent* event) {
    // Picks up what changed in the source while the tab was hidden.
    reload();
    QWidget::showEvent(event);
}

void DiagnosticsTab::copyDiagnostics() {
    // With no source the clipboard keeps its content.
    if (source_ != nullptr)
        QApplication::clipboard()->setText(QString::fromStdString(plainReport(*source_)));
}

void DiagnosticsTab::copyMarkdown() {
    if (source_ != nullptr)
        QApplication::clipboard()->setText(
            QString::fromStdString(markdownReport(*source_, std::chrono::system_clock::now())));
}

// The folder is made before it is opened, with access for the owner only. Without a file manager
// it is still made, but nothing opens.
void DiagnosticsTab::openLogsFolder() {
    (void)makeDirs(links_.logFolder, 0700);  // a failure still opens what is there
    if (links_.files) links_.files->openFolder(links_.logFolder);
}

}  // namespace tarnix::settings_window
