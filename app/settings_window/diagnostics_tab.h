// The Diagnostics tab: the metric table, the latency chart of the newest 200
// searches, and the buttons that copy the facts as text or Markdown and open
// the folder the log is written to. Values are read from the source when the
// tab is shown and when its source changes; nothing refreshes on a timer.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "settings_window/diagnostics_report.h"
#include "settings_window/file_manager.h"

class QTableWidget;

namespace tarnix::settings_window {

// A line chart of recent search times: the area under the line filled with
// the accent colour, the largest value as a caption; a centred note for
// fewer than two samples.
class LatencySparklineView final : public QWidget {
  public:
    explicit LatencySparklineView(QWidget* parent = nullptr);
    // Keeps the newest 200.
    void setSamples(std::vector<double> samples);
    const std::vector<double>& samples() const { return samples_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> samples_;
};

class DiagnosticsTab final : public QWidget {
  public:
    struct Links {
        FileManager* files = nullptr;  // null: the log's folder is not opened
        // The folder the program's log file is written to.
        std::string logFolder;
    };

    DiagnosticsTab(const DiagnosticsSource* source, Links links, QWidget* parent = nullptr);

    // Reloads the table and the chart from the new source.
    void setSource(const DiagnosticsSource* source);
    void reload();

    void copyDiagnostics();
    void copyMarkdown();
    void openLogsFolder();

    QTableWidget* table() const { return table_; }
    LatencySparklineView* chart() const { return chart_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const DiagnosticsSource* source_;
    Links links_;
    QTableWidget* table_;
    LatencySparklineView* chart_;
};

}  // namespace tarnix::settings_window
