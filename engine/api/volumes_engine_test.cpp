// The volume table inside a whole engine: what reaches it through the C
// interface, a configuration reload and the status record.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>

#include "api/engine.h"
#include "api/handle.h"
#include "api/test_seams.h"
#include "tarnix.h"
#include "volumes/volume_test_fixture.h"
#include "volumes/volumes.h"

namespace enginetest = tarnix::enginetest;
namespace voltest = tarnix::voltest;
namespace volumes = tarnix::volumes;

namespace {

constexpr char kUuidA[] = "0123abcd-0000-4000-8000-00000000000a";

// Quiet seams, with no snapshot to load and compaction a no-op: the index
// holds what a test adds by hand.
tarnix::Seams volumeSeams() {
    tarnix::Seams s = enginetest::quietSeams();
    s.snapshot.load = [](tarnix::Engine&) { return tarnix::SnapshotLoad{}; };
    s.snapshot.compactNow = [](tarnix::Engine&, bool) -> tarnix::Status { return {}; };
    return s;
}

// The last record the status callback was handed.
struct StatusSink {
    std::mutex lock;
    tarnix_status last{};
    int calls = 0;

    static void callback(void* ctx, const tarnix_status* s) {
        auto* self = static_cast<StatusSink*>(ctx);
        std::lock_guard lk(self->lock);
        self->last = *s;
        ++self->calls;
    }
};

class VolumesEngine : public voltest::VolumeFixtureOn<tarnix::Engine> {
  protected:
    void create() override {
        auto made = tarnix::Engine::create(options, volumeSeams());
        ASSERT_TRUE(made) << tarnix::errorName(made.error());
        e = std::move(*made);
        ASSERT_TRUE(enginetest::waitReady(*e));
    }
    volumes::Host& host() override { return e->volumeHost(); }

    std::string dataRoot() const { return stick + "/data"; }
    tarnix_engine* handle() { return tarnix::handleOf(e.get()); }
};

TEST_F(VolumesEngine, TheCInterfaceHandsOutTheWrittenTable) {
    start();
    mount("STICK", kUuidA);
    addStickTree();
    poll();
    ASSERT_NE(jsonFile().find("\"file_count\":3"), std::string::npos);

    char* out = nullptr;
    ASSERT_EQ(tarnix_engine_volumes(handle(), &out), TARNIX_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(out), jsonFile());
    tarnix_string_free(out);
    EXPECT_EQ(tarnix_engine_volumes(handle(), nullptr), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_volumes(nullptr, &out), TARNIX_ERR_INVALID_ARG);
}

TEST_F(VolumesEngine, AReloadForgetsVolumesOfRemovedRoots) {
    start();
    mount("STICK", kUuidA);
    poll();
    ASSERT_EQ(table().size(), 1u);

    tarnix::Options next = options;
    next.roots = {local};
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_TRUE(table().empty());
    volumes::saveIfDirty(e->volumeHost());
    EXPECT_EQ(jsonFile(), "[]");
}

// Both the polled status and the record the status callback gets count the
// volumes that are offline.
TEST_F(VolumesEngine, StatusCountsOfflineVolumes) {
    StatusSink sink;
    options.status_callback = &StatusSink::callback;
    options.status_context = &sink;
    start();
    const std::uint64_t m = mount("STICK", kUuidA);
    addStickTree();
    poll();

    const auto counts = [&] {
        tarnix_status polled{};
        EXPECT_EQ(tarnix_engine_status(handle(), &polled), TARNIX_OK);
        e->reportStatus();  // as a walk does while it runs and at its end
        std::lock_guard lk(sink.lock);
        EXPECT_GT(sink.calls, 0);
        return std::pair{polled.volumes_offline, sink.last.volumes_offline};
    };
    EXPECT_EQ(counts(), (std::pair{0u, 0u}));

    unmount(m);
    poll();
    ASSERT_EQ(offline(), 1u);
    EXPECT_EQ(counts(), (std::pair{1u, 1u}));

    mount("STICK", kUuidA);
    poll();
    EXPECT_EQ(counts(), (std::pair{0u, 0u}));
}

}  // namespace
