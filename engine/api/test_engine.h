// Tests only: a writer engine on a fresh root and application-support folder,
// quiet (test_seams.h) and with the subsystems not under test faked, and
// records put into its index by hand (what a walk would add).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "api/engine.h"
#include "api/handle.h"
#include "api/test_seams.h"
#include "core/test_support.h"
#include "index/path_hash.h"
#include "index/test_rename.h"
#include "usage/history.h"

namespace tarnix::usagetest {

using tarnix::Engine;
using tarnix::index::Kind;

// What the fakes answer; one test at a time.
struct Fakes {
    history::History* history = nullptr;  // the watcher's rename history
    std::vector<std::string> offlineRoots;
    bool contentStore =
        false;  // a stand-in content store opens (its body cap applies; never searched)
    std::function<void(Engine&)> clearForReindex;
    std::function<void(Engine&)> walk;  // reindex walks
};
inline Fakes* g_fakes = nullptr;

// The quiet engine's seams with the fakes above answering.
inline tarnix::Seams fakeSeams() {
    tarnix::Seams s = enginetest::quietSeams();
    s.watcher.history = [](Engine&) { return g_fakes->history; };
    s.volumes.offlineRoots = [](Engine&) -> tarnix::Result<std::vector<std::string>> {
        return g_fakes->offlineRoots;
    };
    s.index.clearForReindex = [](Engine& e) {
        if (g_fakes->clearForReindex) g_fakes->clearForReindex(e);
    };
    s.walk.runJob = [](Engine& e, const tarnix::WalkJob& job) {
        if (g_fakes->walk) g_fakes->walk(e);
        if (!job.path) e.setState(tarnix::State::Ready);
    };
    s.content.open = [](Engine&, std::string_view, bool,
                        std::uint64_t) -> tarnix::Result<tarnix::content::Content*> {
        if (!g_fakes->contentStore) return tarnix::Error::Unavailable;
        static int token;
        return reinterpret_cast<tarnix::content::Content*>(
            &token);  // never dereferenced by the fakes
    };
    s.content.openReadOnly = [](Engine&,
                                std::string_view) -> tarnix::Result<tarnix::content::Content*> {
        return tarnix::Error::Unavailable;
    };
    s.content.close = [](tarnix::content::Content*) {};
    s.content.counts = [](tarnix::content::Content*) { return tarnix::ContentCounts{}; };
    return s;
}

class EngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_fakes = &fakes;
        std::filesystem::create_directories(tmp / "root");
        root = std::filesystem::canonical(tmp / "root").string();
        support = tmp / "support";
        options.roots = {root};
        options.app_support = support;
        options.persistent = true;
    }
    void TearDown() override {
        e.reset();
        g_fakes = nullptr;
    }

    // Creates the engine and waits for its start-up walk (a fake) to end.
    void start(const tarnix::Seams& seams = fakeSeams()) {
        auto made = Engine::create(options, seams);
        ASSERT_TRUE(made) << tarnix::errorName(made.error());
        e = std::move(*made);
        ASSERT_TRUE(enginetest::waitReady(*e));
        std::lock_guard lk(e->searchLock());
        ids.clear();
        ids[""] = *e->index().addRecordFull(0, root, Kind::directory, 0, 0, 0, 0, 0);
    }

    tarnix_engine* handle() { return tarnix::handleOf(e.get()); }

    // Adds the record of `rel` (below the root; its folders must exist as
    // records) and returns its id.
    std::uint32_t add(const std::string& rel, Kind kind = Kind::file, std::int64_t mtimeNs = 0,
                      std::uint64_t size = 0) {
        const auto slash = rel.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash);
        const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
        std::lock_guard lk(e->searchLock());
        auto id = e->index().addRecordFull(ids.at(dir), name, kind, 0, size, mtimeNs, 0, 0);
        EXPECT_TRUE(id);
        ids[rel] = *id;
        return *id;
    }

    // Renames record `id` in place to `newName` (same folder), as the event
    // applier does.
    void renameRecord(std::uint32_t id, const std::string& newName) {
        std::lock_guard lk(e->searchLock());
        ASSERT_TRUE(tarnix::index::testing::renameInPlace(e->index(), id, newName));
    }

    void kill(std::uint32_t id) {
        std::lock_guard lk(e->searchLock());
        ASSERT_TRUE(e->index().tombstone(id));
    }

    std::string abs(const std::string& rel) const { return root + "/" + rel; }

    Fakes fakes;
    enginetest::TempDir tmp;
    std::string root, support;
    tarnix::Options options;
    std::unique_ptr<Engine> e;
    std::map<std::string, std::uint32_t> ids;  // relative path → record id
};

}  // namespace tarnix::usagetest
