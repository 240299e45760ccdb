/*
 * Checks how UUID text becomes bytes and when a VolumeInfo counts as tracked. Expected values are
 * built with bytes(), and format() writes bytes back as text for the round trip. No mount, device
 * or file is touched.
 */
#include "platform/volumes/volume_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace tarnix::platform {
namespace {

// Takes at most 16 values, since the index is not checked; bytes not given stay zero.
VolumeUuid bytes(std::initializer_list<int> b) {
    VolumeUuid u{};
    std::size_t i = 0;
    for (int v : b) u[i++] = static_cast<std::uint8_t>(v);
    return u;
}

// The form the volume table writes: 8-4-4-4-12 lower-case hex.
std::string format(const VolumeUuid& u) {
    // 32 digits, 4 dashes and the closing NUL make 37.
    char buf[37];
    std::snprintf(buf, sizeof buf,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0],
                  u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
                  u[14], u[15]);
    return buf;
}

TEST(UuidText, ParsesTheFormsFileSystemsReport) {
    const VolumeUuid ext4 = bytes({0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d, 0x6e, 0x7f, 0x80, 0x91, 0xa2,
                                   0xb3, 0xc4, 0xd5, 0xe6, 0xf7});
    struct Case {
        std::string_view text;
        VolumeUuid want;
    };
    const Case cases[] = {
        {"0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7", ext4},
        {"0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7", ext4},
        {"0e1f2a3b4c5d6e7f8091a2b3c4d5e6f7", ext4},
        {"1234-ABCD", bytes({0x12, 0x34, 0xab, 0xcd})},  // vfat serial
        {"0123456789ABCDEF", bytes({0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef})},  // ntfs
        {"", VolumeUuid{}},
        {"12 34", VolumeUuid{}},  // a stray character: unknown
        {"g1", VolumeUuid{}},
        {"abc", bytes({0xab})},  // a final unpaired digit is ignored
        // Reading stops at 16 bytes; what follows is not looked at.
        {"0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7ff!", ext4},
    };
    for (const auto& c : cases) EXPECT_EQ(parseUuidText(c.text), c.want) << c.text;
}

TEST(UuidText, WrittenFormReadsBackToTheSameBytes) {
    // The short id is written padded, as 1234abcd-0000-0000-0000-000000000000. Reading that gives
    // the same bytes because missing digits already count as zero.
    for (std::string_view text : {"0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7", "1234-ABCD"}) {
        VolumeUuid u = parseUuidText(text);
        EXPECT_EQ(parseUuidText(format(u)), u) << text;
    }
}

TEST(VolumeInfoTest, TrackedNeedsPresenceAndAKind) {
    VolumeInfo v;
    // A kind without presence must not be enough, so the kind is set while present is still false.
    v.kind = VolumeKind::Usb;
    EXPECT_FALSE(v.tracked());  // gone
    v.present = true;
    EXPECT_TRUE(v.tracked());
    v.kind = VolumeKind::None;
    EXPECT_FALSE(v.tracked());  // on an untracked mount
    v.uuid = "1234-ABCD";
    // The case of the digits differs on purpose: both texts give 12 34 ab cd and then zeros.
    EXPECT_EQ(v.uuidBytes(), parseUuidText("1234-abcd"));
}

}  // namespace
}  // namespace tarnix::platform
