// The engine's content store with its real seams: the indexer scans the
// name index once the engine is ready, and the change hooks reach it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/engine.h"
#include "content/content.h"
#include "core/test_support.h"

namespace {

namespace fs = std::filesystem;
using tarnix::Engine;
namespace enginetest = tarnix::enginetest;

TEST(ContentWiring, TheEngineIndexesBodiesAndItsHooksQueueChanges) {
    enginetest::TempDir tmp;
    fs::create_directories(tmp / "root/docs");
    const std::string root = fs::canonical(tmp / "root").string();
    std::ofstream(root + "/docs/a.txt") << "alpha body";
    std::ofstream(root + "/docs/b.md") << "beta body";

    tarnix::Options o;
    o.roots = {root};
    o.index_content = true;
    auto made = Engine::create(o);
    ASSERT_TRUE(made) << tarnix::errorName(made.error());
    Engine& e = **made;
    ASSERT_TRUE(enginetest::waitReady(e));
    tarnix::content::Content* c;
    {
        std::lock_guard lk(e.searchLock());
        c = e.contentStore();
    }
    ASSERT_NE(c, nullptr);
    c->waitQuiet();
    EXPECT_EQ(c->files(), 2u);
    tarnix_status st{};
    e.fillStatus(st);
    EXPECT_EQ(st.content_files, 2u);
    EXPECT_EQ(st.content_pending, 0u);

    {
        std::lock_guard lk(e.searchLock());
        e.contentRemoved(root + "/docs/");
    }
    c->waitQuiet();
    EXPECT_EQ(c->files(), 0u);
}

}  // namespace
