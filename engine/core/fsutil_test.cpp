/*
 * Checks the folder and file helpers against a real file system, and the path comparisons with
 * tables of inputs and wanted answers. The file tests each build their own TempDir, set the scene
 * with plain streams and POSIX calls, act through the helper and then look at the disk with slurp,
 * modeOf or access. ASSERT guards what later lines depend on, such as a Result about to be
 * dereferenced, while EXPECT lets a test go on and show further mismatches.
 */
#include "core/fsutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/test_support.h"

namespace enginetest = tarnix::enginetest;

namespace {

using enginetest::slurp;
using enginetest::TempDir;
using tarnix::Error;

// Permission bits without the file type. lstat does not follow a link, so a link put in place of
// the file would show its own mode.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(TrimSlashes, KeepsOneByte) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/a/b/", "/a/b"}, {"/a/b///", "/a/b"}, {"/", "/"}, {"///", "/"}, {"", ""}, {"a", "a"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(tarnix::trimSlashes(in), want) << in;
}

// The "/ab" row guards the component boundary: it starts with "/a" but is a sibling, not a child.
// "/a/" counts as below "/a" because nothing is trimmed here.
TEST(PathCovers, StrictlyBelow) {
    struct Case {
        const char *a, *b;
        bool covers;
    } cases[] = {
        {"/", "/a", true},    {"/", "/", false}, {"/a", "/a/b", true},  {"/a", "/a", false},
        {"/a", "/ab", false}, {"", "/a", false}, {"/a/b", "/a", false}, {"/a", "/a/", true},
    };
    for (auto& k : cases) EXPECT_EQ(tarnix::pathCovers(k.a, k.b), k.covers) << k.a << " " << k.b;
}

// The byte test and the folder test part only at "/" (and at an empty root).
TEST(AtOrUnder, ExactPrefixFollowedBySlashAndRootAsAFolderOnlyInPathWithin) {
    struct Case {
        const char* path;
        const char* root;
        bool atOrUnder, within;
    } cases[] = {
        {"/a/b", "/a/b", true, true},     {"/a/b/c", "/a/b", true, true},
        {"/a/bc", "/a/b", false, false},  {"/a", "/a/b", false, false},
        {"/A/b/c", "/a/b", false, false}, {"/", "/", true, true},
        {"/x", "/", false, true},  // bytes: "/" holds only itself; folders: every path
        {"//x", "/", true, true},         {"/a", "", false, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tarnix::atOrUnder(c.path, c.root), c.atOrUnder) << c.path << " in " << c.root;
        EXPECT_EQ(tarnix::pathWithin(c.path, c.root), c.within) << c.path << " in " << c.root;
    }
}

TEST(MakeDirs, CreatesPrivateParents) {
    TempDir t;
    ::umask(022);
    // The trailing "/" must not matter. The umask 022 takes away only write bits for group and
    // others, which 0700 does not have, so the modes below come out exact.
    ASSERT_TRUE(tarnix::makeDirs(t / "a/b/c/"));
    EXPECT_EQ(modeOf(t / "a"), 0700u);
    EXPECT_EQ(modeOf(t / "a/b/c"), 0700u);
    EXPECT_TRUE(tarnix::makeDirs(t / "a/b"));  // existing is fine
    std::ofstream(t / "file") << "x";
    // A plain file at the end of the path is found by the first stat, before any folder is made.
    EXPECT_EQ(tarnix::makeDirs(t / "file").error(), Error::NotDir);
}

TEST(CheckPrivateDir, RefusesGroupOrOtherWritable) {
    TempDir t;
    ASSERT_EQ(::chmod(t.path().c_str(), 0700), 0);
    auto fd = tarnix::openDir(t.path());
    ASSERT_TRUE(fd);
    EXPECT_TRUE(tarnix::checkPrivateDir(fd->get()));
    // Each mode has a write bit for group, others or both. The descriptor stays open across the
    // chmod calls, and the check sees the mode of the moment.
    for (mode_t m : {0770, 0707, 0777}) {
        ASSERT_EQ(::chmod(t.path().c_str(), m), 0);
        auto s = tarnix::checkPrivateDir(fd->get());
        ASSERT_FALSE(s) << std::oct << m;
        EXPECT_EQ(s.error(), Error::AccessDenied);
    }
    ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);  // readable by others is fine
    EXPECT_TRUE(tarnix::checkPrivateDir(fd->get()));
}

TEST(WriteFileAtomic, ReplacesWithAPrivateFile) {
    TempDir t;
    auto dir = tarnix::openDir(t.path());
    ASSERT_TRUE(dir);
    std::ofstream(t / "roots.scope") << "old";
    ASSERT_EQ(::chmod((t / "roots.scope").c_str(), 0644), 0);
    // The length 3 is given because a plain literal would end at the NUL; this shows that the
    // content is handled as bytes.
    ASSERT_TRUE(tarnix::writeFileAtomic(dir->get(), "roots.scope", std::string("a\0b", 3), true));
    EXPECT_EQ(slurp(t / "roots.scope"), std::string("a\0b", 3));
    // The old file was 0644. The rename brings in a new file with its own 0600 instead of
    // rewriting the old one.
    EXPECT_EQ(modeOf(t / "roots.scope"), 0600u);
    EXPECT_NE(::access((t / "roots.scope.tmp").c_str(), F_OK), 0);
}

// The link sits at exactly the temporary name used for "x". Had it been followed, "new" would have
// landed in victim.
TEST(WriteFileAtomic, StaleTmpLinkIsRemovedNotFollowed) {
    TempDir t;
    auto dir = tarnix::openDir(t.path());
    ASSERT_TRUE(dir);
    std::ofstream(t / "victim") << "keep";
    ASSERT_EQ(::symlink((t / "victim").c_str(), (t / "x.tmp").c_str()), 0);
    ASSERT_TRUE(tarnix::writeFileAtomic(dir->get(), "x", "new", false));
    EXPECT_EQ(slurp(t / "victim"), "keep");
    EXPECT_EQ(slurp(t / "x"), "new");
}

TEST(ReadFileAt, ReadsOneByteBeyondTheLimit) {
    TempDir t;
    auto dir = tarnix::openDir(t.path());
    ASSERT_TRUE(dir);
    std::ofstream(t / "f") << "abcdef";
    // Limit 3 gives a cap of 4, so four of the six bytes come back.
    auto r = tarnix::readFileAt(dir->get(), "f", 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "abcd");  // longer than 3: the caller sees 4 bytes
    // Here the cap is 7 and the file ends after 6, so a result no longer than the limit means the
    // whole file was read.
    r = tarnix::readFileAt(dir->get(), "f", 6);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "abcdef");
    EXPECT_EQ(tarnix::readFileAt(dir->get(), "missing", 3).error(), Error::FileNotFound);
}

// Anything may stand under a store's name: only a regular file is read, and
// nothing blocks or reads without end (a FIFO without a writer, /dev/zero).
TEST(ReadFileAt, RefusesWhatIsNoRegularFile) {
    TempDir t;
    auto dir = tarnix::openDir(t.path());
    ASSERT_TRUE(dir);
    std::ofstream(t / "target") << "abc";
    ASSERT_EQ(::symlink((t / "target").c_str(), (t / "link").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/zero", (t / "zero").c_str()), 0);
    ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((t / "folder").c_str(), 0700), 0);
    const std::pair<const char*, Error> cases[] = {
        {"link", Error::SymLinkLoop},
        {"zero", Error::SymLinkLoop},
        {"fifo", Error::AccessDenied},
        {"folder", Error::IsDir},
    };
    for (const auto& [name, want] : cases) {
        // The limit is far above the content of target, so it plays no part in these outcomes.
        const auto r = tarnix::readFileAt(dir->get(), name, 1u << 20);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), want) << name;
    }
    // The same file that was refused through its link is read under its own name.
    const auto r = tarnix::readFileAt(dir->get(), "target", 1u << 20);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "abc");
}

TEST(RemoveAt, MissingIsFine) {
    TempDir t;
    auto dir = tarnix::openDir(t.path());
    ASSERT_TRUE(dir);
    // Nothing of that name was ever made, so this takes the ENOENT branch; the second call below
    // removes a real file.
    EXPECT_TRUE(tarnix::removeAt(dir->get(), "nothing"));
    std::ofstream(t / "f") << "x";
    EXPECT_TRUE(tarnix::removeAt(dir->get(), "f"));
    EXPECT_NE(::access((t / "f").c_str(), F_OK), 0);
}

}  // namespace
