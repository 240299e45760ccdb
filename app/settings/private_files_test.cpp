/*
 * Runs the private-file functions on real files in a temporary folder and reads the modes back.
 * The first test covers one file, made new, narrowed, and hidden behind a link; the second builds
 * a whole program folder with modes that are too wide and runs the start-up pass over it. Both
 * also check what must stay as it was.
 */
#include "settings/private_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/test_support.h"

namespace tarnix::settings {
namespace {

using enginetest::TempDir;

// lstat reports on a link itself, not on its target. The mask drops the file type and keeps the
// permission bits.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The mode is set with chmod after writing, because the umask would narrow the mode given at
// creation.
void makeWith(const std::string& path, mode_t mode, const char* text = "x") {
    std::ofstream(path) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

TEST(PrivateFiles, AFileIsMadeOrKeptTheUsersAlone) {
    TempDir t;
    // Made: an empty file in folders of the user's own.
    const std::string fresh = t / "config/Tarnix/defaults.ini";
    ASSERT_TRUE(makePrivateFile(fresh));
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(enginetest::slurp(fresh), "");
    EXPECT_EQ(modeOf(t / "config/Tarnix"), 0700u);
    EXPECT_EQ(modeOf(t / "config"), 0700u);

    // Kept: what it holds stays, group and others lose their access.
    ASSERT_EQ(::chmod((t / "config/Tarnix").c_str(), 0755), 0);
    // Rewrites the file with content and a wide mode, so the next call takes the path for a file
    // that already exists.
    makeWith(fresh, 0644, "[General]\nkept=1\n");
    ASSERT_TRUE(makePrivateFile(fresh));
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(t / "config/Tarnix"), 0700u);
    EXPECT_EQ(enginetest::slurp(fresh), "[General]\nkept=1\n");

    // A link under the name is not followed: what it points to keeps its mode.
    makeWith(t / "elsewhere", 0644);
    ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (t / "config/link.ini").c_str()), 0);
    EXPECT_FALSE(makePrivateFile(t / "config/link.ini"));
    EXPECT_EQ(modeOf(t / "elsewhere"), 0644u);
}

TEST(PrivateFiles, StartTightensTheProgramsFolderButNotAPluginsFiles) {
    TempDir t;
    const std::string support = t / "data/Tarnix";
    ASSERT_EQ(::mkdir((t / "data").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(support.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((support + "/plugins").c_str(), 0755), 0);
    makeWith(support + "/tarnix.log", 0644);
    makeWith(support + "/clipboard.json", 0640);
    // One level below the folders that are tightened, so it must keep 0755; losing the execute bit
    // would stop the script from being run directly.
    makeWith(support + "/plugins/run.sh", 0755);
    makeWith(t / "outside", 0644);
    // The link's target lies outside the program's folder and must keep 0644.
    ASSERT_EQ(::symlink((t / "outside").c_str(), (support + "/link").c_str()), 0);
    // Nothing writes to this FIFO, so an open for reading without O_NONBLOCK would hang the test
    // here.
    ASSERT_EQ(::mkfifo((support + "/fifo").c_str(), 0644), 0);

    ASSERT_EQ(::mkdir((t / "config").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((t / "config/Tarnix").c_str(), 0755), 0);
    makeWith(t / "config/Tarnix/defaults.ini", 0644);
    UserPaths paths;
    paths.configHome = t / "config";
    paths.appSupportDir = support;
    tightenPrivateFiles(paths);
    EXPECT_EQ(modeOf(t / "config/Tarnix"), 0700u);
    EXPECT_EQ(modeOf(t / "config/Tarnix/defaults.ini"), 0600u);
    EXPECT_EQ(modeOf(support), 0700u);
    EXPECT_EQ(modeOf(support + "/plugins"), 0700u);
    EXPECT_EQ(modeOf(support + "/tarnix.log"), 0600u);
    EXPECT_EQ(modeOf(support + "/clipboard.json"), 0600u);
    EXPECT_EQ(modeOf(support + "/plugins/run.sh"), 0755u);
    EXPECT_EQ(modeOf(t / "outside"), 0644u);
    EXPECT_EQ(modeOf(t / "data"), 0755u);  // not the program's
}

}  // namespace
}  // namespace tarnix::settings
