/*
 * Checks the diagnostics against a fake set of facts and against a real engine client. The fake
 * refers to a status owned by the test, so changing that status between two reads shows whether
 * the second read is fresh. The last two tests go through forClient instead, once with a client
 * that has no engine and once with no client at all.
 */
#include "shell/engine_diagnostics.h"

#include <gtest/gtest.h>

#include "core/test_support.h"
#include "settings/settings_store.h"
#include "testing/qt_test_app.h"

namespace tarnix::shell {
namespace {

using engine_client::TarnixIndexState;
using engine_client::TarnixStatus;

// The engine's facts as the test sets them, the statistics' reads counted.
struct FakeFacts final : EngineFacts {
    // Keeps a reference, not a copy: the status must outlive the fake, and later changes to it
    // show through.
    explicit FakeFacts(const TarnixStatus& status) : current(status) {}
    TarnixStatus status() const override { return current; }
    SemanticStats semanticStats() const override {
        ++statsReads;
        return stats;
    }
    std::vector<double> queryTimes() const override { return times; }

    const TarnixStatus& current;
    SemanticStats stats;
    std::vector<double> times;
    // Mutable because semanticStats is const and still has to count its calls.
    mutable int statsReads = 0;
};

TEST(EngineDiagnostics, ReadsEveryValueFreshFromItsSources) {
    TarnixStatus status = TarnixStatus::starting();
    auto owned = std::make_unique<FakeFacts>(status);
    // The object stays at the same address when its owning pointer moves into the diagnostics, so
    // this reference remains usable as long as d lives.
    FakeFacts& facts = *owned;
    EngineDiagnostics d(std::move(owned), [] { return 1000.0; });

    // Before the first poll: Cold, every count 0, no statistics.
    EXPECT_EQ(d.indexState(), "Cold");
    EXPECT_EQ(d.fileCount(), 0u);
    EXPECT_EQ(d.lastFSEventAge(), std::nullopt);
    EXPECT_EQ(d.semanticVectors(), 0u);
    EXPECT_EQ(d.semanticBytes(), 0u);
    EXPECT_TRUE(d.queryTimesMilliseconds().empty());

    status.state = TarnixIndexState::refreshing;
    status.fileCount = 12;
    status.deltaOps = 3;
    status.snapshotBytes = 4096;
    status.compactCount = 2;
    // Nanoseconds: 2500000 / 1e6 gives the 2.5 ms expected below.
    status.launchMmapNs = 2'500'000;
    status.contentFiles = 7;
    status.contentPending = 1;
    status.volumesOffline = 4;
    status.repoCount = 5;
    // 997500 ms is 997.5 s, which is 2.5 s before the fixed clock's 1000.0.
    status.lastFSEventMs = 997'500;
    facts.stats = {9, 1 << 20};
    facts.times = {1.5, 30, 2};
    // The reads made before this point counted too, so the count starts over.
    facts.statsReads = 0;

    EXPECT_EQ(d.indexState(), "Refreshing");
    EXPECT_EQ(d.fileCount(), 12u);
    EXPECT_EQ(d.deltaOps(), 3u);
    EXPECT_EQ(d.snapshotBytes(), 4096u);
    EXPECT_EQ(d.compactCount(), 2u);
    EXPECT_DOUBLE_EQ(d.launchMmapMilliseconds(), 2.5);
    EXPECT_EQ(d.contentFiles(), 7u);
    EXPECT_EQ(d.contentPending(), 1u);
    EXPECT_EQ(d.volumesOffline(), 4u);
    EXPECT_EQ(d.repoCount(), 5u);
    EXPECT_DOUBLE_EQ(*d.lastFSEventAge(), 2.5);
    EXPECT_EQ(d.semanticVectors(), 9u);
    EXPECT_EQ(d.semanticBytes(), 1u << 20);
    // One read for the vectors and one for the bytes; a cached result would leave the count lower.
    EXPECT_EQ(facts.statsReads, 2);  // nothing cached
    // Only the raw durations carry data; no percentiles are computed.
    EXPECT_EQ(d.queryTimesMilliseconds(), (std::vector<double>{1.5, 30, 2}));
    EXPECT_EQ(d.searchP50Milliseconds(), 0.0);
    EXPECT_EQ(d.searchP95Milliseconds(), 0.0);

    // An event stamped in the future is 0 seconds old, never negative.
    status.lastFSEventMs = 1'000'250;
    EXPECT_EQ(d.lastFSEventAge(), 0.0);
}

TEST(EngineDiagnostics, StateWords) {
    const std::pair<TarnixIndexState, const char*> cases[] = {
        {TarnixIndexState::cold, "Cold"},
        {TarnixIndexState::loading, "Loading"},
        {TarnixIndexState::ready, "Ready"},
        {TarnixIndexState::walking, "Walking"},
        {TarnixIndexState::refreshing, "Refreshing"},
        {TarnixIndexState::error, "Error"},
    };
    for (auto [state, word] : cases) {
        // Declared before the diagnostics because the fake inside them refers to it.
        TarnixStatus s;
        s.state = state;
        EXPECT_EQ(EngineDiagnostics(std::make_unique<FakeFacts>(s)).indexState(), word);
    }
}

TEST(EngineDiagnostics, WithoutAnEngineTheVectorStoreIsEmpty) {
    qt_test::qtTestApp();
    enginetest::TempDir tmp;
    settings::UserPaths paths;
    paths.home = tmp / "home";
    paths.configHome = tmp / "config";
    paths.appSupportDir = tmp / "support";
    settings::SettingsStore store(tmp / "settings.json", paths, [](std::string_view) {});
    store.update([](settings::Settings& s) { s.roots.clear(); });  // no folder: no engine
    engine_client::EngineClient::Options o;
    o.store = &store;
    o.appSupport = paths.appSupportDir;
    engine_client::EngineClient client(std::move(o));
    // Makes sure the zeros below come from a client without an engine, not from an engine with an
    // empty store.
    ASSERT_EQ(client.engine(), nullptr);
    auto d = EngineDiagnostics::forClient(&client);
    EXPECT_EQ(d->semanticVectors(), 0u);
    EXPECT_EQ(d->semanticBytes(), 0u);
    EXPECT_EQ(d->indexState(), "Error");  // the client's "choose a folder" status
}

TEST(EngineDiagnostics, AGoneClientReadsAsStarting) {
    // A null pointer takes the same path as a QPointer cleared by the client's destruction.
    auto d = EngineDiagnostics::forClient(nullptr);
    EXPECT_EQ(d->indexState(), "Cold");
    EXPECT_EQ(d->fileCount(), 0u);
    EXPECT_EQ(d->semanticVectors(), 0u);
    EXPECT_EQ(d->semanticBytes(), 0u);
    EXPECT_TRUE(d->queryTimesMilliseconds().empty());
}

}  // namespace
}  // namespace tarnix::shell
