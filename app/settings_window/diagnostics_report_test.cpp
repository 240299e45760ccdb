/*
 * Checks the percentile rule, the metric rows and both reports against figures worked out by hand.
 * StaticDiagnostics supplies fixed values, while SettableDiagnostics is changed in the middle of a
 * test to move between the empty and the filled case. Texts that depend on the system locale are
 * expected through groupedNumber and byteCount themselves, so those checks do not tie the test to
 * one locale.
 */
#include "settings_window/diagnostics_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "settings_window/diagnostics_test_support.h"

namespace tarnix::settings_window {
namespace {

// In the list 1 … n the k-th smallest value is k, so an expected percentile is simply its rank.
std::vector<double> oneTo(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), 1.0);
    return v;
}

TEST(DiagnosticsPercentileTest, NearestRank) {
    struct Case {
        std::vector<double> values;
        double fraction;
        double expected;
    };
    // Twenty values at 0.95 give rank 19. The list 3, 1, 2 is out of order on purpose: the answer
    // 1 shows that percentile sorts before it picks.
    const Case cases[] = {
        {{}, 0.5, 0},          {{5}, 0.95, 5},      {oneTo(10), 0.5, 5}, {oneTo(10), 0.95, 10},
        {oneTo(20), 0.95, 19}, {{3, 1, 2}, 0.0, 1},  // rank 0 is raised to the first
    };
    for (const Case& c : cases) EXPECT_EQ(percentile(c.values, c.fraction), c.expected);
}

// Returns a marker instead of failing, so a test can also assert that a row is absent.
std::string row(const DiagnosticsSource& s, const std::string& name) {
    for (const auto& [n, v] : metricRows(s))
        if (n == name) return v;
    return "<missing>";
}

TEST(DiagnosticsReportTest, StaticSourceFiguresAndItsSamplesPercentiles) {
    const std::vector<double> samples = StaticDiagnostics::sampleLatencies();
    // ASSERT, not EXPECT: the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ(samples.size(), 64u);
    EXPECT_NEAR(samples[0], 6.1, 1e-9);
    EXPECT_NEAR(samples[1], 5.52, 1e-9);
    // Nine is a multiple of nine, so the extra 4.5 applies: 333 mod 23 = 11, and 3.08 + 1.6 + 4.5
    // = 9.18.
    EXPECT_NEAR(samples[9], ((9 * 37) % 23) * 0.28 + 1.6 + 4.5, 1e-9);
    StaticDiagnostics s;
    // The rows take the percentiles of the samples, not the stored 2.1 and 6.8.
    char p50[32], p95[32];
    // Uses the same pattern as the row, so the texts can be compared exactly after rounding.
    std::snprintf(p50, sizeof p50, "%.2f ms", percentile(samples, 0.5));
    std::snprintf(p95, sizeof p95, "%.2f ms", percentile(samples, 0.95));
    EXPECT_EQ(row(s, "Search p50 (last 200)"), p50);
    EXPECT_EQ(row(s, "Search p95 (last 200)"), p95);
    EXPECT_NE(row(s, "Search p50 (last 200)"), "2.10 ms");
    EXPECT_EQ(row(s, "Index state"), "Ready");
    EXPECT_EQ(row(s, "Files indexed"), groupedNumber(248731));
    EXPECT_EQ(row(s, "Last file event age"), "0.8 s");
    EXPECT_EQ(row(s, "Launch mmap"), "41.2 ms");
    EXPECT_EQ(row(s, "Snapshot size"), byteCount(38420480));
}

TEST(DiagnosticsReportTest, PlainAndMarkdownReports) {
    testing::SettableDiagnostics s;
    s.state = "Walking";
    s.files = 7;
    const std::string plain = plainReport(s);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 12);  // 13 lines, none after the last
    EXPECT_EQ(plain.substr(0, 20), "Index state: Walking");
    // No times recorded: the source's own percentiles, no latency line.
    EXPECT_EQ(row(s, "Search p50 (last 200)"), "2.10 ms");
    EXPECT_EQ(row(s, "Last file event age"), "Never");
    // A fixed time passed in as `now` makes the "Generated:" line predictable.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'765'000'000));
    std::string md = markdownReport(s, at);
    EXPECT_EQ(md.substr(0, 54), "# Tarnix Diagnostics\n\nGenerated: 2025-12-06T05:46:40Z\n");
    EXPECT_NE(md.find("\n| Metric | Value |\n| --- | --- |\n| Index state | Walking |\n"),
              std::string::npos);
    EXPECT_TRUE(md.ends_with("| Git repos | 0 |\n"));
    EXPECT_EQ(md.find("Latency samples"), std::string::npos);

    // 250 times: only the newest 200 count.
    s.times = oneTo(250);
    // The window of 1 … 250 is 51 … 250. Rank 100 of it is 150 and rank 190 is 240, which are the
    // p50 and p95 expected below.
    md = markdownReport(s, at);
    EXPECT_TRUE(
        md.ends_with("| Git repos | 0 |\n\nLatency samples: n=200 min=51.00 ms p50=150.00 ms "
                     "p95=240.00 ms max=250.00 ms\n"));
    EXPECT_EQ(row(s, "Search p50 (last 200)"), "150.00 ms");
    EXPECT_EQ(latencySummary(s.times),
              "Search latency, last 200 queries, p50 150.00 ms, p95 240.00 ms");
    EXPECT_EQ(latencySummary({}), "Search latency: no queries recorded yet");

    // While something could not be saved, a last row says what and what is kept.
    EXPECT_EQ(row(s, "Notices"), "<missing>");
    // Two notices must share one row, joined by a single space.
    s.problems = {"The index couldn't be saved: the disk is full.", "Settings couldn't be saved."};
    EXPECT_EQ(row(s, "Notices"),
              "The index couldn't be saved: the disk is full. Settings couldn't be saved.");
    EXPECT_TRUE(plainReport(s).ends_with(
        "\nNotices: The index couldn't be saved: the disk is full. Settings couldn't be saved."));
}

}  // namespace
}  // namespace tarnix::settings_window
