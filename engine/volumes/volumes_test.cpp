/*
 * Drives the volume table through an engine whose mounts come from a fake probe. A typical test
 * starts the engine, mounts or unmounts a volume in the probe, polls, and then looks at the table,
 * the log, the queued rescans and volumes.json. Changes in the probe reach the engine only through
 * a poll, a refresh or a path query, so the order of these calls is what each test is about. Calls
 * made under the search lock sit in their own blocks, so the lock is released before the next poll
 * or query.
 */
#include "volumes/volumes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "volumes/volume_test_fixture.h"
#include "volumes/volumes_json.h"

namespace voltest = tarnix::voltest;
namespace volumes = tarnix::volumes;

namespace {

using voltest::Kind;
using voltest::VolumeFixture;

// The two ids differ only in the last digit, so a comparison that stops early would take them for
// the same volume.
constexpr char kUuidA[] = "0123abcd-0000-4000-8000-00000000000a";
constexpr char kUuidB[] = "0123abcd-0000-4000-8000-00000000000b";

class Volumes : public VolumeFixture {
  protected:
    // The root lies one directory below stick. Two tests add stick + "/more" as a second root
    // beside it.
    std::string dataRoot() const { return stick + "/data"; }
};

TEST_F(Volumes, RegistersARootOnAStickAndWritesTheTable) {
    start();
    mount("STICK", kUuidA);
    addStickTree();
    poll();

    const auto t = table();
    ASSERT_EQ(t.size(), 1u) << "the local root lies on \"/\" and is never registered";
    EXPECT_EQ(t[0].root, dataRoot());
    EXPECT_EQ(t[0].name, "STICK");
    EXPECT_TRUE(t[0].mounted);
    // 0x811 is 2065, the decimal form expected in the log line and in the file below.
    EXPECT_EQ(t[0].dev, 0x811u);
    EXPECT_EQ(t[0].volume_id, 1u) << "allocated, not the device number";
    EXPECT_TRUE(logs.has("volumes: registered STICK at " + dataRoot() + " (dev 2065)"));
    EXPECT_EQ(offline(), 0u);
    EXPECT_EQ(e->rescansQueued(), 0u) << "registration queues nothing";

    // last_seen_ms is taken from the table because the test does not fix its value; everything
    // else is spelled out.
    EXPECT_EQ(jsonFile(),
              "[{\"volume_id\":1,\"name\":\"STICK\",\"mounted\":true,\"root\":\"" + dataRoot() +
                  "\",\"file_count\":3,\"last_seen_ms\":" + std::to_string(t[0].last_seen_ms) +
                  ",\"dev\":2065,\"uuid\":\"0123abcd-0000-4000-8000-00000000000a\"}]");

    // The text handed out on request is the one written.
    {
        std::lock_guard lk(e->searchLock());
        auto text = volumes::toJsonLocked(*e);
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, jsonFile());
    }

    // A refresh that finds nothing changed does not rewrite the file.
    std::filesystem::remove(support + "/index/volumes.json");
    poll();
    EXPECT_FALSE(std::filesystem::exists(support + "/index/volumes.json"));
}

TEST_F(Volumes, OfflineKeepsOrDropsRecordsAndReturnsWithARescan) {
    // Each case runs the whole cycle of mount, removal and return with one setting of
    // keep_offline_volumes. Only the treatment of the records and the kind of rescan differ.
    struct Case {
        bool keep;
        std::string offlineLine;
        bool recordsStay;
        std::uint32_t fileCount;
    };
    const std::vector<Case> cases = {
        {true, " went offline; 3 files retained", true, 3},
        {false, " went offline; dropping 3 files (keep_offline_volumes off)", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep ? "keep" : "drop");
        // A fresh probe for each case: the previous one still lists the stick that was mounted
        // again at the end of its cycle. It is replaced before start().
        probe = std::make_shared<tarnix::platform::FakeVolumeProbe>();
        options.keep_offline_volumes = c.keep;
        start();
        const std::uint64_t m = mount("STICK", kUuidA);
        addStickTree();
        poll();
        // Read before the removal so that the check below can measure the difference. The lambda
        // limits the lock to this one read.
        const std::uint32_t pendingBefore = [&] {
            std::lock_guard lk(e->searchLock());
            return e->pending().ops;
        }();

        unmount(m);
        poll();
        EXPECT_TRUE(logs.has("volumes: STICK (" + dataRoot() + ")" + c.offlineLine));
        auto t = table();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_FALSE(t[0].mounted);
        EXPECT_EQ(t[0].file_count, c.fileCount);
        EXPECT_EQ(offline(), 1u);
        EXPECT_EQ(live(dataRoot() + "/docs/report.txt"), c.recordsStay);
        {
            std::lock_guard lk(e->searchLock());
            // Dropping the records adds exactly one pending operation; keeping them adds none.
            EXPECT_EQ(e->pending().ops, pendingBefore + (c.recordsStay ? 0u : 1u));
            // The root is listed as offline in both cases, whether or not its records were kept.
            auto off = volumes::offlineRoots(*e);
            ASSERT_TRUE(off);
            EXPECT_EQ(*off, std::vector<std::string>{dataRoot()});
        }
        EXPECT_NE(jsonFile().find("\"mounted\":false"), std::string::npos);
        EXPECT_NE(jsonFile().find("\"file_count\":" + std::to_string(c.fileCount)),
                  std::string::npos);

        // Back: kept records get a rescan of the root, dropped ones a
        // reconcile of every root; either way one queue entry.
        mount("STICK", kUuidA);
        poll();
        EXPECT_TRUE(logs.has("volumes: STICK (" + dataRoot() + ") is back online"));
        EXPECT_EQ(offline(), 0u);
        ASSERT_EQ(e->rescansQueued(), 1u);
        EXPECT_EQ(e->rescans()[0],
                  c.recordsStay ? std::optional<std::string>(dataRoot()) : std::nullopt);
        // The id is 1 in the second case too, because the cleanup below removes the saved table
        // before the next start.
        EXPECT_EQ(table()[0].volume_id, 1u) << "the same volume keeps its id";

        // The engine goes first, so that it is no longer running when its directory is deleted.
        e.reset();
        logs.clear();
        std::filesystem::remove_all(support);
    }
}

TEST_F(Volumes, AWalkThatFindsAVolumeBackQueuesNothing) {
    start();
    const std::uint64_t m = mount("STICK", kUuidA);
    addStickTree();
    poll();
    unmount(m);
    poll();
    ASSERT_EQ(offline(), 1u);

    // The walk is about to cover the root itself.
    mount("STICK", kUuidA);
    // With the last argument true the caller announces its own walk, so the return is recorded
    // without queueing a rescan. The same return noticed by poll() queues one, as the test before
    // shows.
    EXPECT_EQ(volumes::refresh(*e, dataRoot(), true), volumes::Refresh::Online);
    EXPECT_EQ(offline(), 0u);
    EXPECT_EQ(e->rescansQueued(), 0u);
}

TEST_F(Volumes, ADifferentStickAtTheSameMountPointGetsItsOwnId) {
    start();
    // Both sticks are given 0x811, so the device number cannot tell them apart; uuid and name have
    // to.
    const std::uint64_t a = mount("STICK", kUuidA, 0x811);
    addStickTree();
    poll();
    unmount(a);
    poll();
    ASSERT_EQ(offline(), 1u);

    // The new stick gets the same device number, as the kernel hands it out again.
    mount("OTHER", kUuidB, 0x811);
    poll();
    EXPECT_TRUE(
        logs.has("volumes: " + dataRoot() + " is now OTHER, was STICK; forgetting old contents"));
    const auto t = table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].name, "OTHER");
    EXPECT_TRUE(t[0].mounted);
    EXPECT_NE(t[0].volume_id, 1u) << "the old stick's record file must not be overwritten";
    // Checked on the root itself: the entry now belongs to OTHER, and nothing indexed from STICK
    // may appear under it.
    EXPECT_FALSE(live(dataRoot())) << "the old stick's records are gone";
    EXPECT_EQ(offline(), 0u);
}

TEST_F(Volumes, IdentityByUuidElseByName) {
    struct Case {
        const char* name;
        std::string uuidA, nameA, uuidB, nameB;
        bool same;
    };
    // When both uuids are known they decide alone, so a renamed stick is the same and an equal
    // name does not help a different one. When either is unknown the names decide, as in the last
    // three cases.
    const std::vector<Case> cases = {
        {"same uuid", kUuidA, "STICK", kUuidA, "STICK", true},
        {"same uuid, renamed", kUuidA, "STICK", kUuidA, "RENAMED", true},
        {"other uuid, same name", kUuidA, "STICK", kUuidB, "STICK", false},
        {"no uuids, same name", "", "STICK", "", "STICK", true},
        {"no uuids, other name", "", "STICK", "", "OTHER", false},
        {"one uuid unknown, same name", kUuidA, "STICK", "", "STICK", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe = std::make_shared<tarnix::platform::FakeVolumeProbe>();
        start();
        const std::uint64_t m = mount(c.nameA, c.uuidA);
        poll();
        unmount(m);
        poll();
        mount(c.nameB, c.uuidB);
        poll();
        const auto t = table();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_TRUE(t[0].mounted);
        // Compares two truth values: the same volume must still have id 1, and a different one
        // must have some other id.
        EXPECT_EQ(t[0].volume_id == 1u, c.same);
        // This line must be present exactly when the volume differs. With another uuid but the
        // same name it reads "is now STICK, was STICK".
        EXPECT_EQ(logs.has("volumes: " + dataRoot() + " is now " + c.nameB + ", was " + c.nameA +
                           "; forgetting old contents"),
                  !c.same);
        e.reset();
        logs.clear();
        std::filesystem::remove_all(support);
    }
}

TEST_F(Volumes, SixtyFourVolumesAtMostAndTheRestIsProbedAgain) {
    // The roots are s0 to s64, one more than the table holds, and are added before start() so that
    // the engine is created with them.
    for (int i = 0; i < 65; ++i) roots.push_back(std::string(kMedia) + "/s" + std::to_string(i));
    start();
    for (int i = 0; i < 65; ++i) {
        // Without uuids the volumes are told apart by name, so each one gets its own, along with
        // its own device number.
        mount("S" + std::to_string(i), "", 0x900 + i,
              std::string(kMedia) + "/s" + std::to_string(i));
    }
    poll();
    auto t = table();
    ASSERT_EQ(t.size(), volumes::kMaxVolumes);
    // s63 is the 64th root counting from zero, so the one left out is the last, s64.
    EXPECT_EQ(t.back().root, std::string(kMedia) + "/s63");
    std::set<std::uint32_t> ids;
    for (const auto& v : t) ids.insert(v.volume_id);
    EXPECT_EQ(ids.size(), volumes::kMaxVolumes) << "ids are unique";

    // Taken after the first poll, so that the difference below covers the second poll alone.
    const std::size_t before = probe->probeCount();
    poll();
    // Every known volume, the local root, the stick root and the 65th again.
    EXPECT_EQ(probe->probeCount() - before, volumes::kMaxVolumes + 3);
    // Probing the 65th root again must not push it into a full table.
    EXPECT_EQ(table().size(), volumes::kMaxVolumes);
}

TEST_F(Volumes, TwoRootsOnOneStickShareTheirId) {
    roots.push_back(stick + "/more");
    start();
    mount("STICK", kUuidA);
    poll();
    const auto t = table();
    // The table has one entry per root, while the id belongs to the volume; hence two entries with
    // one id.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].volume_id, t[1].volume_id);
}

TEST_F(Volumes, AnUnreadableMountTableChangesNothing) {
    start();
    const std::uint64_t m = mount("STICK", kUuidA);
    poll();
    unmount(m);
    // The failure is used up by the first refresh, which therefore still answers Online although
    // the stick is gone. The second refresh gets a real answer and notices the removal.
    probe->failNext(tarnix::Error::Unavailable);
    EXPECT_EQ(volumes::refresh(*e, dataRoot(), false), volumes::Refresh::Online);
    EXPECT_TRUE(table()[0].mounted);
    EXPECT_EQ(volumes::refresh(*e, dataRoot() + "//", false), volumes::Refresh::Offline)
        << "trailing slashes find the same volume";
}

TEST_F(Volumes, ProbesRunWithoutTheSearchLock) {
    start();
    mount("STICK", kUuidA);
    // Atomic because the second counter is raised from the helper threads created in the hook.
    std::atomic<int> probesWithLockFree{0}, probes{0};
    probe->setHook([&](std::string_view) {
        ++probes;
        // Another thread, as a search would, must get the lock meanwhile.
        std::thread t([&] {
            // try_lock has to run on another thread. On the thread that might hold the lock it
            // would prove nothing: undefined for a plain mutex, successful for a recursive one.
            if (e->searchLock().try_lock()) {
                e->searchLock().unlock();
                ++probesWithLockFree;
            }
        });
        // Joined inside the hook, so the attempt finishes while the probe is still in progress.
        t.join();
    });
    // The three calls below cover the three ways of probing tested here: the poll, a path query
    // and a direct refresh.
    poll();
    volumes::isOfflinePath(*e, dataRoot() + "/docs");
    volumes::refresh(*e, dataRoot(), true);
    // The hook refers to local variables, and the probe is a fixture member that outlives them.
    probe->setHook(nullptr);
    // Without this, a run with no probes at all would pass the comparison 0 == 0.
    EXPECT_GT(probes.load(), 0);
    EXPECT_EQ(probesWithLockFree.load(), probes.load());
}

TEST_F(Volumes, PathQueriesTakeAPulledStickOffline) {
    const std::string other = std::string(kMedia) + "/OTHER";
    roots.push_back(other);
    start();
    const std::uint64_t m = mount("STICK", kUuidA);
    mount("OTHER", kUuidB, 0x812, other);
    addStickTree();
    poll();
    EXPECT_FALSE(volumes::isOfflinePath(*e, dataRoot() + "/docs"));
    EXPECT_FALSE(volumes::isOfflinePath(*e, local + "/x"));
    // The path begins with the same characters as the root but continues as "datax", so a plain
    // prefix test would match it wrongly.
    EXPECT_FALSE(volumes::isOfflinePath(*e, dataRoot() + "x/docs")) << "not under the root";

    // The event applier's question: the mount table still lists the stick.
    {
        std::lock_guard lk(e->searchLock());
        // OTHER is mounted, so a path missing below it counts as a deleted file and not as an
        // absent volume.
        EXPECT_FALSE(volumes::missingPathIsOfflineLocked(*e, other + "/deleted.txt"));
    }
    // No poll follows: the query itself has to find out that the stick is gone.
    unmount(m);
    {
        std::lock_guard lk(e->searchLock());
        EXPECT_TRUE(volumes::missingPathIsOfflineLocked(*e, dataRoot() + "/docs/old.doc"));
        EXPECT_FALSE(volumes::missingPathIsOfflineLocked(*e, local + "/gone"));
    }
    EXPECT_EQ(offline(), 1u) << "the answer took the stick offline, and only it";
    EXPECT_TRUE(live(dataRoot() + "/docs/old.doc"));
    // The stick is already offline at this point, and the trailing slash must not change the
    // answer.
    EXPECT_TRUE(volumes::isOfflinePath(*e, dataRoot() + "/docs/"));
}

TEST_F(Volumes, IsOfflinePathNoticesARemovedStick) {
    options.keep_offline_volumes = false;
    start();
    const std::uint64_t m = mount("STICK", kUuidA);
    addStickTree();
    poll();
    unmount(m);
    // The first call after the removal is the query, not a poll, so it has to take the stick
    // offline and drop the records by itself.
    EXPECT_TRUE(volumes::isOfflinePath(*e, dataRoot() + "/docs"));
    EXPECT_EQ(offline(), 1u);
    EXPECT_FALSE(live(dataRoot())) << "dropped at once with keep_offline_volumes off";
    EXPECT_EQ(e->counters().file_count.load(), 0u);
}

TEST_F(Volumes, LoadsTheTableAtCreationEveryVolumeOffline) {
    std::filesystem::create_directories(support + "/index/volumes");
    {
        std::ofstream f(support + "/index/volumes.json");
        // The first entry has a trailing slash on its root and an upper-case uuid, and both are
        // normalised on loading. The second names the same root once the slash is gone, so it is
        // dropped. The third has a root that is not configured; its short uuid text and its dev of
        // -0 must not make the whole file unreadable.
        f << "[{\"volume_id\":7,\"name\":\"STICK\",\"mounted\":true,\"root\":\"" << dataRoot()
          << "/\",\"file_count\":4,\"last_seen_ms\":99,\"extra\":[1],"
             "\"uuid\":\"0123ABCD-0000-4000-8000-00000000000A\"},"
          << "{\"volume_id\":8,\"name\":\"DUP\",\"mounted\":true,\"root\":\"" << dataRoot()
          << "\",\"file_count\":1,\"last_seen_ms\":1},"
          << "{\"volume_id\":40,\"name\":\"GONE\",\"mounted\":true,\"root\":\"/mnt/not-a-root\","
             "\"file_count\":1,\"last_seen_ms\":1,\"dev\":-0,\"uuid\":\"01 23\"}]";
    }
    // A record file of a volume the table forgot.
    std::ofstream(support + "/index/volumes/21.trnx") << "x";
    start();
    auto t = table();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].volume_id, 7u);
    EXPECT_EQ(t[0].name, "STICK");
    EXPECT_EQ(t[0].root, dataRoot());
    // The file says mounted is true, but that was the state when it was written and is not taken
    // over.
    EXPECT_FALSE(t[0].mounted) << "offline until its first refresh";
    EXPECT_EQ(t[0].file_count, 4u);
    EXPECT_EQ(t[0].dev, 0u);
    EXPECT_EQ(volumes::uuidText(t[0].uuid), "0123abcd-0000-4000-8000-00000000000a");
    EXPECT_EQ(offline(), 1u);

    // Its first poll brings it back; a new volume gets an id above every id
    // the file and the record files hold.
    roots.push_back(std::string(kMedia) + "/NEW");
    // The first engine is released before the second one is created on the same directory, now
    // with the extra root.
    e.reset();
    start();
    mount("STICK", kUuidA);
    mount("NEW", "", 0x999, std::string(kMedia) + "/NEW");
    poll();
    t = table();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[0].mounted);
    EXPECT_EQ(t[0].volume_id, 7u);
    // One above 40, the highest id found: the file holds 7, 8 and 40, and the record file adds 21.
    // The dropped entry still counts, so its id is not given out again.
    EXPECT_EQ(t[1].volume_id, 41u);
    EXPECT_TRUE(logs.has("volumes: STICK (" + dataRoot() + ") is back online"));
    EXPECT_EQ(jsonFile().find("GONE"), std::string::npos) << "unconfigured entries are dropped";
}

TEST_F(Volumes, AnInvalidFileLeavesAnEmptyTable) {
    struct Case {
        std::string text;
        std::string line;
    };
    // A repeated key, a value of the wrong type and a text over the size limit. The second object
    // also lacks five fields, but the type error comes first in the text and is the one logged.
    const std::vector<Case> cases = {
        {"[{\"volume_id\":1,\"name\":\"S\",\"mounted\":true,\"mounted\":true,\"root\":\"/r\","
         "\"file_count\":1,\"last_seen_ms\":1}]",
         "volumes.json unreadable: DuplicateField"},
        {"[{\"volume_id\":\"1\"}]", "volumes.json unreadable: UnexpectedToken"},
        {std::string(volumes::kJsonMaxBytes + 10, ' '), "volumes.json unreadable: FileTooBig"},
    };
    for (const Case& c : cases) {
        std::filesystem::create_directories(support + "/index");
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before start(). Opening it also truncates what the previous case left.
        std::ofstream(support + "/index/volumes.json") << c.text;
        start();
        EXPECT_TRUE(logs.has(c.line)) << c.line;
        // The engine still starts; a bad file costs the saved table and nothing more.
        EXPECT_TRUE(table().empty());
        e.reset();
        logs.clear();
    }
}

TEST_F(Volumes, RetainRootsForgetsVolumesOfRemovedRoots) {
    roots.push_back(stick + "/more");
    start();
    mount("STICK", kUuidA);
    poll();
    ASSERT_EQ(table().size(), 2u);

    {
        std::lock_guard lk(e->searchLock());
        // The kept root is given with a trailing slash, while the table holds it without one.
        const std::vector<std::string> kept = {local, stick + "/more/"};
        volumes::retainRoots(*e, kept);
    }
    ASSERT_EQ(table().size(), 1u);
    EXPECT_EQ(table()[0].root, stick + "/more") << "compared without trailing slashes";
    // Called after the block above has released the search lock; the file is examined only after
    // this save.
    volumes::saveIfDirty(*e);
    // The closing quote makes this look for the complete root value rather than for a path that
    // merely starts with it.
    EXPECT_EQ(jsonFile().find(dataRoot() + "\""), std::string::npos);

    {
        std::lock_guard lk(e->searchLock());
        volumes::retainRoots(*e, std::vector<std::string>{local});
    }
    EXPECT_TRUE(table().empty());
    volumes::saveIfDirty(*e);
    // Forgetting the last volume must also reach the disk, as an empty array in place of the old
    // entries.
    EXPECT_EQ(jsonFile(), "[]");
}

}  // namespace
