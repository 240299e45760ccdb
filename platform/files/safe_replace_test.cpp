/*
 * Exercises reading and replacing on real files in temporary folders. The onStep hook lets a test
 * act in the middle of a replace: one changes the target there, another kills the process. Cases
 * that drop privileges or die run in a forked child, and the parent judges them by the wait status
 * and by what is left on disk. Some steps depend on whether the tests run as root.
 */
#include "platform/files/safe_replace.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/test_support.h"
#include "platform/files/xdg_tags.h"

namespace tarnix::platform {
namespace {

using enginetest::TempDir;
using enginetest::writeFile;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The prefix must match the name that named() hands out, or leftover files would go unnoticed.
bool hasTemporaryFiles(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".tarnix-save-", 0) == 0) return true;
    return false;
}

// Records a failure but still returns a value, an empty one, since a gtest ASSERT cannot be used
// in a function that returns something. The limit is 1 MiB, above the size of the files read here.
ReadForReplace mustRead(const std::string& path) {
    auto read = readForReplace(path, 1 << 20);
    EXPECT_TRUE(std::holds_alternative<ReadForReplace>(read));
    return std::holds_alternative<ReadForReplace>(read) ? std::get<ReadForReplace>(read)
                                                        : ReadForReplace{};
}

ReplaceOptions named(std::function<void(ReplaceStep)> onStep = {}) {
    return ReplaceOptions{".tarnix-save-TEST", std::move(onStep)};
}

// Replaces through a link and checks what must survive: the link itself, mode, owner, tags and an
// unrelated user attribute. The inode must differ, because the rename puts a new file under the
// old name.
TEST(SafeReplace, KeepsModeOwnerAttributesAndTheLink) {
    TempDir dir;
    const std::string file = dir / "notes.txt";
    const std::string link = dir / "link.txt";
    ASSERT_TRUE(writeFile(file, "old text\n"));
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const std::vector<std::string> tags{"Red", "work"};
    ASSERT_TRUE(writeXdgNames(file, tags).ok());
    ASSERT_EQ(::setxattr(file.c_str(), "user.other", "v", 1, 0), 0);
    ASSERT_EQ(::symlink("notes.txt", link.c_str()), 0);
    // Another owner where the test may give one away.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    // Only root may give a file away. Otherwise the owner stays the current user, and the checks
    // below compare against that.
    if (::geteuid() == 0) {
        if (const passwd* nobody = ::getpwnam("nobody")) {
            uid = nobody->pw_uid;
            gid = nobody->pw_gid;
            ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
        }
    }
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const ReadForReplace read = mustRead(link);
    EXPECT_EQ(read.path, std::filesystem::canonical(file).string());
    EXPECT_EQ(read.bytes, "old text\n");
    // The result is an optional failure, so false means that the replace succeeded.
    EXPECT_FALSE(replaceFileSafely(read, "new text\n", named()));

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAll(link), "new text\n");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, uid);
    EXPECT_EQ(after.st_gid, gid);
    auto names = readXdgNames(file);
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, tags);
    char value[8] = {};
    // getxattr returns the length of the value, which is 1 for "v".
    EXPECT_EQ(::getxattr(file.c_str(), "user.other", value, sizeof value), 1);
    EXPECT_FALSE(hasTemporaryFiles(dir.path()));
}

// A change made between the read and the rename is never overwritten: the
// other program's content stays and the temporary file goes.
TEST(SafeReplace, RefusesAFileChangedBeforeTheRename) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        std::optional<std::string> left;  // none: the file is gone
    };
    // In the first case both texts are 9 bytes long, so the size alone cannot reveal the change
    // and another field of the snapshot has to.
    const std::vector<Case> cases{
        {"same size, other bytes", [](const std::string& p) { writeFile(p, "OLD text\n"); },
         "OLD text\n"},
        {"appended", [](const std::string& p) { writeFile(p, "old text\nmore\n"); },
         "old text\nmore\n"},
        {"deleted", [](const std::string& p) { std::filesystem::remove(p); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string file = dir / "a.txt";
        ASSERT_TRUE(writeFile(file, "old text\n"));
        const ReadForReplace read = mustRead(file);
        const auto failure = replaceFileSafely(read, "new text\n", named([&](ReplaceStep s) {
                                                   // The target is read again right after this step, so
                                                   // the change falls between the caller's read and the
                                                   // comparison.
                                                   if (s == ReplaceStep::temporaryWritten)
                                                       c.change(file);
                                               }));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, ReplaceFailure::Kind::changed);
        if (c.left)
            EXPECT_EQ(readAll(file), *c.left);
        else
            EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(hasTemporaryFiles(dir.path()));
    }
}

// Runs `body` in a child process and gives its exit status (or signal).
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit ends the child without running destructors or exit handlers, so its copies of objects
    // such as the TempDir do no cleanup that belongs to the parent.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // This is the raw wait status; callers take it apart with WIFEXITED or WIFSIGNALED before
    // using a code.
    return status;
}

TEST(SafeReplace, ReadOnlyFolderFailsCleanly) {
    TempDir dir;
    const std::string folder = dir / "ro";
    const std::string file = folder + "/a.txt";
    ASSERT_TRUE(writeFile(file, "old text\n"));
    // Root may write anywhere: the save then runs as nobody, who owns the
    // file but may not write in its folder.
    const passwd* nobody = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
    if (::geteuid() == 0 && !nobody) GTEST_SKIP() << "no user nobody to drop root to";
    if (nobody) {
        // Lets nobody pass through the temporary folder to reach the file.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    // Mode 0555 still allows listing and lookup, so reading the target works and creating the
    // temporary file is what fails with EACCES.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const int status = inChild([&] {
        // The group goes first: once setuid has given up root, setgid to another group would be
        // refused. Exit codes 10 to 13 tell which stage went wrong.
        if (nobody && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) return 10;
        auto read = readForReplace(file, 1 << 20);
        if (!std::holds_alternative<ReadForReplace>(read)) return 11;
        const auto failure =
            replaceFileSafely(std::get<ReadForReplace>(read), "new text\n", named());
        if (!failure) return 12;
        return failure->kind == ReplaceFailure::Kind::system && failure->errnoValue == EACCES ? 0
                                                                                              : 13;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readAll(file), "old text\n");
    EXPECT_FALSE(hasTemporaryFiles(folder));
    ::chmod(folder.c_str(), 0755);
}

// A save killed at any point leaves the old file or the new one, whole.
TEST(SafeReplace, KilledSaveLeavesOldOrNewFile) {
    // The texts differ in both length and letter, so a truncated or mixed file equals neither of
    // them.
    const std::string oldText(100000, 'o');
    const std::string newText(150000, 'n');
    const std::vector<std::pair<ReplaceStep, const std::string*>> cases{
        {ReplaceStep::temporaryWritten, &oldText},
        {ReplaceStep::beforeRename, &oldText},
        {ReplaceStep::renamed, &newText},
    };
    // The old text is expected for a kill before the rename and the new text for one after it.
    for (const auto& [killAt, expected] : cases) {
        SCOPED_TRACE(int(killAt));
        TempDir dir;
        const std::string file = dir / "a.txt";
        ASSERT_TRUE(writeFile(file, oldText));
        const ReadForReplace read = mustRead(file);
        const int status = inChild([&, killAt = killAt] {
            (void)replaceFileSafely(read, newText, named([killAt](ReplaceStep s) {
                                        // SIGKILL cannot be caught, so the replace does no
                                        // cleanup. A kill before the rename leaves the temporary
                                        // file behind, and only the target's contents are
                                        // compared.
                                        if (s == killAt) ::raise(SIGKILL);
                                    }));
            return 0;
        });
        // A normal exit would mean that the step was never reached.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(readAll(file), *expected);
    }
}

TEST(SafeReplace, ReadRefusesWhatIsNotARegularFile) {
    TempDir dir;
    // A folder can be opened for reading, so EISDIR comes from the type check after the open.
    auto folder = readForReplace(dir.path(), 1 << 20);
    ASSERT_TRUE(std::holds_alternative<int>(folder));
    EXPECT_EQ(std::get<int>(folder), EISDIR);
    // Here realpath already fails, before anything is opened.
    auto missing = readForReplace(dir / "none", 1 << 20);
    ASSERT_TRUE(std::holds_alternative<int>(missing));
    EXPECT_EQ(std::get<int>(missing), ENOENT);
    ASSERT_TRUE(writeFile(dir / "big", std::string(100, 'x')));
    // The file is 100 bytes against a limit of 99; a limit of 100 would accept it, as the limit
    // itself is allowed.
    auto big = readForReplace(dir / "big", 99);
    ASSERT_TRUE(std::holds_alternative<int>(big));
    EXPECT_EQ(std::get<int>(big), EFBIG);
}

}  // namespace
}  // namespace tarnix::platform
