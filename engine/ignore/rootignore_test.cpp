#include "ignore/rootignore.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "ignore/testutil.h"

namespace ignorefile = tarnix::ignorefile;
namespace rootignore = tarnix::rootignore;
namespace testutil = tarnix::testutil;

namespace {

class RootIgnore : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }
    testutil::TempDir dir_;
    rootignore::Cache cache_;
};

TEST_F(RootIgnore, RootRulesApplyRelativeToTheirRoot) {
    const std::string root = dir_.path();
    testutil::writeFile(dir_ / ".tarnixignore", "/build\ndocs/\n");
    cache_.reload(root + "//");  // trailing slashes are dropped

    EXPECT_TRUE(cache_.rootIgnores(root, root + "/build", true));
    EXPECT_FALSE(cache_.rootIgnores(root, root + "/src/build", true));
    EXPECT_TRUE(cache_.rootIgnores(root, root + "/src/docs", true));
    EXPECT_FALSE(cache_.rootIgnores(root, root + "/src/docs", false));
    EXPECT_FALSE(cache_.rootIgnores(root, root, true));  // the root itself is not tested
    EXPECT_FALSE(cache_.rootIgnores(root + "/src", root + "/src/docs", true));  // no such entry
    EXPECT_TRUE(cache_.longestRootIgnores(root + "/build", true));
    EXPECT_FALSE(cache_.longestRootIgnores("/elsewhere/build", true));

    // A reload after the file went away removes the entry.
    ASSERT_EQ(::unlink((dir_ / ".tarnixignore").c_str()), 0);
    cache_.reload(root);
    EXPECT_FALSE(cache_.rootIgnores(root, root + "/build", true));
}

// A root of "/" has its own ".tarnixignore" like any other root. The file
// system's "/" is not ours to write: a child process sees the temporary
// folder as "/" (chroot, in a user namespace of its own when not root).
TEST_F(RootIgnore, TheRootFolderHasRulesToo) {
    testutil::writeFile(dir_ / ".tarnixignore", "/build\n*.tmp\n");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() != 0 && ::unshare(CLONE_NEWUSER) != 0) ::_exit(2);
        if (::chroot(dir_.path().c_str()) != 0 || ::chdir("/") != 0) ::_exit(2);
        rootignore::Cache cache;
        cache.reload("/");
        int wrong = 0;
        wrong += !cache.rootIgnores("/", "/build", true);
        wrong += !cache.rootIgnores("/", "/src/a.tmp", false);
        wrong += cache.rootIgnores("/", "/src/build", true);
        wrong += !cache.longestRootIgnores("/src/a.tmp", false);
        wrong += cache.longestRootIgnores("/src/a.txt", false);
        ::_exit(wrong == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no chroot here (user namespaces refused)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the rules of \"/\" were not applied";
}

TEST_F(RootIgnore, LongestCachedRootWins) {
    const std::string outer = dir_.path();
    const std::string inner = dir_ / "in";
    testutil::writeFile(dir_ / ".tarnixignore", "x\n");
    testutil::writeFile(dir_ / "in/.tarnixignore", "y\n");
    cache_.reload(outer);
    cache_.reload(inner);
    // Under "in", only the inner root's rules are asked.
    EXPECT_FALSE(cache_.longestRootIgnores(inner + "/x", false));
    EXPECT_TRUE(cache_.longestRootIgnores(inner + "/y", false));
    EXPECT_TRUE(cache_.longestRootIgnores(outer + "/x", false));
    EXPECT_FALSE(cache_.longestRootIgnores(outer + "/y", false));
}

TEST_F(RootIgnore, NestedFilesAreCachedUntilTheyChange) {
    const std::string sub = dir_ / "sub";
    testutil::writeFile(dir_ / "sub/.tarnixignore", "*.tmp\n");
    auto rules = cache_.nested(sub + "/");
    ASSERT_TRUE(rules);
    EXPECT_TRUE(rules->isIgnored("a.tmp", false));

    // A change on disk is not seen until notePathChanged names the file.
    testutil::writeFile(dir_ / "sub/.tarnixignore", "*.bak\n");
    EXPECT_TRUE(cache_.nested(sub)->isIgnored("a.tmp", false));
    cache_.notePathChanged(sub + "/other");
    EXPECT_TRUE(cache_.nested(sub)->isIgnored("a.tmp", false));
    cache_.notePathChanged(sub + "/.tarnixignore");
    auto fresh = cache_.nested(sub);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isIgnored("a.tmp", false));
    EXPECT_TRUE(fresh->isIgnored("a.bak", false));
    // The old set stays valid for whoever still holds it.
    EXPECT_TRUE(rules->isIgnored("a.tmp", false));

    // A missing file, and a file without rules, are negative entries.
    EXPECT_FALSE(cache_.nested(dir_ / "none"));
    testutil::writeFile(dir_ / "empty/.tarnixignore", "# nothing\n\n");
    EXPECT_FALSE(cache_.nested(dir_ / "empty"));
    testutil::writeFile(dir_ / "none/.tarnixignore", "x\n");
    EXPECT_FALSE(cache_.nested(dir_ / "none"));  // remembered as absent

    // Reloading a root forgets the nested entries below it.
    cache_.reload(dir_.path());
    EXPECT_TRUE(cache_.nested(dir_ / "none"));
}

TEST_F(RootIgnore, UnreadableFilesAreLoggedOrSkippedQuietly) {
    testutil::LogCapture log;
    testutil::writeFile(dir_ / "big/.tarnixignore",
                        std::string(ignorefile::kMaxFileBytes + 1, 'x'));
    EXPECT_FALSE(cache_.nested(dir_ / "big"));
    EXPECT_TRUE(log.has(dir_ / "big/.tarnixignore: FileTooBig"));

    testutil::mkdirs(dir_ / "isdir/.tarnixignore");
    std::size_t before = log.lines().size();
    EXPECT_FALSE(cache_.nested(dir_ / "isdir"));
    cache_.reload(dir_ / "isdir");
    EXPECT_EQ(log.lines().size(), before);  // a directory is skipped silently

    testutil::writeFile(dir_ / ".tarnixignore", std::string(ignorefile::kMaxFileBytes + 1, 'x'));
    cache_.reload(dir_.path());
    EXPECT_TRUE(log.has(dir_ / ".tarnixignore: FileTooBig"));
    EXPECT_FALSE(cache_.rootIgnores(dir_.path(), dir_ / "x", false));
}

TEST_F(RootIgnore, AbsentHintSparesTheRootReload) {
    testutil::writeFile(dir_ / ".tarnixignore", "x\n");
    ignorefile::setAbsentHint(dir_ / ".tarnixignore");
    cache_.reload(dir_.path());
    EXPECT_FALSE(cache_.rootIgnores(dir_.path(), dir_ / "x", false));
    cache_.reload(dir_.path());
    EXPECT_TRUE(cache_.rootIgnores(dir_.path(), dir_ / "x", false));
}

}  // namespace
