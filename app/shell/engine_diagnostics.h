// EngineDiagnostics: the values the settings window's Diagnostics tab shows
// about the running engine, each read fresh (nothing is cached) from the
// engine client's published status, the vector store's statistics and the
// client's recent search times.
//
// Main thread only, like the engine client the closures read.
#pragma once

#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine_client/engine_client.h"
#include "engine_client/records.h"

namespace tarnix::shell {

// What the Diagnostics tab reads; the settings window holds one.
class DiagnosticsSource {
  public:
    virtual ~DiagnosticsSource() = default;
    virtual std::string indexState() const = 0;
    virtual std::uint64_t fileCount() const = 0;
    virtual std::uint64_t deltaOps() const = 0;
    virtual std::optional<double> lastFSEventAge() const = 0;  // seconds
    virtual std::uint64_t snapshotBytes() const = 0;
    virtual std::uint64_t compactCount() const = 0;
    virtual double launchMmapMilliseconds() const = 0;
    virtual double searchP50Milliseconds() const = 0;
    virtual double searchP95Milliseconds() const = 0;
    virtual std::uint64_t contentFiles() const = 0;
    virtual std::uint64_t contentPending() const = 0;
    virtual std::uint64_t volumesOffline() const = 0;
    virtual std::uint64_t repoCount() const = 0;
    virtual std::uint64_t semanticVectors() const = 0;
    virtual std::uint64_t semanticBytes() const = 0;
    virtual std::vector<double> queryTimesMilliseconds() const = 0;
};

struct SemanticStats {
    std::uint64_t vectors = 0;
    std::uint64_t bytes = 0;
};

class EngineDiagnostics final : public DiagnosticsSource {
  public:
    using StatusFn = std::function<engine_client::TarnixStatus()>;
    // Seconds since 1970, as a floating-point number.
    using ClockFn = std::function<double()>;

    explicit EngineDiagnostics(StatusFn status, ClockFn now = {});

    // Both empty at first.
    std::function<std::vector<double>()> queryTimesProvider;
    std::function<SemanticStats()> semanticStatsProvider;

    // The diagnostics of `client`'s engine: the client's status (the
    // starting status once the client is gone), the vector store's
    // statistics of its engine handle, its recent search durations.
    static std::unique_ptr<EngineDiagnostics> forClient(
        QPointer<engine_client::EngineClient> client);

    std::string indexState() const override;  // "Cold" … "Error"
    std::uint64_t fileCount() const override { return status_().fileCount; }
    std::uint64_t deltaOps() const override { return status_().deltaOps; }
    std::optional<double> lastFSEventAge() const override;
    std::uint64_t snapshotBytes() const override { return status_().snapshotBytes; }
    std::uint64_t compactCount() const override { return status_().compactCount; }
    double launchMmapMilliseconds() const override {
        return static_cast<double>(status_().launchMmapNs) / 1e6;
    }
    // No percentiles are computed: the recent durations are in
    // queryTimesMilliseconds.
    double searchP50Milliseconds() const override { return 0; }
    double searchP95Milliseconds() const override { return 0; }
    std::uint64_t contentFiles() const override { return status_().contentFiles; }
    std::uint64_t contentPending() const override { return status_().contentPending; }
    std::uint64_t volumesOffline() const override { return status_().volumesOffline; }
    std::uint64_t repoCount() const override { return status_().repoCount; }
    std::uint64_t semanticVectors() const override;
    std::uint64_t semanticBytes() const override;
    std::vector<double> queryTimesMilliseconds() const override;

  private:
    StatusFn status_;
    ClockFn now_;
};

}  // namespace tarnix::shell
