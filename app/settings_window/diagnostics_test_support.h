// A diagnostics source whose figures a test sets.
#pragma once

#include "shell/engine_diagnostics.h"

namespace tarnix::settings_window::testing {

// Serves a test's own figures through the DiagnosticsSource interface. Each override returns a
// public field or a constant, so a test assigns a field and the next call of metricRows or a
// report sees it. As built, it has no query times, file event or notices.
struct SettableDiagnostics final : shell::DiagnosticsSource {
    std::string state = "Ready";
    std::uint64_t files = 12, offline = 0, vectors = 0, bytes = 0;
    // Left unset, it makes the age row read "Never".
    std::optional<double> age;
    // Shown in the search rows only while `times` is empty.
    double p50 = 2.1, p95 = 6.8;
    // Oldest first, since the window is cut from the end.
    std::vector<double> times;
    std::vector<std::string> problems;

    std::string indexState() const override { return state; }
    std::uint64_t fileCount() const override { return files; }
    std::uint64_t deltaOps() const override { return 0; }
    std::optional<double> lastFSEventAge() const override { return age; }
    std::uint64_t snapshotBytes() const override { return 0; }
    std::uint64_t compactCount() const override { return 0; }
    double launchMmapMilliseconds() const override { return 0.25; }
    double searchP50Milliseconds() const override { return p50; }
    double searchP95Milliseconds() const override { return p95; }
    std::uint64_t contentFiles() const override { return 0; }
    std::uint64_t contentPending() const override { return 0; }
    std::uint64_t volumesOffline() const override { return offline; }
    std::uint64_t repoCount() const override { return 0; }
    std::uint64_t semanticVectors() const override { return vectors; }
    std::uint64_t semanticBytes() const override { return bytes; }
    std::vector<double> queryTimesMilliseconds() const override { return times; }
    std::vector<std::string> notices() const override { return problems; }
};

}  // namespace tarnix::settings_window::testing
