/*
 * Turns the engine client's published status and statistics into the values of the Diagnostics
 * tab. Reads go through EngineFacts, so the conversions work alike on a live client and on values
 * set by a test. The client is held weakly and checked at every read, because it may be destroyed
 * while the diagnostics still exist.
 */
#include "shell/engine_diagnostics.h"

#include <chrono>

#include "tarnix.h"

namespace tarnix::shell {

using engine_client::EngineClient;
using engine_client::TarnixStatus;

namespace {

// The engine client's facts; a gone client reads as starting, with no
// statistics and no search times.
class ClientFacts final : public EngineFacts {
  public:
    explicit ClientFacts(QPointer<EngineClient> client) : client_(std::move(client)) {}

    TarnixStatus status() const override {
        return client_ ? client_->status() : TarnixStatus::starting();
    }
    SemanticStats semanticStats() const override {
        if (!client_) return {};
        const auto stats = client_->semanticStats();
        // A living client can still have no statistics; that reads as zeros too.
        if (!stats) return {};
        return {stats->vectors, stats->bytes};
    }
    std::vector<double> queryTimes() const override {
        if (!client_) return {};
        const std::deque<double>& times = client_->queryTimesMilliseconds();
        return {times.begin(), times.end()};
    }

  private:
    QPointer<EngineClient> client_;
};

}  // namespace

EngineDiagnostics::EngineDiagnostics(std::unique_ptr<const EngineFacts> engine, ClockFn now)
    : engine_(std::move(engine)), now_(std::move(now)) {
    // The clock must count from the same epoch as lastFSEventMs, since the two are subtracted.
    if (!now_) {
        now_ = [] {
            return std::chrono::duration<double>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    }
}

std::string EngineDiagnostics::indexState() const {
    std::string word = engine_client::rawValue(status().state);
    // The shift relies on a first letter from a to z, as in "refreshing" to "Refreshing".
    if (!word.empty()) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
}

std::optional<double> EngineDiagnostics::lastFSEventAge() const {
    std::uint64_t ms = status().lastFSEventMs;
    // Zero means no event yet, not an event in 1970.
    if (ms == 0) return std::nullopt;
    double age = now_() - static_cast<double>(ms) / 1000.0;
    return age < 0 ? 0.0 : age;
}

std::unique_ptr<EngineDiagnostics> EngineDiagnostics::forClient(QPointer<EngineClient> client) {
    return std::make_unique<EngineDiagnostics>(std::make_unique<ClientFacts>(std::move(client)));
}

}  // namespace tarnix::shell
