// tarnix::Engine with fake subsystems: creation, the maintenance tick, the
// rescan queue, reload, the store switches and shutdown.
#include "api/engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

#include "api/handle.h"
#include "core/clock.h"
#include "core/embedder.h"
#include "core/test_support.h"
#include "search/extra.h"
#include "search/query_vectors.h"

namespace content = tarnix::content;
namespace enginetest = tarnix::enginetest;
namespace semantic = tarnix::semantic;

namespace {

using enginetest::LogCapture;
using enginetest::TempDir;
using tarnix::Engine;
using tarnix::Error;
using tarnix::State;
using tarnix::WalkJob;
namespace semantic = tarnix::semantic;

// What the fake subsystems saw and what they answer. One test at a time.
struct World {
    // Guards walks, which engine threads append to while the test thread reads. The plain fields
    // below have no lock of their own.
    std::mutex m;
    std::vector<WalkJob> walks;  // every job run, in order
    // Atomic because the hooks that bump these can run on an engine thread while the test thread
    // reads them.
    std::atomic<int> compactions{0};
    std::atomic<int> flushes{0};
    std::atomic<int> polls{0};
    // Tells "no compaction ran" from "a compaction saw an empty cursor":
    // InterruptedWorkDropsTheCursors expects "" here, which a default of "" would pass for free.
    std::string cursorAtCompact = "unset";
    // Answer of the fake snapshot.load. With both flags set the engine starts without a walk, with
    // only the first it reconciles, with neither it walks in full.
    tarnix::SnapshotLoad load;
    std::uint64_t loadGeneration = 0;
    std::uint32_t loadLastError = 0;
    std::vector<std::string> topLevel;
    std::uint32_t dropped = 0;
    std::vector<std::string> retained;
    bool contentExists = true;
    Error contentAbsent = Error::FileNotFound;  // what a read-only open says meanwhile
    std::optional<Error> contentOpenError;      // the writable store cannot be opened
    int contentOpens = 0, contentReadOnlyOpens = 0, contentCloses = 0, scans = 0;
    std::uint64_t contentCap = 0;
    int vectorOpens = 0, vectorCloses = 0;
    std::uint64_t vectorDim = 0;
    // The engine only holds store pointers; these stand in for open stores.
    int contentToken = 0, vectorToken = 0;
    // The address is not null and differs from the vector store's, which is all the fakes need. It
    // points at an int, so nothing may look through it: a content seam left at its default would
    // read that int as a store.
    tarnix::content::Content* contentStore() {
        return reinterpret_cast<tarnix::content::Content*>(&contentToken);
    }
    semantic::Store* vectorStore() { return reinterpret_cast<semantic::Store*>(&vectorToken); }
    // Called by the fake compactNow after it has let go of the search lock, so the hook may call
    // engine functions that take that lock.
    std::function<void(Engine&)> duringCompact;

    // Hands over the recorded jobs and leaves the list empty, so the next look counts only walks
    // that came after this call.
    std::vector<WalkJob> takeWalks() {
        std::lock_guard lk(m);
        return std::exchange(walks, {});
    }
    std::size_t walkCount() {
        std::lock_guard lk(m);
        return walks.size();
    }
};
// The way from the fake hooks back to the running test's World. SetUp sets it and TearDown clears
// it, and the hooks use it without a check, so an engine must be destroyed before its test body
// ends.
World* g_world = nullptr;

// Starts from the real seams and replaces only the ones assigned below. Search and usage hooks
// keep their defaults unless a test sets its own on the returned copy.
tarnix::Seams fakes() {
    tarnix::Seams s = tarnix::defaultSeams();
    // One hour, far longer than a test runs, so the background tick cannot take queued work or
    // compact between a test's own calls to maintenanceTick().
    s.tick_ms = 3'600'000;  // ticks are driven by hand
    s.walk.runJob = [](Engine& e, const WalkJob& job) {
        {
            std::lock_guard lk(g_world->m);
            g_world->walks.push_back(job);
        }
        // A job without a path covers all roots and ends in Ready, as a finished walk would. A job
        // for one folder leaves the state as it was.
        if (!job.path) e.setState(State::Ready);
    };
    // The generation is stored before the state turns Ready, so whoever sees Ready also finds the
    // generation. The last error is set in either case, which lets a test report a corrupt
    // snapshot that did not load.
    s.snapshot.load = [](Engine& e) {
        if (g_world->load.loaded) {
            e.counters().snapshot_generation.store(g_world->loadGeneration);
            e.setState(State::Ready);
        }
        e.setLastError(g_world->loadLastError);
        return g_world->load;
    };
    // Reads the cursor and clears the pending changes under one hold of the search lock. Callers
    // must not hold that lock themselves. The inner block ends before duringCompact runs, since
    // that hook calls back into the engine.
    s.snapshot.compactNow = [](Engine& e, bool) -> tarnix::Status {
        {
            std::lock_guard lk(e.searchLock());
            g_world->cursorAtCompact = e.cursorText();
            e.pending() = {};
        }
        g_world->compactions++;
        if (g_world->duringCompact) g_world->duringCompact(e);
        return {};
    };
    s.watcher.flushSync = [](Engine&) { g_world->flushes++; };
    s.volumes.poll = [](Engine&) { g_world->polls++; };
    s.volumes.retainRoots = [](Engine&, std::span<const std::string> roots) {
        g_world->retained.assign(roots.begin(), roots.end());
    };
    s.index.topLevelPaths = [](Engine&) { return g_world->topLevel; };
    s.index.dropRootsNotIn = [](Engine&,
                                std::span<const std::string>) -> tarnix::Result<std::uint32_t> {
        return g_world->dropped;
    };
    s.content.open = [](Engine&, std::string_view, bool,
                        std::uint64_t cap) -> tarnix::Result<tarnix::content::Content*> {
        // A refused open returns before the counter moves, so contentOpens counts successful opens
        // only.
        if (g_world->contentOpenError) return *g_world->contentOpenError;
        g_world->contentOpens++;
        g_world->contentCap = cap;
        return g_world->contentStore();
    };
    s.content.openReadOnly = [](Engine&,
                                std::string_view) -> tarnix::Result<tarnix::content::Content*> {
        // Returns before counting as well: contentReadOnlyOpens stays 0 for as long as the store
        // is absent.
        if (!g_world->contentExists) return g_world->contentAbsent;
        g_world->contentReadOnlyOpens++;
        return g_world->contentStore();
    };
    s.content.close = [](tarnix::content::Content*) { g_world->contentCloses++; };
    s.content.requestScan = [](tarnix::content::Content*) { g_world->scans++; };
    // 12 files, nothing queued, but busy. The tests expect this to come out of the status as
    // content_files 12 and content_pending 1.
    s.content.counts = [](tarnix::content::Content*) { return tarnix::ContentCounts{12, 0, true}; };
    s.semantic.open = [](std::string_view, bool,
                         std::uint64_t dim) -> tarnix::Result<semantic::Store*> {
        g_world->vectorOpens++;
        g_world->vectorDim = dim;
        return g_world->vectorStore();
    };
    // The read-only open takes the dimension from the embedder instead of an argument. Both kinds
    // of open share vectorOpens, so that counter alone does not tell which one was used.
    s.semantic.openReadOnly = [](std::string_view,
                                 const semantic::Embedder& e) -> tarnix::Result<semantic::Store*> {
        g_world->vectorOpens++;
        g_world->vectorDim = e.dim;
        return g_world->vectorStore();
    };
    s.semantic.close = [](semantic::Store*) { g_world->vectorCloses++; };
    // This 5 shows up in the "vector store open (50 dims, 5 vectors)" line that the helper test
    // looks for.
    s.semantic.vectorCount = [](semantic::Store*) { return 5u; };
    return s;
}

// Reports success without writing the output vector. That is enough where a test needs only a
// registered embedder and its dimension; a test that looks at vectors has to bring its own
// callback.
int fakeEmbed(void*, const char*, std::size_t, float*, std::size_t) {
    return 0;
}

// Fixture for one engine over a temporary root and support folder. A test adjusts options and
// world first, then calls make(), because creation already reads both.
class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_world = &world;
        // Only the root is created. The support folder is left missing on purpose, since several
        // tests check who creates it, with which mode, or that nobody does.
        root = tmp / "root";
        support = tmp / "support";
        std::filesystem::create_directories(root);
        rootOpt = root;
        options.roots = {rootOpt};
        options.app_support = support;
        options.persistent = true;
        // The embedder is registered for the whole process, not per engine. Clearing it here and
        // again in TearDown keeps one test's callback and dimension out of the next.
        semantic::setEmbedder(std::nullopt);
    }
    void TearDown() override {
        semantic::setEmbedder(std::nullopt);
        g_world = nullptr;
    }

    // A failed creation is recorded with its error name but does not stop the test, and null comes
    // back. A test that uses the result must expect a null or assert first. Tests that want a
    // refusal call Engine::create directly.
    std::unique_ptr<Engine> make(const tarnix::Seams& seams) {
        auto e = Engine::create(options, seams);
        EXPECT_TRUE(e) << (e ? "" : tarnix::errorName(e.error()));
        return e ? std::move(*e) : nullptr;
    }
    std::unique_ptr<Engine> make() { return make(fakes()); }

    // Waits until `n` walks ran and none is in flight (the start-up walk runs
    // on its own thread).
    void waitForWalks(std::size_t n, Engine* e = nullptr) {
        // Up to 5000 sleeps of 1 ms, so about five seconds at least before giving up. With an
        // engine given it also waits for walk_counter to reach 0, because a job is recorded at its
        // start, before the fake has set the state.
        for (int i = 0; i < 5000; ++i) {
            if (world.walkCount() >= n && (!e || e->counters().walk_counter.load() == 0)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Checks the number of walks only, not that none is in flight. A fatal assertion in a
        // helper leaves just the helper, so the calling test goes on after it.
        ASSERT_GE(world.walkCount(), n);
    }

    World world;
    TempDir tmp;
    std::string root, support, rootOpt;
    tarnix::Options options;
};

// ---- creation -----------------------------------------------------------------

TEST_F(EngineTest, StartUpJobFollowsTheSnapshot) {
    // An empty walk means that no start-up job may run at all.
    struct Case {
        tarnix::SnapshotLoad load;
        const char* message;
        std::optional<WalkJob::Kind> walk;
    } cases[] = {
        {{false, false}, "starting full", WalkJob::Full},
        {{true, false}, "starting reconcile", WalkJob::Reconcile},
        {{true, true}, "snapshot gen 7 mapped; watcher catches up", std::nullopt},
    };
    for (auto& k : cases) {
        world.load = k.load;
        // The fake stores this only when the snapshot loads, and the third case's message must
        // name it as "gen 7".
        world.loadGeneration = 7;
        auto e = make();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->statusMessage(), k.message);
        if (k.walk) {
            // The start-up job runs on its own thread, so the list may still be empty when make()
            // returns.
            waitForWalks(1);
            auto walks = world.takeWalks();
            ASSERT_EQ(walks.size(), 1u);
            EXPECT_EQ(walks[0].kind, *k.walk);
            EXPECT_FALSE(walks[0].path);
        } else {
            EXPECT_EQ(e->state(), State::Ready);
            // The engine goes first, so that none of its threads can still add a walk after the
            // empty list has been checked.
            e.reset();
            EXPECT_EQ(world.takeWalks().size(), 0u);
        }
    }
}

TEST_F(EngineTest, CreatesPrivateFilesAndHoldsTheWriterLock) {
    ::umask(022);
    // Under umask 022 a folder made with mode 0777 would end up as 0755 and a file made with 0666
    // as 0644. The exact 0700 and 0600 below therefore show that the engine asks for private modes
    // itself and does not lean on the umask.
    auto e = make();
    ASSERT_TRUE(e);
    struct stat st {};
    ASSERT_EQ(::stat(support.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((support + "/index").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((support + "/writer.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((support + "/index/roots.scope").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The same folder, same process: refused while the first lives.
    auto second = Engine::create(options, fakes());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), Error::IndexInUse);
    // The lock lives as long as the engine that holds it: once the first is destroyed, the same
    // folder can be opened again without any clean-up.
    e.reset();
    auto third = Engine::create(options, fakes());
    EXPECT_TRUE(third);
}

TEST_F(EngineTest, RefusesAFolderOthersCanWrite) {
    std::filesystem::create_directories(support);
    // Set with chmod because the mode of a newly created folder is cut down by the umask, which
    // would usually take away the write bits this test is about.
    ASSERT_EQ(::chmod(support.c_str(), 0777), 0);
    LogCapture log;
    auto e = Engine::create(options, fakes());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Error::AccessDenied);
    EXPECT_TRUE(
        log.has("app support folder " + support +
                " is owned by another user or writable by group or others; refusing to use it"));
    // The refusal must come before anything is written: no lock file may appear in a folder that
    // others control.
    EXPECT_NE(::access((support + "/writer.lock").c_str(), F_OK), 0);
}

TEST_F(EngineTest, RefusesAFolderOfAnotherUser) {
    // Only root may give a file to another user, so an ordinary run skips the test instead of
    // failing at chown.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
    std::filesystem::create_directories(support);
    // Mode 0700 rules out the "writable by others" reason, which leaves the owner as the only
    // ground for the refusal.
    ASSERT_EQ(::chmod(support.c_str(), 0700), 0);
    ASSERT_EQ(::chown(support.c_str(), 65534, 65534), 0);
    auto e = Engine::create(options, fakes());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Error::AccessDenied);
}

// Folders and lock files that cannot be used say why.
TEST_F(EngineTest, UnusableFoldersNameTheirCause) {
    struct Case {
        const char* name;
        void (*make)(const std::string& support);
        Error error;
        const char* line;  // after the folder's path
    } cases[] = {
        {"a symbolic link loop",
         [](const std::string& support) { std::filesystem::create_symlink(support, support); },
         Error::SymLinkLoop, ": SymLinkLoop"},
        {"a folder as the lock",
         [](const std::string& support) {
             // Creates the support folder and, inside it, a folder where the lock file belongs, so
             // opening the lock for writing fails. The chmod that follows gets the support folder
             // past the permission check, which would otherwise refuse first.
             std::filesystem::create_directories(support + "/writer.lock");
             ::chmod(support.c_str(), 0700);
         },
         Error::IsDir, ": IsDir"},
    };
    for (const Case& c : cases) {
        // Clears what the case before left at the same path. For the looping link this removes the
        // link itself and does not follow it.
        std::filesystem::remove_all(support);
        c.make(support);
        LogCapture log;
        auto e = Engine::create(options, fakes());
        ASSERT_FALSE(e) << c.name;
        EXPECT_EQ(e.error(), c.error) << c.name;
        // The two cases fail at different steps: the link loop while the support folder is being
        // made, the folder in the lock's place only later, when the lock is opened. The log line
        // has to name the right step.
        const std::string where = c.error == Error::IsDir ? "cannot open writer.lock in "
                                                          : "cannot make app support folder ";
        EXPECT_TRUE(log.has(where + support + c.line)) << c.name;
    }
}

TEST_F(EngineTest, WithoutAFolderNothingIsWritten) {
    // Everything else in the options stays, including app_support, so the test shows that the path
    // alone does not make the engine write to it.
    options.persistent = false;
    auto e = make();
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->onDisk());
    // Waits for the start-up walk, so the check below also covers what the engine does after
    // creation.
    waitForWalks(1);
    EXPECT_NE(::access(support.c_str(), F_OK), 0);
    auto second = Engine::create(options, fakes());  // no lock without a folder
    EXPECT_TRUE(second);
}

TEST_F(EngineTest, RootSetChangesResetTheSnapshot) {
    auto e = make();
    ASSERT_TRUE(e);
    // The old engine has to go before the next make(). In "e = make()" the right side runs first,
    // so a living engine would still hold writer.lock and the new one would be refused.
    e.reset();
    // One byte is enough: the fake load never reads the file, so only its presence is tested.
    std::ofstream(support + "/index/snapshot.trnx") << "x";

    // Same roots: the snapshot stays.
    e = make();
    e.reset();
    EXPECT_EQ(::access((support + "/index/snapshot.trnx").c_str(), F_OK), 0);

    // A reload that changes the roots deletes roots.scope at once...
    std::string other = tmp / "other";
    std::filesystem::create_directories(other);
    e = make();
    tarnix::Options next = options;
    next.roots = {rootOpt, other};
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_NE(::access((support + "/index/roots.scope").c_str(), F_OK), 0);
    e.reset();
    // ...so the next start, even with the old roots, walks everything anew.
    e = make();
    EXPECT_NE(::access((support + "/index/snapshot.trnx").c_str(), F_OK), 0);
}

TEST_F(EngineTest, AttachMode) {
    options.attach = true;
    options.roots.clear();

    // No folder yet, hence no snapshot: refused, and nothing is created.
    auto e = Engine::create(options, fakes());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Error::NoSnapshot);
    EXPECT_NE(::access(support.c_str(), F_OK), 0);

    std::filesystem::create_directories(support);
    // Fixes the mode whatever the umask is, so that creation gets past the folder check and fails
    // because of the snapshot.
    ASSERT_EQ(::chmod(support.c_str(), 0700), 0);
    // The load still answers "not loaded", but now with a reason. Attaching must pass that reason
    // on as CorruptSnapshot and not fall back to NoSnapshot.
    world.loadLastError = TARNIX_LAST_ERROR_CORRUPT_SNAPSHOT;
    e = Engine::create(options, fakes());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Error::CorruptSnapshot);

    // With a snapshot the roots come from its top-level records; no lock, no walk.
    world.loadLastError = 0;
    world.load = {true, true};
    world.topLevel = {root};
    // The writer is made before index_content is switched on and so opens no content store. The
    // one open counted below can only come from the attached engine.
    options.attach = false;
    options.roots = {rootOpt};
    auto writer = make();  // attach mode never competes for writer.lock
    options.attach = true;
    options.roots.clear();
    options.index_content = true;
    options.content_writer = true;
    auto attached = Engine::create(options, fakes());
    ASSERT_TRUE(attached);
    // Roots are kept in resolved form, and the temporary folder may sit behind a symbolic link, so
    // the plain path might not match.
    EXPECT_EQ((*attached)->config()->roots,
              std::vector<std::string>{std::filesystem::canonical(root).string()});
    EXPECT_EQ(world.contentOpens, 1);  // the helper writes the content store
    world.takeWalks();
    // Destroys the engine inside the result: the arrow reaches the unique pointer, so attached
    // still counts as a success afterwards but holds null.
    attached->reset();
    EXPECT_EQ(world.walkCount(), 0u);
    EXPECT_EQ(world.compactions, 0);
    EXPECT_EQ(world.contentCloses, 1);

    // The helper is the stores' one writer: a store it cannot open ends its start.
    world.contentOpenError = Error::SqliteOpen;
    attached = Engine::create(options, fakes());
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error(), Error::SqliteOpen);
}

// An attached engine configured without roots takes them from its snapshot;
// the volume table, which keeps only volumes of configured roots, is read
// once those roots are known.
TEST_F(EngineTest, AttachedEngineWithoutRootsKeepsTheVolumesOfItsSnapshotRoots) {
    // The table entry must carry the resolved path, because that is the form in which the engine
    // keeps its roots and compares them.
    const std::string volumeRoot = std::filesystem::canonical(root).string();
    ASSERT_EQ(::mkdir(support.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((support + "/index").c_str(), 0700), 0);
    std::ofstream(support + "/index/volumes.json")
        << "[{\"volume_id\":3,\"name\":\"Stick\",\"mounted\":true,\"root\":\"" << volumeRoot
        << "\",\"file_count\":4,\"last_seen_ms\":1,\"dev\":1,\"uuid\":\"\"}]";
    world.load = {true, true};
    world.topLevel = {root};
    options.attach = true;
    options.roots.clear();
    auto attached = make();
    ASSERT_TRUE(attached);
    char* json = nullptr;
    // The call hands out a string that the caller owns. It is copied before being given back to
    // tarnix_string_free.
    ASSERT_EQ(tarnix_engine_volumes(tarnix::handleOf(attached.get()), &json), TARNIX_OK);
    const std::string text = json;
    tarnix_string_free(json);
    EXPECT_NE(text.find("\"root\":\"" + volumeRoot + "\""), std::string::npos) << text;
}

// Rescans, compaction and volume polls run on the maintenance thread: an
// engine whose maintenance thread cannot start says so and is not created.
TEST_F(EngineTest, AMaintenanceThreadThatCannotStartFailsCreation) {
    tarnix::Seams seams = fakes();
    // Only the maintenance thread fails; every other name starts a real thread. The engine
    // therefore has to give up creation with other parts possibly running, not on an untouched
    // start.
    seams.startThread = [](const char* name, std::size_t stack, std::size_t guard,
                           std::function<void()> body) -> tarnix::Result<tarnix::Thread> {
        // Compared as a string view, since == on two char pointers would compare addresses.
        if (std::string_view(name) == "tarnix-maint") return Error::SystemResources;
        return tarnix::Thread::start(name, stack, guard, std::move(body));
    };
    LogCapture log;
    auto e = Engine::create(options, seams);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Error::SystemResources);
    EXPECT_TRUE(log.has("cannot start the maintenance thread: SystemResources"));
    // Nothing was left behind: the index folder is free for the next engine.
    EXPECT_TRUE(make());
}

// ---- maintenance ---------------------------------------------------------------

TEST_F(EngineTest, TwentyRescansAreServedEightEightFour) {
    auto e = make();
    // Passing the engine makes this wait for the start-up walk to end, so it cannot mix with the
    // walks counted below.
    waitForWalks(1, e.get());
    world.takeWalks();
    {
        // enqueueRescan is called with the search lock held. The block closes before the first
        // tick so that the tick can take the lock itself.
        std::lock_guard lk(e->searchLock());
        // Sibling folders, none inside another, so no request swallows another and all 20 stay
        // queued.
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(e->enqueueRescan(root + "/d" + std::to_string(i)));
    }
    std::vector<std::size_t> served;
    for (int tick = 0; tick < 4; ++tick) {
        e->maintenanceTick();
        served.push_back(world.takeWalks().size());
    }
    // A tick serves at most 8 rescans: 20 leaves 12, then 4, then 0. The fourth tick shows that
    // nothing is served twice.
    EXPECT_EQ(served, (std::vector<std::size_t>{8, 8, 4, 0}));
}

TEST_F(EngineTest, RescanCoverage) {
    // Rules behind the cases: a queued folder covers everything below it, whichever came first.
    // For "/a/b", "/x", "/a" the late "/a" removes "/a/b" and goes to the end, giving "/x", "/a".
    // Only whole path components count, so "/a" does not cover "/ab". Trailing slashes are
    // dropped, and a reconcile of all roots covers even "/".
    struct Case {
        std::vector<std::string> queued;  // "*" queues a reconcile of all roots
        std::vector<std::string> served;  // "*" for the reconcile of all roots
    } cases[] = {
        {{"/a", "/a/b"}, {"/a"}},       {{"/a/b", "/a/c", "/a"}, {"/a"}},
        {{"/a/b/", "/a/b/"}, {"/a/b"}}, {{"/a/b", "/x", "/a"}, {"/x", "/a"}},
        {{"/a", "/ab"}, {"/a", "/ab"}}, {{"*", "/x", "/"}, {"*"}},
        {{"/x", "*"}, {"*"}},           {{"/", "/a"}, {"/"}},
        {{"/a//", "/a/b"}, {"/a"}},
    };
    auto e = make();
    waitForWalks(1, e.get());
    for (auto& k : cases) {
        world.takeWalks();
        {
            std::lock_guard lk(e->searchLock());
            // A request that is already covered still answers true: it counts as accepted although
            // it adds nothing to the queue.
            for (auto& p : k.queued)
                ASSERT_TRUE(p == "*" ? e->enqueueReconcileAll() : e->enqueueRescan(p));
        }
        e->maintenanceTick();
        std::vector<std::string> served;
        for (auto& w : world.takeWalks()) {
            EXPECT_EQ(w.kind, WalkJob::Reconcile);
            // A job without a path is the reconcile of all roots, written "*" in the table.
            served.push_back(w.path.value_or("*"));
        }
        EXPECT_EQ(served, k.served) << k.queued.back();
    }
}

TEST_F(EngineTest, TwoReindexRequestsGiveOneWalk) {
    auto e = make();
    waitForWalks(1, e.get());
    world.takeWalks();
    auto* h = tarnix::handleOf(e.get());
    // The call only notes the request and sets the state; the walk comes with the next tick. That
    // is why the second call can merge with the first.
    ASSERT_EQ(tarnix_engine_reindex(h), TARNIX_OK);
    ASSERT_EQ(tarnix_engine_reindex(h), TARNIX_OK);
    EXPECT_EQ(e->state(), State::Refreshing);
    EXPECT_EQ(e->statusMessage(), "reindex requested");
    {
        std::lock_guard lk(e->searchLock());  // queued rescans wait for the tick after
        ASSERT_TRUE(e->enqueueRescan("/r"));
    }
    e->maintenanceTick();
    auto walks = world.takeWalks();
    // Just the full walk: the rescan of "/r" stays queued although the tick could have had room
    // for it.
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].kind, WalkJob::Full);
    EXPECT_FALSE(walks[0].path);
    // The watcher is flushed once for the walk, not once for each of the two requests.
    EXPECT_EQ(world.flushes, 1);
    e->maintenanceTick();
    walks = world.takeWalks();
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].path, std::optional<std::string>("/r"));
}

TEST_F(EngineTest, CompactionRules) {
    // Taken once, so that all ages in the table count back from the same moment. Time that passes
    // during the test makes them slightly older, and the margins are wide enough for that: the
    // 240,000 ms case has a minute to spare below five.
    const std::uint64_t now = tarnix::realtimeMs();
    // Ages are in milliseconds before now: firstAgo for the oldest pending change, lastAgo for the
    // newest. Compaction is due after a quiet minute, after five minutes in spite of new changes,
    // at 50,000 changes whatever their age, or on request even with none. Each of these needs the
    // state Ready.
    struct Case {
        const char* what;
        std::uint32_t ops;
        std::uint64_t firstAgo, lastAgo;
        bool request;
        State state;
        bool compacts;
    } cases[] = {
        {"nothing pending", 0, 400'000, 400'000, false, State::Ready, false},
        {"recent change", 10, 10'000, 10'000, false, State::Ready, false},
        {"a quiet minute", 10, 61'000, 61'000, false, State::Ready, true},
        {"busy but five minutes old", 10, 301'000, 1'000, false, State::Ready, true},
        {"busy, four minutes old", 10, 240'000, 1'000, false, State::Ready, false},
        {"many changes", 50'000, 0, 0, false, State::Ready, true},
        {"requested", 0, 0, 0, true, State::Ready, true},
        {"requested while walking", 60'000, 400'000, 400'000, true, State::Walking, false},
        {"refreshing", 10, 400'000, 400'000, false, State::Refreshing, false},
        {"error state", 10, 400'000, 400'000, false, State::Error, false},
    };
    auto e = make();
    waitForWalks(1, e.get());
    for (auto& k : cases) {
        {
            std::lock_guard lk(e->searchLock());
            // Order of the fields: number of changes, time of the first, time of the last.
            e->pending() = {k.ops, now - k.firstAgo, now - k.lastAgo};
        }
        // Written for every case, so the request that had to wait in the Walking case does not
        // carry over into the next.
        e->counters().compact_requested = k.request;
        e->setState(k.state);
        world.compactions = 0;
        e->maintenanceTick();
        EXPECT_EQ(world.compactions == 1, k.compacts) << k.what;
    }
    {
        // The last case leaves 10 changes that were never compacted. Clearing them, and the
        // request, leaves the engine nothing to write when it is destroyed.
        std::lock_guard lk(e->searchLock());
        e->pending() = {};
    }
    e->counters().compact_requested = false;
}

TEST_F(EngineTest, VolumesArePolledAtMostEveryTwoSeconds) {
    auto e = make();
    waitForWalks(1, e.get());
    // The first tick polls at once; the second follows well inside the two seconds and must not.
    e->maintenanceTick();
    e->maintenanceTick();
    EXPECT_EQ(world.polls, 1);
}

// ---- reload ---------------------------------------------------------------------

TEST_F(EngineTest, ReloadAppliesEveryField) {
    auto e = make();
    waitForWalks(1, e.get());
    world.takeWalks();
    // The number of records the index claims to have dropped for the old root. It must turn up as
    // two pending changes below, so that a later compaction writes the removal out.
    world.dropped = 2;
    std::string other = tmp / "other";
    std::filesystem::create_directories(other);
    tarnix::Options next = options;
    next.roots = {other};
    next.max_results = 10;
    next.candidate_cap = 99;
    next.index_entire_disk = true;
    next.keep_offline_volumes = true;
    next.content_max_bytes = 4096;
    // Extensions are normalised on the way in: ".TXT" loses its dot and becomes lower case.
    next.include_exts = {".TXT"};
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_EQ(e->maxResults(), 10u);
    EXPECT_EQ(e->candidateCap(), 99u);
    EXPECT_TRUE(e->wholeDisk());
    EXPECT_TRUE(e->keepOfflineVolumes());
    EXPECT_EQ(e->bodyCap(), 4096u);
    auto cfg = e->config();
    // The reloaded roots are resolved like those given at creation, and the volume table gets the
    // same resolved list.
    const std::string otherReal = std::filesystem::canonical(other).string();
    EXPECT_EQ(cfg->roots, std::vector<std::string>{otherReal});
    EXPECT_EQ(cfg->include_exts, std::vector<std::string>{"txt"});
    EXPECT_EQ(world.retained, std::vector<std::string>{otherReal});
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_EQ(e->pending().ops, 2u);  // the dropped root records
        // One queued request, the reconcile of all roots, which the next tick turns into a walk
        // without a path.
        EXPECT_EQ(e->rescansQueued(), 1u);
    }
    e->maintenanceTick();
    auto walks = world.takeWalks();
    ASSERT_EQ(walks.size(), 1u);
    EXPECT_EQ(walks[0].kind, WalkJob::Reconcile);
    EXPECT_FALSE(walks[0].path);

    // Zero limits go back to the defaults.
    next.max_results = 0;
    next.candidate_cap = 0;
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_EQ(e->maxResults(), 50u);
    EXPECT_EQ(e->candidateCap(), 8000u);
}

TEST_F(EngineTest, ReloadRefusesWhatIsFixedForLife) {
    auto e = make();
    LogCapture log;
    tarnix::Options next = options;
    std::string elsewhere = tmp / "elsewhere";
    next.app_support = elsewhere;
    auto s = e->reloadConfig(next);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), Error::InvalidArg);
    EXPECT_TRUE(
        log.has("reload refused: app_support and persistent cannot change in a running engine"));
    next = options;
    // Starts again from the options in use, so that persistent is the only difference and the only
    // possible ground for the refusal.
    next.persistent = false;
    EXPECT_FALSE(e->reloadConfig(next));
    next = options;
    std::string withSlash = support + "/";
    next.app_support = withSlash;  // the same folder
    EXPECT_TRUE(e->reloadConfig(next));
}

// ---- stores ---------------------------------------------------------------------

TEST_F(EngineTest, WriterOpensItsStoresAndTogglesThem) {
    options.index_content = true;
    options.index_semantic = true;
    // Registered before make(), because the vector store is opened during creation with the
    // embedder's dimension.
    semantic::setEmbedder(semantic::Embedder{fakeEmbed, nullptr, 384, 0});
    auto e = make();
    EXPECT_EQ(world.contentOpens, 1);
    EXPECT_EQ(world.vectorOpens, 1);
    EXPECT_EQ(world.vectorDim, 384u);
    tarnix_status st{};
    e->status(st);
    EXPECT_EQ(st.content_files, 12u);
    EXPECT_EQ(st.content_pending, 1u);  // busy with nothing queued still reads as pending

    LogCapture log;
    tarnix::Options next = options;
    // Switches off the vector store alone. The content store stays enabled and must still be
    // running afterwards.
    next.index_semantic = false;
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_EQ(world.vectorCloses, 1);
    // The content indexer paused while the vector store closed, then resumed.
    EXPECT_EQ(world.contentCloses, 1);
    EXPECT_EQ(world.contentOpens, 2);
    EXPECT_TRUE(log.has("content: indexer stopped (live toggle)"));
    EXPECT_TRUE(log.has("content: indexer started (live toggle)"));

    next.index_content = false;
    ASSERT_TRUE(e->reloadConfig(next));
    // Two opens and now two closes: the reopened content store is closed as well.
    EXPECT_EQ(world.contentCloses, 2);
    e->status(st);
    EXPECT_EQ(st.content_files, 0u);
    // Both stores are closed already, so destroying the engine must not close either a second
    // time.
    e.reset();
    EXPECT_EQ(world.contentCloses, 2);
    EXPECT_EQ(world.vectorCloses, 1);
}

// The main program polls the status every second from its main thread: it
// must not wait for a search that holds the search lock.
TEST_F(EngineTest, StatusDoesNotWaitForTheSearchLock) {
    options.index_content = true;
    auto e = make();
    waitForWalks(1, e.get());
    tarnix_status st{};
    // Declared outside the locked block on purpose. The destructor of a future from std::async
    // waits for its task; inside the block it would run with the search lock still held, and a
    // status call stuck on that lock would hang the test instead of failing it.
    std::future<void> polled;
    {
        std::lock_guard lk(e->searchLock());  // a search running
        ASSERT_TRUE(e->enqueueRescan(root + "/a"));
        ASSERT_TRUE(e->enqueueRescan(root + "/b"));
        // Adds three changes in one call, which the status has to report as delta_ops 3.
        e->pending().touch(tarnix::realtimeMs(), 3);
        polled = std::async(std::launch::async, [&] {
            ASSERT_EQ(tarnix_engine_status(tarnix::handleOf(e.get()), &st), TARNIX_OK);
        });
        // A bound for a failing run only; a sound one answers at once.
        const bool answered =
            polled.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(answered) << "the status waited for the search lock";
    }
    // Joins the other thread, and only after that may st be read here. The lock is free by now, so
    // even a call that did wait for it can finish.
    polled.get();
    EXPECT_EQ(st.rescans_queued, 2u);
    EXPECT_EQ(st.delta_ops, 3u);
    EXPECT_EQ(st.content_files, 12u);
    EXPECT_EQ(st.content_pending, 1u);

    // Figures follow the queue as it is served, and the content switch.
    e->maintenanceTick();
    e->status(st);
    // The tick served both rescans, so the published figure must drop with the queue and not keep
    // its last value.
    EXPECT_EQ(st.rescans_queued, 0u);
    tarnix::Options next = options;
    next.index_content = false;
    ASSERT_TRUE(e->reloadConfig(next));
    e->status(st);
    EXPECT_EQ(st.content_files, 0u);
}

TEST_F(EngineTest, ReloadReopensContentWithANewBodyCap) {
    options.index_content = true;
    auto e = make();
    EXPECT_EQ(world.contentOpens, 1);
    // With no content_max_bytes set, the store is opened with a cap of 0.
    EXPECT_EQ(world.contentCap, 0u);
    tarnix::Options next = options;
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_EQ(world.contentOpens, 1);  // nothing changed, nothing reopened
    // 1 << 20 is 1,048,576 bytes. The cap is handed over when the store opens, so a new value
    // takes a close and a second open.
    next.content_max_bytes = 1 << 20;
    ASSERT_TRUE(e->reloadConfig(next));
    EXPECT_EQ(world.contentCloses, 1);
    EXPECT_EQ(world.contentOpens, 2);
    EXPECT_EQ(world.contentCap, 1u << 20);
}

TEST_F(EngineTest, NoEmbedderNoVectorStore) {
    // Asking for the vector store without a registered embedder is no error: the engine is still
    // created, it just opens none and says so in the log.
    options.index_content = true;
    options.index_semantic = true;
    LogCapture log;
    auto e = make();
    EXPECT_EQ(world.vectorOpens, 0);
    EXPECT_TRUE(log.has("semantic: no embedder registered; sem: is unavailable"));
}

TEST_F(EngineTest, HelperStoresOpenAtTheFirstSearchAfterTheyAppear) {
    options.index_content = true;
    options.index_semantic = true;
    // With a helper present this engine is a reader of both stores, so opens go through the
    // read-only seams.
    options.helper_present = true;
    world.contentExists = false;
    semantic::setEmbedder(semantic::Embedder{fakeEmbed, nullptr, 50, 0});
    LogCapture log;
    auto e = make();
    // The vector store exists from the start and opens at creation; only the content store is late
    // in this test. 50 is the embedder's dimension, 5 the fake count.
    EXPECT_TRUE(log.has("semantic: vector store open (50 dims, 5 vectors)"));
    // A store the helper has not made yet is the first start's way, not a failure.
    EXPECT_FALSE(log.has("content: enable failed: FileNotFound"));
    auto* h = tarnix::handleOf(e.get());
    // The hits do not matter here. The search is run for its side effect, another try at opening a
    // store that is still missing.
    auto search = [&] {
        return tarnix_engine_search(
            h, 1, "x", 1, [](void*, tarnix_err, const tarnix_hits*) {}, nullptr);
    };
    // Drops the lines from creation, so that the next check speaks for this search alone.
    log.clear();
    ASSERT_EQ(search(), TARNIX_OK);
    EXPECT_EQ(world.contentReadOnlyOpens, 0);
    EXPECT_FALSE(log.has("content: enable failed: FileNotFound"));
    // Nor is a store the helper is making at that moment.
    world.contentAbsent = Error::Unavailable;
    ASSERT_EQ(search(), TARNIX_OK);
    EXPECT_EQ(world.contentReadOnlyOpens, 0);
    EXPECT_FALSE(log.has("content: enable failed: Unavailable"));
    // From here the open succeeds. The first search opens the store and logs it once; the one
    // after finds it open and leaves it alone.
    world.contentExists = true;
    ASSERT_EQ(search(), TARNIX_OK);
    EXPECT_EQ(log.count("content: indexer started (live toggle)"), 1);
    EXPECT_EQ(world.contentReadOnlyOpens, 1);
    EXPECT_EQ(world.contentOpens, 0);  // the helper writes; this engine only reads
    ASSERT_EQ(search(), TARNIX_OK);
    EXPECT_EQ(world.contentReadOnlyOpens, 1);
}

// ---- shutdown --------------------------------------------------------------------

TEST_F(EngineTest, ShutdownCompactsPendingChanges) {
    auto e = make();
    waitForWalks(1, e.get());
    e->maintenanceTick();  // nothing pending: no compaction
    EXPECT_EQ(world.compactions, 0);
    {
        std::lock_guard lk(e->searchLock());
        // One change, just now: too recent for a tick to compact, so a compaction can only come
        // from the shutdown.
        e->pending().touch(tarnix::realtimeMs());
        e->cursorText() = "cursor";
    }
    e.reset();
    EXPECT_EQ(world.compactions, 1);
    EXPECT_EQ(world.cursorAtCompact, "cursor");  // nothing was interrupted: cursors stay
}

TEST_F(EngineTest, InterruptedWorkDropsTheCursors) {
    auto e = make();
    waitForWalks(1, e.get());
    {
        std::lock_guard lk(e->searchLock());
        // No tick follows, so this request is still queued when the engine is destroyed.
        ASSERT_TRUE(e->enqueueRescan(root));
        e->cursorText() = "cursor";
    }
    e.reset();
    EXPECT_EQ(world.compactions, 1);
    // The rescan that never ran makes the saved position unreliable, so the cursor has to be
    // emptied before the compaction writes it. The value is taken inside compactNow, which also
    // proves that order.
    EXPECT_EQ(world.cursorAtCompact, "");
    // The one walk is the start-up walk.
    EXPECT_EQ(world.takeWalks().size(), 1u);  // the queued rescan never ran
}

TEST_F(EngineTest, CallsDuringFreeAreRefused) {
    auto e = make();
    waitForWalks(1, e.get());
    {
        std::lock_guard lk(e->searchLock());
        // A pending change makes the shutdown compact. Without it duringCompact would never run
        // and seen would stay empty.
        e->pending().touch(tarnix::realtimeMs());
    }
    // Ownership passes to the C handle; tarnix_engine_free below destroys the engine. A unique
    // pointer that kept it would destroy it again.
    tarnix_engine* h = tarnix::handleOf(e.release());
    std::vector<tarnix_err> seen;
    // Runs in the middle of tarnix_engine_free, when the shutdown has begun but the engine object
    // still exists. That makes the handle still valid for these calls.
    world.duringCompact = [&](Engine&) {
        tarnix_status st{};
        seen.push_back(tarnix_engine_status(h, &st));
        seen.push_back(tarnix_engine_reindex(h));
        seen.push_back(tarnix_engine_set_context(h, "/"));
        int calls = 0;
        // A refused search still reports to its callback, exactly once and without hits, besides
        // returning the code.
        seen.push_back(tarnix_engine_search(
            h, 1, "", 0,
            [](void* c, tarnix_err err, const tarnix_hits* hits) {
                ++*static_cast<int*>(c);
                EXPECT_EQ(err, TARNIX_ERR_SHUTTING_DOWN);
                EXPECT_EQ(hits, nullptr);
            },
            &calls));
        EXPECT_EQ(calls, 1);
    };
    tarnix_engine_free(h);
    // Four calls, in whatever order, all with the same answer.
    EXPECT_EQ(seen, (std::vector<tarnix_err>(4, TARNIX_ERR_SHUTTING_DOWN)));
}

// ---- search frame ------------------------------------------------------------------

struct Got {
    // Copy of what a search callback was given. Tests assign a fresh value between searches, so
    // calls counts one search at a time.
    int calls = 0;
    tarnix_err err = -1;
    bool nullHits = false;
    std::size_t count = 0;
    std::string strings;
    std::vector<tarnix_hit> hits;
    std::uint64_t queryId = 0, generation = 0;
    std::uint32_t candidates = 0;
};

// Copies hits and strings while the callback runs, so the tests can look at them after the search
// has returned.
void record(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* g = static_cast<Got*>(ctx);
    g->calls++;
    g->err = err;
    g->nullHits = hits == nullptr;
    if (hits) {
        g->count = hits->count;
        g->queryId = hits->query_id;
        g->generation = hits->generation;
        g->candidates = hits->candidates;
        // Taken by length, because the string block need not end in a zero byte.
        if (hits->strings) g->strings.assign(hits->strings, hits->strings_len);
        if (hits->hits) g->hits.assign(hits->hits, hits->hits + hits->count);
        // In each list the pointer is null exactly when its count is 0, so a caller may test
        // either one.
        EXPECT_EQ(hits->count == 0, hits->hits == nullptr);
        EXPECT_EQ(hits->strings_len == 0, hits->strings == nullptr);
        EXPECT_EQ(hits->span_count == 0, hits->spans == nullptr);
    }
}

TEST_F(EngineTest, SearchFrame) {
    tarnix::Seams s = fakes();
    s.search.run = [](Engine&, std::string_view q,
                      const tarnix::search::QueryVectors*) -> tarnix::Result<tarnix::SearchRun> {
        // The query text picks the outcome: two failures, an empty run for an empty query, and one
        // hit for anything else.
        if (q == "bad") return Error::BadQuery;
        if (q == "oom") return Error::OutOfMemory;
        tarnix::SearchRun r;
        if (q.empty()) return r;
        r.count = 1;
        // calloc leaves the hit's remaining fields zero, so only the two set below carry values.
        r.hits.reset(static_cast<tarnix_hit*>(std::calloc(1, sizeof(tarnix_hit))));
        r.hits[0].file_id = 9;
        r.hits[0].path_len = 4;
        r.strings.reset(static_cast<char*>(std::malloc(4)));
        // Four bytes without a terminator; strings_len and path_len give the extent.
        std::memcpy(r.strings.get(), "/a/b", 4);
        r.strings_len = 4;
        // Too large for the 32-bit field of the C struct. It has to arrive as UINT32_MAX; cutting
        // off the upper bits would turn 1 << 40 into 0.
        r.candidates = 1ull << 40;
        return r;
    };
    world.load = {true, true};
    world.loadGeneration = 3;
    auto e = make(s);
    auto* h = tarnix::handleOf(e.get());
    LogCapture log;

    Got g;
    // Bad arguments are the case where the callback is not told: with no callback or no engine,
    // only the return value carries the error.
    EXPECT_EQ(tarnix_engine_search(h, 1, "x", 1, nullptr, &g), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(tarnix_engine_search(nullptr, 1, "x", 1, record, &g), TARNIX_ERR_INVALID_ARG);
    EXPECT_EQ(g.calls, 0);

    // A null text counts as the empty query and its length of 99 is ignored; reading 99 bytes from
    // null would crash. The query id 5 and the snapshot's generation 3 come back even with no
    // hits.
    EXPECT_EQ(tarnix_engine_search(h, 5, nullptr, 99, record, &g), TARNIX_OK);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(g.count, 0u);
    EXPECT_EQ(g.queryId, 5u);
    EXPECT_EQ(g.generation, 3u);

    g = {};
    EXPECT_EQ(tarnix_engine_search(h, 6, "hit", 3, record, &g), TARNIX_OK);
    ASSERT_EQ(g.hits.size(), 1u);
    EXPECT_EQ(g.hits[0].file_id, 9u);
    EXPECT_EQ(g.strings, "/a/b");
    EXPECT_EQ(g.candidates, UINT32_MAX);

    struct Fail {
        const char* q;
        tarnix_err code;
        const char* line;
    } fails[] = {{"bad", TARNIX_ERR_ENGINE, "search failed: BadQuery"},
                 {"oom", TARNIX_ERR_NO_MEMORY, "search failed: OutOfMemory"}};
    // BadQuery has no code of its own in the C interface and becomes TARNIX_ERR_ENGINE, while
    // OutOfMemory keeps its own. Return value and callback must agree, and the log names the
    // precise error.
    for (auto& f : fails) {
        g = {};
        EXPECT_EQ(tarnix_engine_search(h, 7, f.q, std::strlen(f.q), record, &g), f.code);
        EXPECT_EQ(g.calls, 1);
        EXPECT_EQ(g.err, f.code);
        EXPECT_TRUE(g.nullHits);
        EXPECT_TRUE(log.has(f.line));
    }
}

// ---- usage ----------------------------------------------------------------------------

TEST_F(EngineTest, ContextFolder) {
    auto e = make();
    std::string real = std::filesystem::canonical(root).string();
    // Reads the folder under the search lock and returns a copy, which stays valid after the lock
    // is released.
    auto context = [&] {
        std::lock_guard lk(e->searchLock());
        return e->contextFolder();
    };
    ASSERT_TRUE(e->setContext((root + "///").c_str()));
    EXPECT_EQ(context(), std::optional<std::string>(real));
    // A folder that cannot be resolved is kept as given, minus its trailing slash, and is not
    // refused.
    ASSERT_TRUE(e->setContext("no/such/folder/"));
    EXPECT_EQ(context(), std::optional<std::string>("no/such/folder"));
    // Null clears the context, and so does the empty string further down; a folder is set before
    // each so that there is something to clear.
    ASSERT_TRUE(e->setContext(nullptr));
    EXPECT_FALSE(context());
    ASSERT_TRUE(e->setContext("/"));
    ASSERT_TRUE(e->setContext(""));
    EXPECT_FALSE(context());
}

TEST_F(EngineTest, SemanticStats) {
    auto e = make();
    // 10 bytes here and 5 in the write-ahead log beside it: the size reported below must be their
    // sum, 15.
    std::ofstream(support + "/index/semantic.sqlite") << std::string(10, 'x');
    std::ofstream(support + "/index/semantic.sqlite-wal") << std::string(5, 'x');
    // Starts at a wrong value, so the 0 expected later shows that the call really writes it.
    std::uint32_t vectors = 77;
    std::uint64_t bytes = 0;
    ASSERT_EQ(tarnix_semantic_stats(tarnix::handleOf(e.get()), &vectors, &bytes), TARNIX_OK);
    EXPECT_EQ(vectors, 0u);  // no vector store
    EXPECT_EQ(bytes, 15u);
    // Both outputs are optional; a caller may leave out either pointer.
    EXPECT_EQ(tarnix_semantic_stats(tarnix::handleOf(e.get()), nullptr, nullptr), TARNIX_OK);
}

TEST(SearchExtra, EngineSeamBuildsAndFreesIt) {
    const auto& seam = tarnix::defaultSeams().search;
    // The two lists belong together by position: "w" stands for "/w/". The lookup below returns
    // the path without its trailing slash.
    const std::vector<std::string> names = {"w"}, paths = {"/w/"};
    auto x = seam.extraInit("", names, paths);
    ASSERT_TRUE(x.ok());
    ASSERT_NE(*x, nullptr);
    EXPECT_EQ((*x)->scopePath("w"), std::optional<std::string_view>("/w"));
    seam.extraDeinit(*x);
    seam.extraDeinit(nullptr);
}

}  // namespace

// ---- the C boundary -------------------------------------------------------------

// The embedding callback of a sem: atom runs before the search lock is
// taken; the run gets its vector, made once per distinct text.
TEST_F(EngineTest, SemanticAtomsAreEmbeddedBeforeTheSearchLock) {
    // What the embedder callback and the search seam saw. It is static so that lambdas without
    // captures can reach it.
    struct Seen {
        Engine* engine = nullptr;
        int calls = 0;
        int underLock = 0;
        std::vector<std::string> texts;
        bool vectorsSeen = false;
    };
    static Seen seen;
    // Static data outlives a run, so it is reset in case the test is repeated in the same process.
    seen = {};
    tarnix::Seams s = fakes();
    s.search.run = [](Engine&, std::string_view,
                      const tarnix::search::QueryVectors* v) -> tarnix::Result<tarnix::SearchRun> {
        // The run must get a vector under the plain text "money", without the quotes, and with the
        // embedder's 4 dimensions.
        seen.vectorsSeen = v != nullptr && v->embedder && v->find("money") != nullptr &&
                           v->find("money")->vec.size() == 4;
        return tarnix::SearchRun{};
    };
    auto e = make(s);
    // Set before the embedder is registered, so the callback never finds a null engine.
    seen.engine = e.get();
    semantic::setEmbedder(semantic::Embedder{
        [](void*, const char* text, std::size_t len, float* out, std::size_t dim) {
            seen.calls++;
            seen.texts.emplace_back(text, len);
            // Probes the lock: if it can be taken, nobody held it during the callback. It is
            // released at once, because the search still has to take it.
            if (seen.engine->searchLock().try_lock()) {
                seen.engine->searchLock().unlock();
            } else {
                seen.underLock++;
            }
            for (std::size_t i = 0; i < dim; ++i) out[i] = 1.0f;
            return 0;
        },
        nullptr, 4, 0});
    Got g;
    // The same text twice, once negated, gives two atoms but one distinct text, hence the single
    // call expected below.
    const std::string q = R"(sem:"money" ext:pdf !sem:"money")";
    ASSERT_EQ(tarnix_engine_search(tarnix::handleOf(e.get()), 1, q.data(), q.size(), record, &g),
              TARNIX_OK);
    EXPECT_EQ(g.calls, 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.underLock, 0);
    EXPECT_EQ(seen.texts, std::vector<std::string>{"money"});
    EXPECT_TRUE(seen.vectorsSeen);
    // A query without sem: never calls it.
    ASSERT_EQ(tarnix_engine_search(tarnix::handleOf(e.get()), 2, "report", 6, record, &g),
              TARNIX_OK);
    EXPECT_EQ(seen.calls, 1);
}

// A subsystem that throws never unwinds through the C interface: each call
// answers with its documented code, a search tells its callback once, and
// the engine stays usable (the lock and the generation pin are released).
TEST_F(EngineTest, ExceptionsStopAtTheCBoundary) {
    // Static so that the search seam, a lambda without captures, can read it and the loop below
    // can switch it.
    static bool throwBadAlloc = false;
    tarnix::Seams seams = fakes();
    seams.search.run =
        [](Engine&, std::string_view,
           const tarnix::search::QueryVectors*) -> tarnix::Result<tarnix::SearchRun> {
        if (throwBadAlloc) throw std::bad_alloc();
        throw std::runtime_error("search seam");
    };
    seams.usage.recordOpen = [](Engine&, std::string_view) -> tarnix::Status {
        throw std::runtime_error("usage seam");
    };
    seams.usage.history = [](Engine&, std::uint32_t,
                             std::string_view) -> tarnix::Result<std::string> {
        throw std::bad_alloc();
    };
    auto e = make(seams);
    ASSERT_TRUE(e);
    auto* h = tarnix::handleOf(e.get());
    struct Answer {
        int calls = 0;
        tarnix_err code = TARNIX_OK;
    };
    auto onHits = [](void* ctx, tarnix_err code, const tarnix_hits*) {
        auto* a = static_cast<Answer*>(ctx);
        ++a->calls;
        a->code = code;
    };
    // First a general exception, then bad_alloc, which alone maps to the out-of-memory code. The
    // second round also shows that the first left the engine fit for another search.
    for (const bool badAlloc : {false, true}) {
        throwBadAlloc = badAlloc;
        const tarnix_err want = badAlloc ? TARNIX_ERR_NO_MEMORY : TARNIX_ERR_ENGINE;
        Answer a;
        EXPECT_EQ(tarnix_engine_search(h, 1, "x", 1, onHits, &a), want);
        EXPECT_EQ(a.calls, 1);
        EXPECT_EQ(a.code, want);
    }
    EXPECT_EQ(tarnix_engine_record_open(h, "/r/a", 4), TARNIX_ERR_ENGINE);
    // A pointer that is neither null nor usable: the failed call has to overwrite it with null, so
    // that a caller who frees it anyway does no harm.
    char* json = reinterpret_cast<char*>(1);
    EXPECT_EQ(tarnix_engine_history(h, 1, nullptr, 0, &json), TARNIX_ERR_NO_MEMORY);
    EXPECT_EQ(json, nullptr);
    // Nothing stayed held: the search lock is free and the status answers.
    EXPECT_TRUE(e->searchLock().try_lock());
    e->searchLock().unlock();
    tarnix_status st{};
    EXPECT_EQ(tarnix_engine_status(h, &st), TARNIX_OK);
}

// Whatever error a subsystem reports, each call answers with a code its
// contract in tarnix.h lists (exceptions aside, covered above).
TEST_F(EngineTest, EveryCallAnswersOnlyItsDocumentedCodes) {
    // The error that every replaced seam returns. The loop at the end changes it between rounds,
    // so one engine serves for all values.
    static Error failWith = Error::OutOfMemory;
    tarnix::Seams seams = fakes();
    seams.search.run = [](Engine&, std::string_view, const tarnix::search::QueryVectors*)
        -> tarnix::Result<tarnix::SearchRun> { return failWith; };
    seams.usage.recordOpen = [](Engine&, std::string_view) -> tarnix::Status { return failWith; };
    seams.usage.history = [](Engine&, std::uint32_t,
                             std::string_view) -> tarnix::Result<std::string> { return failWith; };
    seams.usage.historyLookup = [](Engine&, std::string_view) -> tarnix::Result<tarnix::FileInfo> {
        return failWith;
    };
    seams.usage.contentSnippets = [](Engine&, std::uint32_t, std::string_view,
                                     std::string_view) -> tarnix::Result<std::string> {
        return failWith;
    };
    seams.usage.repoInfo = [](Engine&, std::uint32_t) -> tarnix::Result<std::string> {
        return failWith;
    };
    seams.volumes.json = [](Engine&) -> tarnix::Result<std::string> { return failWith; };
    auto e = make(seams);
    ASSERT_TRUE(e);
    auto* h = tarnix::handleOf(e.get());

    using Codes = std::vector<tarnix_err>;
    // The sets differ on purpose: "lookups" may also answer not found or unavailable, "found" only
    // not found, and "volumes" leaves out the general engine error. A new code in the interface
    // belongs in the matching set.
    const Codes common = {TARNIX_ERR_INVALID_ARG, TARNIX_ERR_NO_MEMORY, TARNIX_ERR_ENGINE,
                          TARNIX_ERR_SHUTTING_DOWN};
    const Codes lookups = {TARNIX_ERR_INVALID_ARG,   TARNIX_ERR_NO_MEMORY, TARNIX_ERR_ENGINE,
                           TARNIX_ERR_SHUTTING_DOWN, TARNIX_ERR_NOT_FOUND, TARNIX_ERR_UNAVAILABLE};
    const Codes found = {TARNIX_ERR_INVALID_ARG, TARNIX_ERR_NO_MEMORY, TARNIX_ERR_ENGINE,
                         TARNIX_ERR_SHUTTING_DOWN, TARNIX_ERR_NOT_FOUND};
    const Codes volumes = {TARNIX_ERR_INVALID_ARG, TARNIX_ERR_NO_MEMORY, TARNIX_ERR_SHUTTING_DOWN};
    struct Call {
        const char* name;
        Codes documented;
        std::function<tarnix_err()> run;
    };
    // Shared by all calls that return text. The seams only ever fail, so there is no string to
    // free.
    char* json = nullptr;
    tarnix_file_info info{};
    const Call calls[] = {
        {"search", common,
         [&] {
             return tarnix_engine_search(
                 h, 1, "x", 1, [](void*, tarnix_err, const tarnix_hits*) {}, nullptr);
         }},
        {"record_open", common, [&] { return tarnix_engine_record_open(h, "/r/a", 4); }},
        {"history", lookups, [&] { return tarnix_engine_history(h, 1, nullptr, 0, &json); }},
        {"history_lookup", lookups,
         [&] { return tarnix_engine_history_lookup(h, "/r/a", 4, &info); }},
        {"content_snippets", found,
         [&] { return tarnix_engine_content_snippets(h, 1, nullptr, 0, "q", 1, &json); }},
        {"repo_info", found, [&] { return tarnix_engine_repo_info(h, 1, &json); }},
        {"volumes", volumes, [&] { return tarnix_engine_volumes(h, &json); }},
    };
    LogCapture quiet;
    // Walks the error enum by number, which relies on its values running from 0 without gaps.
    // Values after MissingServiceEntry would not be tried, so the bound has to move when the enum
    // grows past it.
    for (int v = 0; v <= static_cast<int>(Error::MissingServiceEntry); ++v) {
        failWith = static_cast<Error>(v);
        for (const Call& c : calls) {
            const tarnix_err got = c.run();
            // Checks membership only, not which of the documented codes is given. A failure names
            // both the call and the internal error that led to it.
            EXPECT_NE(std::find(c.documented.begin(), c.documented.end(), got), c.documented.end())
                << "tarnix_engine_" << c.name << " answered " << got << " for "
                << tarnix::errorName(failWith);
        }
    }
}
