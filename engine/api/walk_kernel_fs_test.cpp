// Kernel file systems are never walked into: a tree with proc and sysfs
// mounted inside it, in a private mount namespace of a child process (skipped
// with the reason where mounts cannot be made).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "api/engine.h"
#include "core/test_support.h"
#include "platform/volumes/kernel_fs.h"
#include "walk/walk.h"

namespace enginetest = tarnix::enginetest;
namespace walk = tarnix::walk;

namespace {

using enginetest::TempDir;
using tarnix::Engine;
namespace fs = std::filesystem;
namespace ix = tarnix::index;

// The caller holds the engine's search lock. The lookup gives id 0 for a path without a record, so
// any other id means indexed.
bool indexedLocked(Engine& e, const std::string& path) {
    return e.index().lookupPath(path) != 0;
}

TEST(WalkKernelFs, NeverEntersProcOrSysfsAndRefusesSuchRoots) {
    TempDir tmp;
    const std::string root = fs::canonical(tmp.path()).string() + "/disk";
    // The mount points have to exist before the child can mount on them.
    for (const char* d : {"proc", "sys", "ram", "home/user"})
        fs::create_directories(root + "/" + d);
    std::ofstream(root + "/home/user/notes.txt") << "x";

    std::string why;
    // The checks run in a child process, where a failed gtest assertion would not count in this
    // one, so they gather their findings as text: an empty string means that all of them held.
    const auto result = enginetest::inMountNamespace(
        [&]() -> std::string {
            // The tmpfs is the counterexample: it has no disk behind it either, but it holds real
            // files and must be walked like any folder.
            const struct {
                const char* type;
                const char* dir;
            } mounts[] = {{"proc", "proc"}, {"sysfs", "sys"}, {"tmpfs", "ram"}};
            for (const auto& m : mounts) {
                const std::string at = root + "/" + m.dir;
                // The two literals stay apart because a hex escape takes in every hex digit that
                // follows: joined, the "ca" of "cannot" would become part of the escape.
                if (::mount(m.type, at.c_str(), m.type, 0, nullptr) != 0)
                    return std::string(
                               "\x01"
                               "cannot mount ") +
                           m.type + ": " + std::strerror(errno);
            }
            // Written after the mount, since a file put there earlier would lie hidden beneath the
            // tmpfs.
            std::ofstream(root + "/ram/kept.txt") << "x";

            enginetest::LogCapture logs;
            tarnix::Options o;
            // The last two roots lie on kernel file systems themselves, so the refusal is tried at
            // a root as well as at a mount met on the way down.
            o.roots = {root, "/proc", "/sys/kernel"};
            tarnix::Seams seams = tarnix::defaultSeams();
            seams.tick_ms = 3'600'000;
            auto made = Engine::create(o, seams);
            if (!made)
                return std::string("engine: ") + std::string(tarnix::errorName(made.error()));
            Engine& e = **made;
            if (!enginetest::waitReady(e)) return "not ready";
            std::string failures;
            {
                std::lock_guard lk(e.searchLock());
                // A mount point keeps its own record as an entry of the folder above it; the empty
                // string stands for the root itself.
                for (const char* kept :
                     {"", "/proc", "/sys", "/ram", "/ram/kept.txt", "/home/user/notes.txt"})
                    if (!indexedLocked(e, root + kept))
                        failures += std::string("\nmissing ") + root + kept;
                for (const char* gone : {"/proc/self", "/proc/1", "/sys/kernel", "/sys/class"})
                    if (indexedLocked(e, root + gone))
                        failures += std::string("\nindexed ") + root + gone;
                // The names above are only samples, so each live record is looked at too. Ids
                // start at 1, as 0 means no record.
                const ix::Index& index = e.index();
                std::array<char, ix::kPathMax> buf;
                std::size_t below = 0;
                for (std::uint32_t id = 1; id <= index.lastId(); ++id) {
                    if (!index.isLive(id)) continue;
                    const auto p = index.writePath(id, buf);
                    // The closing slash keeps the mount points out of the count: "/proc" below the
                    // root passes, "/proc/1" is counted.
                    if (p && (p->starts_with(root + "/proc/") || p->starts_with(root + "/sys/")))
                        ++below;
                }
                if (below != 0)
                    failures += "\n" + std::to_string(below) + " records below proc or sys";
            }
            for (const auto& [r, fsName] : {std::pair{std::string("/proc"), "proc"},
                                            std::pair{std::string("/sys/kernel"), "sysfs"}}) {
                const std::string line = "root " + r + " is on the kernel file system " + fsName +
                                         ", which holds no files to index; not walked";
                if (logs.count(line) != 1) failures += "\nno single line: " + line;
            }
            // A subtree rescan of a folder on one is refused as well.
            {
                // The job runs directly on this thread, so the test itself holds the writer mutex
                // and keeps the walk counter raised until the job returns.
                std::lock_guard w(e.writerMutex());
                e.counters().walk_counter.fetch_add(1);
                tarnix::defaultSeams().walk.runJob(
                    e, tarnix::WalkJob{root + "/proc", tarnix::WalkJob::Reconcile});
                e.counters().walk_counter.fetch_sub(1);
            }
            if (logs.count("subtree rescan: " + root +
                           "/proc is on the kernel file system proc; skipped") != 1)
                failures += "\nthe rescan of proc was not refused";
            {
                std::lock_guard lk(e.searchLock());
                if (indexedLocked(e, root + "/proc/self")) failures += "\nrescan entered proc";
            }
            // Ends the engine while its mounts and the log capture still exist; `e` must not be
            // used after this.
            made->reset();
            return failures;
        },
        why);
    // No result skips the test with the reason; a result with text in it fails below and prints
    // the findings.
    if (!result) GTEST_SKIP() << why;
    EXPECT_EQ(*result, "");
}

TEST(WalkKernelFs, TypesByNameAndByNumber) {
    for (const char* fs :
         {"proc", "sysfs", "devtmpfs", "cgroup2", "binfmt_misc", "rpc_pipefs", "nsfs"})
        EXPECT_TRUE(tarnix::platform::isKernelFsType(fs)) << fs;
    for (const char* fs : {"tmpfs", "ext4", "btrfs", "fuse.sshfs", "overlay", "nfs4", ""})
        EXPECT_FALSE(tarnix::platform::isKernelFsType(fs)) << fs;
    EXPECT_EQ(tarnix::platform::kernelFsOfMagic(0x9fa0), "proc");
    EXPECT_EQ(tarnix::platform::kernelFsOfMagic(0x62656572), "sysfs");
    // The number cannot tell devtmpfs from tmpfs, so it has to give no name, or every tmpfs would
    // be refused; only the type name singles out devtmpfs.
    EXPECT_EQ(tarnix::platform::kernelFsOfMagic(0x01021994), "");  // tmpfs (and devtmpfs)
    EXPECT_EQ(tarnix::platform::kernelFsOfMagic(0xEF53), "");      // ext4

    // The real /proc of this process, by mount table and by number alike.
    tarnix::platform::KernelFsCheck check;
    if (fs::exists("/proc/self")) {
        EXPECT_EQ(check.ofFolderAt(AT_FDCWD, "/proc"), "proc");
        EXPECT_EQ(check.ofFolderAt(AT_FDCWD, "/proc"), "proc");  // from the cache
    }
    TempDir tmp;
    // Asked of the same check that has just answered for /proc, so a cached answer must not spill
    // over to another folder.
    EXPECT_EQ(check.ofFolderAt(AT_FDCWD, tmp.path().c_str()), "");
}

}  // namespace
