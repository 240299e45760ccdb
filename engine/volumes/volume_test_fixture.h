// Test helper: roots that include one on a scripted removable stick
// (tarnix::platform::FakeVolumeProbe), a volumes::Host to run the volume
// functions on, and index records added by hand.
//
// VolumeFixtureOn<H> holds the host as `e` (anything with the engine's
// searchLock/index/volumeTable/counters/pending members); a derived fixture
// says how it is made. VolumeFixture runs on a FakeHost; the engine's own
// tests derive one that creates a whole engine.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/test_support.h"
#include "index/index.h"
#include "platform/volumes/fake_volume_probe.h"
#include "volumes/fake_host.h"
#include "volumes/volumes.h"

namespace tarnix::voltest {

using tarnix::index::Kind;

template <class H>
class VolumeFixtureOn : public ::testing::Test {
  protected:
    // Mount points of the fake sticks; nothing here exists on disk.
    static constexpr const char* kMedia = "/media/tarnix-volume-test";

    void SetUp() override {
        std::filesystem::create_directories(tmp / "local");
        local = std::filesystem::canonical(tmp / "local").string();
        support = tmp / "support";
        stick = std::string(kMedia) + "/STICK";
        roots = {local, stick + "/data"};
        options.app_support = support;
        options.persistent = true;
        options.keep_offline_volumes = true;
    }
    void TearDown() override { e.reset(); }

    // Makes `e` from `options` as creation would (volumes.json loaded).
    virtual void create() = 0;
    // The volumes functions' view of `e`.
    virtual volumes::Host& host() = 0;

    void start() {
        options.roots.assign(roots.begin(), roots.end());
        ASSERT_NO_FATAL_FAILURE(create());
        ASSERT_TRUE(e);
        volumes::useProbe(host(), probe, [this](std::uint64_t id, std::string_view) {
            std::lock_guard lk(mountsLock);
            return std::optional<bool>(liveMounts.count(id) != 0);
        });
    }

    // Mounts a tracked stick at `mountPoint` (default: the STICK mount).
    std::uint64_t mount(std::string label, std::string uuid, std::uint64_t dev = 0x811,
                        std::string mountPoint = {}) {
        tarnix::platform::FakeVolumeProbe::Mount m;
        m.mountPoint = mountPoint.empty() ? stick : mountPoint;
        m.dev = dev;
        m.kind = tarnix::platform::VolumeKind::Usb;
        m.fsType = "vfat";
        m.label = std::move(label);
        m.uuid = std::move(uuid);
        const std::uint64_t id = probe->mount(std::move(m));
        std::lock_guard lk(mountsLock);
        liveMounts.insert(id);
        return id;
    }
    void unmount(std::uint64_t id, std::string mountPoint = {}) {
        ASSERT_TRUE(probe->unmount(mountPoint.empty() ? stick : mountPoint));
        std::lock_guard lk(mountsLock);
        liveMounts.erase(id);
    }

    void poll() { volumes::pollNow(host()); }

    // Adds the record `path` under `parent` (0: a top-level record, whose
    // name is the whole path) with the search keys a walk gives it.
    std::uint32_t add(std::uint32_t parent, const std::string& name, Kind kind = Kind::file) {
        std::lock_guard lk(e->searchLock());
        auto& ix = e->index();
        ix.clearScratch();
        EXPECT_TRUE(ix.emitOwnKeys(parent == 0 ? tarnix::index::lastComponent(name) : name));
        if (parent != 0) {
            EXPECT_TRUE(ix.emitAncestorTokenKeys(parent));
        }
        auto id = ix.addRecordFull(parent, name, kind, 0, 100, 5, 7, 0);
        EXPECT_TRUE(id);
        EXPECT_TRUE(ix.flushScratch(*id));
        return *id;
    }
    // The stick root with docs/report.txt, docs/old.doc, photo.jpg: 3 files.
    void addStickTree() {
        const std::string root = stick + "/data";
        ids.root = add(0, root, Kind::directory);
        ids.docs = add(ids.root, "docs", Kind::directory);
        ids.report = add(ids.docs, "report.txt");
        ids.old = add(ids.docs, "old.doc");
        ids.photo = add(ids.root, "photo.jpg");
    }
    bool live(const std::string& path) {
        std::lock_guard lk(e->searchLock());
        return e->index().lookupPath(path) != 0;
    }

    std::vector<volumes::Volume> table() {
        std::lock_guard lk(e->searchLock());
        return e->volumeTable().list;
    }
    std::uint32_t offline() const { return e->counters().volumes_offline.load(); }
    std::string jsonFile() const { return enginetest::slurp(support + "/index/volumes.json"); }

    enginetest::LogCapture logs;
    enginetest::TempDir tmp;
    std::string local, support, stick;
    std::vector<std::string> roots;
    tarnix::Options options;
    std::shared_ptr<tarnix::platform::FakeVolumeProbe> probe =
        std::make_shared<tarnix::platform::FakeVolumeProbe>();
    std::mutex mountsLock;
    std::set<std::uint64_t> liveMounts;
    std::unique_ptr<H> e;
    struct {
        std::uint32_t root = 0, docs = 0, report = 0, old = 0, photo = 0;
    } ids;
};

// The volume functions on a FakeHost: no engine, no threads.
class VolumeFixture : public VolumeFixtureOn<volumes::FakeHost> {
  protected:
    void create() override {
        e = std::make_unique<volumes::FakeHost>(options);
        volumes::load(*e);
    }
    volumes::Host& host() override { return *e; }
};

}  // namespace tarnix::voltest
