// What the Diagnostics tab shows and copies, worked out from a
// DiagnosticsSource: the metric rows, the nearest-rank percentiles of the
// newest 200 search times, the plain and Markdown reports and the latency
// chart's spoken summary. Plain functions; every call reads the source again.
#pragma once

#include <chrono>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "shell/engine_diagnostics.h"

namespace tarnix::settings_window {

using shell::DiagnosticsSource;

// The fixed sample source the settings window holds until the program hands
// it the engine's.
class StaticDiagnostics final : public DiagnosticsSource {
  public:
    // ((i × 37) mod 23) × 0.28 + 1.6, plus 4.5 for every ninth i, i = 0 … 63.
    static std::vector<double> sampleLatencies();

    std::string indexState() const override { return "Ready"; }
    std::uint64_t fileCount() const override { return 248731; }
    std::uint64_t deltaOps() const override { return 17; }
    std::optional<double> lastFSEventAge() const override { return 0.8; }
    std::uint64_t snapshotBytes() const override { return 38420480; }
    std::uint64_t compactCount() const override { return 4; }
    double launchMmapMilliseconds() const override { return 41.2; }
    double searchP50Milliseconds() const override { return 2.1; }
    double searchP95Milliseconds() const override { return 6.8; }
    std::uint64_t contentFiles() const override { return 91204; }
    std::uint64_t contentPending() const override { return 0; }
    std::uint64_t volumesOffline() const override { return 1; }
    std::uint64_t repoCount() const override { return 3; }
    std::uint64_t semanticVectors() const override { return 0; }
    std::uint64_t semanticBytes() const override { return 0; }
    std::vector<double> queryTimesMilliseconds() const override { return sampleLatencies(); }
};

inline constexpr std::size_t kLatencyWindow = 200;

// Nearest rank: the sorted value at ceil(fraction × n) − 1, clamped to the
// list; 0 for an empty list.
double percentile(std::vector<double> values, double fraction);
// The newest 200 of the values (all of them when there are fewer).
std::vector<double> recentLatencies(std::span<const double> values);

// "1.2 MB"-style sizes, decimal units as file managers show them.
std::string byteCount(std::uint64_t bytes);
// A whole number with the locale's grouping.
std::string groupedNumber(std::uint64_t value);

using MetricRow = std::pair<std::string, std::string>;
// The thirteen rows, in order ("Index state" … "Git repos"), and "Notices"
// after them while the source has any.
std::vector<MetricRow> metricRows(const DiagnosticsSource& source);
// "name: value" per row, joined by line feeds (none after the last).
std::string plainReport(const DiagnosticsSource& source);
// The Markdown report, ending with a line feed; `now` is its "Generated:" time.
std::string markdownReport(const DiagnosticsSource& source,
                           std::chrono::system_clock::time_point now);
// The chart's accessible summary of the samples it shows.
std::string latencySummary(std::span<const double> samples);

}  // namespace tarnix::settings_window
