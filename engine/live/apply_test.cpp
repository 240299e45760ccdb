/*
 * Applies batches of file-system events to an index over a temporary tree and compares both the
 * hook calls and the resulting records with what is expected. Table cases run in a fixed order:
 * index a starting tree, drop the calls that made, change the tree, apply the events, then check
 * calls and index. Values needed across those steps travel in globals reset for each case. The
 * tests after the table cover what one batch cannot show: options, several batches in a row, the
 * full table of rename sources, rescans of roots, counters and a failing batch.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "live/delta_test_util.h"

namespace delta = tarnix::delta;
namespace enginetest = tarnix::enginetest;
namespace tags = tarnix::tags;

namespace {

using namespace tarnix::deltatest;
using delta::FsEventKind;
namespace flag = tarnix::index::flag;

using Events = std::vector<delta::FsEvent>;
using Calls = std::vector<std::string>;

std::string str(std::uint32_t v) {
    return std::to_string(v);
}

// ---- batches on a temporary tree ---------------------------------------------------------

struct BatchCase {
    const char* name;
    std::function<void(DeltaFixture&)> before;  // tree and index before; its hook calls are dropped
    std::function<Events(DeltaFixture&)> change;  // changes the tree, returns the events
    // A function and not a ready list, because the texts contain record ids that are given out
    // only while the batch is applied; it runs after that.
    std::function<Calls(DeltaFixture&)> calls;    // the hook calls expected, in order
    std::function<void(DeltaFixture&)> check;     // the index afterwards
};

// Cases print as their names.
void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchTable : public DeltaFixture, public ::testing::WithParamInterface<BatchCase> {};

// What the cases remember from `before` for `check`.
std::uint32_t g_old = 0;
// Ids of the records a case starts with; the steps are separate lambdas without captures, so they
// cannot hand these on themselves.
std::uint32_t g_old2 = 0;
// A copy, not a pointer: the record it was taken from is dead by the time the check runs.
Record g_kept;

TEST_P(BatchTable, AppliesTheEvents) {
    const BatchCase& tc = GetParam();
    // The globals outlive the fixture, so without this reset a case could pass on an id left by
    // the one before.
    g_old = g_old2 = 0;
    g_kept = {};
    tc.before(*this);
    takeCalls();
    const Events events = tc.change(*this);
    // Stops here on failure: the expected calls look up ids of items that a failed batch may not
    // have recorded.
    ASSERT_TRUE(apply(events));
    EXPECT_EQ(misses, 0u) << "the file system was asked with the search lock held";
    EXPECT_EQ(takeCalls(), tc.calls(*this));
    tc.check(*this);
}

// A history line reads "history", the action, the old path and the new path, with a space between
// each. A creation has no old path, hence the two spaces after "create"; a deletion has no new
// one, hence the space at its end.
const BatchCase kBatchCases[] = {
    {"CreateModifyRemove", [](auto& f) { f.indexed("b.txt"); },
     [](auto& f) {
         // The file is complete before either event is applied, so the created event already
         // records its final state. The modified event then finds nothing different, and a.txt
         // yields one "changed" call, not two.
         f.write("a.txt");
         f.rm("b.txt");
         return Events{f.ev(FsEventKind::created, "a.txt"), f.ev(FsEventKind::modified, "a.txt"),
                       f.ev(FsEventKind::removed, "b.txt")};
     },
     [](auto& f) {
         return Calls{"history create  " + f.abs("a.txt"), "changed " + str(f.id("a.txt")),
                      "history delete " + f.abs("b.txt") + " ", "removed " + f.abs("b.txt")};
     },
     [](auto& f) {
         EXPECT_NE(f.id("a.txt"), 0u);
         EXPECT_EQ(f.id("b.txt"), 0u);
     }},

    {"FileInNewFoldersGetsTheFoldersFirst", [](auto&) {},
     [](auto& f) {
         f.write("a/b/c.txt");
         return Events{f.ev(FsEventKind::created, "a/b/c.txt")};
     },
     [](auto& f) {
         // The records for a and a/b are made on the way to the file and are not reported: neither
         // folder appears in the history or in a "changed" call.
         return Calls{"history create  " + f.abs("a/b/c.txt"), "changed " + str(f.id("a/b/c.txt"))};
     },
     [](auto& f) {
         EXPECT_NE(f.id("a"), 0u);
         EXPECT_NE(f.id("a/b"), 0u);
         EXPECT_NE(f.id("a/b/c.txt"), 0u);
     }},

    {"FileRenamedInPlace",
     [](auto& f) {
         // Five bytes of content, then a repository id, a flag and a tag set by hand below. None
         // of the last three can be read from the file, so finding them afterwards proves they
         // were carried over from the old record.
         f.indexed("old.txt", "12345");
         g_old = f.id("old.txt");
         std::lock_guard lk(f.e->searchLock());
         (*f.e->index().getMut(g_old))->repo_id = 7;
         (*f.e->index().getMut(g_old))->flags |= flag::no_stat;
         tags::RawTags raw;
         raw.push("red");
         ASSERT_TRUE(f.e->tags().put(g_old, raw));
         g_kept = *f.e->index().getRaw(g_old);
     },
     [](auto& f) { return f.renamed("old.txt", "zqxnew.txt"); },
     [](auto& f) {
         return Calls{"history rename " + f.abs("old.txt") + " " + f.abs("zqxnew.txt"),
                      "removed " + f.abs("old.txt"), "changed " + str(f.id("zqxnew.txt"))};
     },
     [](auto& f) {
         const std::uint32_t n = f.id("zqxnew.txt");
         ASSERT_NE(n, 0u);
         EXPECT_NE(n, g_old) << "a renamed file gets a new record";
         EXPECT_FALSE(f.live(g_old));
         EXPECT_EQ(f.id("old.txt"), 0u);
         const Record r = *f.rec("zqxnew.txt");
         EXPECT_EQ(r.size, g_kept.size);
         EXPECT_EQ(r.mtime_ns, g_kept.mtime_ns);
         EXPECT_EQ(r.ino, g_kept.ino);
         EXPECT_EQ(r.repo_id, 7u);
         EXPECT_EQ(r.flags, flag::no_stat) << "flags other than hidden are kept";
         std::lock_guard lk(f.e->searchLock());
         const tags::TagSet* moved = f.e->tags().find(n);
         ASSERT_NE(moved, nullptr) << "the tags go with the file";
         ASSERT_EQ(moved->count, 1);
         EXPECT_EQ(f.e->tags().name(moved->ids[0]), "red");
         EXPECT_EQ(f.e->tags().find(g_old), nullptr);
         auto& ix = f.e->index();
         // The letters zqx occur in the new name and not in the old one. Finding the id in this
         // list shows that the new record can be searched by name, not just reached by its path.
         const auto ids =
             ix.mergeLists(ix.triListNoScratch(tarnix::index::trigramKey('z', 'q', 'x')));
         EXPECT_NE(std::find(ids.begin(), ids.end(), n), ids.end());
         ix.resetArena(0);
     }},

    {"FolderRenamedInPlaceKeepsItsId",
     [](auto& f) {
         f.indexed("dir/sub/f.txt");
         g_old = f.id("dir");
         g_old2 = f.id("dir/sub/f.txt");
     },
     [](auto& f) { return f.renamed("dir", "zqxdir"); },
     [](auto& f) {
         // The "changed" call carries the old id, unlike that of a renamed file, because the
         // folder's record survives.
         return Calls{"history rename " + f.abs("dir") + " " + f.abs("zqxdir"),
                      "removed " + f.abs("dir"), "changed " + str(g_old)};
     },
     [](auto& f) {
         EXPECT_EQ(f.id("zqxdir"), g_old);
         EXPECT_EQ(f.id("zqxdir/sub/f.txt"), g_old2) << "the subtree resolves under the new name";
         EXPECT_EQ(f.id("dir"), 0u);
         EXPECT_EQ(f.id("dir/sub/f.txt"), 0u);
         std::lock_guard lk(f.e->searchLock());
         auto& ix = f.e->index();
         EXPECT_EQ(ix.name(*ix.getRaw(g_old)), "zqxdir");
         // Since the record is kept, its new name has to be added to the posting lists separately;
         // a right path alone would not show that.
         const auto ids =
             ix.mergeLists(ix.triListNoScratch(tarnix::index::trigramKey('z', 'q', 'x')));
         EXPECT_NE(std::find(ids.begin(), ids.end(), g_old), ids.end());
         ix.resetArena(0);
     }},

    {"RenameOntoAnExistingItemReplacesIt",
     [](auto& f) {
         // The sizes differ on purpose: two bytes for a.txt, one for b.txt. A size of 2 under the
         // name b.txt afterwards can only come from the moved file.
         f.write("a.txt", "aa");
         f.write("b.txt", "b");
         ASSERT_TRUE(f.upsert(f.abs("a.txt")));
         ASSERT_TRUE(f.upsert(f.abs("b.txt")));
         g_old = f.id("a.txt");
         g_old2 = f.id("b.txt");
     },
     [](auto& f) { return f.renamed("a.txt", "b.txt"); },
     [](auto& f) {
         // The replaced b.txt leaves no trace in the calls: there is no "history delete" for it,
         // although its record dies.
         return Calls{"history rename " + f.abs("a.txt") + " " + f.abs("b.txt"),
                      "removed " + f.abs("a.txt"), "changed " + str(f.id("b.txt"))};
     },
     [](auto& f) {
         EXPECT_FALSE(f.live(g_old));
         EXPECT_FALSE(f.live(g_old2));
         EXPECT_EQ(f.rec("b.txt")->size, 2u);
         std::lock_guard lk(f.e->searchLock());
         // Two files were counted before. Both old records are dead and one new record replaces
         // them, so a count of 2 would mean the overwritten one still lives.
         EXPECT_EQ(f.e->index().counts().files, 1u);
     }},

    {"MoveAcrossFoldersIsRecordedAsARenameOnly",
     [](auto& f) {
         f.write("x/f.txt");
         f.mkdir("y");
         ASSERT_TRUE(f.upsert(f.abs("x/f.txt")));
         ASSERT_TRUE(f.upsert(f.abs("y")));
         g_old = f.id("x/f.txt");
     },
     [](auto& f) { return f.renamed("x/f.txt", "y/f.txt"); },
     [](auto& f) {
         // The removal and creation behind this move must not reach the history as a delete and a
         // create. The index hooks do come twice, so whoever receives them has to bear a repeated
         // "removed" or "changed".
         const std::string n = str(f.id("y/f.txt"));
         const std::string from = f.abs("x/f.txt");
         return Calls{"history rename " + from + " " + f.abs("y/f.txt"), "removed " + from,
                      "changed " + n, "removed " + from, "changed " + n};
     },
     [](auto& f) {
         EXPECT_FALSE(f.live(g_old));
         EXPECT_NE(f.id("y/f.txt"), 0u);
     }},

    {"RenameToAnExcludedNameDropsTheRecord",
     [](auto& f) {
         f.indexed("a.txt");
         g_old = f.id("a.txt");
     },
     [](auto& f) { return f.renamed("a.txt", ".a.txt.swp"); },
     [](auto& f) {
         // The same sequence as for a move across folders without its two "changed" calls, as no
         // record exists under the new name. The rename is still kept in the history.
         return Calls{"history rename " + f.abs("a.txt") + " " + f.abs(".a.txt.swp"),
                      "removed " + f.abs("a.txt"), "removed " + f.abs("a.txt")};
     },
     [](auto& f) {
         EXPECT_FALSE(f.live(g_old));
         EXPECT_EQ(f.id(".a.txt.swp"), 0u) << "hidden names are not indexed here";
     }},

    {"KindChange",
     [](auto& f) {
         f.indexed("k");
         g_old = f.id("k");
     },
     [](auto& f) {
         // The file is replaced by a folder of the same name, and the only event says "modified".
         // The kind found on disk decides: the old record dies and a folder record with a new id
         // takes the path.
         f.rm("k");
         f.mkdir("k");
         return Events{f.ev(FsEventKind::modified, "k")};
     },
     [](auto& f) {
         // The lost file is reported to the index hook but not as a deletion in the history, and
         // the new folder gets no "changed" call.
         return Calls{"removed " + f.abs("k"), "history create  " + f.abs("k")};
     },
     [](auto& f) {
         EXPECT_FALSE(f.live(g_old));
         EXPECT_EQ(f.rec("k")->kind, Kind::directory);
         EXPECT_EQ(f.rescans(), 1u);
     }},

    {"GitMarkerAndGitignore", [](auto& f) { f.indexed("r/a.c"); },
     [](auto& f) {
         f.mkdir("r/.git");
         f.write("r/.gitignore", "*.o\n");
         return Events{f.ev(FsEventKind::created, "r/.git"),
                       f.ev(FsEventKind::created, "r/.gitignore")};
     },
     [](auto&) { return Calls{}; },
     [](auto& f) {
         // The marker gives the folder a repository id, and a.c, indexed before the marker
         // existed, must take the same id without an event of its own.
         const std::uint32_t repo = f.rec("r")->repo_id;
         EXPECT_NE(repo, 0u);
         EXPECT_EQ(f.rec("r/a.c")->repo_id, repo);
         EXPECT_EQ(f.id("r/.git"), 0u);
         EXPECT_EQ(f.id("r/.gitignore"), 0u) << "hidden";
         EXPECT_EQ(f.rescans(), 1u) << "r, once";
     }},

    {"UnpairedHalves", [](auto& f) { f.indexed("gone.txt"); },
     [](auto& f) {
         // Serials 5 and 9 do not match, so nothing is paired. The source is held until the batch
         // ends in case its other half follows, which is why new.txt is created before gone.txt is
         // deleted although its event came later. The last event, with serial 0, names a file
         // already recorded and adds no call.
         f.rm("gone.txt");
         f.write("new.txt");
         return Events{f.ev(FsEventKind::renamed_from, "gone.txt", 5),
                       f.ev(FsEventKind::renamed_to, "new.txt", 9),
                       f.ev(FsEventKind::renamed_to, "new.txt", 0)};
     },
     [](auto& f) {
         return Calls{"history create  " + f.abs("new.txt"), "changed " + str(f.id("new.txt")),
                      "history delete " + f.abs("gone.txt") + " ", "removed " + f.abs("gone.txt")};
     },
     [](auto& f) {
         EXPECT_EQ(f.id("gone.txt"), 0u);
         EXPECT_NE(f.id("new.txt"), 0u);
     }},

    {"SourceExaminedAgainWhenAsked", [](auto& f) { f.indexed("s.txt"); },
     [](auto& f) {
         // The last argument asks for the source to be examined again. A different file is put at
         // s.txt after the move, so the three calls of the rename are followed by a creation for
         // the old path.
         auto events = f.renamed("s.txt", "t.txt", 1);
         f.write("s.txt", "new");
         return events;
     },
     [](auto& f) {
         return Calls{"history rename " + f.abs("s.txt") + " " + f.abs("t.txt"),
                      "removed " + f.abs("s.txt"), "changed " + str(f.id("t.txt")),
                      "history create  " + f.abs("s.txt"), "changed " + str(f.id("s.txt"))};
     },
     [](auto& f) {
         EXPECT_NE(f.id("s.txt"), 0u);
         EXPECT_NE(f.id("t.txt"), 0u);
     }},

    {"SourceNotExaminedWithoutCheck", [](auto& f) { f.indexed("s.txt"); },
     [](auto& f) {
         // The same steps with 0: the new s.txt exists on disk but stays out of the index, as
         // nothing in this batch asks about it.
         auto events = f.renamed("s.txt", "t.txt", 0);
         f.write("s.txt", "new");
         return events;
     },
     [](auto& f) {
         return Calls{"history rename " + f.abs("s.txt") + " " + f.abs("t.txt"),
                      "removed " + f.abs("s.txt"), "changed " + str(f.id("t.txt"))};
     },
     [](auto& f) { EXPECT_EQ(f.id("s.txt"), 0u); }},

    {"RemovedEventForAnExistingPathRefreshesIt",
     [](auto& f) {
         f.indexed("f.txt");
         g_old = f.id("f.txt");
     },
     [](auto& f) {
         // The event claims a removal, yet the path is still there. The disk wins: the record
         // keeps its id, and no deletion enters the history.
         f.write("f.txt", "changed");
         return Events{f.ev(FsEventKind::removed, "f.txt")};
     },
     [](auto&) { return Calls{"changed " + str(g_old)}; },
     [](auto& f) { EXPECT_EQ(f.id("f.txt"), g_old); }},

    {"RescanDirs",
     [](auto& f) {
         f.write("in/x");
         f.mkdir("new/deeper");
         ASSERT_TRUE(f.upsert(f.abs("in/x")));
     },
     [](auto& f) {
         // Four requests queue two rescans. The path /usr and the missing folder add none;
         // new/deeper was never indexed, so it and its parent first need records.
         return Events{
             f.ev(FsEventKind::rescan_dir, "/usr"), f.ev(FsEventKind::rescan_dir, "missing"),
             f.ev(FsEventKind::rescan_dir, "in"), f.ev(FsEventKind::rescan_dir, "new/deeper")};
     },
     [](auto&) { return Calls{}; },
     [](auto& f) {
         EXPECT_EQ(f.id("missing"), 0u);
         EXPECT_NE(f.id("new"), 0u) << "an indexable folder gets its record";
         EXPECT_EQ(f.rescans(), 2u) << "in and new/deeper";
     }},
};

INSTANTIATE_TEST_SUITE_P(Apply, BatchTable, ::testing::ValuesIn(kBatchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- beyond the table ------------------------------------------------------------------------

using ApplyTest = DeltaFixture;

TEST_F(ApplyTest, HiddenBitFollowsTheNewName) {
    // Without this option the rename to .b.txt would drop the record, as in the table's case of an
    // excluded name, and there would be no flags to look at.
    options.index_hidden_files = true;
    start();
    indexed("a.txt");
    ASSERT_TRUE(apply(renamed("a.txt", ".b.txt")));
    ASSERT_TRUE(rec(".b.txt"));
    EXPECT_EQ(rec(".b.txt")->flags, flag::hidden);

    mkdir(".d");
    ASSERT_TRUE(upsert(abs(".d")));
    EXPECT_EQ(rec(".d")->flags, flag::hidden);
    const std::uint32_t d = id(".d");
    // The opposite direction, on a folder: its record is kept, so the hidden bit must be cleared
    // in place and not merely left out of a new record.
    ASSERT_TRUE(apply(renamed(".d", "d")));
    EXPECT_EQ(id("d"), d);
    EXPECT_EQ(rec("d")->flags, 0);
}

// An exception to folders keeping their id: the new name turns the directory into a package, and a
// change of kind takes a new record even within the same parent.
TEST_F(ApplyTest, FolderBecomingAPackageGetsANewRecord) {
    mkdir("Tool");
    mkdir("Tool/Contents");
    ASSERT_TRUE(upsert(abs("Tool")));
    const std::uint32_t before = id("Tool");
    ASSERT_TRUE(apply(renamed("Tool", "Tool.app")));
    EXPECT_FALSE(live(before));
    ASSERT_TRUE(rec("Tool.app"));
    EXPECT_EQ(rec("Tool.app")->kind, Kind::package);
}

TEST_F(ApplyTest, LineageOfAFileRenamedTwice) {
    mkdir("sub");
    ASSERT_TRUE(upsert(abs("sub")));
    write("a.txt");
    ASSERT_TRUE(apply({ev(FsEventKind::created, "a.txt")}));
    ASSERT_TRUE(apply(renamed("a.txt", "b.txt")));
    // The first rename stays in its folder and the second leaves it, so the lineage has to hold
    // across both ways of applying a rename.
    ASSERT_TRUE(apply(renamed("b.txt", "sub/c.txt")));

    auto json = world.history.lineageJson(abs("sub/c.txt"));
    ASSERT_TRUE(json);
    const std::string& j = *json;
    // The move into sub removes one record and creates another; a "delete" here would mean that
    // this inner step leaked into the history.
    EXPECT_EQ(j.find("\"delete\""), std::string::npos) << j;
    const auto second = j.find("\"kind\":\"rename\",\"from\":\"" + abs("b.txt") + "\",\"to\":\"" +
                               abs("sub/c.txt") + "\"");
    const auto first = j.find("\"kind\":\"rename\",\"from\":\"" + abs("a.txt") + "\",\"to\":\"" +
                              abs("b.txt") + "\"");
    const auto created = j.find("\"kind\":\"create\"");
    ASSERT_NE(second, std::string::npos) << j;
    ASSERT_NE(first, std::string::npos) << j;
    ASSERT_NE(created, std::string::npos) << j;
    EXPECT_TRUE(second < first && first < created) << "newest first: " << j;
}

TEST_F(ApplyTest, FullPendingTableAppliesFurtherSourcesAsRemovals) {
    // One more than the table holds: with 256 places there are 257 files, and the last source
    // finds no room.
    constexpr int kFiles = static_cast<int>(delta::kMaxPendingSources) + 1;
    for (int i = 0; i < kFiles; ++i) {
        write("f" + std::to_string(i));
        ASSERT_TRUE(upsert(abs("f" + std::to_string(i))));
    }
    Events events;
    std::vector<std::uint64_t> inos;
    for (int i = 0; i < kFiles; ++i) {
        mv("f" + std::to_string(i), "g" + std::to_string(i));
        // Read under the new name, since the file has already moved; a rename within one file
        // system keeps the serial number.
        inos.push_back(ino("g" + std::to_string(i)));
        events.push_back(ev(FsEventKind::renamed_from, "f" + std::to_string(i), inos.back()));
    }
    // Every source comes before the first destination. Alternating pairs would free a place each
    // time and the table would never fill.
    for (int i = 0; i < kFiles; ++i)
        events.push_back(ev(FsEventKind::renamed_to, "g" + std::to_string(i), inos[i]));
    takeCalls();
    ASSERT_TRUE(apply(events));
    int renames = 0, deletes = 0, creates = 0;
    for (const std::string& c : takeCalls()) {
        // A search from position 0 that returns 0 is a prefix test; each match adds 1. The
        // expected sums are 256 renames, plus one deletion and one creation for the file whose
        // source could not wait.
        renames += c.rfind("history rename", 0) == 0;
        deletes += c.rfind("history delete", 0) == 0;
        creates += c.rfind("history create", 0) == 0;
    }
    EXPECT_EQ(renames, kFiles - 1);
    EXPECT_EQ(deletes, 1);
    EXPECT_EQ(creates, 1);
    // The overflow costs only the link in the history: all 257 files end up under their new names.
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_NE(id("g" + std::to_string(i)), 0u) << i;
        EXPECT_EQ(id("f" + std::to_string(i)), 0u) << i;
    }
}

// The engine's queue keeps one reconcile of all roots however often it is
// asked for, and it covers every queued rescan (engine tests).
TEST_F(ApplyTest, RootWithoutRecordQueuesOneFullReconcile) {
    enginetest::LogCapture log;
    {
        // Held in a scope of its own, because applyFsEvents takes this lock itself and would
        // deadlock if it were still held.
        std::lock_guard lk(e->searchLock());
        ASSERT_TRUE(e->index().tombstone(rootId));
    }
    const std::string line = "root " + root + " has no record; queuing a full reconcile";
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(delta::applyFsEvents(*e, Events{ev(FsEventKind::rescan_root, "")}));
        EXPECT_EQ(log.count(line), round + 1) << "logged even when one is queued already";
        // The test host notes each request and merges none, so the list grows from one "*" to two;
        // "*" stands for all roots.
        EXPECT_EQ(e->rescans, std::vector<std::string>(static_cast<std::size_t>(round) + 1, "*"));
    }
}

TEST_F(ApplyTest, RescanRootOfARootWithARecordIsASubtreeRescan) {
    ASSERT_TRUE(delta::applyFsEvents(*e, Events{ev(FsEventKind::rescan_root, "")}));
    EXPECT_EQ(e->rescans, std::vector<std::string>{root}) << "not a full reconcile";
}

TEST_F(ApplyTest, EveryBatchRefreshesTheFileCountAndTime) {
    write("a");
    write("b");
    // Values the batch cannot leave by chance: an empty batch must still turn 999 into the true
    // count and 0 into a time.
    e->counters().file_count.store(999);
    e->counters().last_event_ms.store(0);
    ASSERT_TRUE(delta::applyFsEvents(*e, Events{}));
    // Folders count too, so the root alone gives 1 although a and b are already on disk; their two
    // events then make it 3.
    EXPECT_EQ(e->counters().file_count.load(), 1u) << "the root";
    EXPECT_GT(e->counters().last_event_ms.load(), 0u);
    ASSERT_TRUE(delta::applyFsEvents(
        *e, Events{ev(FsEventKind::created, "a"), ev(FsEventKind::created, "b")}));
    EXPECT_EQ(e->counters().file_count.load(), 3u);
}

TEST_F(ApplyTest, CompactionIsRequestedAtFiftyThousandPendingChanges) {
    write("a");
    write("b");
    {
        std::lock_guard lk(e->searchLock());
        // Two short of the threshold. Each created file adds one pending change, so the first
        // batch stops at 49,999 without a request and the second reaches 50,000, which is enough.
        e->pending().ops = tarnix::kCompactAtPending - 2;
    }
    ASSERT_TRUE(delta::applyFsEvents(*e, Events{ev(FsEventKind::created, "a")}));
    EXPECT_EQ(pending(), tarnix::kCompactAtPending - 1);
    EXPECT_FALSE(e->counters().compact_requested.load());
    ASSERT_TRUE(delta::applyFsEvents(*e, Events{ev(FsEventKind::created, "b")}));
    EXPECT_EQ(pending(), tarnix::kCompactAtPending);
    EXPECT_TRUE(e->counters().compact_requested.load());
}

TEST_F(ApplyTest, FailingEventEndsTheBatch) {
    write("a");
    write("b");
    e->counters().file_count.store(999);
    e->counters().last_event_ms.store(5);
    std::lock_guard lk(e->searchLock());
    // Already at the threshold, so a refresh after the failure would show up as a compaction
    // request.
    e->pending().ops = tarnix::kCompactAtPending;
    delta::Context c(*e);
    // A delta without an index makes the very first event fail with NoIndex, before any hook is
    // called.
    c.delta = delta::Delta(e->pending(), nullptr);
    const Events events{ev(FsEventKind::created, "a"), ev(FsEventKind::created, "b")};
    const tarnix::Status st = delta::applyLocked(c, events);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), tarnix::Error::NoIndex);
    EXPECT_TRUE(e->calls.empty());
    EXPECT_EQ(e->counters().file_count.load(), 999u) << "no refresh after a failure";
    EXPECT_EQ(e->counters().last_event_ms.load(), 5u);
    EXPECT_FALSE(e->counters().compact_requested.load());
}

}  // namespace
