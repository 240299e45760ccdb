/*
 * Checks the mountinfo parser, the choice of a volume kind, the lookup of a mount by path and
 * device, and the helpers for volume names and udev strings. Fixture tests write kDesktop to a
 * temporary file, read it back with readMountTable and look entries up with at(). Classification
 * combines such an entry with traits from the fixed map in traitsOf, so its results do not depend
 * on the disks of the machine. ReadsTheLiveTable is the exception: it needs a mounted /proc. A new
 * line in kDesktop also changes the entry count expected by ParsesEveryFieldTheRuleNeeds.
 */
#include "platform/volumes/mount_table.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

#include <map>
#include <string>
#include <tuple>

#include "core/test_support.h"

namespace tarnix::platform {
namespace {

using enginetest::TempDir;
using enginetest::writeFile;

// A desktop's mountinfo with one mount of every kind the rule must tell apart.
// Line 45 is a bind mount of a folder of /home, line 56 a bind mount of a
// folder of the USB stick, line 44 a btrfs subvolume.
constexpr std::string_view kDesktop =
    R"(22 1 253:1 / / rw,relatime shared:1 - ext4 /dev/mapper/vg-root rw,errors=remount-ro
23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw
24 22 0:5 / /dev rw,nosuid,relatime shared:2 - devtmpfs udev rw,size=8000000k,mode=755
30 22 8:2 / /home rw,relatime shared:5 - ext4 /dev/sda2 rw
31 22 0:40 / /tmp rw,nosuid,nodev shared:6 - tmpfs tmpfs rw,size=4000000k
40 22 8:17 / /media/usb1 rw,nosuid,nodev,relatime shared:100 - vfat /dev/sdb1 rw,fmask=0022
41 22 8:33 / /run/media/u/X rw,nosuid,nodev,relatime shared:101 - exfat /dev/sdc1 rw
42 22 0:50 / /mnt/nas rw,relatime shared:102 - nfs4 nas.local:/export rw,vers=4.2
43 30 0:51 / /home/u/remote rw,nosuid,nodev,relatime shared:103 - fuse.sshfs u@host: rw,user_id=1000
44 22 0:33 /@home /home2 rw,relatime shared:104 - btrfs /dev/sda3 rw,subvol=/@home
45 22 8:2 /u/shared /srv/shared rw,relatime shared:5 - ext4 /dev/sda2 rw
46 22 0:41 / /mnt/ram rw,relatime shared:105 - tmpfs tmpfs rw
47 22 8:49 / /data/ext rw,relatime shared:106 - ext4 /dev/sdd1 rw
48 22 179:1 / /srv/sd rw,relatime shared:107 - ext4 /dev/mmcblk0p1 rw
49 22 11:0 / /srv/cd ro,relatime shared:108 - iso9660 /dev/sr0 ro
50 22 0:52 / /home/u/gdrive rw,nosuid,nodev,relatime shared:109 - fuse.rclone gdrive: rw
51 22 0:53 / /srv/share rw,relatime shared:110 - cifs //nas/share rw
52 22 0:54 / /srv/smb3 rw,relatime shared:111 - smb3 //nas/x rw
53 22 0:55 / /mnt/host rw,relatime shared:112 - 9p hostshare rw,trans=virtio
54 22 0:56 / /mnt/auto rw,relatime shared:113 - autofs systemd-1 rw,fd=40
55 22 8:65 / /media/My\040Disk rw,relatime shared:114 - ext4 /dev/sde1 rw
56 30 8:17 /photos /home/u/photos rw,relatime shared:100 - vfat /dev/sdb1 rw
57 22 0:57 / /mnt/over rw,relatime shared:115 - overlay overlay rw,lowerdir=/a,upperdir=/b
58 22 0:58 / /srv/media rw,relatime shared:116 - ext4 /dev/sdf1 rw
)";

// The flags are positional, so device(true, true, false) means removable and on USB but not MMC.
// Label and UUID keep their defaults.
BlockDeviceTraits device(bool removable, bool usb, bool mmc) {
    BlockDeviceTraits t;
    t.removable = removable;
    t.usb = usb;
    t.mmc = mmc;
    return t;
}

// What udev would say about the block devices of the fixture.
BlockDeviceTraits traitsOf(const MountEntry& m) {
    // Keyed by the makedev value that the parser stores in devno. Mounts sharing a device share
    // its traits: /media/usb1 and /home/u/photos are both 8:17, so their different kinds must come
    // from the mount entry itself.
    static const std::map<std::uint64_t, BlockDeviceTraits> kDevices = {
        {makedev(8, 17), device(true, true, false)},
        {makedev(8, 33), {}},  // udev database missing: only the path says "volume"
        {makedev(8, 49), device(false, true, false)},
        {makedev(179, 1), device(false, false, true)},
        {makedev(11, 0), device(true, false, false)},
    };
    // A device left out of the map gets default traits. That is the case for 8:65, so /media/My
    // Disk can be recognised by its path alone.
    auto it = kDevices.find(m.devno);
    return it == kDevices.end() ? BlockDeviceTraits{} : it->second;
}

// Parses `text` the way the probe parses the live table: from a file.
tarnix::Result<MountTable> parseFixture(std::string_view text) {
    TempDir dir;
    // A failed setup comes back as an error, so the caller's ok() check reports it instead of the
    // test going on with an empty table.
    if (!dir.ok() || !writeFile(dir / "mountinfo", text)) return tarnix::Error::IoError;
    // The folder object is still in scope while the file is read; it is destroyed after the result
    // has been built.
    return readMountTable((dir / "mountinfo").c_str());
}

// googletest builds a new fixture object for every test, so a test may change table_ without
// affecting the others.
class MountTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto t = parseFixture(kDesktop);
        // A fatal failure in SetUp keeps the test body from running, so no test works on an
        // unfilled table. It also guards the dereference of t below.
        ASSERT_TRUE(t.ok()) << tarnix::errorName(t.error());
        table_ = std::move(*t);
    }
    // Returns a pointer into table_.entries, valid until that vector changes, or null when nothing
    // matches. The first match wins, which is enough here because the mount points in kDesktop are
    // all different.
    const MountEntry* at(std::string_view mountPoint) const {
        for (const auto& e : table_.entries)
            if (e.mountPoint == mountPoint) return &e;
        return nullptr;
    }

    MountTable table_;
};

TEST_F(MountTableTest, ParsesEveryFieldTheRuleNeeds) {
    // One entry per line of kDesktop. The line break at its end must not count as a further,
    // unreadable line.
    EXPECT_EQ(table_.entries.size(), 24u);
    EXPECT_EQ(table_.badLines, 0u);

    const MountEntry* usb = at("/media/usb1");
    ASSERT_NE(usb, nullptr);
    // Traced from "40 22 8:17 / /media/usb1 ... - vfat /dev/sdb1": the first five fields come
    // before the optional ones, while type and source follow the "-".
    EXPECT_EQ(usb->id, 40u);
    EXPECT_EQ(usb->parentId, 22u);
    EXPECT_EQ(usb->devno, makedev(8, 17));
    EXPECT_EQ(usb->root, "/");
    EXPECT_EQ(usb->fsType, "vfat");
    EXPECT_EQ(usb->source, "/dev/sdb1");
    EXPECT_FALSE(usb->pseudo);

    // Octal escapes in paths are undone.
    EXPECT_NE(at("/media/My Disk"), nullptr);
    // A root other than "/" is what tells a subvolume or a bind mount from a mount of the whole
    // file system.
    EXPECT_EQ(at("/home2")->root, "/@home");
    EXPECT_EQ(at("/home/u/remote")->fsType, "fuse.sshfs");
    EXPECT_TRUE(at("/tmp")->pseudo);
    EXPECT_TRUE(at("/mnt/auto")->pseudo);
    // Comparing addresses checks that byId returns the entry inside the table, not a copy; an
    // unknown id gives null.
    EXPECT_EQ(table_.byId(42), at("/mnt/nas"));
    EXPECT_EQ(table_.byId(999), nullptr);
}

TEST_F(MountTableTest, ClassifiesEachKindOfMount) {
    struct Case {
        std::string_view mountPoint;
        VolumeKind want;
    };
    // Several reasons can hold at once, and the order documented at VolumeKind decides.
    // /media/usb1 is removable, on USB and below /media, yet must be Usb; /mnt/nas is Network
    // although /mnt alone would make it MediaPath.
    const Case cases[] = {
        {"/", VolumeKind::None},  // the system disk
        {"/proc", VolumeKind::None},
        {"/dev", VolumeKind::None},
        {"/home", VolumeKind::None},                // separate ext4 partition
        {"/tmp", VolumeKind::None},                 // tmpfs
        {"/media/usb1", VolumeKind::Usb},           // vfat stick under /media
        {"/run/media/u/X", VolumeKind::MediaPath},  // exfat under /run/media, no udev data
        {"/mnt/nas", VolumeKind::Network},          // nfs4
        {"/home/u/remote", VolumeKind::Network},    // fuse.sshfs
        {"/home2", VolumeKind::None},               // btrfs subvolume
        {"/srv/shared", VolumeKind::None},          // bind mount
        {"/mnt/ram", VolumeKind::None},             // tmpfs, even under /mnt
        {"/data/ext", VolumeKind::Usb},             // USB disk outside the media folders
        {"/srv/sd", VolumeKind::Mmc},
        {"/srv/cd", VolumeKind::Removable},
        {"/home/u/gdrive", VolumeKind::Fuse},
        {"/srv/share", VolumeKind::Network},  // cifs
        {"/srv/smb3", VolumeKind::Network},
        {"/mnt/host", VolumeKind::Network},  // 9p
        {"/mnt/auto", VolumeKind::None},     // autofs placeholder, not yet mounted
        {"/media/My Disk", VolumeKind::MediaPath},
        {"/home/u/photos", VolumeKind::None},  // bind mount of a folder of the stick
        {"/mnt/over", VolumeKind::None},       // overlay
        {"/srv/media", VolumeKind::None},      // "media" in the name is not the media folder
    };
    for (const auto& c : cases) {
        const MountEntry* m = at(c.mountPoint);
        // A mount point missing from the fixture ends the test here, before m is dereferenced; a
        // wrong kind below is reported and the loop goes on.
        ASSERT_NE(m, nullptr) << c.mountPoint;
        // The names are compared so that a failure prints "usb" or "none" instead of a number.
        // Each kind has its own name, so this is as strict as comparing the kinds.
        EXPECT_EQ(volumeKindName(classifyMount(*m, traitsOf(*m))), volumeKindName(c.want))
            << c.mountPoint;
    }
}

// Both the path and the device count. Device 8:17 is mounted at /media/usb1 (id 40) and at
// /home/u/photos (id 56), so the device alone cannot settle the first case; the mount point that
// holds the path does.
TEST_F(MountTableTest, FindsTheMountHoldingAPathByDevice) {
    // Used only when the kernel gives no mount id.
    EXPECT_EQ(table_.containing("/media/usb1/docs/a.txt", makedev(8, 17)), at("/media/usb1"));
    // /home also holds this path but is device 8:2, so it must not be chosen.
    EXPECT_EQ(table_.containing("/home/u/photos/2024", makedev(8, 17)), at("/home/u/photos"));
    // /srv/shared has the same device 8:2 but does not hold the path.
    EXPECT_EQ(table_.containing("/home/u/notes", makedev(8, 2)), at("/home"));
    // No mount point holds the path: the last mount of that device.
    EXPECT_EQ(table_.containing("/elsewhere", makedev(8, 17)), at("/home/u/photos"));
    // No entry has this device, so the answer is null even though the path is itself a mount
    // point.
    EXPECT_EQ(table_.containing("/media/usb1", makedev(99, 9)), nullptr);
}

TEST(MountTableRead, StackedMountsAreFoundTopmostFirst) {
    // Mount 6 lies on top of mount 5, with the same device and mount point. These lines also have
    // no optional "shared:N" field, so the "-" follows the mount options directly.
    auto t = parseFixture(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "5 1 8:17 / /media/s rw - vfat /dev/sdb1 rw\n"
        "6 5 8:17 / /media/s rw - vfat /dev/sdb1 rw\n");
    ASSERT_TRUE(t.ok());
    // Entries 5 and 6 match equally well; the later one must win because it covers the earlier
    // one.
    EXPECT_EQ(t->containing("/media/s/x", makedev(8, 17))->id, 6u);
}

TEST(MountTableRead, SkipsAndCountsUnreadableLines) {
    // The bad line sits in the middle to show that parsing goes on after it.
    auto t = parseFixture(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "this is not a mount\n"
        "7 1 8:17 / /media/s rw - vfat /dev/sdb1 rw\n");
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->badLines, 1u);
    // Fatal on a mismatch, because entries[1] is read next. The skipped line leaves no gap: the
    // third line becomes the second entry.
    ASSERT_EQ(t->entries.size(), 2u);
    EXPECT_EQ(t->entries[1].mountPoint, "/media/s");
}

// Text already read (the watch layer's way) parses as the file does.
TEST_F(MountTableTest, TextParsesLikeTheFile) {
    auto t = parseMountTable(kDesktop);
    ASSERT_TRUE(t.ok()) << tarnix::errorName(t.error());
    // Equal sizes are required before the loop, which uses one index for both tables.
    ASSERT_EQ(t->entries.size(), table_.entries.size());
    for (std::size_t i = 0; i < t->entries.size(); ++i) {
        const MountEntry &a = t->entries[i], &b = table_.entries[i];
        EXPECT_EQ(
            std::tie(a.id, a.parentId, a.devno, a.root, a.mountPoint, a.fsType, a.source, a.pseudo),
            std::tie(b.id, b.parentId, b.devno, b.root, b.mountPoint, b.fsType, b.source, b.pseudo))
            << b.mountPoint;
    }
    auto bad = parseMountTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\nthis is not a mount\n");
    ASSERT_TRUE(bad.ok());
    EXPECT_EQ(bad->badLines, 1u);
    EXPECT_EQ(bad->entries.size(), 1u);
    // Empty text is a valid table without entries, unlike a missing file, which is an error.
    auto empty = parseMountTable("");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->entries.empty());
}

TEST(MountTableRead, MissingFileIsNamed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The folder exists and the file does not, so the error must be FileNotFound rather than a
    // general read failure.
    auto t = readMountTable((dir / "absent").c_str());
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), tarnix::Error::FileNotFound);
}

TEST(MountTableRead, ReadsTheLiveTable) {
    auto t = readMountTable("/proc/self/mountinfo");
    ASSERT_TRUE(t.ok()) << tarnix::errorName(t.error());
    // Any line of the running system's table that the parser cannot read fails the test here.
    EXPECT_EQ(t->badLines, 0u);
    bool hasRoot = false;
    for (const auto& e : t->entries) hasRoot = hasRoot || e.mountPoint == "/";
    EXPECT_TRUE(hasRoot);
}

TEST(MediaFolders, MatchWholePathComponentsOnly) {
    struct Case {
        std::string_view mountPoint;
        bool want;
    };
    // A match must start at the beginning of the path and stop at its end or at a "/". "/mediax"
    // fails because an "x" follows "/media", "/home/media" because the folder is not at the start,
    // and "/run" because it is merely a parent of /run/media.
    const Case cases[] = {
        {"/media", true},         {"/media/usb", true},   {"/mediax", false},
        {"/run/media/u/X", true}, {"/run/mediax", false}, {"/run", false},
        {"/mnt", true},           {"/mnt/a/b", true},     {"/mntx", false},
        {"/home/media", false},   {"/", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isUnderMediaDir(c.mountPoint), c.want) << c.mountPoint;
}

TEST(VolumeNames, LabelThenMountPointThenPath) {
    struct Case {
        std::string_view label, mountPoint, path, want;
    };
    // An empty label falls back to the mount point, and an empty mount point to the path. A mount
    // point of "/" counts as present: it gives "/", not "u" from the path. Trailing slashes are
    // ignored.
    const Case cases[] = {
        {"BACKUP", "/media/usb1", "/media/usb1/docs", "BACKUP"},
        {"", "/media/usb1", "/media/usb1/docs", "usb1"},
        {"", "/media/usb1/", "/media/usb1", "usb1"},
        {"", "/", "/home/u", "/"},
        {"", "", "/media/usb1/docs/", "docs"},
        {"", "", "/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(volumeName(c.label, c.mountPoint, c.path), c.want) << c.label << c.mountPoint;
}

TEST(VolumeNames, LongLabelsAreCutAtACharacterBoundary) {
    // 300 bytes are cut to 256, the value of kVolumeNameMax.
    EXPECT_EQ(volumeName(std::string(300, 'a'), "/m", "/m"), std::string(256, 'a'));
    // 255 ASCII bytes and a two-byte "é": the "é" would straddle byte 256.
    std::string label = std::string(255, 'a') + "\xC3\xA9" + "tail";
    // 255 + 2 = 257 bytes would be one too many, and a cut at 256 would leave a lone \xC3, so the
    // whole character goes.
    EXPECT_EQ(volumeName(label, "/m", "/m"), std::string(255, 'a'));
    std::string exact = std::string(254, 'a') + "\xC3\xA9" + "tail";
    // 254 + 2 = 256 bytes, so the character just fits and is kept.
    EXPECT_EQ(volumeName(exact, "/m", "/m"), std::string(254, 'a') + "\xC3\xA9");
}

TEST(UdevStrings, DecodeHexEscapes) {
    struct Case {
        std::string_view enc, want;
    };
    // An incomplete or non-hexadecimal escape stays as written, and a decoded NUL ends the string.
    // Escapes stand for bytes, not characters, so "é" takes two of them.
    const Case cases[] = {
        {"My\\x20Disk", "My Disk"},
        {"a\\x2fb", "a/b"},
        {"plain", "plain"},
        {"bad\\xZZ", "bad\\xZZ"},
        {"end\\x2", "end\\x2"},
        {"x\\x00y", "x"},
        {"\\xC3\\xA9t\\xC3\\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeUdevString(c.enc), c.want) << c.enc;
}

}  // namespace
}  // namespace tarnix::platform
