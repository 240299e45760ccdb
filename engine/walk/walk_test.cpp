// Walk jobs on real trees: full walks, reconciles and subtree rescans against
// a fake host (walk/host.h) that keeps the state, status text, counters and
// search lock, with the index, tags and repositories owned by the test. The
// walk on a whole engine is tested in api/walk_engine_test.cpp.
#include "walk/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/options.h"
#include "core/test_support.h"
#include "index/keys.h"
#include "index/path_hash.h"
#include "tarnix.h"

namespace enginetest = tarnix::enginetest;
namespace ignorefile = tarnix::ignorefile;
namespace repo = tarnix::repo;
namespace rootignore = tarnix::rootignore;
namespace tags = tarnix::tags;
namespace walk = tarnix::walk;

namespace {

using enginetest::EnvGuard;
using enginetest::LogCapture;
using enginetest::TempDir;
using tarnix::State;
using tarnix::WalkJob;
using tarnix::index::Kind;
namespace fs = std::filesystem;
namespace ix = tarnix::index;

// Opening truncates, so a second call on the same path replaces the old text. The temporary stream
// closes at the end of the statement, so the new size is on disk before the test's next step.
void writeFile(const std::string& path, const std::string& text = "") {
    std::ofstream(path, std::ios::binary) << text;
}

using Tree = std::map<std::string, Kind>;

// Removes `name` in the open folder `parentFd` with everything below it,
// through descriptors: a deep tree has paths no path call accepts.
void removeAt(int parentFd, const char* name) {
    // O_DIRECTORY makes the open fail for a file, and O_NOFOLLOW makes it fail for a symbolic link
    // even when that leads to a folder. Both then take the unlink branch, so a link goes without
    // its target being entered.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlinkat(parentFd, name, 0);
        return;
    }
    // The stream takes over fd, so closedir is what closes it and no separate close follows.
    DIR* d = ::fdopendir(fd);
    // The names are collected before the first removal, so entries are not deleted from a folder
    // whose stream is still being read.
    std::vector<std::string> names;
    while (dirent* ent = ::readdir(d)) {
        const std::string n = ent->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    // The stream stays open during the recursion because its descriptor is the parent for the
    // calls below. One descriptor is therefore held per level. The folder itself can go only after
    // this loop, since AT_REMOVEDIR accepts just an empty folder.
    for (const auto& n : names) removeAt(::dirfd(d), n.c_str());
    ::closedir(d);
    ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

// What the walk should index below `root` (root included): everything but
// special files, symbolic links never followed.
void diskTree(const std::string& dir, Tree& out) {
    for (const auto& ent : fs::directory_iterator(dir)) {
        // symlink_status reports on the link itself, so a link to a folder is recorded as a link
        // and not descended into. A FIFO matches none of the three branches and stays out of the
        // expected tree.
        const auto st = ent.symlink_status();
        const std::string p = ent.path().string();
        if (fs::is_symlink(st)) {
            out[p] = Kind::symlink;
        } else if (fs::is_directory(st)) {
            out[p] = Kind::directory;
            diskTree(p, out);
        } else if (fs::is_regular_file(st)) {
            out[p] = Kind::file;
        }
    }
}

// A deterministic tree: nested folders, non-ASCII and hidden names, a wide
// folder that needs several directory reads, links and a FIFO.
void buildTree(const std::string& root) {
    const std::vector<std::string> names = {"alpha.txt",  "Beta Report.pdf", "café.md",
                                            "日本語.txt", ".hidden",         "x"};
    // A std::function rather than a plain lambda, because the body calls itself by name.
    std::function<void(const std::string&, int)> fill = [&](const std::string& dir, int depth) {
        // Sizes differ by name and depth: alpha.txt holds 3 bytes directly below the root and none
        // in the deepest folders, while x holds 18 and 15.
        for (std::size_t i = 0; i < names.size(); ++i)
            writeFile(dir + "/" + names[i], std::string(i * 3 + depth, 'z'));
        if (depth == 0) return;
        for (int d = 0; d < 3; ++d) {
            const std::string sub = dir + "/dir" + std::to_string(depth) + "_" + std::to_string(d);
            fs::create_directory(sub);
            fill(sub, depth - 1);
        }
    };
    // Depth 3 with three folders per level gives 1 + 3 + 9 + 27 = 40 folders including the root,
    // each with the six files, so 240 files. Folder names carry the remaining depth: dir3_* sits
    // below the root and dir1_* is the deepest.
    fill(root, 3);
    fs::create_directory(root + "/wide");
    for (int i = 0; i < 2500; ++i)
        writeFile(root + "/wide/entry-" + std::to_string(i) + "-" + std::string(60, 'w'));
    fs::create_symlink("alpha.txt", root + "/link-to-file");
    // A walk that followed this link would index dir3_0 a second time under another path, which
    // the comparison with the disk tree would catch.
    fs::create_symlink("dir3_0", root + "/link-to-dir");
    ::mkfifo((root + "/fifo").c_str(), 0600);
}

// The engine as a walk job sees it: the configuration built from the test's
// options, the state and its text under one lock, the counters, the search
// lock and the pending changes. Rescans and compactions asked for are only
// counted; the status report goes to the test's probe.
class FakeHost final : public walk::Host {
  public:
    explicit FakeHost(std::shared_ptr<const tarnix::Config> config) : config_(std::move(config)) {
        setState(State::Ready);  // as after an engine's start-up walk
    }

    std::shared_ptr<const tarnix::Config> config() const override { return config_; }
    bool onDisk() const noexcept override { return false; }
    // Tests stop a walk by storing true in the shutdown counter from a hook, which may run on a
    // worker or on the watch thread. The acquire load here pairs with their release store.
    bool shuttingDown() const noexcept override {
        return counters_.shutdown.load(std::memory_order_acquire);
    }

    State state() const noexcept override {
        return static_cast<State>(counters_.state.load(std::memory_order_acquire));
    }
    void setState(State s) noexcept override {
        counters_.state.store(static_cast<std::uint32_t>(s), std::memory_order_release);
    }
    // The text is written before the state is published, so a thread that sees the new state and
    // then asks for the message gets this text or a later one. The one-argument overload takes no
    // lock, so calling it with statusLock_ held cannot deadlock.
    void setState(State s, std::string_view text) override {
        std::lock_guard lk(statusLock_);
        message_ = text;
        setState(s);
    }
    void setLastError(std::uint32_t code) noexcept override {
        counters_.last_error.store(code, std::memory_order_release);
    }
    void setStatusMessage(std::string_view text) override {
        std::lock_guard lk(statusLock_);
        message_ = text;
    }
    std::string statusMessage() const override {
        std::lock_guard lk(statusLock_);
        return message_;
    }
    // The probe is called without statusLock_ and without the search lock being taken here, so a
    // test can try the search lock from inside it. Just three fields are filled and the rest stay
    // zero.
    void reportStatus() override {
        if (!onStatus) return;
        tarnix_status s{};
        s.state = counters_.state.load(std::memory_order_acquire);
        s.file_count = counters_.file_count.load(std::memory_order_acquire);
        s.walk_records = counters_.walk_records.load(std::memory_order_acquire);
        onStatus(s);
    }
    tarnix::Counters& counters() noexcept override { return counters_; }

    std::mutex& searchLock() noexcept override { return searchLock_; }
    tarnix::PendingChanges& pending() noexcept override { return pending_; }
    tarnix::Status enqueueRescan(std::string_view path) override {
        rescans.emplace_back(path);
        return {};
    }
    // An empty optional stands for a reconcile of everything, to tell it from a rescan of one path
    // in the same list.
    tarnix::Status enqueueReconcileAll() override {
        rescans.emplace_back(std::nullopt);
        return {};
    }
    void requestContentScan() override { ++contentScans; }
    void contentChanged(std::uint32_t recordId) override { contentChanges.push_back(recordId); }
    // Nothing is compacted, so what a walk adds stays in the active layer. checkPostings depends
    // on this, as that is the one layer it reads.
    tarnix::Status compactNow() override {
        ++compactions;
        return {};
    }

    // What the job asked for (search lock).
    std::vector<std::optional<std::string>> rescans;
    int contentScans = 0;
    std::vector<std::uint32_t> contentChanges;
    int compactions = 0;
    // Receives every status report, on the job thread.
    std::function<void(const tarnix_status&)> onStatus;

  private:
    std::shared_ptr<const tarnix::Config> config_;
    tarnix::Counters counters_;
    mutable std::mutex statusLock_;
    std::string message_;
    std::mutex searchLock_;
    tarnix::PendingChanges pending_;
};

// A test fills the tree and sets roots and hooks, calls start() to build the host, then runs jobs
// one at a time on its own thread. The index, tags, repositories and ignore cache belong to the
// fixture and carry over from job to job, so a reconcile meets the records that the earlier full
// walk left.
class WalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(tmp / "root");
        // Roots are indexed at their real path, so the expected paths must be canonical too.
        // Otherwise a temporary directory reached through a link would make every comparison fail.
        root = fs::canonical(tmp / "root").string();
    }
    void TearDown() override { e.reset(); }

    void start() {
        rootOpts = roots.empty() ? std::vector<std::string>{root} : roots;
        options.roots.clear();
        for (const auto& r : rootOpts) options.roots.push_back(r);
        // buildTree puts a .hidden file in each nested folder and diskTree expects it, so hidden
        // files have to be indexed for the trees to match.
        options.index_hidden_files = true;
        options.index_tags = true;
        auto config = tarnix::buildConfig(options, "");
        // A failed assertion returns from start() alone and the test body runs on with e still
        // null. Code that cannot rely on the test's failure being seen, such as the scenario run
        // in a child process, checks e itself.
        ASSERT_TRUE(config) << tarnix::errorName(config.error());
        e = std::make_unique<FakeHost>(std::make_shared<const tarnix::Config>(std::move(*config)));
        // The probe is looked up at each report instead of being copied, so a test may set or
        // clear statusProbe after start().
        e->onStatus = [this](const tarnix_status& s) {
            if (statusProbe) statusProbe(s);
        };
    }

    // userRules stays null: these walks run without a user's ignore file, and only the rule files
    // inside the test trees apply.
    walk::Stores stores() {
        walk::Stores s;
        s.index = &index;
        s.tags = &tagTable;
        s.repos = &repos;
        s.rootCache = &rootCache;
        return s;
    }

    // Raises the walk counter around the job, as walk::run requires of its caller. The fake host
    // has no writer mutex, so the tests must not run two jobs at once.
    void runJob(const WalkJob& job) {
        e->counters().walk_counter.fetch_add(1);
        walk::run(*e, stores(), hooks, job);
        e->counters().walk_counter.fetch_sub(1);
    }
    void fullWalk() { runJob(WalkJob{std::nullopt, WalkJob::Full}); }
    void reconcile() { runJob(WalkJob{std::nullopt, WalkJob::Reconcile}); }
    void rescan(const std::string& path) { runJob(WalkJob{path, WalkJob::Reconcile}); }

    // Collects the live records by path. Two live records with the same path fail the emplace
    // check, so duplicates are caught even where the map would hide them. A path that does not fit
    // the buffer fails too, so tests that leave over-long paths in the index look records up
    // another way. Takes the search lock, so the caller must not hold it.
    Tree dump() {
        std::lock_guard lk(e->searchLock());
        Tree out;
        std::array<char, ix::kPathMax> buf;
        for (std::uint32_t id = 1; id <= index.lastId(); ++id) {
            if (!index.isLive(id)) continue;
            auto p = index.writePath(id, buf);
            EXPECT_TRUE(p) << id;
            if (p) {
                EXPECT_TRUE(out.emplace(std::string(*p), index.getRaw(id)->kind).second) << *p;
            }
        }
        return out;
    }
    // diskTree lists what lies inside a folder and not the folder itself, so each root is added by
    // hand. Ignore rules and .git folders are not considered here; a test that uses them has to
    // erase those entries or check paths one by one.
    Tree expected(const std::vector<std::string>& fromRoots = {}) {
        Tree t;
        for (const auto& r : fromRoots.empty() ? std::vector<std::string>{root} : fromRoots) {
            t[r] = Kind::directory;
            diskTree(r, t);
        }
        return t;
    }
    // For callers that already hold the search lock, such as a hook that adds records. The lock is
    // a plain std::mutex, so idOf would lock it a second time on the same thread.
    std::uint32_t idOfLocked(const std::string& path) { return index.lookupPath(path); }
    std::uint32_t idOf(const std::string& path) {
        std::lock_guard lk(e->searchLock());
        return index.lookupPath(path);
    }
    // Returns a copy, which stays usable after the lock is released. A missing path fails the test
    // and yields a blank record, so the caller's next checks still have something to read.
    ix::Record recordOf(const std::string& path) {
        std::lock_guard lk(e->searchLock());
        const std::uint32_t id = index.lookupPath(path);
        EXPECT_NE(id, 0u) << path;
        return id ? *index.getRaw(id) : ix::Record{};
    }
    // Every live record below a root is listed under exactly its own keys and
    // its ancestors' token keys, and every list is strictly ascending.
    void checkPostings() {
        std::lock_guard lk(e->searchLock());
        std::map<std::uint32_t, std::vector<std::uint32_t>> wantTri, gotTri;
        std::map<std::uint16_t, std::vector<std::uint32_t>> wantBi, gotBi;
        for (std::uint32_t id = 1; id <= index.lastId(); ++id) {
            const ix::Record* r = index.getRaw(id);
            // Roots have parent 0 and get no expected keys. Since both maps must be equal at the
            // end, a live root that turned up in any list would fail the comparison.
            if (!index.isLive(id) || r->parent == 0) continue;
            index.clearScratch();
            ASSERT_TRUE(index.emitOwnKeys(index.name(*r)));
            ASSERT_TRUE(index.emitAncestorTokenKeys(r->parent));
            // A copy is sorted, so the index's own scratch is left as emitted. An entry's name and
            // its ancestors can yield the same key; without sortUnique the id would be expected
            // twice in one list. Ids are visited in ascending order, so the expected lists come
            // out ascending as well.
            ix::KeyScratch k = index.scratch();
            k.sortUnique();
            for (auto key : k.trigrams) wantTri[key].push_back(id);
            for (auto key : k.bigrams) wantBi[key].push_back(id);
        }
        index.clearScratch();
        const auto& layer = index.delta();
        // Decodes one list and checks its order before filtering, so dead ids must be in order
        // too. The strict comparison also rejects an id listed twice. Dead ids are then dropped,
        // and a key whose ids are all dead creates no map entry, which matches the expected maps
        // that hold live records alone.
        const auto collect = [&](auto key, const ix::ListHead& list, auto& out) {
            std::vector<std::uint32_t> ids(list.count);
            layer.postings.decode(list, ids);
            for (std::size_t i = 1; i < ids.size(); ++i) ASSERT_LT(ids[i - 1], ids[i]) << key;
            for (auto id : ids)
                if (index.isLive(id)) out[key].push_back(id);
        };
        layer.trigrams.forEach(
            [&](std::uint32_t key, const ix::ListHead& l) { collect(key, l, gotTri); });
        layer.bigrams.forEach(
            [&](std::uint16_t key, const ix::ListHead& l) { collect(key, l, gotBi); });
        EXPECT_EQ(gotTri, wantTri);
        EXPECT_EQ(gotBi, wantBi);
    }

    // C and R of a "reconciled" message.
    std::pair<int, int> reconcileCounts() {
        // From "reconciled 50 entries: 3 changed, 2 removed in 4 ms" the result is {3, 2}, and the
        // 50 is compared with the file counter. The duration is matched but not captured, as it
        // differs from run to run.
        static const std::regex re(
            R"(reconciled (\d+) entries: (\d+) changed, (\d+) removed in \d+ ms)");
        std::smatch m;
        const std::string msg = e->statusMessage();
        EXPECT_TRUE(std::regex_match(msg, m, re)) << msg;
        // A message of another form, for example after an error or a stop, gives -1 for both. No
        // expected count can equal that, so the caller's comparison fails as well.
        if (m.empty()) return {-1, -1};
        EXPECT_EQ(std::stoul(m[1]), e->counters().file_count.load());
        return {std::stoi(m[2]), std::stoi(m[3])};
    }

    TempDir tmp;
    std::string root;
    std::vector<std::string> roots;  // when empty: {root}
    std::vector<std::string> rootOpts;
    tarnix::Options options;
    std::unique_ptr<FakeHost> e;
    ix::Index index;
    tags::Table tagTable;
    repo::Table repos;
    rootignore::Cache rootCache;
    walk::Hooks hooks;
    std::function<void(const tarnix_status&)> statusProbe;
};

// ---- full walks -------------------------------------------------------------------

TEST_F(WalkTest, FullWalkIndexesExactlyTheTree) {
    buildTree(root);
    start();
    LogCapture log;
    fullWalk();
    const Tree want = expected();
    EXPECT_EQ(dump(), want);
    EXPECT_EQ(e->state(), State::Ready);
    const std::string msg = e->statusMessage();
    const std::size_t dirs = static_cast<std::size_t>(std::count_if(
        want.begin(), want.end(), [](auto& kv) { return kv.second == Kind::directory; }));
    EXPECT_TRUE(
        std::regex_match(msg, std::regex("indexed " + std::to_string(want.size()) + " entries \\(" +
                                         std::to_string(dirs) + " dirs\\) in \\d+ ms")))
        << msg;
    EXPECT_EQ(e->counters().file_count.load(), want.size());
    EXPECT_EQ(e->counters().walk_records.load(), want.size() - 1);  // every entry, not the root
    EXPECT_EQ(e->counters().walk_entries.load(), want.size());      // plus the FIFO, less the root
    bool logged = false;
    // The line is matched by its beginning only, because what follows the entry count is not
    // fixed.
    for (const auto& [lvl, text] : log.lines())
        logged |= lvl == 2 &&
                  text.rfind("walk done: " + std::to_string(want.size()) + " entries, ", 0) == 0;
    EXPECT_TRUE(logged);

    checkPostings();

    // A deep file is listed under its own keys and its ancestors' token keys.
    const std::string deep = root + "/dir3_1/dir2_2/dir1_0/café.md";
    const std::uint32_t id = idOf(deep);
    ASSERT_NE(id, 0u);
    // Tells whether the deep file is in the list of every trigram of text. A text too short to
    // give a trigram would pass the loop without a check, so the last line makes it count as not
    // listed.
    const auto listed = [&](std::string_view text) {
        ix::KeyScratch k;
        EXPECT_TRUE(ix::appendKeys(k, text, false));
        std::lock_guard lk(e->searchLock());
        for (std::uint32_t key : k.trigrams) {
            auto ids = index.mergeLists(index.triListNoScratch(key));
            if (!std::binary_search(ids.begin(), ids.end(), id)) return false;
        }
        return !k.trigrams.empty();
    };
    EXPECT_TRUE(listed("caf"));
    EXPECT_TRUE(listed("dir"));    // an ancestor's token
    EXPECT_TRUE(listed("root"));   // the root's last component
    EXPECT_FALSE(listed("wide"));  // not an ancestor
}

// More folders wait than the directory queue hands out oldest first: the
// workers take the newest then, and the walk still finds every entry under
// its own folder with its keys.
TEST_F(WalkTest, AWalkWiderThanTheOldestFirstQueueIndexesExactlyTheTree) {
    walk::DirTask task;
    // The limit is worth 100 empty tasks while 300 folders wait below the root, so the queue
    // passes it. Each of them holds one more folder, so new tasks still arrive after the switch to
    // newest first.
    hooks.dirQueueNewestFromBytes = 100 * walk::DirTask::heldBytes(task);
    for (std::size_t i = 0; i < 300; ++i) {
        const std::string dir = root + "/wide" + std::to_string(i);
        fs::create_directory(dir);
        fs::create_directory(dir + "/inner");
        writeFile(dir + "/inner/note" + std::to_string(i) + ".txt");
    }
    start();
    fullWalk();
    EXPECT_EQ(dump(), expected());
    checkPostings();
}

// The smallest walk: the root's own record is made even though its listing is empty, and it has
// parent 0. The message counts the root both as an entry and as a directory.
TEST_F(WalkTest, EmptyRootGivesOneRecord) {
    start();
    fullWalk();
    EXPECT_EQ(dump(), (Tree{{root, Kind::directory}}));
    EXPECT_TRUE(std::regex_match(e->statusMessage(),
                                 std::regex(R"(indexed 1 entries \(1 dirs\) in \d+ ms)")))
        << e->statusMessage();
    EXPECT_EQ(recordOf(root).parent, 0u);
}

// The configured path is a link, yet the records lie under the folder it leads to. Neither the
// link's own path nor the parent of the real folder may appear, which the exact comparison checks.
TEST_F(WalkTest, SymlinkedRootIsWalkedAtItsRealPath) {
    fs::create_directory(root + "/real");
    writeFile(root + "/real/f");
    fs::create_symlink(root + "/real", tmp / "alias");
    roots = {tmp / "alias"};
    start();
    fullWalk();
    EXPECT_EQ(dump(), (Tree{{root + "/real", Kind::directory}, {root + "/real/f", Kind::file}}));
}

TEST_F(WalkTest, AllRootsFailingEndInErrorWithTheLastMessage) {
    fs::create_directory(tmp / "a");
    fs::create_directory(tmp / "b");
    roots = {tmp / "a", tmp / "b"};
    start();
    // Both folders exist while the configuration is built and go away before the walk, so the
    // failure comes from the walk's own attempt to open them.
    fs::remove(tmp / "a");
    fs::remove(tmp / "b");
    LogCapture log;
    fullWalk();
    EXPECT_EQ(e->state(), State::Error);
    // Roots are tried in order and each failure overwrites the status text, so the message names
    // b. The failure of a is found in the log alone.
    EXPECT_EQ(e->statusMessage(), "cannot open root " + (tmp / "b") + ": FileNotFound");
    EXPECT_TRUE(log.has("cannot open root " + (tmp / "a") + ": FileNotFound"));
    EXPECT_EQ(e->counters().last_error.load(), 3u);
    EXPECT_TRUE(dump().empty());
}

TEST_F(WalkTest, RootsOnOfflineVolumesAreSkippedWithoutAnError) {
    fs::create_directory(tmp / "a");
    fs::create_directory(tmp / "b");
    writeFile(tmp / "b/f");
    roots = {tmp / "a", tmp / "b"};
    start();
    fs::remove(tmp / "a");  // its volume went away
    std::vector<std::string> probed;
    // Answers offline for a only. Since a is no longer on disk, an attempt to open it would have
    // set an error; a last error of 0 shows that it was skipped before that. The probed list shows
    // that each root is asked about once, in order.
    hooks.refreshVolume = [&](std::string_view r) {
        probed.emplace_back(r);
        return r == tmp / "a";
    };
    LogCapture log;
    fullWalk();
    EXPECT_TRUE(log.has("root " + (tmp / "a") + " is an offline volume; skipped"));
    EXPECT_EQ(e->state(), State::Ready);
    EXPECT_EQ(e->counters().last_error.load(), 0u);
    EXPECT_EQ(probed, (std::vector<std::string>{tmp / "a", tmp / "b"}));
    EXPECT_NE(idOf(tmp / "b/f"), 0u);

    // Folder b is indexed and still on disk, so nothing but this hook can make the rescan skip it.
    hooks.isOfflinePath = [&](std::string_view p) { return p == tmp / "b"; };
    rescan(tmp / "b");
    EXPECT_TRUE(log.has("subtree rescan: " + (tmp / "b") + " is on an offline volume; skipped"));
    EXPECT_EQ(e->state(), State::Ready);
}

TEST_F(WalkTest, DirectoriesBelowTheDepthLimitAreRecordedButNotListed) {
    std::string p = root;
    for (int i = 1; i <= 131; ++i) {
        p += "/d";
        fs::create_directory(p);
    }
    start();
    fullWalk();
    // With the root at depth 0, folders down to depth 128 are listed. Level 129 is found in the
    // listing of level 128 and recorded, but not listed itself, so level 130 stays unknown.
    std::string at129 = root, at130;
    for (int i = 1; i <= 129; ++i) at129 += "/d";
    at130 = at129 + "/d";
    EXPECT_NE(idOf(at129), 0u);
    EXPECT_EQ(idOf(at130), 0u);
    EXPECT_EQ(dump().size(), 130u);  // root and 129 levels

    // A subtree rescan counts depth from the rescanned directory.
    rescan(root + "/d/d");
    EXPECT_NE(idOf(at130), 0u);
}

TEST_F(WalkTest, FoldersLeftUnlistedByTheLimitsAreReportedOncePerWalk) {
    LogCapture logs;
    std::string p = root + "/deep";
    fs::create_directory(p);
    // "deep" is level 1, so the 128th "d" is level 129: recorded but not listed. The folders below
    // it are not discovered, which is why the report says 1 and not 3.
    for (int i = 1; i <= 131; ++i) {
        p += "/d";
        fs::create_directory(p);
    }
    // 255-byte names until the paths pass 4,095 bytes, made through open folders.
    const std::string name(255, 'n');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    // Each name adds 256 bytes with its slash. Fifteen add 3,840 and sixteen add 4,096, so under a
    // root path shorter than 256 bytes the sixteenth folder is the first past the limit. The two
    // below it are not found, and the report again says 1.
    for (int i = 0; i < 18; ++i) {
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        ASSERT_GE(fd, 0);
    }
    ::close(fd);
    start();
    // The second round is a reconcile over the same tree. The log is cleared before each, so a
    // count of 1 shows that the report is made once per job and again by the next job.
    for (int walk = 0; walk < 2; ++walk) {
        logs.clear();
        if (walk == 0) {
            fullWalk();
        } else {
            reconcile();
        }
        EXPECT_EQ(logs.count("walk: 1 folders deeper than 128 levels below the walk's start were "
                             "recorded but not listed"),
                  1);
        EXPECT_EQ(logs.count("walk: 1 folders with paths longer than 4095 bytes were recorded "
                             "but not listed"),
                  1);
    }
    fs::remove_all(root + "/deep");
    logs.clear();
    reconcile();
    for (const auto& line : logs.lines()) EXPECT_EQ(line.second.find("deeper"), std::string::npos);

    // Removed from the bottom up through open folders (the paths are too long).
    std::vector<int> fds{::open(root.c_str(), O_RDONLY | O_DIRECTORY)};
    for (int i = 1; i < 18; ++i)
        fds.push_back(::openat(fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY));
    // fds[i] is the folder that holds name i + 1 of the chain, with the root at 0. Going down from
    // 17 removes the deepest folder first, because a folder has to be empty to be removed.
    for (int i = 17; i >= 0; --i) {
        EXPECT_EQ(::unlinkat(fds[static_cast<std::size_t>(i)], name.c_str(), AT_REMOVEDIR), 0);
        ::close(fds[static_cast<std::size_t>(i)]);
    }
}

TEST_F(WalkTest, IgnoreFilesAndRepositoriesApply) {
    const std::string repo = root + "/proj";
    // The .git folder makes proj a repository. The rules come from three places: proj's .gitignore
    // drops build, the file in src drops gen and *.o, and the one at the root drops *.secret.
    fs::create_directories(repo + "/.git");
    fs::create_directories(repo + "/build");
    fs::create_directories(repo + "/src/gen");
    writeFile(repo + "/.gitignore", "build/\n");
    writeFile(repo + "/src/main.c");
    writeFile(repo + "/src/.tarnixignore", "gen/\n*.o\n");
    writeFile(repo + "/src/main.o");
    writeFile(root + "/.tarnixignore", "*.secret\n");
    writeFile(root + "/a.secret");
    writeFile(root + "/a.txt");
    start();
    fullWalk();
    const Tree got = dump();
    EXPECT_EQ(got.count(repo + "/build"), 0u);
    EXPECT_EQ(got.count(repo + "/.git"), 0u);
    EXPECT_EQ(got.count(repo + "/src/gen"), 0u);
    EXPECT_EQ(got.count(repo + "/src/main.o"), 0u);
    EXPECT_EQ(got.count(root + "/a.secret"), 0u);
    EXPECT_EQ(got.count(repo + "/src/main.c"), 1u);
    EXPECT_EQ(got.count(root + "/a.txt"), 1u);

    ASSERT_EQ(repos.count(), 1u);
    // Repository ids start at 1, and a record's repo_id of 0 means it lies in no repository, as
    // a.txt below the root shows.
    EXPECT_EQ(repos.get(1)->root_id, idOf(repo));
    EXPECT_EQ(recordOf(repo).repo_id, 1u);
    EXPECT_EQ(recordOf(repo + "/src/main.c").repo_id, 1u);
    EXPECT_EQ(recordOf(root + "/a.txt").repo_id, 0u);
    EXPECT_GT(repos.get(1)->last_activity_ms, 0u);

    // A rescan below the adopted files applies them too.
    writeFile(repo + "/src/other.o");
    writeFile(repo + "/src/other.c");
    // The rescan starts inside the repository, so the repo_id of other.c has to be taken from
    // above the starting folder.
    rescan(repo + "/src");
    const Tree after = dump();
    EXPECT_EQ(after.count(repo + "/src/other.o"), 0u);
    EXPECT_EQ(after.count(repo + "/src/other.c"), 1u);
    EXPECT_EQ(recordOf(repo + "/src/other.c").repo_id, 1u);
    ignorefile::forgetGit(repo);
}

TEST_F(WalkTest, TagsAreStoredAndRemoved) {
    writeFile(root + "/tagged");
    // The length is that of "Blue" without its terminating zero. The call fails where the file
    // system has no user attributes, and the assertion then ends the test here. The tag comes back
    // in lower case.
    ASSERT_EQ(::setxattr((root + "/tagged").c_str(), "user.xdg.tags", "Blue", 4, 0), 0);
    start();
    fullWalk();
    const std::uint32_t id = idOf(root + "/tagged");
    ASSERT_NE(tagTable.find(id), nullptr);
    EXPECT_EQ(tagTable.name(tagTable.find(id)->ids[0]), "blue");

    // Removing an attribute changes neither the file's size nor its modification time. The
    // reconcile must therefore compare the tags themselves; with size and time alone it would keep
    // the old tag.
    ASSERT_EQ(::removexattr((root + "/tagged").c_str(), "user.xdg.tags"), 0);
    reconcile();
    EXPECT_EQ(idOf(root + "/tagged"), id);
    EXPECT_EQ(tagTable.find(id), nullptr);
}

// ---- reconcile -----------------------------------------------------------------------

// What a reconcile from `before` to `after` should count: C (new records, kind
// changes twice, changed size/mtime/ino) and R (the tops of removed subtrees).
std::pair<int, int> expectedCounts(const std::string& root, const Tree& before, const Tree& after,
                                   const std::map<std::string, struct stat>& statBefore) {
    int c = 0, r = 0;
    for (const auto& [p, k] : after) {
        if (p == root) continue;  // a root is no entry: its record is not refreshed
        auto it = before.find(p);
        if (it == before.end()) {
            ++c;
            continue;
        }
        // A replaced entry adds 2 here and nothing to R. What lay below a replaced folder is not
        // counted either, since the removal loop asks for a parent of unchanged kind.
        if (it->second != k) {
            c += 2;
            continue;
        }
        struct stat now;
        ::lstat(p.c_str(), &now);
        const struct stat& old = statBefore.at(p);
        // This covers folders too: adding or removing an entry changes the folder's modification
        // time, so the folder itself counts as changed besides the entry.
        if (now.st_mtim.tv_sec != old.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != old.st_mtim.tv_nsec || now.st_ino != old.st_ino ||
            now.st_size != old.st_size)
            ++c;
    }
    for (const auto& [p, k] : before) {
        // When dir3_1/dir2_0 is deleted, its parent dir3_1 is still a directory, so the folder
        // counts once. The files inside it have a parent missing from the new tree and add
        // nothing.
        if (after.count(p)) continue;
        const std::string parent = fs::path(p).parent_path().string();
        auto pit = after.find(parent);
        auto bit = before.find(parent);
        // A removal top: its parent survived as the same directory.
        if (pit != after.end() && bit != before.end() && pit->second == bit->second) ++r;
    }
    return {c, r};
}

// Must run before the test changes the tree, as it keeps the old times, sizes and inodes. lstat
// describes a link itself, as the walk does.
std::map<std::string, struct stat> statAll(const Tree& t) {
    std::map<std::string, struct stat> out;
    for (const auto& [p, k] : t) ::lstat(p.c_str(), &out[p]);
    return out;
}

TEST_F(WalkTest, ReconcileCountsChangesAndRemovalsAndKeepsIds) {
    buildTree(root);
    start();
    fullWalk();
    const Tree before = expected();
    const auto statBefore = statAll(before);
    const std::uint32_t keptId = idOf(root + "/dir3_2/dir2_0/alpha.txt");
    const std::uint32_t wideId = idOf(root + "/wide/entry-7-" + std::string(60, 'w'));

    writeFile(root + "/new1.txt");
    writeFile(root + "/dir3_0/new2");
    fs::remove(root + "/dir3_1/x");
    fs::remove_all(root + "/dir3_1/dir2_0");                    // a subtree
    // The file was 5 bytes long at this depth and becomes 10, the size checked further down.
    writeFile(root + "/dir3_2/Beta Report.pdf", "longer now");  // size changes
    fs::remove(root + "/dir3_0/alpha.txt");                     // file replaced by a folder
    fs::create_directory(root + "/dir3_0/alpha.txt");
    writeFile(root + "/dir3_0/alpha.txt/inside");
    fs::remove_all(root + "/dir3_2/dir2_1");  // folder replaced by a file
    writeFile(root + "/dir3_2/dir2_1", "f");

    // Taken after the last change and before the reconcile, so the expected counts come from the
    // disk and not from what the walk reports.
    const Tree after = expected();
    const auto [wantC, wantR] = expectedCounts(root, before, after, statBefore);
    reconcile();
    EXPECT_EQ(e->state(), State::Ready);
    EXPECT_EQ(dump(), after);
    const auto [c, r] = reconcileCounts();
    EXPECT_EQ(c, wantC);
    EXPECT_EQ(r, wantR);
    EXPECT_EQ(r, 2);  // dir3_1/x and dir3_1/dir2_0
    EXPECT_EQ(idOf(root + "/dir3_2/dir2_0/alpha.txt"), keptId);
    EXPECT_EQ(idOf(root + "/wide/entry-7-" + std::string(60, 'w')), wideId);
    EXPECT_EQ(recordOf(root + "/dir3_2/Beta Report.pdf").size, 10u);
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_GT(e->pending().ops, 0u);
    }

    checkPostings();

    // Nothing changed: nothing counted.
    reconcile();
    // Running again on the unchanged tree shows that the first reconcile stored the new sizes,
    // times and inodes. A stale value would be counted as a change each time.
    EXPECT_EQ(reconcileCounts(), std::make_pair(0, 0));
    EXPECT_EQ(dump(), after);
}

// Folders larger than a batch reach the job thread in parts: the walk and a
// reconcile still find exactly the tree, count each folder once, and give
// every part's entries their keys and repository.
TEST_F(WalkTest, FoldersListedInPartsIndexExactlyTheTree) {
    buildTree(root);
    const std::string repo = root + "/proj";
    fs::create_directories(repo + "/.git");
    for (int i = 0; i < 7; ++i) writeFile(repo + "/src" + std::to_string(i) + ".c");
    // With four entries per batch, each folder that buildTree makes is split, as it holds at least
    // six files. The wide folder alone arrives in 625 parts.
    hooks.batchEntries = 4;
    start();
    fullWalk();
    Tree want = expected();
    want.erase(repo + "/.git");  // a repository's own folder is never indexed
    EXPECT_EQ(dump(), want);
    const auto dirs = std::count_if(want.begin(), want.end(),
                                    [](auto& kv) { return kv.second == Kind::directory; });
    EXPECT_TRUE(std::regex_match(
        e->statusMessage(), std::regex("indexed " + std::to_string(want.size()) + " entries \\(" +
                                       std::to_string(dirs) + " dirs\\) in \\d+ ms")))
        << e->statusMessage();
    checkPostings();
    ASSERT_EQ(repos.count(), 1u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(recordOf(repo + "/src" + std::to_string(i) + ".c").repo_id, 1u) << i;

    const Tree before = want;
    const auto statBefore = statAll(before);
    fs::remove(root + "/wide/entry-5-" + std::string(60, 'w'));
    writeFile(root + "/wide/added");
    writeFile(repo + "/src3.c", "longer");
    Tree after = expected();
    after.erase(repo + "/.git");
    const auto [wantC, wantR] = expectedCounts(root, before, after, statBefore);
    // C is 3 here: the added file, the longer src3.c, and the wide folder whose own modification
    // time moved. Overwriting src3.c in place leaves the time of proj alone. R is 1.
    reconcile();
    EXPECT_EQ(dump(), after);
    EXPECT_EQ(reconcileCounts(), std::make_pair(wantC, wantR));
    checkPostings();
    ignorefile::forgetGit(repo);
}

TEST_F(WalkTest, AReconcileHandsNewAndChangedFilesToTheContentStore) {
    buildTree(root);
    start();
    fullWalk();
    // A full walk leaves the store to scan what it built.
    EXPECT_TRUE(e->contentChanges.empty());
    EXPECT_EQ(e->counters().last_event_ms.load(), 0u);

    fs::create_directories(root + "/added/deeper");
    writeFile(root + "/added/one.txt");
    writeFile(root + "/added/deeper/two.md");
    writeFile(root + "/dir3_2/Beta Report.pdf", "longer now");  // size changes
    reconcile();
    std::vector<std::uint32_t> want = {idOf(root + "/added/one.txt"),
                                       idOf(root + "/added/deeper/two.md"),
                                       idOf(root + "/dir3_2/Beta Report.pdf")};
    std::vector<std::uint32_t> got = e->contentChanges;
    // Workers list folders in parallel, so the order in which files are handed over is not fixed,
    // and both lists are sorted before the comparison.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);  // files only, not the new folders
    EXPECT_GT(e->counters().last_event_ms.load(), 0u);

    // Nothing changed: nothing handed over.
    e->contentChanges.clear();
    reconcile();
    EXPECT_TRUE(e->contentChanges.empty());
}

TEST_F(WalkTest, SubtreeRescanTouchesOnlyItsSubtree) {
    buildTree(root);
    start();
    fullWalk();
    fs::remove(root + "/dir3_0/x");
    fs::remove(root + "/dir3_1/x");  // outside the rescanned folder: stays
    writeFile(root + "/dir3_0/dir2_0/added");
    const State before = e->state();
    // The trailing slash is deliberate: the path must still be found although the record's path
    // has none.
    rescan(root + "/dir3_0/");
    EXPECT_EQ(e->state(), State::Ready);
    EXPECT_EQ(reconcileCounts().second, 1);
    const Tree got = dump();
    EXPECT_EQ(got.count(root + "/dir3_0/x"), 0u);
    // The file is gone from disk but its record stays, because a subtree rescan removes records
    // only below the folder it walked.
    EXPECT_EQ(got.count(root + "/dir3_1/x"), 1u);
    EXPECT_EQ(got.count(root + "/dir3_0/dir2_0/added"), 1u);

    // The new record carries the ancestor keys of the rescanned folder's chain.
    const std::uint32_t id = idOf(root + "/dir3_0/dir2_0/added");
    ix::KeyScratch k;
    // "added" does not contain "dir", so the record can be in this list only through the names of
    // the folders above it.
    ASSERT_TRUE(ix::appendKeys(k, "dir", false));
    {
        std::lock_guard lk(e->searchLock());
        for (std::uint32_t key : k.trigrams) {
            auto ids = index.mergeLists(index.triListNoScratch(key));
            EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), id));
        }
    }

    // A path that is not indexed, or not a folder, walks nothing and keeps the
    // state with its message.
    e->setState(before, "earlier summary");
    LogCapture log;
    rescan(root + "/nowhere");
    EXPECT_TRUE(log.has("subtree rescan: " + root + "/nowhere is not indexed"));
    EXPECT_EQ(e->state(), before);
    EXPECT_EQ(e->statusMessage(), "earlier summary");
    rescan(root + "/alpha.txt");
    EXPECT_EQ(e->state(), before);
    EXPECT_EQ(e->statusMessage(), "earlier summary");
}

TEST_F(WalkTest, ReconcileNeverRemovesOutsideItsRootsOrOnOfflineVolumes) {
    fs::create_directories(root + "/vol");
    writeFile(root + "/vol/f");
    writeFile(root + "/g");
    start();
    fullWalk();
    // A record outside every root (an old root, for example) stays.
    std::uint32_t outside;
    {
        std::lock_guard lk(e->searchLock());
        // Parent 0 makes this a top-level record that belongs to no configured root, so no walk of
        // these roots can list it.
        outside = *index.addRecordFull(0, "/elsewhere", Kind::directory, 0, 0, 0, 0, 0);
    }
    fs::remove(root + "/vol/f");
    fs::remove(root + "/g");
    // The files are already deleted, so only the offline answer for the root keeps their records.
    // The reconcile after it, without the hook, removes both and so shows that they had stayed
    // until then.
    hooks.isOfflinePath = [&](std::string_view p) { return p == root; };
    reconcile();
    EXPECT_EQ(reconcileCounts().second, 0) << "the root lies on an offline volume";
    hooks.isOfflinePath = nullptr;
    reconcile();
    EXPECT_EQ(reconcileCounts().second, 2);
    std::lock_guard lk(e->searchLock());
    EXPECT_TRUE(index.isLive(outside));
}

TEST_F(WalkTest, RecordsAddedDuringAReconcileStayUnlessTheirFolderGoes) {
    fs::create_directories(root + "/gone/sub");
    writeFile(root + "/gone/sub/f");
    writeFile(root + "/kept");
    start();
    fullWalk();
    // The id is read before the folder is deleted, because the hook needs it as a parent while the
    // record still exists.
    const std::uint32_t goneSub = idOf(root + "/gone/sub");
    fs::remove_all(root + "/gone");
    // What file events would add while the reconcile runs (not on disk).
    std::uint32_t early = 0, late = 0;
    hooks.onDirectory = [&](std::string_view d) {
        if (d != root) return;
        // The hook runs with no lock held and before the root is read, so taking the search lock
        // here is allowed and both records arrive while the job is under way. The listing sees
        // neither of them. early stays as its parent survives; late goes with the removed folder
        // above it.
        std::lock_guard lk(e->searchLock());
        early = *index.addRecordFull(idOfLocked(root), "event-file", Kind::file, 0, 1, 1, 1, 0);
        late = *index.addRecordFull(goneSub, "inside-gone", Kind::file, 0, 1, 1, 1, 0);
    };
    reconcile();
    hooks.onDirectory = nullptr;
    EXPECT_EQ(reconcileCounts().second, 1) << "one removed subtree: gone";
    std::lock_guard lk(e->searchLock());
    EXPECT_TRUE(index.isLive(early));
    EXPECT_FALSE(index.isLive(late));
    EXPECT_FALSE(index.isLive(goneSub));
}

// Paths longer than any path buffer: a reconcile finds the records through
// their parent and name and keeps their ids, tags and repository.
TEST_F(WalkTest, VeryLongPathsDoNotChurn) {
    const std::string seg(200, 's');
    fs::create_directories(root + "/repo/.git");
    tarnix::Fd dir(::open((root + "/repo").c_str(), O_RDONLY | O_DIRECTORY));
    std::string path = root + "/repo";
    while (path.size() + 1 + seg.size() < 4000) {
        ASSERT_EQ(::mkdirat(dir.get(), seg.c_str(), 0755), 0);
        // openat runs before the assignment replaces dir, so the parent is still open while its
        // child is looked up.
        dir = tarnix::Fd(::openat(dir.get(), seg.c_str(), O_RDONLY | O_DIRECTORY));
        path += "/" + seg;
    }
    const std::string name(250, 'L');  // the file's path passes 4,096 bytes
    tarnix::Fd f(::openat(dir.get(), name.c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(f.valid());
    ASSERT_EQ(::fsetxattr(f.get(), "user.xdg.tags", "deep", 4, 0), 0);
    writeFile(root + "/repo/short");

    start();
    fullWalk();
    std::uint32_t id = 0, dirId = 0;
    {
        std::lock_guard lk(e->searchLock());
        // The folder's path stays below 4,000 bytes and can be looked up as a path. The file is
        // then found by its hash, its parent's id and its name, which needs no full path.
        dirId = index.lookupPath(path);
        ASSERT_NE(dirId, 0u);
        id = walk::findChild(index, ix::childPathHash(path, name), dirId, name);
    }
    ASSERT_NE(id, 0u);
    ASSERT_NE(tagTable.find(id), nullptr);
    const std::uint32_t repoId = index.getRaw(id)->repo_id;
    EXPECT_NE(repoId, 0u);

    reconcile();
    // A record that could not be found again would be added as new and counted. Zero changes and
    // the same id afterwards show that it was matched.
    EXPECT_EQ(reconcileCounts(), std::make_pair(0, 0));
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_EQ(walk::findChild(index, ix::childPathHash(path, name), dirId, name), id);
        EXPECT_TRUE(index.isLive(id));
        EXPECT_EQ(index.getRaw(id)->repo_id, repoId);
    }
    ASSERT_NE(tagTable.find(id), nullptr);
    EXPECT_EQ(tagTable.name(tagTable.find(id)->ids[0]), "deep");

    f.reset();
    dir.reset();
    ignorefile::forgetGit(root + "/repo");
    tarnix::Fd top(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    removeAt(top.get(), "repo");
}

// ---- stopping, concurrency and failures --------------------------------------------------

TEST_F(WalkTest, StopEndsTheWalkAndRemovesNothing) {
    buildTree(root);
    start();
    fullWalk();
    const Tree before = dump();
    fs::remove_all(root + "/dir3_0");
    // Stops the job as soon as a worker opens a folder. What was not listed by then may still
    // exist, so a stopped reconcile must not remove anything, not even the records of dir3_0,
    // which really is gone.
    hooks.onDirectory = [&](std::string_view) {
        e->counters().shutdown.store(true, std::memory_order_release);
    };
    reconcile();
    EXPECT_EQ(e->statusMessage(), "walk stopped");
    EXPECT_EQ(e->state(), State::Ready);
    EXPECT_EQ(dump(), before);
}

TEST_F(WalkTest, NoDeadlockWhileTheBatchQueueIsFull) {
    // More folders than the batch queue holds, and the job thread kept off the
    // index by a long search once the root's folders are queued: the workers
    // fill the queue and wait. The search ends only once a worker is known to
    // wait on the full queue.
    for (int i = 0; i < 200; ++i) {
        const std::string d = root + "/d" + std::to_string(i);
        fs::create_directory(d);
        writeFile(d + "/f");
    }
    EnvGuard workers(walk::kWorkersEnv, "8");
    start();
    // 1: the root is applied and a worker opened a folder below it; 2: the
    // search holds the lock. Until then every worker waits at its folder, so
    // the queue can only fill while the search runs.
    std::atomic<int> phase{0};
    hooks.onDirectory = [&](std::string_view d) {
        // The root passes freely. If it waited too, its folders would not be queued and phase
        // would stay 0.
        if (d == root) return;
        int idle = 0;
        // Changes phase from 0 to 1 only. A plain store from a worker that comes later could set
        // it back from 2 and leave the others spinning.
        phase.compare_exchange_strong(idle, 1);
        while (phase.load() != 2) std::this_thread::yield();
    };
    std::promise<void> full;
    std::atomic<bool> fullSeen{false};
    hooks.onBatchQueueFull = [&] {
        // Several workers may find the queue full, but a promise can be set just once and a second
        // set_value would throw. The hook calls nothing in the walk, as the queue's lock is held.
        if (!fullSeen.exchange(true)) full.set_value();
    };
    // The job runs on its own thread because this thread plays the search that holds the lock
    // against it.
    std::thread job([&] { fullWalk(); });
    while (phase.load() != 1) std::this_thread::yield();
    std::unique_lock search(e->searchLock());
    phase = 2;
    // The result is kept and checked only after the lock is released and the thread joined. An
    // assertion that returned here would destroy a thread still running and end the process.
    const bool held =
        full.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    search.unlock();
    job.join();
    EXPECT_TRUE(held) << "no worker waited on the full batch queue";
    EXPECT_EQ(e->state(), State::Ready);
    EXPECT_EQ(dump(), expected());
}

TEST_F(WalkTest, HugeDirectoryIsAppliedInSlicesWithTheLockFreeBetween) {
    // At 1,024 entries per hold of the lock, 20,000 entries need at least 20 holds, which leaves
    // many gaps for a report to find the lock free.
    const int n = 20000;
    fs::create_directory(root + "/big");
    for (int i = 0; i < n; ++i) writeFile(root + "/big/f" + std::to_string(i));
    start();
    std::atomic<int> midBatch{0};
    statusProbe = [&](const tarnix_status& s) {
        if (s.state != TARNIX_STATE_WALKING) return;
        // Reported from inside the big folder's batch, with the lock free.
        if (s.walk_records > 0 && s.walk_records < static_cast<std::uint64_t>(n)) {
            std::unique_lock lk(e->searchLock(), std::try_to_lock);
            // The attempt does not block. Had the report come while another thread held the lock,
            // it would merely not be counted; one free lock is enough for the test.
            if (lk.owns_lock()) ++midBatch;
        }
    };
    fullWalk();
    statusProbe = nullptr;
    EXPECT_GE(midBatch.load(), 1);
    EXPECT_EQ(dump().size(), static_cast<std::size_t>(n) + 2);
}

// The watches go ahead of the listing on a thread of their own: every folder
// listed was watched before it was opened, its parent before it, each once.
TEST_F(WalkTest, EveryFolderIsWatchedBeforeItIsListed) {
    buildTree(root);
    start();
    std::mutex m;
    // Both hooks append to one list under one mutex. Watching and listing happen on different
    // threads, and only a common order can show which came first.
    std::vector<std::pair<char, std::string>> seen;
    hooks.watchFolder = [&](std::string_view d) {
        std::lock_guard lk(m);
        seen.emplace_back('w', d);
    };
    hooks.onDirectory = [&](std::string_view d) {
        std::lock_guard lk(m);
        seen.emplace_back('l', d);
    };
    const auto check = [&](const std::string& start) {
        std::map<std::string, std::size_t> watchedAt;
        std::set<std::string> listed;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const auto& [what, d] = seen[i];
            if (what == 'w') {
                EXPECT_TRUE(watchedAt.emplace(d, i).second) << d << " watched twice";
                // The folder the job starts from has no watched parent in this job. For the others
                // the parent must already be in the map, and since the list is read in order that
                // means it was watched earlier.
                if (d != start) {
                    EXPECT_TRUE(watchedAt.count(fs::path(d).parent_path().string()))
                        << d << " watched before its parent";
                }
            } else {
                EXPECT_TRUE(watchedAt.count(d)) << d << " listed before it was watched";
                listed.insert(d);
            }
        }
        std::set<std::string> dirs{start};
        Tree tree;
        diskTree(start, tree);
        for (const auto& [p, kind] : tree)
            if (kind == Kind::directory) dirs.insert(p);
        std::set<std::string> watched;
        for (const auto& w : watchedAt) watched.insert(w.first);
        // Comparing whole sets also catches folders that were left out and folders that should not
        // have been touched, such as the target of a link watched under the link's name.
        EXPECT_EQ(watched, dirs);
        EXPECT_EQ(listed, dirs);
        // Each job is checked on its own; with the old entries kept, every folder would appear to
        // be watched twice.
        seen.clear();
    };
    fullWalk();
    check(root);
    reconcile();
    check(root);
    rescan(root + "/dir3_1");
    check(root + "/dir3_1");
    hooks.watchFolder = nullptr;
    hooks.onDirectory = nullptr;
    EXPECT_EQ(dump(), expected());
}

// Workers wait for their folders' watches; a walk stopped meanwhile still
// ends rather than leave them waiting.
TEST_F(WalkTest, StopWhileFoldersWaitForTheirWatchesEndsTheWalk) {
    buildTree(root);
    start();
    hooks.watchFolder = [&](std::string_view d) {
        // The root gets its watch and can be listed, so the stop comes while its folders are
        // queued behind the watch thread. If the workers did not notice it, fullWalk() would not
        // return.
        if (d != root) e->counters().shutdown.store(true, std::memory_order_release);
    };
    fullWalk();
    hooks.watchFolder = nullptr;
    EXPECT_EQ(e->statusMessage(), "walk stopped");
}

TEST_F(WalkTest, RootThatDisappearsMidWalk) {
    buildTree(root);
    start();
    hooks.onDirectory = [&](std::string_view d) {
        // The root is already open when it is renamed, and an open descriptor follows the folder.
        // Its entries can still be read, while opening a folder below it by its old path fails.
        if (d == root) fs::rename(root, tmp / "moved");
    };
    fullWalk();
    hooks.onDirectory = nullptr;
    EXPECT_EQ(e->state(), State::Ready);
    // The root's own listing was taken; its folders could no longer be opened.
    const ix::Record sub = recordOf(root + "/dir3_0");
    EXPECT_NE(sub.flags & ix::flag::no_stat, 0);
    EXPECT_EQ(idOf(root + "/dir3_0/alpha.txt"), 0u);

    const std::size_t kept = dump().size();
    reconcile();
    // The same loss before the job begins is an error: the root cannot be opened, so nothing was
    // walked and no record may be removed.
    EXPECT_EQ(e->state(), State::Error);
    EXPECT_EQ(e->statusMessage(), "cannot open root " + root + ": FileNotFound");
    EXPECT_EQ(dump().size(), kept) << "no removal without a walked root";
}

// Runs `scenario` in a child process without root's privileges (permission
// bits do not stop root); returns its failure text, or nullopt when the
// privileges cannot be dropped.
std::optional<std::string> asUnprivilegedChild(const std::string& tree,
                                               const std::function<std::string()>& scenario) {
    const bool root = ::geteuid() == 0;
    if (root) {
        // The tree is handed to the user the child will become, so that it can still change
        // permissions there. lchown acts on a link itself, and the iterator leaves out the top
        // folder, which is changed separately.
        for (const auto& p : fs::recursive_directory_iterator(tree))
            if (::lchown(p.path().c_str(), 65534, 65534) != 0) return std::nullopt;
        if (::chown(tree.c_str(), 65534, 65534) != 0) return std::nullopt;
    }
    // Failures recorded by the test framework in the child stay in the child's memory, so the
    // scenario returns its failure as text and the pipe carries it to the parent.
    int pipefd[2];
    if (::pipe(pipefd) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipefd[0]);
        // The groups must be dropped before the user id, as a process without privileges may no
        // longer change them. Status 77 tells a failed drop from a failed scenario, which exits
        // with 1, and the caller then skips the test.
        if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                     ::setresuid(65534, 65534, 65534) != 0)) {
            ::_exit(77);
        }
        const std::string err = scenario();
        if (!err.empty()) (void)!::write(pipefd[1], err.data(), err.size());
        ::_exit(err.empty() ? 0 : 1);
    }
    ::close(pipefd[1]);
    std::string out;
    char buf[512];
    // The parent has closed its own write end, so reading ends when the child exits. Reading comes
    // before waitpid because a child blocked on a full pipe would not exit.
    for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    // A child killed by a signal leaves no text, so a fixed one stands in; an empty result would
    // mean success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return out.empty() ? std::string("child failed") : out;
    return std::string();
}

TEST_F(WalkTest, DirectoryUnreadableMidWalkGetsNoStatAndLosesItsEntries) {
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/b/inner");
    writeFile(root + "/a/x");
    writeFile(root + "/b/p");
    writeFile(root + "/b/inner/q");
    // The child runs as another user and must be able to pass through the temporary directory to
    // reach the tree.
    fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);

    auto result = asUnprivilegedChild(root, [&]() -> std::string {
        start();
        if (!e) return "engine";
        fullWalk();
        if (idOf(root + "/b/inner/q") == 0) return "first walk incomplete";

        // b becomes unreadable while the reconcile is under way.
        hooks.onDirectory = [&](std::string_view d) {
            // The permissions change when the root has been opened but not yet read. b is
            // therefore still listed as an entry, and only opening b itself fails.
            if (d == root) ::chmod((root + "/b").c_str(), 0);
        };
        reconcile();
        hooks.onDirectory = nullptr;
        if ((recordOf(root + "/b").flags & ix::flag::no_stat) == 0) return "b lacks no_stat";
        if (idOf(root + "/b/p") != 0 || idOf(root + "/b/inner") != 0) return "entries below b kept";
        // Two removals are counted, p and inner. The file q goes with inner and is not a removal
        // of its own.
        if (reconcileCounts().second != 2) return "removed: " + e->statusMessage();
        if (idOf(root + "/a/x") == 0) return "a/x lost";

        ::chmod((root + "/b").c_str(), 0755);
        reconcile();
        // Once b can be read again, the same record loses the flag and its contents are indexed
        // anew, so the state is not permanent.
        if ((recordOf(root + "/b").flags & ix::flag::no_stat) != 0) return "no_stat kept";
        if (idOf(root + "/b/inner/q") == 0) return "entries not back";
        // The child leaves through _exit, which runs no destructors, so the host is released here.
        e.reset();
        return "";
    });
    if (!result) GTEST_SKIP() << "cannot drop root privileges in a child";
    EXPECT_EQ(*result, "");
}

// ---- worker count ----------------------------------------------------------------------

TEST(WalkWorkers, CountFromTheEnvironment) {
    // The default passed is 5, which none of the valid values gives, so a 5 can only mean that the
    // default was used. " 12 " is trimmed to 12 and limited to 8, and "1_0" reads as 10 and
    // becomes 8 too. The twenty-digit number overflows yet counts as too large, not as unparsable.
    const struct {
        const char* value;
        unsigned want;
    } cases[] = {
        {"3", 3}, {" 12 ", 8},  {"+6", 6}, {"0", 5},    {"-2", 5},      {"", 5},
        {"x", 5}, {nullptr, 5}, {"1", 1},  {"8", 8},    {"\t2\r\n", 2}, {"1_0", 8},
        {"+", 5}, {"_1", 5},    {"1_", 5}, {"1__2", 5}, {"2 2", 5},     {"99999999999999999999", 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(walk::workerCount(c.value, 5), c.want) << (c.value ? c.value : "(unset)");
    // The result depends on the machine, so only the range is checked; it also covers the 4
    // returned when the CPU count cannot be read.
    const unsigned d = walk::defaultWorkerCount();
    EXPECT_GE(d, 2u);
    EXPECT_LE(d, 4u);
}

}  // namespace
