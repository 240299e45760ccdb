#include "platform/bookmark/bookmark.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/test_support.h"

namespace tarnix::platform::bookmark {
namespace {

namespace fs = std::filesystem;

TEST(Bookmark, ResolvesTheFolderItWasMadeFor) {
    enginetest::TempDir tmp;
    fs::create_directory(tmp / "docs");
    auto data = makeBookmark(tmp / "docs/");  // a trailing slash is the same folder
    ASSERT_TRUE(data.ok());
    auto r = resolveBookmark(*data);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->path, tmp / "docs");
    EXPECT_FALSE(r->stale);

    auto a = Access::start(*r);
    ASSERT_TRUE(a.ok());
    EXPECT_TRUE(a->active());
    EXPECT_EQ(a->path(), tmp / "docs");
    // The O_PATH descriptor is the folder, and it stays so after a rename.
    fs::rename(tmp / "docs", tmp / "elsewhere");
    struct stat byFd, byPath;
    ASSERT_EQ(::fstat(a->fd(), &byFd), 0);
    ASSERT_EQ(::stat((tmp / "elsewhere").c_str(), &byPath), 0);
    EXPECT_EQ(byFd.st_ino, byPath.st_ino);
    a->stop();
    EXPECT_FALSE(a->active());
}

TEST(Bookmark, FollowsARenameInTheSameParent) {
    enginetest::TempDir tmp;
    fs::create_directories(tmp / "old/inner");
    fs::create_directory(tmp / "decoy");
    auto data = makeBookmark(tmp / "old");
    ASSERT_TRUE(data.ok());
    fs::rename(tmp / "old", tmp / "new");

    auto r = resolveBookmark(*data);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->path, tmp / "new");
    EXPECT_TRUE(r->stale);
    EXPECT_TRUE(Access::start(*r).ok());

    // Renewed data resolves without being stale.
    auto renewed = makeBookmark(r->path);
    ASSERT_TRUE(renewed.ok());
    EXPECT_FALSE(resolveBookmark(*renewed)->stale);
}

TEST(Bookmark, AnotherFolderIsNotTheBookmarkedOne) {
    enginetest::TempDir tmp;
    fs::create_directory(tmp / "a");
    auto data = makeBookmark(tmp / "a");
    ASSERT_TRUE(data.ok());

    // Moved out of its parent: not followed.
    fs::create_directory(tmp / "sub");
    fs::rename(tmp / "a", tmp / "sub/a");
    EXPECT_EQ(resolveBookmark(*data).error(), Error::NotFound);

    // A new folder of the same name is a different folder.
    fs::create_directory(tmp / "a");
    EXPECT_EQ(resolveBookmark(*data).error(), Error::NotFound);

    // Deleted along with its parent.
    auto gone = makeBookmark(tmp / "sub/a");
    ASSERT_TRUE(gone.ok());
    fs::remove_all(tmp / "sub");
    EXPECT_EQ(resolveBookmark(*gone).error(), Error::NotFound);
}

TEST(Bookmark, AccessRefusesAFolderReplacedAfterResolving) {
    enginetest::TempDir tmp;
    fs::create_directory(tmp / "a");
    auto r = resolveBookmark(*makeBookmark(tmp / "a"));
    ASSERT_TRUE(r.ok());
    fs::rename(tmp / "a", tmp / "b");
    fs::create_directory(tmp / "a");
    EXPECT_EQ(Access::start(*r).error(), Error::NotFound);
}

TEST(Bookmark, BadInputIsRefused) {
    enginetest::TempDir tmp;
    std::FILE* f = std::fopen((tmp / "file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(makeBookmark("relative/dir").error(), Error::InvalidArg);
    EXPECT_EQ(makeBookmark("").error(), Error::InvalidArg);
    EXPECT_EQ(makeBookmark(tmp / "file").error(), Error::NotDir);
    EXPECT_EQ(makeBookmark(tmp / "absent").error(), Error::FileNotFound);

    fs::create_directory(tmp / "d");
    std::string good = *makeBookmark(tmp / "d");
    struct Case {
        const char* what;
        std::string data;
    };
    std::string relative = good;
    relative[32] = 'x';
    std::string withNul = good;
    withNul[32 + (tmp / "d").size() - 1] = '\0';  // the path's last byte
    std::string badVersion = good;
    badVersion[8] = 2;
    const Case cases[] = {
        {"empty", ""},
        {"header only, cut", good.substr(0, 20)},
        {"path cut short", good.substr(0, good.size() - 1)},
        {"path too long", good + "x"},
        {"magic", "X" + good.substr(1)},
        {"version", badVersion},
        {"relative path", relative},
        {"NUL in the path", withNul},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveBookmark(c.data).error(), Error::InvalidArg) << c.what;
    EXPECT_TRUE(resolveBookmark(good).ok());
}

// A folder deleted and another made at the same path may get the same inode:
// the recorded birth time tells them apart. A record without it (older data)
// still reads and is matched by device and inode as before.
TEST(Bookmark, TheBirthTimeTellsAReusedInodeApart) {
    enginetest::TempDir tmp;
    fs::create_directory(tmp / "d");
    const std::string good = *makeBookmark(tmp / "d");
    const std::size_t pathEnd = 32 + (tmp / "d").size();
    const std::string old = good.substr(0, pathEnd);
    auto r = resolveBookmark(old);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->hasBirth);
    EXPECT_EQ(r->path, tmp / "d");
    EXPECT_TRUE(Access::start(*r).ok());
    if (good.size() == pathEnd) GTEST_SKIP() << "this file system records no birth times";

    ASSERT_EQ(good.size(), pathEnd + 12);
    r = resolveBookmark(good);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->hasBirth);
    // Same device and inode, another birth: another folder, here or renamed.
    std::string reborn = good;
    reborn[pathEnd + 8] ^= 1;  // the nanoseconds
    EXPECT_EQ(resolveBookmark(reborn).error(), Error::NotFound);
    fs::rename(tmp / "d", tmp / "e");
    EXPECT_EQ(resolveBookmark(reborn).error(), Error::NotFound);
    r = resolveBookmark(good);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->stale);
    Resolved stranger = *r;
    stranger.birthNsec ^= 1;
    EXPECT_EQ(Access::start(stranger).error(), Error::NotFound);
    EXPECT_TRUE(Access::start(*r).ok());
}

}  // namespace
}  // namespace tarnix::platform::bookmark
