/*
 * Tests the probe at three levels: against the machine's real mounts, against a fixture table, and
 * against a real loop-mounted image. The fixture tests stat a real temporary folder, then write a
 * table that gives that folder's mount id whatever type, source and mount point the case needs, so
 * no mounting is involved. The loop test does its mounting through a mount namespace helper and
 * skips where the machine does not allow it. Device traits are injected in the fixture tests,
 * which keeps their answers independent of udev.
 */
#include "platform/volumes/linux_volume_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"

extern char** environ;

namespace tarnix::platform {
namespace {

using enginetest::TempDir;
using enginetest::writeFile;

// Gives 0 when the stat fails, so a comparison with a real device number then fails instead of
// stopping the test.
std::uint64_t statDev(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_dev;
}

// mountinfo escapes spaces, tabs, newlines and backslashes as octal.
std::string escapeMountPath(std::string_view p) {
    // For example, "my vol" becomes "my\040vol", which the table parser turns back into a space.
    // An unescaped space would end the field early and shift the ones after it.
    std::string out;
    for (char c : p) {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\n')
            out += "\\012";
        else if (c == '\\')
            out += "\\134";
        else
            out += c;
    }
    return out;
}

// Uses the default options, so this reads the real table and real device traits. Only facts
// expected of a root mount are checked, not a particular file system type.
TEST(LinuxVolumeProbe, TheMachinesRootIsNotAVolume) {
    auto probe = makeLinuxVolumeProbe();
    auto v = probe->probe("/");
    ASSERT_TRUE(v.ok()) << tarnix::errorName(v.error());
    EXPECT_TRUE(v->present);
    EXPECT_FALSE(v->tracked());
    EXPECT_EQ(v->kind, VolumeKind::None);
    EXPECT_EQ(v->mountPoint, "/");
    EXPECT_NE(v->mountId, 0u);
    EXPECT_EQ(v->dev, statDev("/"));
    EXPECT_FALSE(v->fsType.empty());
}

TEST(LinuxVolumeProbe, PathsThatCannotBeStatedAreAbsentNotErrors) {
    auto probe = makeLinuxVolumeProbe();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(writeFile(dir / "file", "x"));
    // The cases fail at different stages: the empty, overlong and NUL paths are turned down before
    // any stat, while the missing file and the path below a regular file fail in statx. The long
    // one is kProbePathMax + 1 bytes, just one over the limit. The last needs its explicit length
    // of 5, since a plain literal would stop at the NUL and become "/".
    const std::string cases[] = {
        "",
        dir / "missing",
        dir / "file/below-a-file",
        "/" + std::string(kProbePathMax, 'a'),  // longer than any path we probe
        std::string("/\0etc", 5),               // "/" for the kernel, but not what was asked
    };
    for (const auto& p : cases) {
        auto v = probe->probe(p);
        ASSERT_TRUE(v.ok()) << p.substr(0, 80);
        EXPECT_FALSE(v->present) << p.substr(0, 80);
        EXPECT_FALSE(v->tracked());
        EXPECT_TRUE(v->name.empty());
    }
}

// Compares the two answers with each other instead of with fixed values, because the mount under
// the temporary folder differs between machines.
TEST(LinuxVolumeProbe, TrailingSlashesFindTheSameMount) {
    auto probe = makeLinuxVolumeProbe();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    auto plain = probe->probe(dir.path());
    auto slashed = probe->probe(dir.path() + "///");
    ASSERT_TRUE(plain.ok() && slashed.ok());
    EXPECT_TRUE(slashed->present);
    EXPECT_EQ(slashed->mountId, plain->mountId);
    EXPECT_EQ(slashed->dev, plain->dev);
    EXPECT_EQ(slashed->mountPoint, plain->mountPoint);
    EXPECT_EQ(slashed->name, plain->name);
}

// Sets both removable and usb, as classifyMount checks usb first and must answer Usb, not
// Removable.
BlockDeviceTraits usbStick(std::string label = {}, std::string uuid = {}) {
    BlockDeviceTraits t;
    t.removable = true;
    t.usb = true;
    t.label = std::move(label);
    t.uuid = std::move(uuid);
    return t;
}

// An empty `traits` is not "no traits": the probe's constructor replaces it with the udev lookup.
std::unique_ptr<VolumeProbe> probeOver(std::string mountInfoPath, DeviceTraitsFn traits) {
    LinuxVolumeProbeOptions o;
    o.mountInfoPath = std::move(mountInfoPath);
    o.deviceTraits = std::move(traits);
    return makeLinuxVolumeProbe(std::move(o));
}

// The real statx of a real folder, answered against a fixture table in which
// that folder's mount is whatever the case says. This exercises the probe
// from the stat to the answer without mounting anything.
class FixtureProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.ok());
        // The space in the name is deliberate: it makes the cases depend on the escaping in the
        // table being undone.
        volume_ = dir_ / "my vol";
        std::filesystem::create_directories(volume_ + "/docs");
        auto st = statPath(volume_);
        ASSERT_TRUE(st.ok() && st->present);
        // The fixture line is matched by mount id, so without a reported id these cases would take
        // the device and prefix lookup and test something else.
        if (st->mountId == 0) GTEST_SKIP() << "kernel reports no statx mount ids";
        mountId_ = st->mountId;
        dev_ = st->dev;
    }

    // A table in which the folder's mount is described by `rest` (root,
    // mount point, options, "-", type, source, options), below a root mount.
    void writeTable(const std::string& rest) {
        std::string text = std::to_string(mountId_ + 1000) + " 1 254:0 / / rw - ext4 /dev/vda rw\n";
        // An empty `rest` leaves only the root line, so a lookup of the folder's mount id finds
        // nothing.
        if (!rest.empty())
            text += std::to_string(mountId_) + " " + std::to_string(mountId_ + 1000) + " " +
                    std::to_string(major(dev_)) + ":" + std::to_string(minor(dev_)) + " " + rest +
                    "\n";
        // Overwrites the previous table. The probe opens the file anew for each call that needs
        // it, so later calls see the new content.
        ASSERT_TRUE(writeFile(dir_ / "mountinfo", text));
    }
    std::unique_ptr<VolumeProbe> probe(DeviceTraitsFn traits = {}) {
        // Substitutes a function that knows nothing about any device; passing the empty one on
        // would make the probe ask udev about invented sources.
        if (!traits) traits = [](const MountEntry&) { return BlockDeviceTraits{}; };
        return probeOver(dir_ / "mountinfo", std::move(traits));
    }

    TempDir dir_;
    std::string volume_;
    std::uint64_t mountId_ = 0;
    std::uint64_t dev_ = 0;
};

TEST_F(FixtureProbeTest, DescribesTheMountHoldingThePath) {
    const std::string mp = escapeMountPath(volume_);
    struct Case {
        std::string line;
        BlockDeviceTraits traits;
        VolumeKind kind;
        std::string_view name, fsType, source, uuid;
    };
    // The rows follow the order of checks in classifyMount. fuse.sshfs also looks like a FUSE type
    // but must come out as Network, because the network list is consulted first. The ext4 row
    // matches no rule and its temporary folder is not expected under a media folder, so it is
    // None. The "/sub" row has USB traits yet is None, since its root field is not "/".
    const Case cases[] = {
        {"/ " + mp + " rw - nfs4 nas:/export rw",
         {},
         VolumeKind::Network,
         "my vol",
         "nfs4",
         "nas:/export",
         ""},
        {"/ " + mp + " rw - fuse.sshfs u@host: rw",
         {},
         VolumeKind::Network,
         "my vol",
         "fuse.sshfs",
         "u@host:",
         ""},
        {"/ " + mp + " rw - vfat /dev/sdz1 rw", usbStick("BACKUP", "1234-ABCD"), VolumeKind::Usb,
         "BACKUP", "vfat", "/dev/sdz1", "1234-ABCD"},
        {"/ " + mp + " rw - ext4 /dev/sdz2 rw",
         {},
         VolumeKind::None,
         "my vol",
         "ext4",
         "/dev/sdz2",
         ""},
        {"/sub " + mp + " rw - vfat /dev/sdz1 rw", usbStick(), VolumeKind::None, "my vol", "vfat",
         "/dev/sdz1", ""},  // a bind mount of a folder of a stick
        {"/ " + mp + " rw - tmpfs tmpfs rw", {}, VolumeKind::None, "my vol", "tmpfs", "tmpfs", ""},
    };
    for (const auto& c : cases) {
        writeTable(c.line);
        // Asks about a folder below the mount point, with a trailing slash. The name must still be
        // "my vol" and not "docs", as it comes from the label or the mount point before the path.
        auto v = probe([&](const MountEntry&) { return c.traits; })->probe(volume_ + "/docs/");
        ASSERT_TRUE(v.ok()) << c.line;
        EXPECT_TRUE(v->present);
        EXPECT_EQ(v->kind, c.kind) << c.line;
        EXPECT_EQ(v->tracked(), c.kind != VolumeKind::None) << c.line;
        EXPECT_EQ(v->mountPoint, volume_);
        EXPECT_EQ(v->mountId, mountId_);
        EXPECT_EQ(v->dev, dev_);
        EXPECT_EQ(v->name, c.name) << c.line;
        EXPECT_EQ(v->fsType, c.fsType);
        EXPECT_EQ(v->source, c.source);
        EXPECT_EQ(v->uuid, c.uuid);
    }
}

// The fixture table is left as it was and still lists the NFS mount, so going offline is decided
// here by the failed stat alone.
TEST_F(FixtureProbeTest, OfflineWhenTheMountPointIsGone) {
    writeTable("/ " + escapeMountPath(volume_) + " rw - nfs4 nas:/export rw");
    auto p = probe();
    auto before = p->probe(volume_);
    ASSERT_TRUE(before.ok());
    ASSERT_TRUE(before->tracked());

    std::filesystem::remove_all(volume_);
    // Covers both the mount point and a path below it; once the folder is removed, neither can be
    // stat'ed.
    for (const std::string& path : {volume_, volume_ + "/docs"}) {
        auto after = p->probe(path);
        ASSERT_TRUE(after.ok());
        EXPECT_FALSE(after->present) << path;
        EXPECT_FALSE(after->tracked()) << path;
    }
}

TEST_F(FixtureProbeTest, OfflineWhenThePathNowLiesOnAnUntrackedMount) {
    writeTable("/ " + escapeMountPath(volume_) + " rw - exfat /dev/sdz1 rw");
    // Traits depend on the source, so when the table changes to /dev/vda1 the same function stops
    // reporting a USB device.
    auto usb = [](const MountEntry& m) {
        return m.source == "/dev/sdz1" ? usbStick() : BlockDeviceTraits{};
    };
    auto v = probe(usb)->probe(volume_);
    ASSERT_TRUE(v.ok());
    ASSERT_TRUE(v->tracked());

    // Unmounted: the empty mount-point folder is left on the system disk.
    writeTable("/ / rw - ext4 /dev/vda1 rw");
    // The folder still exists and its mount id is unchanged, but that id now belongs to the line
    // for "/". So the path is present yet untracked, and the name is "/" because the mount point
    // wins over the path.
    v = probe(usb)->probe(volume_);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->present);
    EXPECT_FALSE(v->tracked());
    EXPECT_EQ(v->mountPoint, "/");
    EXPECT_EQ(v->name, "/");
}

TEST_F(FixtureProbeTest, AMountMissingFromTheTableIsUntracked) {
    // Unmounted between the stat and the read of the table.
    writeTable("");
    auto v = probe()->probe(volume_);
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->present);
    EXPECT_FALSE(v->tracked());
    // With no entry there is no mount point to report, so the name falls back to the last
    // component of the path itself.
    EXPECT_TRUE(v->mountPoint.empty());
    EXPECT_EQ(v->name, "my vol");
}

TEST_F(FixtureProbeTest, AnUnreadableTableIsAnErrorNotOffline) {
    // The empty traits function stands for udev here, but it is never reached: reading the table
    // fails first.
    auto p = probeOver(dir_ / "no-such-table", {});
    auto v = p->probe(volume_);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.error(), tarnix::Error::Unavailable);
    // An absent path needs no table and stays a plain answer.
    auto gone = p->probe(dir_ / "missing");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->present);

    // The batch call has to fail as a whole too, instead of returning a list that makes the volume
    // look offline.
    const std::vector<std::string> paths = {volume_};
    auto many = p->probeMany(paths);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error(), tarnix::Error::Unavailable);
}

TEST_F(FixtureProbeTest, ProbeManyAnswersInOrderWithOneReadOfTheTable) {
    writeTable("/ " + escapeMountPath(volume_) + " rw - nfs4 nas:/export rw");
    // Counts device lookups, not table reads; the expected total is worked out at the end of the
    // test.
    std::atomic<int> lookups = 0;
    auto p = probe([&](const MountEntry&) {
        ++lookups;
        return BlockDeviceTraits{};
    });
    // Mixes present and absent paths so that an answer dropped or shifted for an absent one would
    // show at the wrong index.
    const std::vector<std::string> paths = {volume_ + "/docs", dir_ / "missing", "", dir_.path()};
    auto many = p->probeMany(paths);
    ASSERT_TRUE(many.ok());
    ASSERT_EQ(many->size(), 4u);
    EXPECT_TRUE((*many)[0].tracked());
    EXPECT_EQ((*many)[0].mountPoint, volume_);
    EXPECT_FALSE((*many)[1].present);
    EXPECT_FALSE((*many)[2].present);
    // The temporary folder sits on the same real mount, which the fixture
    // calls "my vol"; the answer must agree with a single probe.
    auto single = p->probe(dir_.path());
    ASSERT_TRUE(single.ok());
    EXPECT_EQ((*many)[3].kind, single->kind);
    EXPECT_EQ((*many)[3].mountPoint, single->mountPoint);
    // The batch looks up traits for its two present paths and the single probe adds one, which
    // makes 3. The missing and the empty path never get as far as a lookup.
    EXPECT_EQ(lookups.load(), 3);
}

// ---- A real loop-mounted image, where the machine lets us mount ----------

int run(std::vector<std::string> argv) {
    // The pointers refer to the strings in argv, which is taken by value and so outlives the
    // spawn. The list must end with a null pointer.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The program's output is discarded, so callers learn the outcome only from the exit code.
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawnp returns its error number directly instead of setting errno. Callers only
    // compare with 0, so -1 for a failed start or a death by signal counts as failure like any
    // other code.
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

constexpr int kChildPass = 0, kChildFail = 1, kChildSkip = 2;

// Runs `body` in a child process with a private mount namespace, so nothing
// it mounts is seen outside; `body` fills its report and answers one of the
// codes above.
template <class Body>
void inMountNamespace(Body body) {
    // Stays separate from the result: it gives the reason when the helper returns no value, and
    // that case is a skip, not a failure.
    std::string why;
    const std::optional<std::string> failed = tarnix::enginetest::inMountNamespace(
        [&]() -> std::string {
            std::string report;
            const int code = body(report);
            if (code == kChildSkip) return "\x01" + report;
            if (code == kChildPass) return "";
            // An empty string means pass here, so a failure without a report needs some text of
            // its own.
            return report.empty() ? std::string("failed") : report;
        },
        why);
    // GTEST_SKIP returns only from this function, not from the calling test, so the call should be
    // the last thing a test does.
    if (!failed) GTEST_SKIP() << why;
    EXPECT_EQ(*failed, "");
}

TEST(LinuxVolumeProbeMounted, LoopImageUnderMntIsAVolumeAndGoesOffline) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string image = dir / "vol.img";
    {
        // The image is created and formatted before entering the namespace, as neither step needs
        // a mount. ftruncate sets its size to 8 << 20, or 8388608 bytes, without writing data.
        int fd = open(image.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 8 << 20), 0);
        close(fd);
    }
    // The label and UUID are fixed so that the values reported through udev can be compared
    // exactly further down.
    if (run({"mkfs.ext4", "-q", "-F", "-L", "TNXLABEL", "-U",
             "0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7", image}) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not available";

    inMountNamespace([&](std::string& report) {
        // Records a failure and carries on, so one run can report several. The returned value lets
        // callers guard steps that depend on the check.
        auto check = [&](bool ok, std::string_view what) {
            if (!ok) report += std::string(what) + "\n";
            return ok;
        };
        // A tmpfs over /mnt gives us a media folder of our own inside the namespace.
        if (mount("tmpfs", "/mnt", "tmpfs", 0, "size=1m") != 0) {
            report = "cannot mount a tmpfs on /mnt: " + std::string(strerror(errno));
            return kChildSkip;
        }
        mkdir("/mnt/tnxvol", 0755);
        // Goes through the mount program because its loop option also sets up the loop device,
        // which the mount system call does not do.
        if (run({"mount", "-o", "loop", image, "/mnt/tnxvol"}) != 0) {
            report = "cannot loop-mount an image here";
            return kChildSkip;
        }
        auto probe = makeLinuxVolumeProbe();

        auto v = probe->probe("/mnt/tnxvol/");
        // The value may be read only if the probe succeeded, so the field checks are nested under
        // this one.
        if (check(v.ok(), "probe of the mounted volume failed")) {
            check(v->tracked(), "loop image under /mnt is not tracked");
            check(v->kind == VolumeKind::MediaPath, "kind is not media-path");
            check(v->fsType == "ext4", "fsType is not ext4");
            check(v->mountPoint == "/mnt/tnxvol", "wrong mount point");
            check(v->source.starts_with("/dev/loop"), "source is not a loop device");
            check(v->dev == statDev("/mnt/tnxvol"), "dev differs from stat");
            // With a running udev the label and UUID are known; without one the
            // name falls back to the mount point.
            if (v->uuid.empty())
                check(v->name == "tnxvol", "name is not the mount point's last component");
            else
                check(v->name == "TNXLABEL" && v->uuid == "0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7",
                      "label or UUID from udev is wrong");
        }

        // A bind mount of a folder of the volume, and a tmpfs, both under /mnt.
        mkdir("/mnt/tnxvol/sub", 0755);
        // Sits beside the volume on the tmpfs, so the bind mount is under /mnt and only its root
        // field, "/sub", keeps it from counting as a media path.
        mkdir("/mnt/bound", 0755);
        mkdir("/mnt/ram", 0755);
        if (check(mount("/mnt/tnxvol/sub", "/mnt/bound", nullptr, MS_BIND, nullptr) == 0,
                  "bind mount failed")) {
            // An fsType of ext4 shows that the answer describes the bind mount and not the tmpfs
            // around it.
            auto b = probe->probe("/mnt/bound");
            check(b.ok() && b->present && !b->tracked() && b->fsType == "ext4",
                  "bind mount is tracked");
            // Mounts below /mnt are undone before /mnt itself, since a mount with others still
            // beneath it is busy and cannot be unmounted normally.
            umount("/mnt/bound");
        }
        if (check(mount("tmpfs", "/mnt/ram", "tmpfs", 0, "size=1m") == 0, "tmpfs mount failed")) {
            // The tmpfs would match the media folder rule by its place, but the check for pseudo
            // file systems comes first.
            auto r = probe->probe("/mnt/ram");
            check(r.ok() && r->present && !r->tracked(), "tmpfs under /mnt is tracked");
            umount("/mnt/ram");
        }

        // Unmounted: the empty folder remains on the tmpfs, which we do not track.
        check(umount("/mnt/tnxvol") == 0, "umount failed");
        // Probed before the folder is removed, to tell the two offline forms apart: present but
        // untracked now, absent after rmdir.
        auto off = probe->probe("/mnt/tnxvol");
        check(off.ok() && off->present && !off->tracked(), "unmounted volume is still tracked");
        rmdir("/mnt/tnxvol");
        auto gone = probe->probe("/mnt/tnxvol");
        check(gone.ok() && !gone->present, "removed mount point is still present");
        umount("/mnt");
        return report.empty() ? kChildPass : kChildFail;
    });
}

}  // namespace
}  // namespace tarnix::platform
