/*
 * Turns the figures of a DiagnosticsSource into text. metricRows is the centre: the plain and
 * Markdown reports both loop over its rows, so a row added there reaches them without further
 * work. Search times pass through recentLatencies before percentile, which keeps the rows, the
 * Markdown latency line and the spoken summary on the same window. markdownReport asks the source
 * for its query times twice, once inside metricRows and once for the latency line.
 */
#include "settings_window/diagnostics_report.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnix::settings_window {

namespace {

// The arguments travel as C varargs, so their types must match the pattern exactly: callers cast
// sizes to int for %d and pass doubles for %f.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    char buffer[160];
    // snprintf stops at the buffer's size and still ends the text with a null, so a result beyond
    // 159 characters is cut, not overrun.
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

// The percentiles the rows and the report show: of the newest 200 search
// times, or the source's own figures when none were recorded.
std::pair<double, double> p50p95(const DiagnosticsSource& source,
                                 const std::vector<double>& recent) {
    // A single recorded time is enough to leave the fallback; both percentiles are then that one
    // time.
    if (recent.empty()) return {source.searchP50Milliseconds(), source.searchP95Milliseconds()};
    return {percentile(recent, 0.5), percentile(recent, 0.95)};
}

}  // namespace

std::vector<double> StaticDiagnostics::sampleLatencies() {
    std::vector<double> samples;
    // No randomness, so tests can compare figures: i = 1 gives 37 mod 23 = 14, and 14 × 0.28 + 1.6
    // = 5.52.
    for (int i = 0; i < 64; ++i)
        samples.push_back(((i * 37) % 23) * 0.28 + 1.6 + (i % 9 == 0 ? 4.5 : 0.0));
    return samples;
}

// The list is taken by value because it gets sorted; the caller's copy keeps its order of time,
// which the chart draws.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto count = static_cast<std::ptrdiff_t>(values.size());
    // For ten values and 0.95, ceil(9.5) is rank 10, index 9. The rank is signed so that fraction
    // 0 gives index −1, which the clamp raises to 0 instead of wrapping round.
    const auto rank = static_cast<std::ptrdiff_t>(std::ceil(fraction * static_cast<double>(count)));
    return values[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(rank - 1, 0, count - 1))];
}

std::vector<double> recentLatencies(std::span<const double> values) {
    // Takes the tail, so the input must run from oldest to newest. 250 values skip 50; the
    // comparison comes first because the unsigned subtraction would wrap for a shorter list.
    const std::size_t skip = values.size() > kLatencyWindow ? values.size() - kLatencyWindow : 0;
    return {values.begin() + static_cast<std::ptrdiff_t>(skip), values.end()};
}

std::string byteCount(std::uint64_t bytes) {
    // SI format steps by 1000 with one decimal, so 38420480 bytes read as 38.4 MB where the locale
    // writes a decimal point.
    return QLocale::system()
        .formattedDataSize(static_cast<qint64>(bytes), 1, QLocale::DataSizeSIFormat)
        .toStdString();
}

std::string groupedNumber(std::uint64_t value) {
    return QLocale::system().toString(static_cast<qulonglong>(value)).toStdString();
}

std::vector<MetricRow> metricRows(const DiagnosticsSource& source) {
    const std::vector<double> times = source.queryTimesMilliseconds();
    const auto [p50, p95] = p50p95(source, recentLatencies(times));
    // Read once into a local, so the test for a value and the printed number come from the same
    // reading.
    const std::optional<double> age = source.lastFSEventAge();
    std::vector<MetricRow> rows = {
        {"Index state", source.indexState()},
        {"Files indexed", groupedNumber(source.fileCount())},
        {"Delta operations", groupedNumber(source.deltaOps())},
        {"Last file event age", age ? format("%.1f s", *age) : "Never"},
        {"Snapshot size", byteCount(source.snapshotBytes())},
        {"Compactions", groupedNumber(source.compactCount())},
        {"Launch mmap", format("%.1f ms", source.launchMmapMilliseconds())},
        {"Search p50 (last 200)", format("%.2f ms", p50)},
        {"Search p95 (last 200)", format("%.2f ms", p95)},
        {"Content files indexed", groupedNumber(source.contentFiles())},
        {"Content pending", groupedNumber(source.contentPending())},
        {"Volumes offline", groupedNumber(source.volumesOffline())},
        {"Git repos", groupedNumber(source.repoCount())},
    };
    std::string notices;
    // The space goes in front of each notice except while the text is still empty, so there is
    // none at either end.
    for (const std::string& notice : source.notices())
        notices += (notices.empty() ? "" : " ") + notice;
    // Added after the fixed rows, whose positions therefore stay the same with or without notices.
    if (!notices.empty()) rows.emplace_back("Notices", std::move(notices));
    return rows;
}

std::string plainReport(const DiagnosticsSource& source) {
    std::string text;
    for (const auto& [name, value] : metricRows(source)) {
        if (!text.empty()) text += '\n';
        text += name + ": " + value;
    }
    return text;
}

std::string markdownReport(const DiagnosticsSource& source,
                           std::chrono::system_clock::time_point now) {
    // The cast drops fractions of a second; fromSecsSinceEpoch takes whole ones.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::string generated =
        QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(Qt::ISODate).toStdString();
    std::string text = "# Tarnix Diagnostics\n\nGenerated: " + generated +
                       "\n\n| Metric | Value |\n| --- | --- |\n";
    for (const auto& [name, value] : metricRows(source))
        text += "| " + name + " | " + value + " |\n";
    const std::vector<double> recent = recentLatencies(source.queryTimesMilliseconds());
    // minmax_element needs a non-empty list to be dereferenced. The line feed put before the line
    // leaves a blank line that ends the Markdown table.
    if (!recent.empty()) {
        const auto [low, high] = std::minmax_element(recent.begin(), recent.end());
        text += "\n" +
                format("Latency samples: n=%d min=%.2f ms p50=%.2f ms p95=%.2f ms max=%.2f ms",
                       static_cast<int>(recent.size()), *low, percentile(recent, 0.5),
                       percentile(recent, 0.95), *high) +
                "\n";
    }
    return text;
}

std::string latencySummary(std::span<const double> samples) {
    // Narrowing a list that is already narrowed changes nothing, so callers may pass either the
    // full list or the window.
    const std::vector<double> recent = recentLatencies(samples);
    if (recent.empty()) return "Search latency: no queries recorded yet";
    return format("Search latency, last %d queries, p50 %.2f ms, p95 %.2f ms",
                  static_cast<int>(recent.size()), percentile(recent, 0.5),
                  percentile(recent, 0.95));
}

}  // namespace tarnix::settings_window
