/*
 * Checks existsExactly and its two helpers in temporary folders and, where one can be mounted, on
 * a case-folding tmpfs. The first test takes whatever file system holds the temporary folder,
 * where lstat alone may settle the answer. The second calls listsName directly, so the byte
 * comparison runs even where names are not folded. The last goes the whole way, through
 * mayFoldNames and the listing, in a folder where lstat accepts other spellings.
 */
#include "index/canonical.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/test_support.h"

namespace canonical = tarnix::canonical;

#ifndef FS_CASEFOLD_FL
// Same fallback value as in canonical.cpp: mayFoldNames tests the very bit that the last test
// sets.
#define FS_CASEFOLD_FL 0x40000000
#endif

namespace {

using tarnix::enginetest::TempDir;
using tarnix::enginetest::writeFile;

TEST(Canonical, ExistsExactlyOnThisFileSystem) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir / "README.md", "x");
    ASSERT_EQ(mkdir((dir.path() + "/Sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (dir.path() + "/dangling").c_str()), 0);
    const std::string& d = dir.path();
    EXPECT_TRUE(canonical::existsExactly(d + "/README.md"));
    EXPECT_TRUE(canonical::existsExactly(d + "/Sub"));
    EXPECT_TRUE(canonical::existsExactly(d + "/Sub//"));
    EXPECT_TRUE(canonical::existsExactly(d + "/dangling"));  // the link itself exists
    EXPECT_TRUE(canonical::existsExactly(d));
    EXPECT_TRUE(canonical::existsExactly("/"));
    EXPECT_FALSE(canonical::existsExactly(d + "/missing"));
    EXPECT_FALSE(canonical::existsExactly(""));
    // The explicit length 12 keeps the NUL and the "x" after it. Cut at the NUL, the path would
    // name the existing README.md.
    EXPECT_FALSE(canonical::existsExactly(d + std::string("/README.md\0x", 12)));
    // However many slashes follow, the path names the existing folder, so its length is what makes
    // this false.
    EXPECT_FALSE(canonical::existsExactly(d + std::string(4096, '/')));  // 4,096 bytes or more
}

TEST(Canonical, ListsNameComparesBytes) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    writeFile(dir / "README.md", "x");
    // Enough long names that the listing takes several reads.
    for (int i = 0; i < 400; ++i) writeFile(dir / (std::string(100, 'n') + std::to_string(i)), "x");
    const char* d = dir.path().c_str();
    EXPECT_TRUE(canonical::detail::listsName(d, "README.md"));
    // The 400 names come to over 40,000 bytes against the 8,192-byte buffer in listsName. The
    // order of a listing is up to the file system, so both the first and the last name written are
    // looked for.
    EXPECT_TRUE(canonical::detail::listsName(d, std::string(100, 'n') + "399"));
    EXPECT_TRUE(canonical::detail::listsName(d, std::string(100, 'n') + "0"));
    // A different case, a shorter name, a longer one and an empty one: only a match of the whole
    // name counts.
    for (const char* miss : {"Readme.md", "README.m", "README.md2", "readme.md", ""}) {
        EXPECT_FALSE(canonical::detail::listsName(d, miss)) << miss;
    }
    EXPECT_FALSE(canonical::detail::listsName("/nonexistent-dir-for-test", "x"));
}

// The whole check on a folder that ignores case. It needs a file system that
// does (a case-folding tmpfs, kernel 6.13 or later with Unicode support) and
// the right to mount one; elsewhere it is skipped. The tmpfs is mounted in a
// private mount namespace of a child process, never in the host's.
TEST(Canonical, CaseInsensitiveFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a case-folding tmpfs needs root";
    TempDir mnt;
    ASSERT_TRUE(mnt.ok());
    std::string why;
    const std::optional<std::string> failed = tarnix::enginetest::inMountNamespace(
        [&]() -> std::string {
            if (mount("tmpfs", mnt.path().c_str(), "tmpfs", 0, "casefold,size=1m") != 0) {
                // The literal is split because a hex escape takes every hex digit after it:
                // joined, "\x01ca" would be read as one escape. The "t" after the escape further
                // down is no hex digit, so that string needs no split.
                return std::string(
                           "\x01"
                           "cannot mount a case-folding tmpfs here (") +
                       std::strerror(errno) + ")";
            }
            const std::string sub = mnt.path() + "/folded";
            bool ready = mkdir(sub.c_str(), 0700) == 0;
            if (ready) {
                const int fd = open(sub.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                int flags = 0;
                ready = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
                // Added to the flags just read, since FS_IOC_SETFLAGS replaces the whole set. The
                // folder is still empty here, as Linux requires for turning case folding on.
                flags |= FS_CASEFOLD_FL;
                ready = ready && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
                if (fd >= 0) close(fd);
            }
            if (ready) {
                writeFile(sub + "/README.md", "x");
                struct stat st {};
                ready = stat((sub + "/readme.MD").c_str(), &st) == 0;  // it really folds case
            }
            if (!ready) return "\x01the mounted tmpfs does not fold case in folders";
            // Failed checks are gathered as text because this runs in a child process, where a
            // failed EXPECT would not reach the parent's test result.
            std::string err;
            if (!canonical::detail::mayFoldNames(sub.c_str())) err += "mayFoldNames is false; ";
            if (!canonical::existsExactly(sub + "/README.md")) err += "README.md not found; ";
            // lstat finds this spelling here, so the false has to come from the listing.
            if (canonical::existsExactly(sub + "/Readme.md")) err += "Readme.md found; ";
            if (canonical::existsExactly(sub + "/readme.md/")) err += "readme.md/ found; ";
            return err;
        },
        why);
    // No value means the set-up could not be had, which skips the test; an empty string means
    // every check passed.
    if (!failed) GTEST_SKIP() << why;
    EXPECT_EQ(*failed, "");
}

}  // namespace
