/*
 * Runs the probe over folders made in a temporary home and checks each of its answers, from an
 * empty list to a refusal that a later folder overrides.
 */
#include "platform/session/full_disk_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "core/test_support.h"

namespace tarnix::platform {
namespace {

using enginetest::TempDir;

using Status = FullDiskAccess::Status;
// The order matters: the refusing folder comes first, so the probe must go on past it to reach the
// second.
constexpr std::array<std::string_view, 2> kProbes{"Mail", "Safari"};

TEST(FullDiskAccessTest, LinuxHasNothingToProbe) {
    EXPECT_TRUE(FullDiskAccess::probeFolders().empty());
    EXPECT_EQ(FullDiskAccess::status("/home/nobody"), Status::notNeeded);
}

TEST(FullDiskAccessTest, AListableFolderGrantsAndMissingOnesAreUnknown) {
    TempDir home;
    // Neither folder exists yet, so both opens fail with ENOENT, which is no refusal.
    EXPECT_EQ(FullDiskAccess::status(home.path(), kProbes), Status::unknown);
    std::filesystem::create_directory(home / "Safari");
    EXPECT_EQ(FullDiskAccess::status(home.path(), kProbes), Status::granted);
}

TEST(FullDiskAccessTest, ARefusalDeniesUnlessALaterFolderLists) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists every folder; a refusal needs an ordinary user";
    TempDir home;
    std::filesystem::create_directory(home / "Mail");
    ::chmod((home / "Mail").c_str(), 0);
    // Mode 0 makes the first folder fail with EACCES; the second is still missing and does not
    // weaken the refusal.
    EXPECT_EQ(FullDiskAccess::status(home.path(), kProbes), Status::denied);
    std::filesystem::create_directory(home / "Safari");
    EXPECT_EQ(FullDiskAccess::status(home.path(), kProbes), Status::granted);
    ::chmod((home / "Mail").c_str(), 0700);
}

}  // namespace
}  // namespace tarnix::platform
