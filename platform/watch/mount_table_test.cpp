/*
 * Feeds literal mountinfo text through parseMountInfo and diffMounts and checks the order,
 * decoding and matching of the results, without touching the real mount table.
 */
#include "platform/watch/mount_table.h"

#include <gtest/gtest.h>

namespace pw = tarnix::platform::watch;

namespace {

TEST(MountTable, ParsesPointsWithEscapesAndSkipsBadLines) {
    const char* text =
        "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
        "garbage\n"
        "22 1 0:21 / / rw - ext4 /dev/vda rw\n"
        "41 22 0:40 / /media/My\\040Disk\\011x rw - vfat /dev/sdb1 rw\n"
        "x 22 0:40 / /bad rw - vfat /dev/sdb1 rw\n";
    auto m = pw::parseMountInfo(text);
    ASSERT_EQ(m.size(), 3u);
    // The input has ids 36, 22, 41, so index 0 being 22 shows the sort by id rather than by line.
    EXPECT_EQ(m[0].id, 22u);
    EXPECT_EQ(m[0].point, "/");
    EXPECT_EQ(m[1].point, "/mnt2");
    EXPECT_EQ(m[2].point, "/media/My Disk\tx");
}

TEST(MountTable, DiffsByMountId) {
    auto before = pw::parseMountInfo(
        "1 0 0:1 / / rw - ext4 a rw\n"
        "5 1 0:5 / /media/usb rw - vfat b rw\n"
        "7 1 0:7 / /mnt/x rw - tmpfs c rw\n");
    // /mnt/x remounted (new id, same point), /media/usb gone, /media/new added.
    auto now = pw::parseMountInfo(
        "1 0 0:1 / / rw - ext4 a rw\n"
        "8 1 0:8 / /mnt/x rw - tmpfs c rw\n"
        "9 1 0:9 / /media/new rw - vfat d rw\n");
    auto c = pw::diffMounts(before, now);
    // Ids 5 and 7 are both below 8, so the merge lists them as unmounted first, then 8 and 9 as
    // mounted.
    EXPECT_EQ(c.unmounted, (std::vector<std::string>{"/media/usb", "/mnt/x"}));
    EXPECT_EQ(c.mounted, (std::vector<std::string>{"/mnt/x", "/media/new"}));
    EXPECT_TRUE(pw::diffMounts(now, now).mounted.empty());
}

}  // namespace
