// EngineDiagnostics: the values the settings window's Diagnostics tab shows
// about the running engine, each read fresh (nothing is cached) from the
// engine client's published status, the vector store's statistics and the
// client's recent search times.
//
// Main thread only, like the engine client it reads.
#pragma once

#include <QPointer>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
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
    // What of the program's files could not be read or saved, and what is
    // kept (the status's notices); none when all is well.
    virtual std::vector<std::string> notices() const { return {}; }
};

struct SemanticStats {
    std::uint64_t vectors = 0;
    std::uint64_t bytes = 0;
};

// What the diagnostics read of the engine, afresh at every call.
class EngineFacts {
  public:
    virtual ~EngineFacts() = default;
    virtual engine_client::TarnixStatus status() const = 0;
    // The vector store's statistics; zero without a store.
    virtual SemanticStats semanticStats() const = 0;
    // The recent search durations, in milliseconds.
    virtual std::vector<double> queryTimes() const = 0;
};

class EngineDiagnostics final : public DiagnosticsSource {
  public:
    // Seconds since 1970, as a floating-point number.
    using ClockFn = std::function<double()>;

    explicit EngineDiagnostics(std::unique_ptr<const EngineFacts> engine, ClockFn now = {});

    // The diagnostics of `client`'s engine: the client's status (the
    // starting status once the client is gone), the vector store's
    // statistics of its engine handle, its recent search durations.
    static std::unique_ptr<EngineDiagnostics> forClient(
        QPointer<engine_client::EngineClient> client);

    std::string indexState() const override;  // "Cold" … "Error"
    std::uint64_t fileCount() const override { return status().fileCount; }
    std::uint64_t deltaOps() const override { return status().deltaOps; }
    std::optional<double> lastFSEventAge() const override;
    std::uint64_t snapshotBytes() const override { return status().snapshotBytes; }
    std::uint64_t compactCount() const override { return status().compactCount; }
    double launchMmapMilliseconds() const override {
        return static_cast<double>(status().launchMmapNs) / 1e6;
    }
    // No percentiles are computed: the recent durations are in
    // queryTimesMilliseconds.
    double searchP50Milliseconds() const override { return 0; }
    double searchP95Milliseconds() const override { return 0; }
    std::uint64_t contentFiles() const override { return status().contentFiles; }
    std::uint64_t contentPending() const override { return status().contentPending; }
    std::uint64_t volumesOffline() const override { return status().volumesOffline; }
    std::uint64_t repoCount() const override { return status().repoCount; }
    std::uint64_t semanticVectors() const override { return engine_->semanticStats().vectors; }
    std::uint64_t semanticBytes() const override { return engine_->semanticStats().bytes; }
    std::vector<double> queryTimesMilliseconds() const override { return engine_->queryTimes(); }
    std::vector<std::string> notices() const override { return status().notices; }

  private:
    engine_client::TarnixStatus status() const { return engine_->status(); }

    std::unique_ptr<const EngineFacts> engine_;
    ClockFn now_;
};

}  // namespace tarnix::shell
