/*
 * Pins down the scripted probe that other tests rely on: how a path finds its mount, how stacked
 * mounts and removed paths behave, and how an injected error or a blocking hook acts on a probe.
 * Each test builds its own fake, which starts with just the root mount, and most add the same USB
 * stick to it.
 */
#include "platform/volumes/fake_volume_probe.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tarnix::platform {
namespace {

FakeVolumeProbe::Mount stick() {
    return {.mountPoint = "/media/usb1",
            .dev = 0x800000011ULL,  // needs more than 32 bits
            .kind = VolumeKind::Usb,
            .fsType = "vfat",
            .source = "/dev/sdb1",
            .label = "STICK",
            .uuid = "1234-ABCD"};
}

// A relative or empty path is a successful answer with present false, not an error; value()
// depends on that.
TEST(FakeVolumeProbe, StartsWithAnUntrackedRoot) {
    FakeVolumeProbe fake;
    auto v = fake.probe("/home/u");
    ASSERT_TRUE(v.ok());
    EXPECT_TRUE(v->present);
    EXPECT_FALSE(v->tracked());
    EXPECT_EQ(v->mountPoint, "/");
    EXPECT_EQ(v->name, "/");
    EXPECT_EQ(v->dev, 1u);
    EXPECT_FALSE(fake.probe("relative").value().present);
    EXPECT_FALSE(fake.probe("").value().present);
}

// The stick's device number would shrink to 0x11 if anything on the way kept only 32 bits, which
// the dev check would catch.
TEST(FakeVolumeProbe, MountUnmountAndVanish) {
    FakeVolumeProbe fake;
    std::uint64_t id = fake.mount(stick());

    auto on = fake.probe("/media/usb1/docs/");
    ASSERT_TRUE(on.ok());
    EXPECT_TRUE(on->tracked());
    EXPECT_EQ(on->mountId, id);
    EXPECT_EQ(on->dev, 0x800000011ULL);
    EXPECT_EQ(on->name, "STICK");
    EXPECT_EQ(on->uuid, "1234-ABCD");
    EXPECT_EQ(on->mountPoint, "/media/usb1");
    // Prefixes stop at "/" boundaries.
    EXPECT_FALSE(fake.probe("/media/usb10").value().tracked());

    // Unmounted, folder left behind: the path is on the untracked root.
    ASSERT_TRUE(fake.unmount("/media/usb1/"));
    auto left = fake.probe("/media/usb1/docs");
    ASSERT_TRUE(left.ok());
    EXPECT_TRUE(left->present);
    EXPECT_FALSE(left->tracked());
    EXPECT_FALSE(fake.unmount("/media/usb1"));

    // Mount point removed too: absent.
    fake.removePath("/media/usb1");
    EXPECT_FALSE(fake.probe("/media/usb1/docs").value().present);
    // Removal reaches down, not up: the parent of the removed folder still probes present.
    EXPECT_TRUE(fake.probe("/media").value().present);
    fake.restorePath("/media/usb1");
    EXPECT_TRUE(fake.probe("/media/usb1/docs").value().present);
}

// Without a label the name comes from the last part of the mount point, "usb1". Unmounting takes
// off the top mount only, so the labelled stick below answers again.
TEST(FakeVolumeProbe, StackedMountsAndNamesWithoutLabels) {
    FakeVolumeProbe fake;
    fake.mount(stick());
    auto other = stick();
    other.label.clear();
    other.uuid.clear();
    other.dev = 99;
    std::uint64_t top = fake.mount(other);

    auto v = fake.probe("/media/usb1");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->mountId, top);
    EXPECT_EQ(v->name, "usb1");
    EXPECT_TRUE(v->uuid.empty());

    ASSERT_TRUE(fake.unmount("/media/usb1"));
    EXPECT_EQ(fake.probe("/media/usb1").value().name, "STICK");
}

// The count of 3 shows that the failed probeMany stopped at its first path: one probe there, then
// two in the call that succeeds.
TEST(FakeVolumeProbe, ScriptedFailureHitsOneProbeOnly) {
    FakeVolumeProbe fake;
    fake.mount(stick());
    fake.failNext(tarnix::Error::Unavailable);
    const std::vector<std::string> paths = {"/media/usb1", "/"};
    auto many = fake.probeMany(paths);
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error(), tarnix::Error::Unavailable);

    many = fake.probeMany(paths);
    ASSERT_TRUE(many.ok());
    ASSERT_EQ(many->size(), 2u);
    EXPECT_TRUE((*many)[0].tracked());
    EXPECT_FALSE((*many)[1].tracked());
    EXPECT_EQ(fake.probeCount(), 3u);
}

// The order is what makes this deterministic: the probe reports that it is in the hook, the stick
// is unmounted, and only then is the hook released. The probe then finds just the untracked root.
TEST(FakeVolumeProbe, AProbeHeldInFlightDoesNotBlockChangesAndSeesThem) {
    FakeVolumeProbe fake;
    fake.mount(stick());
    std::promise<void> entered, release;
    auto releasedFuture = release.get_future().share();
    // Good for a single probe: a promise can be set only once, so a second call of this hook would
    // throw.
    fake.setHook([&](std::string_view) {
        entered.set_value();
        releasedFuture.wait();
    });
    auto pending = std::async(std::launch::async, [&] { return fake.probe("/media/usb1"); });
    entered.get_future().wait();
    // The test thread can change the fake while a probe waits in its hook.
    EXPECT_TRUE(fake.unmount("/media/usb1"));
    // Must come before pending.get(), which would otherwise wait forever on the blocked probe.
    release.set_value();
    auto v = pending.get();
    ASSERT_TRUE(v.ok());
    EXPECT_FALSE(v->tracked());
}

}  // namespace
}  // namespace tarnix::platform
