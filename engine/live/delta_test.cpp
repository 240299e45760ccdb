/*
 * Tests the single-path index operations against real files and folders. A test brings the tree
 * and the index to a start state, runs an operation, and compares the record, the hook calls, the
 * change count or the rescan queue with what it expects. A table of start states drives upsert;
 * separate tests cover repositories, tags, removal, git rules, missing folders and the path
 * helpers. Setup can itself record calls and count changes, so these are drained or read just
 * before the measured step. Code that uses the index or a Context directly holds the search lock;
 * upsert, id and rec are called without it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ignore/ignorefile.h"
#include "live/delta_test_util.h"

namespace delta = tarnix::delta;
namespace enginetest = tarnix::enginetest;
namespace ignorefile = tarnix::ignorefile;

namespace {

using namespace tarnix::deltatest;
namespace flag = tarnix::index::flag;

// ---- fixture helpers ----------------------------------------------------------------

// Adds a record for `rel` by hand (its folder must have one), with the stat
// of the item when it exists.
std::uint32_t insertRecord(DeltaFixture& f, const std::string& rel, Kind kind,
                           std::uint8_t flags = 0) {
    // lstat describes a symbolic link itself, not its target. When it fails, the record is still
    // added, with zero size, time and serial, so a test can index a path that cannot exist on
    // disk.
    struct stat st {};
    const bool has = ::lstat(f.abs(rel).c_str(), &st) == 0;
    std::lock_guard lk(f.e->searchLock());
    auto& ix = f.e->index();
    // "d/new.txt" splits into folder "d" and name "new.txt"; a name without a slash gets the empty
    // folder, which abs() turns into the root.
    const auto slash = rel.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : rel.substr(0, slash);
    const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
    const std::uint32_t parent = ix.lookupPath(f.abs(dir));
    EXPECT_NE(parent, 0u) << dir;
    // Goes straight to the index instead of through Delta::insert, so a test can set up records
    // that the path rules would refuse. The time is seconds scaled to nanoseconds plus the rest:
    // 12345 s and 0 ns give 12,345,000,000,000.
    auto id = ix.addRecordFull(
        parent, name, kind, flags, has ? static_cast<std::uint64_t>(st.st_size) : 0,
        has ? st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec : 0, has ? st.st_ino : 0, 0);
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and do
    // not compile in a function that returns one.
    EXPECT_TRUE(id);
    return *id;
}

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: an empty string matches at each position and the loop
// would not end.
std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// ---- upsert table -----------------------------------------------------------------------

struct UpsertCase {
    // Also the GoogleTest case name, so it must be unique and made of letters, digits and
    // underscores. A name containing "Replaced" further tells the test to expect a new record id.
    const char* name;
    std::function<void(DeltaFixture&)> before;  // brings the tree and the index to the start state
    std::string path;                           // relative to the root, as handed to upsert
    std::optional<Kind> kind;                   // the record afterwards; none: no record
    // The hook calls in order: "{p}" is the trimmed full path, "{id}" the record's id.
    std::vector<std::string> calls;
    std::uint32_t changes;  // counted by the upsert itself
    // The whole queue length, not a difference, so `before` must leave no rescan queued.
    std::size_t rescans;    // queued afterwards
};

// Cases print as their names.
void PrintTo(const UpsertCase& c, std::ostream* os) {
    *os << c.name;
}

class UpsertTable : public DeltaFixture, public ::testing::WithParamInterface<UpsertCase> {};

// Runs one row: `before` builds the start state, the baselines are taken, upsert runs once, and
// the outcome is compared with the row.
TEST_P(UpsertTable, BringsTheIndexInLineWithThePath) {
    const UpsertCase& tc = GetParam();
    tc.before(*this);
    // Throws away the calls made by the setup, so that only those of the upsert are compared
    // below.
    takeCalls();
    const std::uint32_t before = pending();
    // 0 when the path has no record yet; the identity check at the end then does not apply.
    const std::uint32_t oldId = id(tc.path);

    ASSERT_TRUE(upsert(abs(tc.path)));

    // The hooks are expected to report the path without trailing slashes, so "f.txt//" must show
    // up as ".../f.txt".
    const std::string trimmed(tarnix::index::trimTrailingSlashes(abs(tc.path)));
    const std::optional<Record> r = rec(tc.path);
    if (tc.kind) {
        ASSERT_TRUE(r) << "no record";
        EXPECT_EQ(r->kind, *tc.kind);
    } else {
        EXPECT_FALSE(r) << "record left";
    }
    // Read after the upsert, since a new or replaced record gets its id only there; "{id}" in the
    // expected calls stands for this one.
    const std::uint32_t nowId = id(tc.path);
    std::vector<std::string> want;
    for (const std::string& c : tc.calls)
        want.push_back(replaceAll(replaceAll(c, "{p}", trimmed), "{id}", std::to_string(nowId)));
    // Comparing the whole vectors checks the order of the calls and that there are no extra ones.
    EXPECT_EQ(takeCalls(), want);
    EXPECT_EQ(pending() - before, tc.changes);
    EXPECT_EQ(rescans(), tc.rescans);
    // Both sides are booleans: for "ModifiedFile" the name lacks "Replaced", so the ids must be
    // equal; for "FileReplacedByFolder" it is found, so they must differ.
    if (oldId != 0 && tc.kind && r) {
        // A refresh keeps the record; a change of kind replaces it.
        EXPECT_EQ(nowId == oldId, std::string(tc.name).find("Replaced") == std::string::npos);
    }
}

// A history line is the kind, the old path and the new path with spaces between. A creation has no
// old path, hence the two spaces in "history create  {p}"; a deletion has no new path, hence the
// space at its end.
const UpsertCase kUpsertCases[] = {
    {"NewFile",
     [](auto& f) { f.write("f.txt"); },
     "f.txt",
     Kind::file,
     {"history create  {p}", "changed {id}"},
     1,
     0},
    {"NewFolderQueuesItsRescan",
     [](auto& f) { f.mkdir("d"); },
     "d",
     Kind::directory,
     {"history create  {p}"},
     1,
     1},
    {"NewSymlink",
     [](auto& f) { ASSERT_EQ(::symlink("nowhere", f.abs("l").c_str()), 0); },
     "l",
     Kind::symlink,
     {"history create  {p}"},
     1,
     0},
    {"PackageExtensionInCapitals",
     [](auto& f) { f.mkdir("Tool.APP/Contents"); },
     "Tool.APP",
     Kind::package,
     {"history create  {p}"},
     1,
     0},
    {"TrailingSlashes",
     [](auto& f) { f.write("f.txt"); },
     "f.txt//",
     Kind::file,
     {"history create  {p}", "changed {id}"},
     1,
     0},
    {"BelowUnindexedFoldersCreatesThemFirst",
     [](auto& f) { f.write("a/b/c.txt"); },
     "a/b/c.txt",
     Kind::file,
     {"history create  {p}", "changed {id}"},
     3,
     0},
    {"ModifiedFile",
     [](auto& f) {
         f.indexed("f.txt");
         f.write("f.txt", "longer text");
     },
     "f.txt",
     Kind::file,
     {"changed {id}"},
     1,
     0},
    {"UnchangedFile", [](auto& f) { f.indexed("f.txt"); }, "f.txt", Kind::file, {}, 0, 0},
    {"OnlyTheHiddenBitDiffers",
     [](auto& f) {
         // insertRecord takes the file's real size and time, so the hidden bit, set although the
         // name has no leading dot, is all that the refresh has to correct. That counts as a
         // change of the index, but calls no changed hook, as the content is the same.
         f.write("f.txt");
         insertRecord(f, "f.txt", Kind::file, flag::hidden | flag::no_stat);
     },
     "f.txt",
     Kind::file,
     {},
     1,
     0},
    {"FileReplacedByFolder",
     [](auto& f) {
         // The path holds a file in the index and a folder on disk. Removal and creation count one
         // change each, which makes 2, and the new folder queues one rescan. The history gets the
         // creation but no deletion, since the path still exists.
         f.indexed("x");
         f.rm("x");
         f.mkdir("x");
     },
     "x",
     Kind::directory,
     {"removed {p}", "history create  {p}"},
     2,
     1},
    {"Vanished",
     [](auto& f) {
         f.indexed("f.txt");
         f.rm("f.txt");
     },
     "f.txt",
     std::nullopt,
     {"history delete {p} ", "removed {p}"},
     1,
     0},
    {"VanishedOnAnOfflineVolumeStays",
     [](auto& f) {
         // The file is gone just as in the case before, but its volume is marked offline, so its
         // absence proves nothing and the record must stay.
         f.indexed("f.txt");
         f.rm("f.txt");
         f.offlineVolume("");
     },
     "f.txt",
     Kind::file,
     {},
     0,
     0},
    {"FifoLosesItsRecordWithoutHistory",
     [](auto& f) {
         // A named pipe has no record kind. The path still exists, so the record goes without a
         // deletion in the history.
         f.indexed("p");
         f.rm("p");
         ASSERT_EQ(::mkfifo(f.abs("p").c_str(), 0600), 0);
     },
     "p",
     std::nullopt,
     {"removed {p}"},
     1,
     0},
    {"ExcludedPathLosesItsRecord",
     [](auto& f) {
         // The record is added by hand because the rules exclude this name and upsert would not
         // create one. The file stays on disk, so again no deletion reaches the history.
         f.write(".hidden");
         insertRecord(f, ".hidden", Kind::file);
     },
     ".hidden",
     std::nullopt,
     {"removed {p}"},
     1,
     0},
    {"NewExcludedPathGetsNoRecord",
     [](auto& f) { f.write(".hidden"); },
     ".hidden",
     std::nullopt,
     {},
     0,
     0},
    {"ChangedFolderWithNoStatQueuesItsRescan",
     [](auto& f) {
         f.mkdir("d");
         insertRecord(f, "d", Kind::directory, flag::no_stat);
         // The folder's time and size change with a new entry.
         f.write("d/new.txt");
         // The first entry is the access time, the second the modification time. Setting it to a
         // fixed 12345 s makes it differ from the recorded time for certain; it must come after
         // the write, which updates the folder's time itself.
         struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.abs("d").c_str(), times, 0), 0);
     },
     "d",
     Kind::directory,
     {"changed {id}"},
     1,
     1},
    {"ChangedFolderWithoutNoStatIsOnlyRefreshed",
     [](auto& f) {
         // The same time change as in the case above, but without no_stat on the record: the
         // record is refreshed and no rescan is queued.
         f.mkdir("d");
         insertRecord(f, "d", Kind::directory);
         struct timespec times[2] = {{0, UTIME_NOW}, {12345, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, f.abs("d").c_str(), times, 0), 0);
     },
     "d",
     Kind::directory,
     {"changed {id}"},
     1,
     0},
};

INSTANTIATE_TEST_SUITE_P(Delta, UpsertTable, ::testing::ValuesIn(kUpsertCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- upsert: beyond the table ------------------------------------------------------------

using DeltaTest = DeltaFixture;

// The name fills what the root and one slash leave of 4096 bytes: a root of 20 bytes gives 4096 -
// 20 - 1 = 4075 letters. The system's limit includes the closing zero byte, so lstat fails for
// this path.
TEST_F(DeltaTest, PathOfMaximumLengthCountsAsVanished) {
    // 4,096 bytes: no such path can exist, so its record goes.
    const std::string name(4096 - root.size() - 1, 'n');
    const std::uint32_t r = insertRecord(*this, name, Kind::file);
    // The index itself has no trouble with the long path: the record can be found, so its loss
    // below is the work of upsert.
    ASSERT_EQ(id(name), r);
    takeCalls();
    ASSERT_TRUE(upsert(abs(name)));
    EXPECT_FALSE(live(r));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"history delete " + abs(name) + " ",
                                                     "removed " + abs(name)}));
}

// Checks how far a new repository id spreads: over the records below the marker's folder, down to
// 255 levels, and not to siblings or to the outer repository.
TEST_F(DeltaTest, GitMarkerMakesItsFolderARepository) {
    // outer/ is a repository already; inner/ becomes one inside it.
    mkdir("outer/.git");
    write("outer/inner/src/a.c");
    write("outer/inner/b.c");
    write("outer/other.c");
    const std::uint32_t outer = insertRecord(*this, "outer", Kind::directory);
    {
        std::lock_guard lk(e->searchLock());
        // Registers outer/ by hand and stores the id in its record. Records created below it
        // afterwards inherit that id from their parents, which the loop below relies on.
        auto reg = e->repos().registerRoot(outer);
        ASSERT_TRUE(reg);
        (*e->index().getMut(outer))->repo_id = *reg;
    }
    for (const char* p : {"outer/inner/src/a.c", "outer/inner/b.c", "outer/other.c"})
        ASSERT_TRUE(upsert(abs(p)));
    const std::uint32_t outerRepo = rec("outer")->repo_id;
    ASSERT_NE(outerRepo, 0u);
    ASSERT_EQ(rec("outer/inner/src/a.c")->repo_id, outerRepo);

    // A chain deeper than 255 levels below inner/, by hand.
    std::uint32_t deep = id("outer/inner");
    {
        std::lock_guard lk(e->searchLock());
        // Starting from inner/, round i adds the folder at level i + 1, so `deep` ends at level
        // 256 and its parent is at level 255. These folders exist only in the index.
        for (int i = 0; i < 256; ++i) {
            deep = *e->index().addRecordFull(deep, "z", Kind::directory, 0, 0, 0, 0, 1);
            (*e->index().getMut(deep))->repo_id = outerRepo;
        }
    }

    // The marker appears on disk only now, after the records below inner/ have taken the outer id,
    // so the upsert has to relabel existing records.
    mkdir("outer/inner/.git");
    takeCalls();
    const std::uint32_t before = pending();
    ASSERT_TRUE(upsert(abs("outer/inner/.git")));

    const std::uint32_t innerRepo = rec("outer/inner")->repo_id;
    EXPECT_NE(innerRepo, 0u);
    EXPECT_NE(innerRepo, outerRepo);
    EXPECT_EQ(rec("outer/inner/src")->repo_id, innerRepo);
    EXPECT_EQ(rec("outer/inner/src/a.c")->repo_id, innerRepo);
    EXPECT_EQ(rec("outer/inner/b.c")->repo_id, innerRepo);
    EXPECT_EQ(rec("outer/other.c")->repo_id, outerRepo);
    EXPECT_EQ(rec("outer")->repo_id, outerRepo);
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_EQ(e->index().getRaw(deep)->repo_id, outerRepo) << "256 levels below keeps its id";
        // Level 255 is the last one relabelled; together with the check above, this pins the limit
        // from both sides.
        EXPECT_EQ(e->index().getRaw(e->index().getRaw(deep)->parent)->repo_id, innerRepo);
    }
    EXPECT_EQ(id("outer/inner/.git"), 0u) << "the marker itself gets no record";
    // Making the folder a repository counts as one change, however many records below it get the
    // new id.
    EXPECT_EQ(pending() - before, 1u);
    EXPECT_TRUE(takeCalls().empty());
    // outer/, registered by hand, and inner/, registered by the upsert.
    EXPECT_EQ(e->counters().repo_count.load(), 2u);

    // Seen again: nothing changes.
    ASSERT_TRUE(upsert(abs("outer/inner/.git")));
    EXPECT_EQ(pending() - before, 1u);
    EXPECT_EQ(rec("outer/inner")->repo_id, innerRepo);
}

TEST_F(DeltaTest, NewFileInARepositoryTakesItsId) {
    mkdir("r/.git");
    mkdir("r/src");
    // Neither r/ nor the marker is indexed yet: the upsert creates the record of r/ and makes it a
    // repository root.
    ASSERT_TRUE(upsert(abs("r/.git")));
    const std::uint32_t repoId = rec("r")->repo_id;
    ASSERT_NE(repoId, 0u);
    // r/src has no record either, so it is created on the way to x.c; the id passes from r/ to src
    // and from there to the file.
    indexed("r/src/x.c");
    EXPECT_EQ(rec("r/src")->repo_id, repoId);
    EXPECT_EQ(rec("r/src/x.c")->repo_id, repoId);
}

TEST_F(DeltaTest, TagsAreRefreshedAndCountedWhenTheyChange) {
    write("t.txt");
    // The tags live in extended attributes, which not each file system supports; without them
    // there is nothing to test.
    if (!setTags("t.txt", "Red,blue")) GTEST_SKIP() << "no user extended attributes here";
    const std::uint32_t before = pending();
    ASSERT_TRUE(upsert(abs("t.txt")));
    const std::uint32_t r = id("t.txt");
    const auto names = [&] { return tagNames(r); };
    // Tag names are kept in lower case, "Red" becoming "red", and in the order of the file.
    EXPECT_EQ(names(), (std::vector<std::string>{"red", "blue"}));
    EXPECT_EQ(pending() - before, 2u) << "the record and its tags";

    // Unchanged file and tags: nothing counted.
    ASSERT_TRUE(upsert(abs("t.txt")));
    EXPECT_EQ(pending() - before, 2u);

    // Only the tags change: the record stays, one change.
    ASSERT_TRUE(setTags("t.txt", "green"));
    // The file's content is untouched, so the third change comes from the tags alone.
    ASSERT_TRUE(upsert(abs("t.txt")));
    EXPECT_EQ(names(), (std::vector<std::string>{"green"}));
    EXPECT_EQ(pending() - before, 3u);
    EXPECT_EQ(id("t.txt"), r);

    // Without the option nothing is read.
    options.index_tags = false;
    {
        // The configuration is part of what the search lock guards, so it is swapped while the
        // lock is held.
        std::lock_guard lk(e->searchLock());
        ASSERT_TRUE(e->applyConfig(options, support));
    }
    ASSERT_TRUE(setTags("t.txt", "yellow"));
    ASSERT_TRUE(upsert(abs("t.txt")));
    // The file now says yellow, but with tags turned off the stored set is neither refreshed nor
    // cleared.
    EXPECT_EQ(names(), (std::vector<std::string>{"green"}));
}

TEST_F(DeltaTest, RefreshKeepsTheOtherFlagBitsAndTheRecord) {
    write("f.txt");
    // no_stat is a bit the refresh does not derive from the file, so it shows whether the other
    // bits survive.
    const std::uint32_t r = insertRecord(*this, "f.txt", Kind::file, flag::no_stat);
    indexed("f.txt", "grown");
    const Record after = *rec("f.txt");
    EXPECT_EQ(id("f.txt"), r);
    // The five bytes of "grown", read from the file by the refresh.
    EXPECT_EQ(after.size, 5u);
    EXPECT_EQ(after.ino, ino("f.txt"));
    EXPECT_EQ(after.flags, flag::no_stat);
}

// ---- removeOrRefresh and the git policy -------------------------------------------------

TEST_F(DeltaTest, RemovedPathThatExistsAgainIsRefreshed) {
    indexed("f.txt");
    const std::uint32_t r = id("f.txt");
    // The file is still there when its removal is reported, as when a program deletes and rewrites
    // it; the record must keep its id and see only a change.
    write("f.txt", "changed");
    takeCalls();
    ASSERT_TRUE(removeOrRefresh(abs("f.txt")));
    EXPECT_EQ(id("f.txt"), r);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"changed " + std::to_string(r)}));

    rm("f.txt");
    // Now the path is really gone: the history is told first, then the removal hook.
    ASSERT_TRUE(removeOrRefresh(abs("f.txt")));
    EXPECT_EQ(id("f.txt"), 0u);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"history delete " + abs("f.txt") + " ",
                                                     "removed " + abs("f.txt")}));
    // Nothing left to remove: no hook.
    ASSERT_TRUE(removeOrRefresh(abs("f.txt")));
    EXPECT_TRUE(takeCalls().empty());
}

// A removal reported because a volume went away must not empty the index: record and count stay as
// they were.
TEST_F(DeltaTest, RemovedPathOnAnOfflineVolumeKeepsItsRecord) {
    indexed("vol/f.txt");
    rm("vol");
    offlineVolume("vol");
    const std::uint32_t before = pending();
    ASSERT_TRUE(removeOrRefresh(abs("vol/f.txt")));
    EXPECT_NE(id("vol/f.txt"), 0u);
    EXPECT_EQ(pending(), before);
}

TEST_F(DeltaTest, GitPolicyEventsQueueARescanOfTheirFolder) {
    // The folders a1 to a5 are not created: the decision rests on the last name alone, which must
    // be exactly ".git" or ".gitignore" once trailing slashes are cut.
    struct Case {
        std::string path;
        std::size_t queued;
    };
    const Case cases[] = {{abs("a1/.gitignore"), 1},
                          {abs("a2/.git"), 1},
                          {abs("a3/.git//"), 1},
                          {abs("a4/.gitignore.bak"), 0},
                          {abs("a5/x.git"), 0}};
    // Held to the end of the test, since a Context is valid only while its caller keeps the search
    // lock.
    std::lock_guard lk(e->searchLock());
    delta::Context ctx(*e);
    for (const Case& c : cases) {
        e->rescans.clear();
        ASSERT_TRUE(delta::noteGitPolicyChanged(ctx, c.path));
        EXPECT_EQ(e->rescans.size(), c.queued) << c.path;
        if (c.queued == 1) {
            // The queued folder is the parent of the trimmed path: ".../a3/.git//" becomes
            // ".../a3/.git" and queues ".../a3".
            EXPECT_EQ(e->rescans[0], *delta::parentOf(tarnix::index::trimTrailingSlashes(c.path)))
                << c.path;
        }
    }
    // A top-level name's folder is "/".
    e->rescans.clear();
    ASSERT_TRUE(delta::noteGitPolicyChanged(ctx, "/.gitignore"));
    EXPECT_EQ(e->rescans, std::vector<std::string>{"/"});
}

TEST_F(DeltaTest, GitignoreEventDropsTheCachedRules) {
    mkdir("repo/.git");
    write("repo/.gitignore", "*.log\n");
    const std::string repo = abs("repo");
    // The first question reads .gitignore and fills the cache, so the rewritten file below goes
    // unnoticed until an event drops the rules.
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a.log", false));
    write("repo/.gitignore", "*.tmp\n");
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a.log", false)) << "cached";
    ASSERT_TRUE(upsert(abs("repo/.gitignore")));
    // Both answers flip together: *.log no longer matches and *.tmp does, so the rules were read
    // again after the upsert.
    EXPECT_FALSE(ignorefile::gitPathIgnored(repo, "a.log", false));
    EXPECT_TRUE(ignorefile::gitPathIgnored(repo, "a.tmp", false));
    ASSERT_TRUE(upsert(abs("repo/.git")));  // the marker drops them too
    (void)ignorefile::forgetGit(repo);
}

// ---- ensureDir -------------------------------------------------------------------------------

TEST_F(DeltaTest, EnsureDirCreatesMissingFoldersFromTheTop) {
    mkdir("a/b/c");
    write("a/file");
    std::lock_guard lk(e->searchLock());
    delta::Context ctx(*e);
    const std::uint32_t before = e->pending().ops;
    // The trailing slash must not matter. None of the three folders has a record, so one call
    // creates a, a/b and a/b/c and returns the id of the last.
    auto got = delta::ensureDir(ctx, abs("a/b/c/"));
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    const auto& ix = e->index();
    const std::uint32_t a = ix.lookupPath(abs("a"));
    const std::uint32_t b = ix.lookupPath(abs("a/b"));
    EXPECT_EQ(ix.lookupPath(abs("a/b/c")), **got);
    // Ids grow as records are added, so a < b < c shows that each parent came before its child.
    EXPECT_TRUE(a != 0 && a < b && b < **got) << "top down";
    EXPECT_EQ(ix.getRaw(b)->parent, a);
    EXPECT_EQ(e->pending().ops - before, 3u);
    EXPECT_TRUE(e->rescans.empty());
    EXPECT_TRUE(e->calls.empty()) << "no history, no hooks";

    // Present already: its id, nothing counted.
    auto again = delta::ensureDir(ctx, abs("a/b"));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, b);
    EXPECT_EQ(e->pending().ops - before, 3u);

    // Nothing for a file, a missing folder, an excluded one, or one outside the roots.
    for (const std::string& p : {abs("a/file"), abs("a/missing/x"), abs("a/.hid"),
                                 abs("node_modules"), std::string("/usr"), std::string("/")}) {
        // The outcome is a success holding no id, not an error: the caller can tell a folder that
        // gets no record from a failure.
        auto none = delta::ensureDir(ctx, p);
        ASSERT_TRUE(none);
        EXPECT_FALSE(*none) << p;
    }
    EXPECT_EQ(e->pending().ops - before, 3u);
}

// ---- Delta, statPath, isRoot ----------------------------------------------------------------

TEST_F(DeltaTest, InsertAndRemoveCountTheirChanges) {
    std::lock_guard lk(e->searchLock());
    // A count of its own, starting at zero, so the numbers below belong to this Delta alone and
    // not to the engine.
    tarnix::PendingChanges pend;
    delta::Delta d(pend, &e->index());

    // The folder has no record, so insert fails before it changes anything and must not count.
    auto missing = d.insert({abs("nowhere"), "x", 1, 2, 3, Kind::file, 0});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), tarnix::Error::ParentNotIndexed);
    EXPECT_EQ(pend.ops, 0u);

    // Slashes at the end of the folder are ignored, so the parent found is the root's record.
    auto added = d.insert({root + "///", "new.txt", 7, 8, 9, Kind::file, flag::hidden});
    ASSERT_TRUE(added);
    EXPECT_EQ(pend.ops, 1u);
    EXPECT_NE(pend.first_change_ms, 0u);
    // The first change sets both times; a later one moves only the last, which may still fall in
    // the same millisecond.
    EXPECT_EQ(pend.first_change_ms, pend.last_change_ms);
    const Record& r = *e->index().getRaw(*added);
    EXPECT_EQ(r.parent, rootId);
    EXPECT_EQ(r.size, 7u);
    EXPECT_EQ(r.mtime_ns, 8);
    EXPECT_EQ(r.ino, 9u);
    EXPECT_EQ(r.flags, flag::hidden);
    EXPECT_EQ(e->index().lookupPath(abs("new.txt")), *added);

    auto gone = d.remove(abs("new.txt") + "/");
    ASSERT_TRUE(gone);
    EXPECT_TRUE(*gone);
    EXPECT_EQ(pend.ops, 2u);
    EXPECT_GE(pend.last_change_ms, pend.first_change_ms);
    // A path without a record is an ordinary answer, false, and leaves the count at 2.
    auto again = d.remove(abs("new.txt"));
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(pend.ops, 2u);

    // Without an index both operations report NoIndex instead of touching the null pointer.
    delta::Delta none(pend, nullptr);
    EXPECT_EQ(none.insert({root, "y", 0, 0, 0, Kind::file, 0}).error(), tarnix::Error::NoIndex);
    EXPECT_EQ(none.remove(root).error(), tarnix::Error::NoIndex);
}

TEST_F(DeltaTest, InsertTakesTheParentsRepositoryAndKeys) {
    std::lock_guard lk(e->searchLock());
    auto& ix = e->index();
    (*ix.getMut(rootId))->repo_id = 4;
    delta::Delta d(e->pending(), &ix);
    // The root's id 4 is registered nowhere; the new record must simply copy it from its parent.
    auto added = d.insert({root, "zqxfile", 0, 0, 0, Kind::file, 0});
    ASSERT_TRUE(added);
    EXPECT_EQ(ix.getRaw(*added)->repo_id, 4u);
    // "zqx" is the first trigram of "zqxfile"; finding the new id in its list shows that insert
    // added the search keys along with the record.
    const auto lists = ix.triListNoScratch(tarnix::index::trigramKey('z', 'q', 'x'));
    const auto ids = ix.mergeLists(lists);
    EXPECT_NE(std::find(ids.begin(), ids.end(), *added), ids.end());
    ix.resetArena(0);
}

TEST(StatPath, KindsFlagsAndLimits) {
    enginetest::TempDir t;
    const std::string d = t.path();
    // A folder counts as a package only with a known extension, compared without regard to case,
    // and bundle content inside, here Contents.
    std::filesystem::create_directories(d + "/Tool.APP/Contents");
    std::filesystem::create_directories(d + "/issue22295.pkg");
    std::filesystem::create_directories(d + "/.app");
    std::filesystem::create_directories(d + "/plain");
    std::ofstream(d + "/.hidden.txt") << "four";
    // The target exists and is a folder, so following the link would give a directory; the
    // expected symlink kind shows that it is not followed.
    ASSERT_EQ(::symlink("plain", (d + "/link").c_str()), 0);
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);

    auto st = delta::statPath(d + "/Tool.APP");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, Kind::package);
    st = delta::statPath(d + "/issue22295.pkg");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, Kind::directory) << "no bundle content: an ordinary folder";
    st = delta::statPath(d + "/.app");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, Kind::directory) << "the name must be longer than the extension";
    EXPECT_EQ(st->flags, flag::hidden);
    st = delta::statPath(d + "/plain");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, Kind::directory);
    EXPECT_EQ(st->flags, 0);
    st = delta::statPath(d + "/link");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, Kind::symlink) << "a final link is not followed";
    st = delta::statPath(d + "/.hidden.txt");
    ASSERT_TRUE(st);
    EXPECT_EQ(st->kind, Kind::file);
    EXPECT_EQ(st->size, 4u);
    EXPECT_EQ(st->flags, flag::hidden);
    struct stat raw {};
    ASSERT_EQ(::lstat((d + "/.hidden.txt").c_str(), &raw), 0);
    EXPECT_EQ(st->ino, raw.st_ino);
    EXPECT_EQ(st->mtime_ns, raw.st_mtim.tv_sec * 1'000'000'000 + raw.st_mtim.tv_nsec);

    EXPECT_FALSE(delta::statPath(d + "/fifo"));
    EXPECT_FALSE(delta::statPath(d + "/missing"));
    // The length is checked before slashes are trimmed: one byte over kPathMax gives nothing,
    // although the path would shrink to "/", while exactly kPathMax slashes pass.
    EXPECT_FALSE(delta::statPath(std::string(tarnix::kPathMax + 1, '/')));
    EXPECT_TRUE(delta::statPath(std::string(tarnix::kPathMax, '/')))
        << "a long path of slashes is /";
}

// parentOf trims first: "/a/b//" becomes "/a/b" and gives "/a", while "///" becomes "/", which has
// no parent.
TEST(PathHelpers, ParentAndRoot) {
    EXPECT_EQ(delta::parentOf("/a/b//"), "/a");
    EXPECT_EQ(delta::parentOf("/a"), "/");
    EXPECT_FALSE(delta::parentOf("/"));
    EXPECT_FALSE(delta::parentOf("///"));
    EXPECT_FALSE(delta::parentOf("name"));
    // Only the root loses its trailing slash, so "/home/u" matches and "/home/u/" does not. The
    // test is for equality, not for lying below: "/home" is no root although "/" is one.
    const std::vector<std::string> roots = {"/home/u/", "/"};
    EXPECT_TRUE(delta::isRoot(roots, "/home/u"));
    EXPECT_TRUE(delta::isRoot(roots, "/"));
    EXPECT_FALSE(delta::isRoot(roots, "/home/U"));
    EXPECT_FALSE(delta::isRoot(roots, "/home/u/"));
    EXPECT_FALSE(delta::isRoot(roots, "/home"));
}

}  // namespace
