/*
 * Tests trashing, restoring and emptying on real folders and compares the resulting files, names
 * and errno values. The HomeTrash fixture keeps the trash and the items in one temporary folder,
 * so they share a file system and the home trash is chosen. Cases that need another user or
 * another file system run in a forked child or through a mount namespace helper, and skip when the
 * system does not allow it. The emptying tests lay out trash folders by hand, with files placed
 * where a followed link would destroy them.
 */
#include "platform/trash/trash.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/test_support.h"

namespace tarnix::platform {
namespace {

namespace fs = std::filesystem;
using tarnix::enginetest::slurp;
using tarnix::enginetest::TempDir;
using tarnix::enginetest::writeFile;

// lstat also finds a dangling link, which stat would report as missing.
bool exists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

TEST(NumberedName, FollowsTheFreeNameRule) {
    // The rows cover no extension, a leading dot, a trailing dot and several dots, where only the
    // last one splits the name.
    const struct {
        const char* name;
        unsigned n;
        const char* want;
    } cases[] = {
        {"a.txt", 1, "a.txt"},   {"a.txt", 2, "a 2.txt"},     {"a.tar.gz", 3, "a.tar 3.gz"},
        {"notes", 2, "notes 2"}, {".bashrc", 2, ".bashrc 2"}, {"trailing.", 2, "trailing. 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numberedName(c.name, c.n), c.want) << c.name << " " << c.n;
}

class HomeTrash : public ::testing::Test {
  protected:
    TempDir tmp;
    std::string home = tmp / "Trash";
    // Members are set up in the order they are declared, so `tmp` and `home` must stay above. The
    // effective user id is the owner of the folders the test creates, which trash() compares with
    // this value.
    FreedesktopTrash trash{home, ::geteuid()};
};

TEST_F(HomeTrash, MovesWithInfoAndRestores) {
    // The space and the "%" force the encoding to show: they must come out as "%20" and "%25" in
    // the info file, but unchanged in the trashed name.
    writeFile(tmp / "docs/report 1%.txt", "x");
    const std::vector<std::string> paths{tmp / "docs/report 1%.txt"};
    const TrashOutcome out = trash.trash(paths);
    ASSERT_TRUE(out.failed.empty());
    ASSERT_EQ(out.moved.size(), 1u);
    EXPECT_FALSE(exists(paths[0]));
    EXPECT_EQ(out.moved[0].trashed, home + "/files/report 1%.txt");
    EXPECT_EQ(slurp(out.moved[0].trashed), "x");
    const std::string info = slurp(home + "/info/report 1%.txt.trashinfo");
    // Searching backwards from position 0 tests for a prefix, which leaves the varying date out.
    // The path is made canonical because trash() resolves the parent folder, and the temporary
    // folder may lie behind a link.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + fs::canonical(tmp.path()).string() +
                             "/docs/report%201%25.txt\n"
                             "DeletionDate=",
                         0),
              0u)
        << info;
    struct stat st {};
    ASSERT_EQ(::stat(home.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const TrashOutcome back = trash.restore(out.moved);
    ASSERT_TRUE(back.failed.empty());
    ASSERT_EQ(back.moved.size(), 1u);
    EXPECT_EQ(back.moved[0].from, paths[0]);
    EXPECT_EQ(slurp(paths[0]), "x");
    // A restore has to take the info file away along with the item.
    EXPECT_FALSE(exists(out.moved[0].info));
}

TEST_F(HomeTrash, CollidingNamesGetNumbersAndNothingIsReplaced) {
    writeFile(tmp / "one/a.txt", "1");
    writeFile(tmp / "two/a.txt", "2");
    // A file left in "files" without its info file still holds its name.
    writeFile(home + "/files/a 3.txt", "orphan");
    // Both items want the same name within one call: the second finds "a.txt.trashinfo" reserved
    // and becomes "a 2.txt".
    const TrashOutcome first =
        trash.trash(std::vector<std::string>{tmp / "one/a.txt", tmp / "two/a.txt"});
    ASSERT_TRUE(first.failed.empty());
    writeFile(tmp / "three/a.txt", "3");
    // Numbers 1 and 2 are held by info files. Number 3 can be reserved, but the orphan blocks the
    // rename, so the item lands on 4.
    const TrashOutcome second = trash.trash(std::vector<std::string>{tmp / "three/a.txt"});
    ASSERT_EQ(first.moved.size(), 2u);
    ASSERT_EQ(second.moved.size(), 1u);
    EXPECT_EQ(slurp(home + "/files/a.txt"), "1");
    EXPECT_EQ(slurp(home + "/files/a 2.txt"), "2");
    EXPECT_EQ(slurp(home + "/files/a 3.txt"), "orphan");
    EXPECT_EQ(slurp(home + "/files/a 4.txt"), "3");
    // Shows that the reservation made for number 3 was given back.
    EXPECT_FALSE(exists(home + "/info/a 3.txt.trashinfo"));
    EXPECT_TRUE(exists(home + "/info/a 4.txt.trashinfo"));
}

TEST_F(HomeTrash, PartialFailureKeepsWhatMoved) {
    writeFile(tmp / "keep.txt", "k");
    // The missing path fails in lstat with ENOENT, while ".." is refused with EINVAL before any
    // lookup. The good item stands between them to show that neither failure stops the rest.
    const TrashOutcome out =
        trash.trash(std::vector<std::string>{tmp / "missing", tmp / "keep.txt", tmp / ".."});
    ASSERT_EQ(out.moved.size(), 1u);
    EXPECT_EQ(out.moved[0].from, tmp / "keep.txt");
    ASSERT_EQ(out.failed.size(), 2u);
    EXPECT_EQ(out.failed[0].error, ENOENT);
    EXPECT_EQ(out.failed[1].error, EINVAL);
}

TEST_F(HomeTrash, RestoreRecreatesFoldersAvoidsNewFilesAndTriesEveryItem) {
    writeFile(tmp / "gone/a.txt", "old");
    writeFile(tmp / "b.txt", "b");
    writeFile(tmp / "c.txt", "c");
    const TrashOutcome out =
        trash.trash(std::vector<std::string>{tmp / "gone/a.txt", tmp / "b.txt", tmp / "c.txt"});
    ASSERT_EQ(out.moved.size(), 3u);
    fs::remove_all(tmp / "gone");
    writeFile(tmp / "c.txt", "new");   // recreated meanwhile
    fs::remove(out.moved[1].trashed);  // emptied from the trash meanwhile

    const TrashOutcome back = trash.restore(out.moved);
    // The emptied item fails, yet the one after it is still restored.
    ASSERT_EQ(back.moved.size(), 2u);
    ASSERT_EQ(back.failed.size(), 1u);
    EXPECT_EQ(back.failed[0].path, tmp / "b.txt");
    EXPECT_EQ(back.failed[0].error, ENOENT);
    EXPECT_EQ(slurp(tmp / "gone/a.txt"), "old");
    // Index 1 is the third item, because `moved` has no entry for the one that failed.
    EXPECT_EQ(back.moved[1].from, tmp / "c 2.txt");
    EXPECT_EQ(slurp(tmp / "c 2.txt"), "c");
    EXPECT_EQ(slurp(tmp / "c.txt"), "new");
}

// A folder the user may not write to: the item stays and no info file is
// left behind. Root writes anywhere, so the attempt runs in a child that
// dropped to an unprivileged user.
TEST(TrashRefusal, ReadOnlyFolderLeavesNoTrace) {
    TempDir tmp;
    writeFile(tmp / "locked/f.txt", "f");
    const bool root = ::geteuid() == 0;
    // When run as root, the child takes on this unprivileged id; otherwise it stays the current
    // user.
    const uid_t user = root ? 65534 : ::geteuid();
    // The child may run under another user id and must still be able to pass through the temporary
    // folder.
    ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
    if (root) {
        ASSERT_EQ(::mkdir((tmp / "home").c_str(), 0700), 0);
        // The child must own this folder to create its trash inside, and the trash must belong to
        // `user` to pass the owner check.
        ASSERT_EQ(::chown((tmp / "home").c_str(), user, user), 0);
    }
    // Read and search stay allowed, so lstat and realpath succeed; only the rename, which needs
    // write permission on the folder, fails with EACCES.
    ASSERT_EQ(::chmod((tmp / "locked").c_str(), 0555), 0);
    const pid_t pid = ::fork();
    // The child leaves through _exit, so it runs neither the destructor of `tmp`, which the parent
    // still uses, nor the test framework's exit handlers.
    if (pid == 0) {
        // The group must go first: after setuid the process no longer has the right to change it.
        // Status 3 tells the parent to skip, apart from 1 for a failed check.
        if (root && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(3);
        FreedesktopTrash trash(tmp / "home/Trash", user);
        const TrashOutcome out = trash.trash(std::vector<std::string>{tmp / "locked/f.txt"});
        // An empty "info" folder shows that the name was reserved and then released after the
        // failed rename.
        const bool ok = out.moved.empty() && out.failed.size() == 1 &&
                        out.failed[0].error == EACCES && fs::is_empty(tmp / "home/Trash/info");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(slurp(tmp / "locked/f.txt"), "f");
}

// Items on another file system go to that file system's own trash, with a
// Path relative to its top folder, and come back from there.
TEST(TrashOtherFileSystem, UsesPerMountTrashes) {
    TempDir tmp;
    std::string why;
    // The callback returns an empty text when all went well and otherwise says which step failed.
    const auto result = enginetest::inMountNamespace(
        [&]() -> std::string {
            const std::string mnt = tmp / "mnt";
            fs::create_directory(mnt);
            if (::mount("tarnix-trash", mnt.c_str(), "tmpfs", 0, "mode=0755") != 0)
                return std::string("\x01no tmpfs mount: ") + std::strerror(errno);
            FreedesktopTrash trash(tmp / "home/Trash", ::geteuid());
            const std::string uid = std::to_string(::geteuid());
            writeFile(mnt + "/sub/x.txt", "x");
            const TrashOutcome out = trash.trash(std::vector<std::string>{mnt + "/sub/x.txt"});
            if (out.moved.size() != 1) return "per-mount trash failed";
            // The tmpfs has its own device number, so the search for the top folder stops at `mnt`
            // and the trash is made there.
            if (out.moved[0].trashed != mnt + "/.Trash-" + uid + "/files/x.txt")
                return out.moved[0].trashed;
            const std::string info = slurp(out.moved[0].info);
            if (info.find("\nPath=sub/x.txt\n") == std::string::npos) return "info: " + info;
            // The restore also puts the file back in place for the second round below.
            if (trash.restore(out.moved).moved.size() != 1 || slurp(mnt + "/sub/x.txt") != "x")
                return "restore from the per-mount trash failed";

            // An administrator's sticky ".Trash" takes precedence.
            ::mkdir((mnt + "/.Trash").c_str(), 01777);
            ::chmod((mnt + "/.Trash").c_str(), 01777);
            // The chmod above is needed because mkdir takes the umask off its mode. The
            // ".Trash-$uid" from the first round still exists, so this also shows that the shared
            // folder is preferred over it.
            const TrashOutcome shared = trash.trash(std::vector<std::string>{mnt + "/sub/x.txt"});
            if (shared.moved.size() != 1 ||
                shared.moved[0].trashed != mnt + "/.Trash/" + uid + "/files/x.txt")
                return "shared trash not used";
            return "";
        },
        why);
    // No result means that the callback could not do its work here; `why` carries the reason.
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "");
}

TEST(EmptyTrash, RemovesTrashedItemsWithoutFollowingLinks) {
    TempDir dir;
    const std::string trash = dir / "Trash";
    const std::string outside = dir / "outside/keep.txt";
    writeFile(outside, "keep");
    writeFile(trash + "/files/a.txt", "a");
    writeFile(trash + "/files/folder/b.txt", "b");
    writeFile(trash + "/info/a.txt.trashinfo", "[Trash Info]\n");
    writeFile(trash + "/directorysizes", "");
    // A link inside "files" must go, while the folder it points to keeps its content.
    fs::create_directory_symlink(dir / "outside", trash + "/files/link");
    // A trash that is itself a link is not one of ours to empty.
    fs::create_directory_symlink(dir / "outside", dir / "LinkedTrash");
    // Gives the link's target a "files" folder, so emptying through "LinkedTrash" would delete
    // this file and be noticed below.
    writeFile(dir / "outside/files/x", "x");

    const std::vector<std::string> folders{trash, dir / "LinkedTrash", dir / "missing"};
    // Neither the linked trash nor the missing one counts as a failure.
    EXPECT_TRUE(emptyTrashFolders(folders).empty());
    EXPECT_TRUE(fs::is_empty(trash + "/files"));
    EXPECT_TRUE(fs::is_empty(trash + "/info"));
    EXPECT_FALSE(fs::exists(trash + "/directorysizes"));
    EXPECT_EQ(slurp(outside), "keep");
    EXPECT_TRUE(fs::exists(dir / "outside/files/x"));
}

// "$top/.Trash" holds users' trashes only as a real, sticky folder; a link
// there (which could lead anywhere) or a plain folder is never emptied.
TEST(EmptyTrash, TheSharedTrashMustBeARealStickyFolder) {
    TempDir dir;
    const uid_t uid = ::getuid();
    const std::string id = std::to_string(uid);
    const std::string elsewhere = dir / "elsewhere";
    // Laid out just like a user's trash, so following the "linked" case's ".Trash" would reach and
    // delete it.
    writeFile(elsewhere + "/" + id + "/files/precious.txt", "keep");
    const struct {
        const char* name;
        bool shared;  // whether "$top/.Trash/$uid" is emptied
    } cases[] = {{"linked", false}, {"plain", false}, {"sticky", true}};
    std::vector<std::string> tops;
    for (const auto& c : cases) {
        const std::string top = dir / c.name;
        fs::create_directories(top);
        if (std::string_view(c.name) == "linked") {
            fs::create_directory_symlink(elsewhere, top + "/.Trash");
        } else {
            // The plain and the sticky folder get the same content, so the sticky bit alone
            // decides whether it is emptied.
            writeFile(top + "/.Trash/" + id + "/files/old.txt", "old");
            if (c.shared) ::chmod((top + "/.Trash").c_str(), 01777);
        }
        EXPECT_EQ(isSharedTrashFolder(top), c.shared) << c.name;
        tops.push_back(top);
    }
    const std::vector<std::string> folders = userTrashFolders(dir / "home", tops, uid);
    // The list holds names, not findings: the home trash and the ".Trash-$uid" folders appear
    // although none was created. Only ".Trash/$uid" depends on a check, so just the sticky top
    // adds it.
    EXPECT_EQ(folders, (std::vector<std::string>{
                           dir / "home", tops[0] + "/.Trash-" + id, tops[1] + "/.Trash-" + id,
                           tops[2] + "/.Trash/" + id, tops[2] + "/.Trash-" + id}));
    EXPECT_TRUE(emptyTrashFolders(folders).empty());
    EXPECT_EQ(slurp(elsewhere + "/" + id + "/files/precious.txt"), "keep");
    // The plain folder's file survives because its path never got into the list.
    EXPECT_TRUE(fs::exists(tops[1] + "/.Trash/" + id + "/files/old.txt"));
    EXPECT_FALSE(fs::exists(tops[2] + "/.Trash/" + id + "/files/old.txt"));
}

}  // namespace
}  // namespace tarnix::platform
