// Snapshot loading and compaction on a real engine and index folder, with the
// walk and the watcher replaced by fakes: start-up from the snapshot or its
// backup, compaction while changes go on, rollback on write errors (injected
// at the system-call boundary), reindex during a compaction, the triggers of
// the maintenance tick, and crashes at any instant of a compaction.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/engine.h"
#include "api/handle.h"
#include "api/search_host.h"
#include "api/test_seams.h"
#include "core/clock.h"
#include "core/test_support.h"
#include "index/renumber.h"
#include "index/snapshot.h"
#include "index/test_reads.h"
#include "live/engine_index.h"
#include "search/run.h"
#include "watch/cursor.h"

namespace enginetest = tarnix::enginetest;
namespace gen = tarnix::gen;
namespace snapshot = tarnix::snapshot;
namespace search = tarnix::search;
namespace tags = tarnix::tags;
namespace watcher = tarnix::watcher;

// ---- the engine's writes to snapshot.trnx.tmp ----------------------------------
//
// The test binary is linked with --wrap for write, pwrite and fsync, so every
// call the engine's code makes goes through these first. While a hook is set,
// calls on the snapshot's temporary file ask it what to do: it may change the
// index meanwhile (the compaction holds no search lock while it writes) and
// returns an errno to fail the call with, or 0 to let it through.

enum class Call { write, pwrite, fsync };

namespace {
std::mutex g_hookLock;
std::function<int(Call)> g_hook;  // g_hookLock

bool isSnapshotTmp(int fd) {
    char link[64];
    char target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return false;
    const std::string_view t(target, static_cast<std::size_t>(n));
    const std::string_view tail = "/snapshot.trnx.tmp";
    return t.size() > tail.size() && t.substr(t.size() - tail.size()) == tail;
}

// The errno to fail this call with, 0 to run it.
int intercept(Call call, int fd) {
    std::function<int(Call)> hook;
    {
        std::lock_guard lk(g_hookLock);
        hook = g_hook;
    }
    if (!hook || !isSnapshotTmp(fd)) return 0;
    return hook(call);
}

void setHook(std::function<int(Call)> hook) {
    std::lock_guard lk(g_hookLock);
    g_hook = std::move(hook);
}
}  // namespace

extern "C" {
ssize_t __real_write(int fd, const void* buf, size_t n);
ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t offset);
int __real_fsync(int fd);

ssize_t __wrap_write(int fd, const void* buf, size_t n) {
    if (const int err = intercept(Call::write, fd)) {
        errno = err;
        return -1;
    }
    return __real_write(fd, buf, n);
}
ssize_t __wrap_pwrite(int fd, const void* buf, size_t n, off_t offset) {
    if (const int err = intercept(Call::pwrite, fd)) {
        errno = err;
        return -1;
    }
    return __real_pwrite(fd, buf, n, offset);
}
int __wrap_fsync(int fd) {
    if (const int err = intercept(Call::fsync, fd)) {
        errno = err;
        return -1;
    }
    return __real_fsync(fd);
}
}

namespace {

namespace fs = std::filesystem;
namespace ix = tarnix::index;
using enginetest::LogCapture;
using enginetest::TempDir;
using tarnix::Engine;
using tarnix::Error;
using tarnix::State;
using tarnix::WalkJob;

// ---- fakes ---------------------------------------------------------------------

// What the fake walk saw, and how many files it adds per root.
struct Walks {
    std::mutex m;
    std::vector<WalkJob> jobs;
    int filesPerRoot = 20;
};
Walks g_walks;

// Adds one record with its keys and counts it as a pending change. Search lock held.
std::uint32_t addEntry(Engine& e, std::uint32_t parent, std::string_view name, ix::Kind kind,
                       std::int64_t mtime = 1'000) {
    ix::Index& idx = e.index();
    const tarnix::Result<std::uint32_t> id =
        idx.addRecordFull(parent, name, kind, 0, name.size(), mtime, 0, 0);
    EXPECT_TRUE(id.ok());
    if (!id.ok()) return 0;
    idx.clearScratch();
    EXPECT_TRUE(idx.emitOwnKeys(name).ok());
    EXPECT_TRUE(idx.emitAncestorTokenKeys(parent).ok());
    EXPECT_TRUE(idx.flushScratch(*id).ok());
    if (kind == ix::Kind::file) idx.pushRecent(*id, mtime);
    e.pending().touch(tarnix::realtimeMs());
    return *id;
}

// A full walk adds each root that has no record with a few files below it;
// any walk ends ready. It never touches the disk.
void fakeWalk(Engine& e, const WalkJob& job) {
    int files;
    {
        std::lock_guard lk(g_walks.m);
        g_walks.jobs.push_back(job);
        files = g_walks.filesPerRoot;
    }
    if (job.kind == WalkJob::Full && !job.path) {
        std::lock_guard lk(e.searchLock());
        for (const std::string& root : e.config()->roots) {
            if (e.index().lookupPath(root) != 0) continue;
            const std::uint32_t dir = addEntry(e, 0, root, ix::Kind::directory);
            for (int i = 0; i < files; ++i)
                addEntry(e, dir, "walked" + std::to_string(i) + ".txt", ix::Kind::file, 2'000 + i);
        }
    }
    e.setState(State::Ready);
}

std::atomic<int> g_exports{0};

tarnix::Seams fakeSeams() {
    tarnix::Seams s = enginetest::quietSeams();
    s.walk.runJob = fakeWalk;
    s.volumes.load = [](Engine&) {};
    s.volumes.poll = [](Engine&) {};
    s.volumes.retainRoots = [](Engine&, std::span<const std::string>) {};
    s.volumes.saveIfDirty = [](Engine&) {};
    s.volumes.exportOnline = [](Engine&) { g_exports++; };
    s.volumes.offlineRoots = [](Engine&) -> tarnix::Result<std::vector<std::string>> {
        return std::vector<std::string>{};
    };
    return s;
}

// Everything a reader can ask of the engine's index, as text.
std::string readsText(Engine& e) {
    std::lock_guard lk(e.searchLock());
    e.index().refreshRecents();
    const ix::testing::Reads r = ix::testing::captureReads(e.index());
    std::string out;
    const auto ids = [&out](const std::vector<std::uint32_t>& v) {
        for (const std::uint32_t id : v) out += std::to_string(id) + ",";
        out += "\n";
    };
    for (const std::string& rec : r.records) out += rec + "\n";
    for (const auto& [path, id] : r.lookups) out += "L" + path + "=" + std::to_string(id) + "\n";
    for (const auto& [k, v] : r.trigrams) {
        out += "T" + std::to_string(k) + ":";
        ids(v);
    }
    for (const auto& [k, v] : r.bigrams) {
        out += "B" + std::to_string(k) + ":";
        ids(v);
    }
    for (const auto& [id, mtime] : r.recents)
        out += "R" + std::to_string(id) + "@" + std::to_string(mtime) + "\n";
    for (const std::uint32_t c : r.counts) out += "C" + std::to_string(c) + "\n";
    return out;
}

std::uint64_t fileGeneration(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    snapshot::Header h{};
    f.read(reinterpret_cast<char*>(&h), sizeof h);
    return f ? h.generation : 0;
}

// Flips one payload byte, so the hash no longer matches.
void corrupt(const std::string& path) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekg(static_cast<std::streamoff>(snapshot::kHeaderBytes + 8));
    char c = 0;
    f.read(&c, 1);
    c = static_cast<char>(c ^ 0x5A);
    f.seekp(static_cast<std::streamoff>(snapshot::kHeaderBytes + 8));
    f.write(&c, 1);
}

class CompactTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root = tmp / "root";
        fs::create_directories(root);
        useApp(tmp / "app");
        options.roots = {root};
        options.persistent = true;
        std::lock_guard lk(g_walks.m);
        g_walks.jobs.clear();
        g_walks.filesPerRoot = 20;
        g_exports = 0;
    }
    void TearDown() override { setHook(nullptr); }

    void useApp(const std::string& dir) {
        app = dir;
        options.app_support = app;
    }
    std::string indexFile(const char* name) const { return app + "/index/" + name; }

    // Creates an engine and waits until its start-up walk (if any) ended.
    std::unique_ptr<Engine> open(const tarnix::Seams& seams = fakeSeams()) {
        auto e = Engine::create(options, seams);
        EXPECT_TRUE(e) << (e ? "" : tarnix::errorName(e.error()));
        if (!e) return nullptr;
        for (int i = 0; i < 5000 && (*e)->counters().walk_counter.load() != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::move(*e);
    }

    std::vector<WalkJob> takeWalks() {
        std::lock_guard lk(g_walks.m);
        return std::exchange(g_walks.jobs, {});
    }
    // The kind of the one walk job run since the last take; -1 unless exactly one ran.
    int onlyWalk() {
        const std::vector<WalkJob> jobs = takeWalks();
        return jobs.size() == 1 ? jobs[0].kind : -1;
    }

    std::uint32_t add(Engine& e, std::uint32_t parent, const std::string& name,
                      ix::Kind kind = ix::Kind::file) {
        std::lock_guard lk(e.searchLock());
        return addEntry(e, parent, name, kind);
    }
    std::uint32_t lookup(Engine& e, const std::string& path) {
        std::lock_guard lk(e.searchLock());
        return e.index().lookupPath(path);
    }
    tarnix::PendingChanges pending(Engine& e) {
        std::lock_guard lk(e.searchLock());
        return e.pending();
    }
    std::uint64_t generation(Engine& e) {
        return e.counters().snapshot_generation.load(std::memory_order_acquire);
    }

    // `e` is freed and the folder opened again: the new engine reads exactly
    // `reads`.
    void expectRestartReads(std::unique_ptr<Engine>& e, const std::string& reads) {
        e.reset();
        e = open();
        ASSERT_TRUE(e);
        EXPECT_EQ(readsText(*e), reads);
    }

    TempDir tmp;
    std::string root, app;
    tarnix::Options options;
    LogCapture log;
};

// ---- start-up --------------------------------------------------------------------

TEST_F(CompactTest, FirstCompactionsWriteGenerationsAndOneBackup) {
    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_EQ(onlyWalk(), WalkJob::Full);
    EXPECT_EQ(generation(*e), 0u);

    ASSERT_TRUE(e->compactNow());
    EXPECT_EQ(fileGeneration(indexFile("snapshot.trnx")), 1u);
    EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx.bak")));
    EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx.tmp")));
    EXPECT_EQ(generation(*e), 1u);
    EXPECT_EQ(e->counters().compact_count.load(), 1u);
    EXPECT_EQ(e->counters().file_count.load(), 21u);
    EXPECT_EQ(e->counters().snapshot_bytes.load(), fs::file_size(indexFile("snapshot.trnx")));
    EXPECT_EQ(pending(*e).ops, 0u);
    EXPECT_EQ(g_exports, 0) << "offline volumes are not kept";

    // Nothing pending still writes the next generation.
    ASSERT_TRUE(e->compactNow());
    EXPECT_EQ(fileGeneration(indexFile("snapshot.trnx")), 2u);
    EXPECT_EQ(fileGeneration(indexFile("snapshot.trnx.bak")), 1u);
    EXPECT_EQ(e->counters().compact_count.load(), 2u);

    const std::regex line(
        "compact: gen 2, 21 records, [0-9]+ bytes, freeze [0-9]+ us, serialise [0-9]+ ms, "
        "total [0-9]+ ms, 0 records written meanwhile");
    int matched = 0;
    for (const auto& [level, text] : log.lines())
        if (std::regex_match(text, line)) ++matched;
    EXPECT_EQ(matched, 1);
}

TEST_F(CompactTest, RestartMapsTheSnapshotAndRestoresWhatItCarries) {
    options.index_tags = true;
    std::string cursor;
    std::string reads;
    std::uint32_t tagged = 0;
    {
        auto e = open();
        ASSERT_TRUE(e);
        const std::uint32_t rootId = lookup(*e, root);
        tagged = lookup(*e, root + "/walked3.txt");
        const std::uint32_t gone = lookup(*e, root + "/walked4.txt");
        struct stat st {};
        ASSERT_EQ(::stat(root.c_str(), &st), 0);
        {
            std::lock_guard lk(e->searchLock());
            tags::RawTags red;
            red.push("Red");
            ASSERT_TRUE(e->tags().put(tagged, red));
            ASSERT_TRUE(e->tags().put(gone, red));
            ASSERT_TRUE(e->index().tombstone(gone));
            ASSERT_TRUE(e->repos().registerRoot(rootId));
            watcher::appendCursorLine(e->cursorText(), st.st_dev, 77, root);
            cursor = e->cursorText();
        }
        ASSERT_TRUE(e->compactNow());
        reads = readsText(*e);
    }
    takeWalks();

    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_TRUE(takeWalks().empty()) << "every root has a cursor: no walk";
    EXPECT_EQ(e->state(), State::Ready);
    EXPECT_EQ(e->statusMessage(), "snapshot gen 1 mapped; watcher catches up");
    EXPECT_EQ(generation(*e), 1u);
    EXPECT_GT(e->counters().launch_mmap_ns.load(), 0u);
    EXPECT_EQ(e->counters().file_count.load(), 20u);
    EXPECT_EQ(e->counters().last_error.load(), 0u);
    EXPECT_EQ(readsText(*e), reads);
    {
        // The searches' name lengths of the mapped base are made by the
        // maintenance thread as it starts, before any tick of its own.
        std::shared_ptr<const tarnix::search::ExtTables> tables;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!tables && std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lk(e->searchLock());
                tables = e->extTables().get();
            }
            if (!tables) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_NE(tables, nullptr);
        std::lock_guard lk(e->searchLock());
        EXPECT_EQ(tables->serial(), e->index().baseSerial());
        EXPECT_TRUE(tables->names().built());
    }
    const std::regex mapped("snapshot gen 1 mapped \\(21 entries\\) in [0-9]+ ms");
    bool sawMapped = false;
    for (const auto& [level, text] : log.lines()) sawMapped |= std::regex_match(text, mapped);
    EXPECT_TRUE(sawMapped);
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_EQ(e->cursorText(), cursor);
        const tags::TagSet* set = e->tags().find(tagged);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(e->tags().name(set->ids[0]), "red");
        EXPECT_EQ(e->tags().recordCount(), 1u) << "the dead record's tags were left out";
        EXPECT_EQ(e->repos().count(), 1u);
    }
    EXPECT_EQ(e->counters().repo_count.load(), 1u);
    EXPECT_EQ(enginetest::slurp(indexFile("fsevents.cursor")), cursor);
}

// The maintenance thread waits here before its first work while the gate is
// shut.
struct MaintGate {
    std::mutex m;
    std::condition_variable cv;
    bool shut = false;

    void set(bool s) {
        {
            std::lock_guard lk(m);
            shut = s;
        }
        cv.notify_all();
    }
};
MaintGate g_maintGate;

tarnix::Result<tarnix::Thread> gatedThread(const char* name, std::size_t stack, std::size_t guard,
                                           std::function<void()> body) {
    if (std::string_view(name) == "tarnix-maint") {
        body = [inner = std::move(body)] {
            {
                std::unique_lock lk(g_maintGate.m);
                g_maintGate.cv.wait(lk, [] { return !g_maintGate.shut; });
            }
            inner();
        };
    }
    return tarnix::Thread::start(name, stack, guard, std::move(body));
}

// Overwrites the stack below the caller's frame, where the frames of a call
// that has returned lay: whatever kept pointers into them then reads garbage.
[[gnu::noinline]] void scribbleStack() {
    volatile std::uint8_t bytes[256 * 1024];
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = 0xA5;
}

void collectIds(void* ctx, tarnix_err err, const tarnix_hits* hits) {
    auto* ids = static_cast<std::vector<std::uint32_t>*>(ctx);
    ids->clear();
    if (err != 0 || hits == nullptr) return;
    for (std::size_t i = 0; i < hits->count; ++i) ids->push_back(hits->hits[i].file_id);
}

// Until the maintenance thread has made the name lengths of the base an
// engine opened on, a search that ranks many candidates by length reads their
// names instead of making the lengths of the whole index beside it (at ten
// million records that took the first search a quarter of a second), and
// answers as it does once the base's lengths serve; the maintenance thread
// that goes on after such a search calls nothing the search left behind.
TEST_F(CompactTest, SearchesBeforeTheBaseLengthsAreMadeReadTheNames) {
    {
        // Enough records that the searches' bitmaps are marked side by side.
        std::lock_guard lk(g_walks.m);
        g_walks.filesPerRoot = 20'000;
    }
    {
        auto e = open();
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->compactNow());
    }
    options.candidate_cap = 5;  // the files that hold the word are capped
    tarnix::Seams seams = fakeSeams();
    seams.startThread = gatedThread;
    seams.search.run = [](Engine& e, std::string_view text, const search::QueryVectors* vectors) {
        search::RunOptions o;
        o.vectors = vectors;
        o.name_lengths_from = 0;  // any number of candidates is ranked by length
        o.jobs = 4;               // and the work is shared out however few they are
        tarnix::EngineSearchHost host(e);
        return search::run(host, text, o);
    };
    g_maintGate.set(true);
    struct Reopen {
        ~Reopen() { g_maintGate.set(false); }  // before the engine is freed
    };
    std::unique_ptr<Engine> e;
    Reopen reopen;
    e = open(seams);
    ASSERT_TRUE(e);
    const auto search = [&](std::string_view q) {
        std::vector<std::uint32_t> ids;
        EXPECT_EQ(tarnix_engine_search(tarnix::handleOf(e.get()), 1, q.data(), q.size(), collectIds,
                                       &ids),
                  TARNIX_OK);
        return ids;
    };
    const std::vector<std::uint32_t> early = search("walked");
    EXPECT_EQ(early.size(), 5u);
    EXPECT_FALSE(e->nameLengths().built()) << "the search made the whole index's lengths";

    // The maintenance thread then maps the searches' lists, and must call
    // nothing of the run that has ended.
    scribbleStack();
    g_maintGate.set(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard lk(e->searchLock());
            const auto tables = e->extTables().get();
            if (tables && tables->names().built()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(search("walked"), early);
    EXPECT_FALSE(e->nameLengths().built()) << "the base's lengths serve";
}

TEST_F(CompactTest, StartUpWalkFollowsCursorsAndRoots) {
    {
        auto e = open();
        ASSERT_TRUE(e);
        ASSERT_TRUE(e->compactNow());
    }
    takeWalks();

    // No cursor for the root: a reconcile.
    {
        auto e = open();
        ASSERT_TRUE(e);
        EXPECT_EQ(onlyWalk(), WalkJob::Reconcile);
        EXPECT_EQ(generation(*e), 1u);
    }

    // Another root set: the stale files go and everything is walked.
    const std::string second = tmp / "second";
    fs::create_directories(second);
    options.roots = {root, second};
    auto e = open();
    ASSERT_TRUE(e);
    EXPECT_EQ(onlyWalk(), WalkJob::Full);
    EXPECT_EQ(generation(*e), 0u);
    EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx")));
    EXPECT_NE(lookup(*e, second + "/walked0.txt"), 0u);
}

TEST_F(CompactTest, DamagedSnapshotsFallBackToTheBackupOrAFullWalk) {
    enum Damage { intact, missing, flipped, truncated };
    struct Case {
        const char* what;
        Damage primary, backup;
        std::uint64_t gen;  // 0: nothing loaded
        bool fromBackup;
        std::uint32_t lastError;
        std::vector<std::string> logged;
    } cases[] = {
        {"intact", intact, intact, 2, false, 0, {}},
        {"primary corrupt",
         flipped,
         intact,
         1,
         true,
         0,
         {"snapshot snapshot.trnx is corrupt; deleting"}},
        {"primary missing", missing, intact, 1, true, 0, {}},
        {"both corrupt",
         truncated,
         flipped,
         0,
         false,
         9,
         {"snapshot snapshot.trnx is corrupt; deleting",
          "snapshot snapshot.trnx.bak is corrupt; deleting", "snapshot corrupt; full walk"}},
        {"primary corrupt, no backup",
         flipped,
         missing,
         0,
         false,
         9,
         {"snapshot snapshot.trnx is corrupt; deleting", "snapshot corrupt; full walk"}},
        {"first start", missing, missing, 0, false, 0, {}},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        useApp(tmp / ("app" + std::to_string(n++)));
        std::string readsAt[3];
        {
            auto e = open();
            ASSERT_TRUE(e);
            for (int g = 1; g <= 2; ++g) {
                add(*e, lookup(*e, root), "gen" + std::to_string(g));
                readsAt[g] = readsText(*e);
                ASSERT_TRUE(e->compactNow());
            }
        }
        const auto damage = [&](const char* name, Damage d) {
            const std::string path = indexFile(name);
            if (d == missing) fs::remove(path);
            if (d == flipped) corrupt(path);
            if (d == truncated) fs::resize_file(path, fs::file_size(path) - 8);
        };
        damage("snapshot.trnx", k.primary);
        damage("snapshot.trnx.bak", k.backup);
        std::ofstream(indexFile("snapshot.trnx.tmp")) << "a torn write";
        takeWalks();
        log.clear();

        auto e = open();
        ASSERT_TRUE(e);
        EXPECT_EQ(generation(*e), k.gen);
        EXPECT_EQ(e->counters().last_error.load(), k.lastError);
        EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx.tmp")));
        EXPECT_EQ(onlyWalk(), k.gen ? WalkJob::Reconcile : WalkJob::Full);
        if (k.gen) {
            EXPECT_EQ(readsText(*e), readsAt[k.gen]);
        }
        if (k.primary == flipped || k.primary == truncated) {
            EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx")));
        }
        bool backupNote = false;
        for (const auto& [level, text] : log.lines())
            backupNote |= text.find(", from backup)") != std::string::npos;
        EXPECT_EQ(backupNote, k.fromBackup);
        for (const std::string& line : k.logged) EXPECT_TRUE(log.has(line)) << line;
        if (k.logged.empty()) {
            for (const auto& [level, text] : log.lines())
                EXPECT_EQ(text.find("corrupt"), std::string::npos) << text;
        }
    }
}

// ---- compaction while changes go on ------------------------------------------------

TEST_F(CompactTest, RecordsWrittenMeanwhileKeepTheirIds) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::uint32_t rootId = lookup(*e, root);
    {
        std::lock_guard lk(e->searchLock());
        e->pending().first_change_ms = 1'000;  // long ago
    }
    std::vector<std::uint32_t> added;
    int calls = 0;
    setHook([&](Call) {
        if (calls++ == 0) {
            // The compaction holds no search lock while it writes.
            for (int i = 0; i < 3; ++i)
                added.push_back(add(*e, rootId, "late" + std::to_string(i)));
            EXPECT_NE(lookup(*e, root + "/walked0.txt"), 0u) << "frozen records stay searchable";
        }
        return 0;
    });
    const std::uint64_t before = tarnix::realtimeMs();
    ASSERT_TRUE(e->compactNow());
    const std::uint64_t after = tarnix::realtimeMs();
    setHook(nullptr);

    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0], 22u) << "above the 21 ids of the snapshot";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lookup(*e, root + "/late" + std::to_string(i)), added[i]);
    bool sawLine = false;
    for (const auto& [level, text] : log.lines())
        sawLine |= text.find("gen 1, 21 records") != std::string::npos &&
                   text.find(", 3 records written meanwhile") != std::string::npos;
    EXPECT_TRUE(sawLine);
    const tarnix::PendingChanges p = pending(*e);
    EXPECT_EQ(p.ops, 3u);
    EXPECT_GE(p.first_change_ms, before) << "the freeze time";
    EXPECT_LE(p.first_change_ms, after);
    EXPECT_EQ(e->counters().file_count.load(), 24u);

    // The next compaction takes them into the file.
    const std::string reads = readsText(*e);
    ASSERT_TRUE(e->compactNow());
    EXPECT_EQ(pending(*e).ops, 0u);
    EXPECT_EQ(pending(*e).first_change_ms, 0u);
    expectRestartReads(e, reads);
}

// Files made and deleted again and again (a build folder, a download
// folder) leave their records behind only up to a bounded slack: once the
// dead slots pass it, the maintenance tick's compaction numbers the records
// anew without them, in the snapshot and, after a restart, in the index.
// Changes made while that snapshot is written, tags and repositories follow
// their records to the new ids, and an id a search handed out before still
// answers for the path it came with.
TEST_F(CompactTest, DeletedRecordsLeaveTheIndexOnceTheyPassTheSlack) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::uint32_t rootId = lookup(*e, root);
    const auto tick = [&] {
        {
            std::lock_guard lk(e->searchLock());
            const std::uint64_t now = tarnix::realtimeMs();
            e->pending() = {e->pending().ops + 1, now - 301'000, now - 61'000};
        }
        e->maintenanceTick();
    };
    const auto slotsOnDisk = [&] {
        std::ifstream f(indexFile(snapshot::kFileName), std::ios::binary);
        snapshot::Header h{};
        f.read(reinterpret_cast<char*>(&h), sizeof h);
        return h.record_slots;
    };
    const auto live = [&] {
        std::lock_guard lk(e->searchLock());
        const ix::KindCounts k = e->index().counts();
        return k.files + k.directories + k.packages + k.symlinks;
    };
    // A burst of files in a folder of their own, written into a snapshot,
    // then the folder deleted.
    const auto burst = [&](int round, int files) {
        std::uint32_t dir = 0;
        {
            std::lock_guard lk(e->searchLock());
            dir = addEntry(*e, rootId, "build" + std::to_string(round), ix::Kind::directory);
            for (int i = 0; i < files; ++i)
                addEntry(*e, dir, "o" + std::to_string(i) + ".o", ix::Kind::file);
        }
        tick();
        std::lock_guard lk(e->searchLock());
        EXPECT_TRUE(e->index().tombstone(dir));
    };

    burst(0, 2'500);
    // Made after the first burst: their ids move when the burst's go.
    std::ofstream(root + "/after.txt") << "first line\nthe needle here\n";
    const std::uint32_t afterId = add(*e, rootId, "after.txt");
    const std::uint32_t repoDir = add(*e, rootId, "repo", ix::Kind::directory);
    std::uint32_t repoId = 0;
    {
        std::lock_guard lk(e->searchLock());
        tags::RawTags red;
        red.push("red");
        ASSERT_TRUE(e->tags().put(afterId, red));
        repoId = *e->repos().registerRoot(repoDir);
    }
    tick();  // 2,501 dead slots: within the slack, every id is kept
    EXPECT_EQ(slotsOnDisk(), afterId + 2);
    EXPECT_EQ(lookup(*e, root + "/after.txt"), afterId);

    burst(1, 2'500);
    // Changes made while the next snapshot is written.
    const std::uint32_t walked3 = lookup(*e, root + "/walked3.txt");
    const std::uint32_t walked4 = lookup(*e, root + "/walked4.txt");
    int calls = 0;
    setHook([&](Call) {
        if (calls++ == 0) {
            std::lock_guard lk(e->searchLock());
            addEntry(*e, rootId, "late.txt", ix::Kind::file);
            (*e->index().getMut(walked3))->size = 4'444;
            EXPECT_TRUE(e->index().markDead(walked4));
        }
        return 0;
    });
    tick();  // 5,002 dead slots: numbered anew
    setHook(nullptr);
    EXPECT_TRUE(std::ranges::any_of(log.lines(), [](const auto& line) {
        return line.second ==
               "compact: records numbered anew, 5002 slots of deleted records dropped";
    }));
    // late.txt came after the freeze, walked4 died after it: one each way.
    EXPECT_EQ(slotsOnDisk(), live() + 1);
    {
        std::lock_guard lk(e->searchLock());
        ix::Index& idx = e->index();
        EXPECT_EQ(idx.base().deadSlots, 0u);
        const std::uint32_t after = idx.lookupPath(root + "/after.txt");
        ASSERT_NE(after, 0u);
        EXPECT_LT(after, afterId);
        const std::optional<tags::TagSet> set = e->tags().setOf(after);
        ASSERT_TRUE(set);
        EXPECT_EQ(e->tags().name(set->ids[0]), "red");
        EXPECT_EQ(e->repos().get(repoId)->root_id, idx.lookupPath(root + "/repo"));
        const std::uint32_t late = idx.lookupPath(root + "/late.txt");
        ASSERT_NE(late, 0u);
        EXPECT_EQ(late, idx.lastId());
        EXPECT_EQ(idx.getRaw(idx.lookupPath(root + "/walked3.txt"))->size, 4'444u);
        EXPECT_EQ(idx.lookupPath(root + "/walked4.txt"), 0u);
        EXPECT_EQ(idx.lookupPath(root + "/build1/o7.o"), 0u);
        EXPECT_NE(idx.lookupPath(root + "/walked7.txt"), 0u);
    }
    // The id after.txt had when a search found it, with the path it came with.
    char* json = nullptr;
    const std::string q = "needle";
    const std::string path = root + "/after.txt";
    ASSERT_EQ(tarnix_engine_content_snippets(tarnix::handleOf(e.get()), afterId, path.data(),
                                             path.size(), q.data(), q.size(), &json),
              TARNIX_OK);
    EXPECT_EQ(std::string(json), R"([{"line":2,"col":5,"text":"the needle here"}])");
    tarnix_string_free(json);

    burst(2, 2'500);
    tick();  // within the slack again
    const std::uint32_t slots = slotsOnDisk();
    EXPECT_LE(slots - 1 - live(), ix::kMinRenumberSlack);
    const std::string reads = readsText(*e);
    expectRestartReads(e, reads);
    EXPECT_EQ(slotsOnDisk(), slots);
}

TEST_F(CompactTest, WriteErrorsRollBackAndALaterTickRetries) {
    struct Case {
        const char* what;
        Call fails;
        int err;
        Error expected;
    } cases[] = {
        {"disk full in the payload", Call::write, ENOSPC, Error::NoSpaceLeft},
        {"disk full in the header", Call::pwrite, ENOSPC, Error::NoSpaceLeft},
        {"quota at the sync", Call::fsync, EDQUOT, Error::NoSpaceLeft},
        {"i/o error at the sync", Call::fsync, EIO, Error::IoError},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        useApp(tmp / (std::string("app-") + std::to_string(static_cast<int>(k.fails)) + "-" +
                      std::to_string(k.err)));
        auto e = open();
        ASSERT_TRUE(e);
        const std::uint32_t rootId = lookup(*e, root);
        ASSERT_TRUE(e->compactNow());
        const std::string gen1 = enginetest::slurp(indexFile("snapshot.trnx"));
        add(*e, rootId, "before");
        const std::uint32_t pendingBefore = pending(*e).ops;
        log.clear();

        std::uint32_t during = 0;
        setHook([&](Call c) {
            if (during == 0) during = add(*e, rootId, "during");
            return c == k.fails ? k.err : 0;
        });
        const tarnix::Status s = e->compactNow();
        setHook(nullptr);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error(), k.expected);
        EXPECT_TRUE(
            log.has("snapshot write failed: " + std::string(tarnix::errorName(k.expected))));
        EXPECT_EQ(e->counters().last_error.load(), k.expected == Error::NoSpaceLeft
                                                       ? std::uint32_t{TARNIX_LAST_ERROR_NO_SPACE}
                                                       : std::uint32_t{TARNIX_LAST_ERROR_FAILURE});
        EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx.tmp")));
        EXPECT_EQ(enginetest::slurp(indexFile("snapshot.trnx")), gen1);
        EXPECT_EQ(generation(*e), 1u);
        EXPECT_EQ(e->counters().compact_count.load(), 1u);
        {
            std::lock_guard lk(e->searchLock());
            EXPECT_EQ(e->index().frozen(), nullptr) << "merged back";
        }
        // Every change, including the one made during the write, stays
        // searchable and pending.
        EXPECT_NE(lookup(*e, root + "/before"), 0u);
        EXPECT_EQ(lookup(*e, root + "/during"), during);
        EXPECT_EQ(pending(*e).ops, pendingBefore + 1);
        const std::string reads = readsText(*e);

        // A quiet minute later the maintenance tick compacts again.
        {
            std::lock_guard lk(e->searchLock());
            e->pending().last_change_ms = tarnix::realtimeMs() - 61'000;
        }
        e->maintenanceTick();
        EXPECT_EQ(generation(*e), 2u);
        EXPECT_EQ(pending(*e).ops, 0u);
        expectRestartReads(e, reads);
    }
}

// A disk that stays full: the tick tries again after 5 s, then after twice
// as long, not at every tick; the failure is logged once and told apart in
// the last error; once there is room the index is saved and the error gone.
TEST_F(CompactTest, AFullDiskIsRetriedWithBackOffAndToldOnce) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::uint32_t rootId = lookup(*e, root);
    ASSERT_TRUE(e->compactNow());
    add(*e, rootId, "waiting");
    {
        std::lock_guard lk(e->searchLock());
        e->pending().last_change_ms = tarnix::realtimeMs() - 61'000;  // a quiet minute
    }
    log.clear();
    int writes = 0;
    setHook([&](Call c) {
        if (c != Call::write) return 0;
        ++writes;
        return ENOSPC;
    });
    const auto failures = [&] {
        int n = 0;
        for (const auto& [level, text] : log.lines()) n += text.find("failed") != std::string::npos;
        return n;
    };

    const std::uint64_t before = tarnix::realtimeMs();
    e->maintenanceTick();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(e->counters().last_error.load(), std::uint32_t{TARNIX_LAST_ERROR_NO_SPACE});
    EXPECT_GE(e->compactRetryAtMs(), before + 5'000);
    EXPECT_LE(e->compactRetryAtMs(), tarnix::realtimeMs() + 5'000);
    for (int i = 0; i < 20; ++i) e->maintenanceTick();
    EXPECT_EQ(writes, 1) << "no retry before its time";

    const std::uint64_t second = tarnix::realtimeMs();
    e->compactRetryAtMs() = second - 1;
    e->maintenanceTick();
    EXPECT_EQ(writes, 2);
    EXPECT_GE(e->compactRetryAtMs(), second + 10'000) << "twice as long";
    EXPECT_EQ(failures(), 2) << "the tick's line and the write's, once each";

    setHook(nullptr);
    e->compactRetryAtMs() = tarnix::realtimeMs() - 1;
    e->maintenanceTick();
    EXPECT_EQ(generation(*e), 2u);
    EXPECT_EQ(e->counters().last_error.load(), 0u);
    EXPECT_EQ(e->compactRetryAtMs(), 0u);
    EXPECT_TRUE(log.has("snapshot: saved again"));
}

TEST_F(CompactTest, ReindexDuringTheWriteDiscardsTheGeneration) {
    auto e = open();
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->compactNow());
    add(*e, lookup(*e, root), "x");
    setHook([&](Call c) {
        if (c == Call::write) {
            std::lock_guard lk(e->searchLock());
            e->seams().index.clearForReindex(*e);
        }
        return 0;
    });
    ASSERT_TRUE(e->compactNow());
    setHook(nullptr);
    EXPECT_TRUE(log.has("compact: index cleared during serialisation; gen 2 discarded"));
    EXPECT_EQ(generation(*e), 1u) << "the published generation does not advance";
    EXPECT_EQ(e->counters().compact_count.load(), 1u);
    EXPECT_EQ(fileGeneration(indexFile("snapshot.trnx")), 2u) << "the file stays committed";
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_EQ(e->index().lastId(), 0u);
        EXPECT_EQ(e->index().frozen(), nullptr);
    }

    // The walk after the reindex fills the emptied index; its compaction publishes.
    fakeWalk(*e, WalkJob{});
    ASSERT_TRUE(e->compactNow());
    EXPECT_EQ(generation(*e), 2u);
    EXPECT_EQ(lookup(*e, root + "/x"), 0u);
    EXPECT_NE(lookup(*e, root + "/walked1.txt"), 0u);
}

TEST_F(CompactTest, SearchesAndChangesGoOnDuringCompactions) {
    auto e = open();
    ASSERT_TRUE(e);
    const std::uint32_t rootId = lookup(*e, root);
    std::atomic<bool> stop{false};
    std::vector<std::uint32_t> added;
    std::thread other([&] {
        // What a search and the watcher do: pin, read under the search lock,
        // change the active layer.
        for (int i = 0; !stop.load(); ++i) {
            gen::Generation* pinned = ix::pinGeneration(e->generations());
            {
                std::lock_guard lk(e->searchLock());
                ix::resetSearchArena(e->index(), 0);
                EXPECT_NE(e->index().lookupPath(root + "/walked7.txt"), 0u);
                if (i % 4 == 0 && added.size() < 1'000)
                    added.push_back(addEntry(*e, rootId, "t" + std::to_string(i), ix::Kind::file));
            }
            ix::unpinGeneration(e->generations(), pinned);
        }
    });
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(e->compactNow());
    stop = true;
    other.join();

    EXPECT_EQ(generation(*e), 20u);
    EXPECT_EQ(ix::pinnedReaders(e->generations()), 0u);
    for (std::uint32_t id : added) {
        std::lock_guard lk(e->searchLock());
        EXPECT_TRUE(e->index().isLive(id));
    }
    const std::string reads = readsText(*e);
    ASSERT_TRUE(e->compactNow());
    expectRestartReads(e, reads);
}

TEST_F(CompactTest, PendingChangesDriveTheMaintenanceTick) {
    struct Case {
        const char* what;
        std::uint32_t ops;
        std::uint64_t firstAgo, lastAgo;
        bool compacts;
    } cases[] = {
        {"a recent change", 10, 10'000, 10'000, false},
        {"a quiet minute", 10, 61'000, 61'000, true},
        {"changes waiting five minutes", 10, 301'000, 1'000, true},
        {"fifty thousand changes", 50'000, 0, 0, true},
    };
    auto e = open();
    ASSERT_TRUE(e);
    std::uint64_t gen = generation(*e);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::uint64_t now = tarnix::realtimeMs();
        {
            std::lock_guard lk(e->searchLock());
            e->pending() = {k.ops, now - k.firstAgo, now - k.lastAgo};
        }
        e->maintenanceTick();
        if (k.compacts) ++gen;
        EXPECT_EQ(generation(*e), gen);
        EXPECT_EQ(pending(*e).ops, k.compacts ? 0u : k.ops);
    }
}

TEST_F(CompactTest, WithoutAnIndexFolderTheImageStaysInMemory) {
    options.persistent = false;
    auto e = open();
    ASSERT_TRUE(e);
    const std::string reads = readsText(*e);
    ASSERT_TRUE(e->compactNow());
    EXPECT_EQ(generation(*e), 1u);
    EXPECT_EQ(readsText(*e), reads);
    EXPECT_FALSE(fs::exists(app + "/index"));
    const std::uint64_t bytes = e->counters().snapshot_bytes.load();
    EXPECT_GT(bytes, snapshot::kHeaderBytes);
    const std::regex line("compact \\(in-memory\\): gen 1, 21 records, " + std::to_string(bytes) +
                          " bytes, .*");
    bool saw = false;
    for (const auto& [level, text] : log.lines()) saw |= std::regex_match(text, line);
    EXPECT_TRUE(saw);
}

// Something other than a file where the snapshot goes: said once, the index
// is compacted in memory meanwhile, and saving resumes once it is gone.
TEST_F(CompactTest, AFolderWhereTheSnapshotGoesIsReportedOnce) {
    for (const char* blocked : {"snapshot.trnx", "snapshot.trnx.bak"}) {
        SCOPED_TRACE(blocked);
        useApp(tmp / (std::string("app-") + blocked));
        fs::create_directories(indexFile(blocked) + "/inside");
        auto e = open();
        ASSERT_TRUE(e);
        const std::uint32_t rootId = lookup(*e, root);
        log.clear();
        const std::string line =
            "snapshot: snapshot.trnx or snapshot.trnx.bak in the index "
            "folder is not a file (IsDir); the index is kept in memory only "
            "until it is moved away";
        for (int i = 0; i < 3; ++i) {
            add(*e, rootId, "f" + std::to_string(i));
            ASSERT_TRUE(e->compactNow());
            EXPECT_EQ(pending(*e).ops, 0u);
            EXPECT_NE(lookup(*e, root + "/f" + std::to_string(i)), 0u);
        }
        EXPECT_EQ(log.count(line), 1);
        EXPECT_TRUE(fs::is_directory(indexFile(blocked) + "/inside")) << "never moved or removed";
        EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx.tmp")));

        fs::remove_all(indexFile(blocked));
        add(*e, rootId, "after");
        ASSERT_TRUE(e->compactNow());
        EXPECT_TRUE(fs::is_regular_file(indexFile("snapshot.trnx")));
        EXPECT_TRUE(log.has("snapshot: snapshot.trnx can be saved again"));
        const std::string reads = readsText(*e);
        expectRestartReads(e, reads);
    }
}

TEST_F(CompactTest, VolumesAreExportedAfterCompactionsOnDisk) {
    options.keep_offline_volumes = true;
    auto e = open();
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->compactNow());
    EXPECT_EQ(g_exports, 1);
}

// ---- the index seams ---------------------------------------------------------------

TEST_F(CompactTest, IndexSeamsPinAndDropRoots) {
    auto e = open();
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->compactNow());
    const std::uint32_t other = add(*e, 0, "/elsewhere", ix::Kind::directory);
    add(*e, other, "inside");

    gen::Generation* g = ix::pinGeneration(e->generations());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->number, 1u);
    EXPECT_EQ(ix::pinnedReaders(e->generations()), 1u);
    ix::unpinGeneration(e->generations(), g);
    EXPECT_EQ(ix::pinnedReaders(e->generations()), 0u);

    std::lock_guard lk(e->searchLock());
    EXPECT_EQ(ix::topLevelPaths(e->index()), (std::vector<std::string>{root, "/elsewhere"}));
    const std::vector<std::string> keep = {root + "/", "/elsewhere/"};
    tarnix::Result<std::uint32_t> dropped = ix::dropRootsNotIn(e->index(), keep);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, 0u) << "trailing slashes are ignored";
    const std::vector<std::string> only = {root};
    dropped = ix::dropRootsNotIn(e->index(), only);
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*dropped, 1u);
    EXPECT_EQ(ix::topLevelPaths(e->index()), (std::vector<std::string>{root}));
    EXPECT_EQ(e->index().lookupPath("/elsewhere/inside"), 0u);
    EXPECT_NE(e->index().lookupPath(root + "/walked0.txt"), 0u);
}

// ---- crashes -------------------------------------------------------------------------

// Random changes with names unique across processes (`tag`): adds, refreshes,
// renames and removals, each counted as pending.
class Mutator {
  public:
    Mutator(std::uint64_t seed, std::string tag)
        : x_(seed * 0x9E3779B97F4A7C15ULL + 1), tag_(tag) {}

    void run(Engine& e, int n) {
        std::lock_guard lk(e.searchLock());
        ix::Index& idx = e.index();
        for (int i = 0; i < n; ++i) step(e, idx);
    }

  private:
    void step(Engine& e, ix::Index& idx) {
        const std::uint32_t last = idx.lastId();
        std::uint32_t id = last ? static_cast<std::uint32_t>(1 + next() % last) : 0;
        if (id != 0 && !idx.isLive(id)) id = 0;
        const unsigned op = next() % 10;
        if (id == 0 || op < 6) {
            std::uint32_t parent = id;
            while (parent != 0 && idx.getRaw(parent)->kind != ix::Kind::directory)
                parent = idx.getRaw(parent)->parent;
            if (parent == 0) parent = idx.lookupPath("/mut");
            if (parent == 0) {
                addEntry(e, 0, "/mut", ix::Kind::directory);
                return;
            }
            addEntry(e, parent, fresh(), next() % 4 == 0 ? ix::Kind::directory : ix::Kind::file,
                     static_cast<std::int64_t>(next() % 1'000'000));
            return;
        }
        if (idx.getRaw(id)->parent == 0) return;  // roots stay
        if (op < 8) {
            auto rec = idx.getMut(id);
            ASSERT_TRUE(rec.ok());
            (*rec)->size = next() % 100'000;
            (*rec)->mtime_ns = static_cast<std::int64_t>(next() % 1'000'000);
            if ((*rec)->kind == ix::Kind::file) idx.pushRecent(id, (*rec)->mtime_ns);
        } else if (op < 9) {
            const std::string name = fresh();
            auto off = idx.appendName(name);
            ASSERT_TRUE(off.ok());
            auto rec = idx.getMut(id);
            ASSERT_TRUE(rec.ok());
            (*rec)->name_off = *off;
            (*rec)->name_len = static_cast<std::uint16_t>(name.size());
            idx.clearScratch();
            ASSERT_TRUE(idx.emitOwnKeys(name).ok());
            ASSERT_TRUE(idx.emitAncestorTokenKeys((*rec)->parent).ok());
            ASSERT_TRUE(idx.flushScratch(id).ok());
            ASSERT_TRUE(idx.rehashSubtree(id).ok());
        } else {
            ASSERT_TRUE(idx.tombstone(id).ok());
        }
        e.pending().touch(tarnix::realtimeMs());
    }

    std::string fresh() { return tag_ + "_" + std::to_string(counter_++); }
    std::uint64_t next() {
        x_ ^= x_ << 13;
        x_ ^= x_ >> 7;
        x_ ^= x_ << 17;
        return x_;
    }

    std::uint64_t x_;
    std::string tag_;
    std::uint64_t counter_ = 0;
};

// Notes what generation `g` must read like, before the compaction that writes it.
void expectNext(Engine& e, const std::string& dir) {
    const std::uint64_t g = e.generations().currentNumber() + 1;
    std::ofstream(dir + "/expect-" + std::to_string(g)) << readsText(e);
}

TEST_F(CompactTest, AKillAtAnyInstantLeavesALoadableIndex) {
    const std::string expectDir = tmp / "expect";
    fs::create_directories(expectDir);
    g_walks.filesPerRoot = 300;
    {
        auto e = open();
        ASSERT_TRUE(e);
        Mutator m(1, "p");
        m.run(*e, 700);
        expectNext(*e, expectDir);
        ASSERT_TRUE(e->compactNow());
    }

    std::uint64_t lastGen = 1;
    int foundTmp = 0, fromBackup = 0;
    constexpr int kKills = 30;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int beats[2];
        ASSERT_EQ(::pipe(beats), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child compacts a changing index until it is killed, with one
            // byte on the pipe when its engine is up and after each compaction.
            ::close(beats[0]);
            const char beat = 1;
            auto e = Engine::create(options, fakeSeams());
            if (!e) ::_exit(2);
            if (::write(beats[1], &beat, 1) != 1) ::_exit(4);
            Mutator m(static_cast<std::uint64_t>(round) + 100, "k" + std::to_string(round));
            for (;;) {
                m.run(**e, 30);
                expectNext(**e, expectDir);
                if (!(*e)->compactNow()) ::_exit(3);
                if (::write(beats[1], &beat, 1) != 1) ::_exit(4);
            }
        }
        // The kill lands from 0 to 1.5 rounds of changes and compaction after
        // the first one, whatever the speed of the build.
        ::close(beats[1]);
        char beat = 0;
        if (::read(beats[0], &beat, 1) == 1) {
            const std::uint64_t up = tarnix::monotonicNs();
            if (::read(beats[0], &beat, 1) == 1) {
                const std::uint64_t cycle = tarnix::monotonicNs() - up;
                const std::uint64_t permille = (static_cast<std::uint64_t>(round) * 379) % 1'500;
                std::this_thread::sleep_for(std::chrono::nanoseconds(cycle * permille / 1'000));
            }
        }
        ::close(beats[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << WEXITSTATUS(status);

        foundTmp += fs::exists(indexFile("snapshot.trnx.tmp"));
        fromBackup += !fs::exists(indexFile("snapshot.trnx"));
        log.clear();
        takeWalks();
        auto e = open();
        ASSERT_TRUE(e);
        const std::uint64_t g = generation(*e);
        ASSERT_GE(g, lastGen) << "never older than what an earlier start loaded";
        EXPECT_EQ(e->counters().last_error.load(), 0u);
        EXPECT_EQ(e->state(), State::Ready);
        EXPECT_FALSE(fs::exists(indexFile("snapshot.trnx.tmp")));
        const std::string expected = enginetest::slurp(expectDir + "/expect-" + std::to_string(g));
        ASSERT_FALSE(expected.empty());
        ASSERT_TRUE(readsText(*e) == expected) << "generation " << g << " reads differently";
        lastGen = g;
    }
    std::printf("kills: %d, %d during a write, %d without a primary file; last generation %llu\n",
                kKills, foundTmp, fromBackup, static_cast<unsigned long long>(lastGen));
}

}  // namespace
