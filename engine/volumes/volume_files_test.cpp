/*
 * Drives exportOnline and reimportAfterFullWalk against a real engine with a simulated stick, then
 * checks the file-name parser and copyTags on their own. The long test follows one round trip:
 * index a mounted volume, export it, take it offline, empty the index, import. Later tests cover
 * the paths that must write or log nothing. Both volume functions lock the engine's search lock
 * themselves, so tests call them with it released and hold it only in short scopes around direct
 * index, tag or pending access.
 */
#include "volumes/volume_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "index/keys.h"
#include "index/snapshot.h"
#include "volumes/volume_test_fixture.h"

namespace enginetest = tarnix::enginetest;
namespace snapshot = tarnix::snapshot;
namespace tags = tarnix::tags;
namespace voltest = tarnix::voltest;
namespace volumes = tarnix::volumes;

namespace {

using voltest::Kind;
using voltest::VolumeFixture;

constexpr char kUuid[] = "0123abcd-0000-4000-8000-00000000000a";

// Every path hangs off the fixture's stick and support folders. Helpers that reach into the index
// lock for themselves, so calling one while holding the search lock would deadlock.
class VolumeFiles : public VolumeFixture {
  protected:
    std::string dataRoot() const { return stick + "/data"; }
    std::string recordFile(std::uint32_t id) const {
        return support + "/index/" + volumes::volumeFileName(id);
    }
    // Returns 0 when the path is not indexed.
    std::uint32_t idOf(const std::string& path) {
        std::lock_guard lk(e->searchLock());
        return e->index().lookupPath(path);
    }
    // The index, as a full walk without the stick would leave it.
    void rebuildWithoutStick() {
        // The volume table is left alone: the import still needs its offline entry to match the
        // root in the record file.
        std::lock_guard lk(e->searchLock());
        e->index().freeDelta();
        e->tags() = tags::Table{};
        ASSERT_TRUE(e->index().addRecordFull(0, local, Kind::directory, 0, 0, 0, 0, 0));
    }
    int count(const std::string& line) const { return logs.count(line); }
};

TEST_F(VolumeFiles, ExportedRecordsComeBackAfterARebuildWhileOffline) {
    // The import loads a record file's tags only when the config has index_tags; without it the
    // tag checks below would find no set.
    options.index_tags = true;
    start();
    const std::uint64_t m = mount("STICK", kUuid);
    addStickTree();
    {
        std::lock_guard lk(e->searchLock());
        tags::RawTags raw;
        raw.push("work");
        raw.push("urgent");
        ASSERT_TRUE(e->tags().put(ids.report, raw));
    }
    poll();
    volumes::exportOnline(*e);
    // Id 1 because the table's counter starts there and this is the first volume registered.
    ASSERT_TRUE(std::filesystem::exists(recordFile(1)));
    {
        // A complete snapshot file of its own: checksum, five records.
        tarnix::Fd dir(::open((support + "/index/volumes").c_str(), O_RDONLY | O_DIRECTORY));
        auto mapped = snapshot::mapFile(dir.get(), "1.trnx", true);
        ASSERT_TRUE(mapped) << tarnix::errorName(mapped.error());
        // Five records plus the reserved slot 0.
        EXPECT_EQ(mapped->view.records.size(), 6u);
        EXPECT_TRUE(mapped->view.cursor.empty());
    }

    unmount(m);
    poll();
    ASSERT_EQ(offline(), 1u);
    rebuildWithoutStick();
    ASSERT_FALSE(live(dataRoot()));
    // Taken as a baseline because earlier steps may already have left pending operations.
    const std::uint32_t pendingBefore = [&] {
        std::lock_guard lk(e->searchLock());
        return e->pending().ops;
    }();

    volumes::reimportAfterFullWalk(*e);
    EXPECT_EQ(count("volumes: re-imported 5 records of offline volume 1"), 1);
    // Looked up afresh, since imported records get new ids and ids.report belongs to the old
    // index.
    const std::uint32_t report = idOf(dataRoot() + "/docs/report.txt");
    ASSERT_NE(report, 0u);
    EXPECT_TRUE(live(dataRoot() + "/photo.jpg"));
    {
        std::lock_guard lk(e->searchLock());
        auto& ix = e->index();
        EXPECT_EQ(e->pending().ops, pendingBefore + 5);
        // Searchable: the name keys and the ancestors' token keys are back.
        const auto rep =
            ix.mergeLists(ix.triListNoScratch(tarnix::index::trigramKey('r', 'e', 'p')));
        EXPECT_NE(std::find(rep.begin(), rep.end(), report), rep.end());
        const auto doc =
            ix.mergeLists(ix.triListNoScratch(tarnix::index::trigramKey('d', 'o', 'c')));
        // "report.txt" does not contain "doc", so this hit can only come from the keys of its
        // ancestor "docs".
        EXPECT_NE(std::find(doc.begin(), doc.end(), report), doc.end());
        const tags::TagSet* set = e->tags().find(report);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->count, 2);
        EXPECT_EQ(e->tags().name(set->ids[0]), "work");
        EXPECT_EQ(e->tags().name(set->ids[1]), "urgent");
        // Still an offline volume: searches flag its records.
        auto off = volumes::offlineRoots(*e);
        ASSERT_TRUE(off);
        EXPECT_EQ(*off, std::vector<std::string>{dataRoot()});
    }

    // A walk that finds the root already there imports nothing again.
    volumes::reimportAfterFullWalk(*e);
    // The root is found in the live index and skipped, its children are skipped for want of a
    // mapped parent, and with 0 records added nothing is logged.
    EXPECT_EQ(count("volumes: re-imported 5 records of offline volume 1"), 1);
}

TEST_F(VolumeFiles, WithoutKeepingOfflineVolumesNoFileIsWrittenOrRead) {
    options.keep_offline_volumes = false;
    start();
    mount("STICK", kUuid);
    addStickTree();
    poll();
    volumes::exportOnline(*e);
    // The option is checked before the folder is opened, so not even an empty folder appears.
    EXPECT_FALSE(std::filesystem::exists(support + "/index/volumes"));
}

TEST_F(VolumeFiles, AVolumeWithoutRecordsKeepsItsOldFile) {
    start();
    mount("STICK", kUuid);
    poll();
    std::filesystem::create_directories(support + "/index/volumes");
    std::ofstream(recordFile(1)) << "old";
    volumes::exportOnline(*e);
    // No root of the volume is in the index, so the export gets NotFound and moves on before
    // writing.
    EXPECT_EQ(enginetest::slurp(recordFile(1)), "old");
    EXPECT_FALSE(logs.has("volumes: export 1 failed: NotFound"));
}

TEST_F(VolumeFiles, ImportFailuresAreLoggedPerVolume) {
    std::filesystem::create_directories(support + "/index/volumes");
    {
        std::ofstream f(support + "/index/volumes.json");
        f << "[{\"volume_id\":1,\"name\":\"STICK\",\"mounted\":true,\"root\":\"" << dataRoot()
          << "\",\"file_count\":4,\"last_seen_ms\":99},"
          << "{\"volume_id\":2,\"name\":\"B\",\"mounted\":true,\"root\":\"" << stick
          << "/more\",\"file_count\":1,\"last_seen_ms\":1}]";
    }
    // Present but not a snapshot, so mapping it fails with an error that is logged, unlike a
    // missing file.
    std::ofstream(recordFile(1)) << std::string(5000, 'x');
    roots.push_back(stick + "/more");
    start();
    ASSERT_EQ(offline(), 2u);
    volumes::reimportAfterFullWalk(*e);
    EXPECT_TRUE(logs.has("volumes: import 1 failed: CorruptSnapshot"));
    for (const auto& [level, line] : logs.lines()) {
        EXPECT_EQ(line.find("import 2"), std::string::npos) << "a missing file is normal";
    }
}

TEST(VolumeFileNames, NameAndIdOfARecordFile) {
    EXPECT_EQ(volumes::volumeFileName(0), "volumes/0.trnx");
    EXPECT_EQ(volumes::volumeFileName(4294967295u), "volumes/4294967295.trnx");
    struct Case {
        const char* name;
        std::optional<std::uint32_t> id;
    };
    const Case cases[] = {
        {"7.trnx", 7},
        {"4294967295.trnx", 4294967295u},
        {"0.trnx", 0},
        {"07.trnx", std::nullopt},
        {".trnx", std::nullopt},
        {"7.trnx.tmp", std::nullopt},
        {"x7.trnx", std::nullopt},
        {"-7.trnx", std::nullopt},
        {"4294967296.trnx", std::nullopt},
    };
    // "07" is refused so that each id has one file name; 4294967296 is one past the 32-bit range.
    for (const Case& c : cases) EXPECT_EQ(volumes::recordFileId(c.name), c.id) << c.name;
}

TEST(VolumeFileNames, CopyTagsCarriesNamesAcrossTables) {
    tags::Table from, to;
    tags::RawTags raw;
    raw.push("blue");
    raw.push("red");
    ASSERT_TRUE(from.put(9, raw));
    ASSERT_TRUE(to.put(1, raw));  // other interning order in the target
    tags::RawTags other;
    other.push("red");
    ASSERT_TRUE(to.put(2, other));

    // Tag ids are local to a table, so the copy goes through names and the target assigns its own
    // ids.
    ASSERT_TRUE(volumes::copyTags(to, 5, from, 9));
    const tags::TagSet* set = to.find(5);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->count, 2);
    EXPECT_EQ(to.name(set->ids[0]), "blue");
    EXPECT_EQ(to.name(set->ids[1]), "red");

    ASSERT_TRUE(volumes::copyTags(to, 6, from, 10));  // no tags: nothing
    // No empty set is stored for an untagged source record.
    EXPECT_EQ(to.find(6), nullptr);
}

}  // namespace
