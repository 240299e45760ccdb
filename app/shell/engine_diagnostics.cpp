#include "shell/engine_diagnostics.h"

#include <chrono>

#include "tarnix.h"

namespace tarnix::shell {

using engine_client::EngineClient;
using engine_client::TarnixStatus;

EngineDiagnostics::EngineDiagnostics(StatusFn status, ClockFn now)
    : status_(std::move(status)), now_(std::move(now)) {
    if (!now_) {
        now_ = [] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

std::string EngineDiagnostics::indexState() const {
    std::string word = engine_client::rawValue(status_().state);
    if (!word.empty()) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::optional<double> EngineDiagnostics::lastFSEventAge() const {
    std::uint64_t ms = status_().lastFSEventMs;
    if (ms == 0) return std::nullopt;
    double age = now_() - static_cast<double>(ms) / 1000.0;
    return age < 0 ? 0.0 : age;
}

std::uint64_t EngineDiagnostics::semanticVectors() const {
    return semanticStatsProvider ? semanticStatsProvider().vectors : 0;
}

std::uint64_t EngineDiagnostics::semanticBytes() const {
    return semanticStatsProvider ? semanticStatsProvider().bytes : 0;
}

std::vector<double> EngineDiagnostics::queryTimesMilliseconds() const {
    return queryTimesProvider ? queryTimesProvider() : std::vector<double>{};
}

std::unique_ptr<EngineDiagnostics> EngineDiagnostics::forClient(QPointer<EngineClient> client) {
    auto d = std::make_unique<EngineDiagnostics>([client]() -> TarnixStatus {
        return client ? client->status() : TarnixStatus::starting();
    });
    d->semanticStatsProvider = [client]() -> SemanticStats {
        if (!client) return {};
        const auto stats = client->semanticStats();
        if (!stats) return {};
        return {stats->vectors, stats->bytes};
    };
    d->queryTimesProvider = [client]() -> std::vector<double> {
        if (!client) return {};
        const std::deque<double>& times = client->queryTimesMilliseconds();
        return {times.begin(), times.end()};
    };
    return d;
}

}  // namespace tarnix::shell
