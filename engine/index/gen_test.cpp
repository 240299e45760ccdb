#include "index/gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/fsutil.h"
#include "core/test_support.h"
#include "index/index.h"
#include "index/renumber.h"
#include "index/snapshot.h"
#include "index/test_reads.h"

// Allocation failure injection: the N-th allocation from now throws (the
// nothrow forms return null).
namespace {
std::atomic<long> g_failIn{-1};
}  // namespace

void* operator new(std::size_t n) {
    if (g_failIn.load(std::memory_order_relaxed) >= 0 && g_failIn.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// GCC pairs these frees with the `new` expressions it inlines them into and
// does not know that this operator new allocates with malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// The other forms go through the two above (sanitizer runtimes would
// otherwise serve them themselves).
void* operator new[](std::size_t n) {
    return ::operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
    return ::operator new(n, t);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace tarnix::gen {
namespace {

namespace ix = tarnix::index;
using ix::testing::captureReads;
using ix::testing::Changes;
using ix::testing::firstDifference;
using ix::testing::Reads;

// A heap generation of `n` bytes, each holding the low byte of `number`.
GenerationPtr filled(std::uint64_t number, std::size_t n = 4096) {
    snapshot::Image img{snapshot::HeapBytes(static_cast<std::uint8_t*>(std::malloc(n))), n};
    std::memset(img.bytes.get(), static_cast<int>(number & 0xFF), n);
    snapshot::View view;
    view.generation = number;
    auto g = fromImage(std::move(img), view);
    EXPECT_TRUE(g.ok());
    return std::move(*g);
}

TEST(GenTable, PublishRetiresAndReleases) {
    Table t;
    EXPECT_EQ(t.pin(), nullptr);
    t.unpin(nullptr);
    EXPECT_EQ(t.currentNumber(), 0u);

    t.publish(filled(1));
    EXPECT_EQ(t.currentNumber(), 1u);
    // Nobody holds generation 1: publishing 2 releases it at once.
    t.publish(filled(2));
    EXPECT_EQ(t.retiredCount(), 0u);
    EXPECT_EQ(t.readers(), 0u);

    // A search holds generation 2 (waiting for the search lock) while 3 is
    // published: 2 waits in the retired list for its last reader.
    Generation* a = t.pin();
    Generation* b = t.pin();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->number, 2u);
    EXPECT_EQ(t.readers(), 2u);
    t.publish(filled(3));
    EXPECT_TRUE(a->retired);
    EXPECT_EQ(t.retiredCount(), 1u);
    Generation* c = t.pin();
    EXPECT_EQ(c->number, 3u);
    EXPECT_EQ(t.readers(), 3u);
    t.unpin(a);
    EXPECT_EQ(t.retiredCount(), 1u);
    EXPECT_EQ(b->bytes[0], 2);  // still readable
    t.unpin(b);
    EXPECT_EQ(t.retiredCount(), 0u);
    EXPECT_EQ(t.readers(), 1u);
    t.unpin(c);
    EXPECT_EQ(t.readers(), 0u);

    // Shutdown releases everything, pinned or not.
    t.pin();
    t.publish(filled(4));
    t.deinit();
    EXPECT_EQ(t.currentNumber(), 0u);
    EXPECT_EQ(t.retiredCount(), 0u);
}

TEST(GenTable, ReadersAndPublicationsRace) {
    Table t;
    t.publish(filled(1));
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> checked{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            while (!stop.load(std::memory_order_acquire)) {
                Generation* g = t.pin();
                if (!g) continue;
                // The bytes stay intact while pinned, whatever is published.
                const auto expect = static_cast<std::uint8_t>(g->number & 0xFF);
                for (std::size_t i = 0; i < g->length; i += 97) {
                    if (g->bytes[i] != expect) std::abort();
                }
                checked.fetch_add(1, std::memory_order_relaxed);
                t.unpin(g);
            }
        });
    }
    for (std::uint64_t n = 2; n <= 300; ++n) {
        t.publish(filled(n));
        (void)t.readers();
        if (n % 50 == 0) std::this_thread::yield();
    }
    while (checked.load() < 1000) std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    for (auto& th : readers) th.join();
    EXPECT_EQ(t.readers(), 0u);
    EXPECT_EQ(t.retiredCount(), 0u);
    EXPECT_EQ(t.currentNumber(), 300u);
}

TEST(GenTable, MappedGenerationsOwnTheirMapping) {
    ix::Index idx;
    ASSERT_TRUE(idx.addRecordFull(0, "/r", ix::Kind::directory, 0, 0, 0, 0, 0).ok());
    auto img = snapshot::build(idx, 7, {});
    ASSERT_TRUE(img.ok());
    enginetest::TempDir tmp;
    auto dir = tarnix::openDir(tmp.path());
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(snapshot::writeTmp(dir->get(), idx, 7, {}).ok());
    auto mapped = snapshot::mapFile(dir->get(), snapshot::kTmpName, false);
    ASSERT_TRUE(mapped.ok());
    (void)tarnix::removeAt(dir->get(), snapshot::kTmpName);
    auto g = fromMapping(std::move(*mapped));
    ASSERT_TRUE(g.ok());
    EXPECT_EQ((*g)->number, 7u);
    EXPECT_EQ((*g)->ownership, Ownership::mapping);
    EXPECT_EQ((*g)->length, img->length);
    EXPECT_EQ((*g)->view.records.size(), 2u);
    EXPECT_EQ(
        std::memcmp((*g)->bytes + snapshot::kHeaderBytes, img->bytes.get() + snapshot::kHeaderBytes,
                    img->length - snapshot::kHeaderBytes),
        0);
    Table t;
    t.publish(std::move(*g));
}

// ---- publication into the index ------------------------------------------------

// Publication as loading (case A) or the end of a compaction (case B, with
// `source` the frozen layer) do it: serialise, parse, make a generation,
// publish view and generation.
void publish(ix::Index& idx, Table& table, const ix::Index& source) {
    auto img = snapshot::build(source, table.currentNumber() + 1, {});
    ASSERT_TRUE(img.ok());
    auto view = snapshot::parse(img->span());
    ASSERT_TRUE(view.ok());
    auto g = fromImage(std::move(*img), *view);
    ASSERT_TRUE(g.ok());
    idx.publishSnapshot((*g)->view);
    table.publish(std::move(*g));
}

TEST(GenPublish, LoadReplacesTheDelta) {
    ix::Index source;
    Changes changes(3);
    changes.addRoot(source, "/home");
    changes.run(source, 200);
    const Reads expected = captureReads(source);

    Table table;
    ix::Index idx;
    Changes other(4);
    other.addRoot(idx, "/elsewhere");
    other.run(idx, 50);
    publish(idx, table, source);
    EXPECT_EQ(firstDifference(captureReads(idx), expected), "");
    EXPECT_EQ(idx.delta().records.size(), 0u);
    EXPECT_EQ(idx.delta().nameMark, 0u);
    EXPECT_FALSE(idx.recentsDirty());
    EXPECT_EQ(idx.base().generation, 1u);
}

TEST(GenPublish, CompactionKeepsIdsAndReads) {
    Table table;
    ix::Index idx;
    Changes changes(11);
    const auto root = changes.addRoot(idx, "/home/u");
    changes.run(idx, 100);
    publish(idx, table, idx);  // generation 1 holds the walk's records

    // 10 records added before the freeze, 3 after it.
    std::vector<std::uint32_t> before, after;
    for (int i = 0; i < 10; ++i) {
        before.push_back(
            *idx.addRecordFull(root, "pre" + std::to_string(i), ix::Kind::file, 0, 0, 0, 0, 0));
    }
    ASSERT_TRUE(idx.markDead(before[7]).ok());
    idx.refreshRecents();
    auto frozen = idx.freeze();
    ASSERT_TRUE(frozen.ok());
    for (int i = 0; i < 3; ++i) {
        after.push_back(
            *idx.addRecordFull(root, "post" + std::to_string(i), ix::Kind::file, 0, 0, 0, 0, 0));
    }
    // An override after the freeze of a record whose name lies in the frozen
    // layer; another of a record that died before the freeze.
    (*idx.getMut(before[4]))->size = 4444;
    (*idx.getMut(before[7]))->size = 7;
    ASSERT_TRUE(idx.isDead(before[7]));
    const std::uint32_t filesAfter = idx.counts().files;

    const Reads expected = captureReads(idx);
    publish(idx, table, **frozen);
    frozen->reset();
    EXPECT_EQ(idx.frozen(), nullptr);
    EXPECT_EQ(firstDifference(captureReads(idx), expected), "");
    EXPECT_EQ(table.currentNumber(), 2u);
    EXPECT_EQ(idx.base().records.size(), after[0]);  // one slot per id below the new ones
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(idx.name(*idx.getRaw(after[i])), "post" + std::to_string(i));
    }
    EXPECT_EQ(idx.name(*idx.getRaw(before[4])), "pre4");
    EXPECT_EQ(idx.getRaw(before[4])->size, 4444u);
    EXPECT_FALSE(idx.isLive(before[7]));
    // The file count: the new snapshot's plus the changes since the freeze.
    EXPECT_EQ(idx.base().fileCount + 3, filesAfter);
    EXPECT_EQ(idx.counts().files, filesAfter);
}

TEST(GenPublish, NameMarkStaysBoundedUnderSteadyChanges) {
    Table table;
    ix::Index idx;
    Changes changes(21);
    changes.addRoot(idx, "/data");
    changes.run(idx, 50);
    for (int round = 0; round < 40; ++round) {
        changes.run(idx, 30);
        auto frozen = idx.freeze();
        ASSERT_TRUE(frozen.ok());
        // Changes keep arriving while the snapshot is written.
        changes.run(idx, 10);
        const std::uint32_t activeNames = static_cast<std::uint32_t>(idx.delta().names.size());
        ASSERT_GT(activeNames, 0u);
        const Reads expected = captureReads(idx);
        publish(idx, table, **frozen);
        ASSERT_EQ(firstDifference(captureReads(idx), expected), "") << "round " << round;
        // The mark does not accumulate the frozen layers' names.
        EXPECT_EQ(idx.delta().nameMark, 0u);
        EXPECT_EQ(idx.delta().names.size(), activeNames);
    }
}

// ---- freeze and rollback ----------------------------------------------------------

// An index over a snapshot base, with changes in a frozen and an active layer.
struct Layered {
    Table table;
    ix::Index idx;
    Changes changes;
    std::shared_ptr<const ix::Index> frozen;

    explicit Layered(std::uint64_t seed, int beforeFreeze = 120, int afterFreeze = 120)
        : changes(seed) {
        changes.addRoot(idx, "/home/me");
        changes.run(idx, 150);
        publish(idx, table, idx);
        changes.run(idx, beforeFreeze);
        auto f = idx.freeze();
        EXPECT_TRUE(f.ok());
        frozen = *f;
        changes.run(idx, afterFreeze);
    }
};

TEST(GenFreeze, UnfreezeKeepsEveryRead) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Layered l(seed);
        const Reads expected = captureReads(l.idx);
        const auto totals = std::pair{l.idx.trigramTotal(), l.idx.bigramTotal()};
        const std::uint32_t frozenMark = l.frozen->delta().nameMark;
        ASSERT_TRUE(l.idx.unfreeze().ok());
        EXPECT_EQ(l.idx.frozen(), nullptr);
        EXPECT_EQ(l.idx.delta().nameMark, frozenMark);
        EXPECT_EQ(firstDifference(captureReads(l.idx), expected), "");
        EXPECT_EQ(std::pair(l.idx.trigramTotal(), l.idx.bigramTotal()), totals);
        // The merged layer goes on like any other: more changes, then a
        // compaction that publishes everything.
        l.changes.run(l.idx, 40);
        const Reads later = captureReads(l.idx);
        auto again = l.idx.freeze();
        ASSERT_TRUE(again.ok());
        publish(l.idx, l.table, **again);
        EXPECT_EQ(firstDifference(captureReads(l.idx), later), "");
    }
}

TEST(GenFreeze, UnfreezeOutOfMemoryLeavesBothLayers) {
    // More changes after the freeze than before: every container of the
    // frozen layer has to grow.
    Layered l(5, 60, 2500);
    const Reads expected = captureReads(l.idx);
    int failures = 0;
    for (long k = 0;; ++k) {
        g_failIn.store(k);
        const tarnix::Status st = l.idx.unfreeze();
        g_failIn.store(-1);
        if (st.ok()) break;
        ++failures;
        ASSERT_EQ(st.error(), tarnix::Error::OutOfMemory);
        ASSERT_NE(l.idx.frozen(), nullptr) << "allocation " << k;
        ASSERT_EQ(firstDifference(captureReads(l.idx), expected), "") << "allocation " << k;
    }
    EXPECT_GE(failures, 6);
    EXPECT_EQ(l.idx.frozen(), nullptr);
    EXPECT_EQ(firstDifference(captureReads(l.idx), expected), "");
}

TEST(GenFreeze, DetachedFrozenLayerStaysWithItsHolder) {
    Layered l(9);
    const auto detached = l.idx.detachFrozen();
    EXPECT_EQ(detached, l.frozen);
    EXPECT_EQ(l.idx.frozen(), nullptr);
    // The reindex publishes the empty view right away.
    l.idx.publishSnapshot(snapshot::View{});
    EXPECT_EQ(l.idx.lastId(), 0u);
    // The compaction still reads its layer (and frees it when it lets go).
    EXPECT_GT(l.frozen->lastId(), 0u);
    EXPECT_TRUE(snapshot::build(*l.frozen, 2, {}).ok());
}

// ---- numbering anew ----------------------------------------------------------------

// What readers see with every id turned into the path of its record (the
// parent field dropped: the path holds it), which no numbering changes.
std::string byPaths(const Reads& r) {
    std::map<std::uint32_t, std::string> pathOf;
    for (const auto& [path, id] : r.lookups) pathOf[id] = path;
    const auto named = [&](std::uint32_t id) {
        const auto it = pathOf.find(id);
        return it == pathOf.end() ? "#" + std::to_string(id) : it->second;
    };
    std::vector<std::string> lines;
    for (const std::string& rec : r.records)
        if (rec != "-") lines.push_back("R" + rec.substr(rec.find('|')));
    for (const auto& [path, id] : r.lookups) lines.push_back("L" + path + "=" + named(id));
    const auto list = [&](char tag, auto key, const std::vector<std::uint32_t>& ids) {
        std::vector<std::string> paths;
        for (const std::uint32_t id : ids) paths.push_back(named(id));
        std::sort(paths.begin(), paths.end());
        std::string line = tag + std::to_string(key) + ":";
        for (const std::string& p : paths) line += p + ",";
        lines.push_back(line);
    };
    for (const auto& [k, ids] : r.trigrams) list('T', k, ids);
    for (const auto& [k, ids] : r.bigrams) list('B', k, ids);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    for (const auto& [id, mtime] : r.recents)
        out += "recent " + named(id) + "@" + std::to_string(mtime) + "\n";
    for (const std::uint32_t c : r.counts) out += "count " + std::to_string(c) + "\n";
    return out;
}

// The end of a compaction that numbers the records anew: the snapshot
// written with the numbering, the active layer moved over, then published.
void publishRenumbered(ix::Index& idx, Table& table, const ix::Index& source,
                       const ix::Renumbering& numbering) {
    auto img = snapshot::build(source, table.currentNumber() + 1, {}, &numbering);
    ASSERT_TRUE(img.ok());
    auto view = snapshot::parse(img->span());
    ASSERT_TRUE(view.ok());
    auto g = fromImage(std::move(*img), *view);
    ASSERT_TRUE(g.ok());
    auto moved = idx.renumberActive(numbering);
    ASSERT_TRUE(moved.ok());
    const std::vector<std::uint32_t> orphans = idx.adoptRenumbered(std::move(*moved));
    idx.publishSnapshot((*g)->view);
    table.publish(std::move(*g));
    for (const std::uint32_t id : orphans) ASSERT_TRUE(idx.tombstone(id).ok());
}

// A compaction that numbers the records anew leaves every slot of a dead
// record out of the snapshot, and every read of the index, by path, stays
// as it was: the changes of the frozen layer and those made while it was
// written (adds, changes, renames, kills of records of every layer). The
// next compaction, with the ids kept, goes on from there.
TEST(GenRenumber, NewNumbersKeepEveryReadAndLeaveNoDeadSlot) {
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Layered l(seed, 400, 150);
        const Reads expected = captureReads(l.idx);
        Result<ix::Renumbering> numbering = ix::Renumbering::of(*l.frozen);
        ASSERT_TRUE(numbering.ok());
        ASSERT_LT(numbering->kept(), l.frozen->lastId()) << "no dead record to leave out";
        const std::uint32_t appended = static_cast<std::uint32_t>(l.idx.delta().records.size());
        publishRenumbered(l.idx, l.table, *l.frozen, *numbering);
        l.frozen.reset();
        EXPECT_EQ(byPaths(captureReads(l.idx)), byPaths(expected));
        EXPECT_EQ(l.idx.base().deadSlots, 0u);
        EXPECT_EQ(l.idx.base().records.size(), std::size_t{numbering->kept()} + 1);
        EXPECT_EQ(l.idx.lastId(), numbering->kept() + appended);
        for (std::uint32_t id = 1; id < l.idx.base().records.size(); ++id)
            ASSERT_NE(l.idx.base().records[id].kind, ix::Kind::free) << id;

        l.changes.run(l.idx, 60);
        const Reads later = captureReads(l.idx);
        auto again = l.idx.freeze();
        ASSERT_TRUE(again.ok());
        publish(l.idx, l.table, **again);
        EXPECT_EQ(firstDifference(captureReads(l.idx), later), "");
    }
}

// What a numbering keeps: live records whose parents up to their root are
// live; a record under a dead folder (not killed with it: it moved there
// from below) has no path and goes with the dead.
TEST(GenRenumber, OnlyRecordsWithALiveChainToTheirRootAreKept) {
    ix::Index idx;
    const auto add = [&](std::uint32_t parent, const char* name, ix::Kind kind) {
        return *idx.addRecordFull(parent, name, kind, 0, 0, 0, 0, 0);
    };
    const std::uint32_t root = add(0, "/r", ix::Kind::directory);       // 1
    const std::uint32_t gone = add(root, "gone", ix::Kind::file);       // 2
    const std::uint32_t keep = add(root, "keep", ix::Kind::file);       // 3
    const std::uint32_t moved = add(root, "moved", ix::Kind::file);     // 4
    const std::uint32_t dir = add(root, "dir", ix::Kind::directory);    // 5
    const std::uint32_t below = add(dir, "below", ix::Kind::file);      // 6
    const std::uint32_t late = add(root, "late", ix::Kind::directory);  // 7
    ASSERT_TRUE(idx.markDead(gone).ok());
    (*idx.getMut(moved))->parent = late;    // moved under a newer folder
    ASSERT_TRUE(idx.tombstone(late).ok());  // kills what lies above it only
    ASSERT_TRUE(idx.isLive(moved));
    Result<ix::Renumbering> n = ix::Renumbering::of(idx);
    ASSERT_TRUE(n.ok());
    EXPECT_EQ(n->kept(), 4u);
    const std::vector<std::uint32_t> want{0, 1, 0, 2, 0, 3, 4, 0};
    for (std::uint32_t id = 0; id <= 7; ++id) EXPECT_EQ(n->map(id), want[id]) << id;
    EXPECT_EQ(n->map(8), 5u) << "ids appended later move down with the rest";
    (void)keep;
    (void)below;
    (void)dir;
}

}  // namespace
}  // namespace tarnix::gen
