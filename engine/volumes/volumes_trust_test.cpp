// volumes.json is only a memory of the mount table: an entry that the real
// mount contradicts never hides a present folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "volumes/volume_test_fixture.h"
#include "volumes/volumes.h"

namespace volumes = tarnix::volumes;
namespace voltest = tarnix::voltest;

namespace {

using voltest::VolumeFixture;

class VolumesTrust : public VolumeFixture {
  protected:
    void writeEntry(const std::string& root, std::uint64_t dev) {
        std::filesystem::create_directories(support + "/index");
        std::ofstream(support + "/index/volumes.json")
            << "[{\"volume_id\":3,\"name\":\"FAKE\",\"mounted\":false,\"root\":\"" << root
            << "\",\"file_count\":0,\"last_seen_ms\":1,\"dev\":" << dev << "}]";
    }
    std::vector<std::string> hidden() {
        std::lock_guard lk(e->searchLock());
        auto r = volumes::offlineRoots(*e);
        return r ? *r : std::vector<std::string>{"<error>"};
    }
};

TEST_F(VolumesTrust, EntriesTheMountContradictsAreDropped) {
    // The fake mount table has "/" as dev 1, untracked; the local root holds files.
    std::ofstream(local + "/notes.txt") << "x";
    std::filesystem::create_directories(tmp / "empty");
    const std::string empty = std::filesystem::canonical(tmp / "empty").string();
    struct Case {
        std::string root;
        std::uint64_t dev;
        bool kept;  // an unplugged volume's leftovers: stays offline
    } cases[] = {
        {local, 0x811, false},           // a present folder with entries
        {empty, 1, false},               // the very device the entry calls a volume
        {empty, 0x811, true},            // an empty mount-point folder left on "/"
        {stick + "/data", 0x811, true},  // gone with its volume
    };
    for (const Case& c : cases) {
        roots = {c.root};
        writeEntry(c.root, c.dev);
        start();
        ASSERT_EQ(table().size(), 1u) << c.root;
        EXPECT_TRUE(hidden().empty()) << "nothing is hidden before the entry was checked";
        poll();
        EXPECT_EQ(table().size(), c.kept ? 1u : 0u) << c.root;
        EXPECT_EQ(hidden(), c.kept ? std::vector<std::string>{c.root} : std::vector<std::string>{})
            << c.root;
        EXPECT_EQ(offline(), c.kept ? 1u : 0u) << c.root;
        EXPECT_EQ(logs.has("volumes: volumes.json entry FAKE at " + c.root +
                           " disagrees with the mount (ext4 at /, dev 1); dropping it"),
                  !c.kept)
            << c.root;
        EXPECT_EQ(jsonFile().find("FAKE") != std::string::npos, c.kept) << c.root;
        e.reset();
        logs.clear();
    }
}

}  // namespace
