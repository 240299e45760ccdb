#include "platform/apps/open_with.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/test_support.h"

namespace tarnix::platform {
namespace {

using enginetest::writeFile;

// Desktop entries of our own for plain text in a private data folder, one
// of them the default through a private mimeapps.list. GIO reads these once
// per process, so the folders are set before its first use and kept.
const std::string& fixture() {
    static enginetest::TempDir dir;
    static const bool made = [] {
        const std::string entry = "[Desktop Entry]\nType=Application\nMimeType=text/plain;\n";
        writeFile(dir / "data/applications/tarnix-first.desktop",
                  entry + "Name=Tarnix First\nIcon=text-editor\nExec=true %f\n");
        writeFile(dir / "data/applications/tarnix-second.desktop",
                  entry + "Name=Tarnix Second\nExec=true %f\n");
        // GIO takes a folder's types from its cache, as update-desktop-database writes it.
        writeFile(dir / "data/applications/mimeinfo.cache",
                  "[MIME Cache]\ntext/plain=tarnix-first.desktop;tarnix-second.desktop;\n");
        writeFile(dir / "config/mimeapps.list",
                  "[Default Applications]\ntext/plain=tarnix-second.desktop;\n");
        writeFile(dir / "notes.txt", "hello\n");
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
        return true;
    }();
    (void)made;
    return dir.path();
}

TEST(GioOpenWithTest, ListsTheTypesApplicationsAndTheDefault) {
    const std::string file = fixture() + "/notes.txt";
    GioOpenWith apps;
    const auto list = apps.appsFor(file);
    const auto has = [&](const std::string& id) {
        return std::any_of(list.begin(), list.end(), [&](const AppEntry& a) { return a.id == id; });
    };
    EXPECT_TRUE(has("tarnix-first.desktop"));
    EXPECT_TRUE(has("tarnix-second.desktop"));
    for (const AppEntry& a : list) {
        if (a.id == "tarnix-first.desktop") {
            EXPECT_EQ(a.name, "Tarnix First");
            EXPECT_EQ(a.iconName, "text-editor");
        }
    }
    const auto def = apps.defaultFor(file);
    ASSERT_TRUE(def);
    EXPECT_EQ(def->id, "tarnix-second.desktop");
}

TEST(GioOpenWithTest, LaunchReportsWhetherTheApplicationStarted) {
    const std::string file = fixture() + "/notes.txt";
    GioOpenWith apps;
    EXPECT_TRUE(apps.launch("tarnix-first.desktop", file));
    EXPECT_FALSE(apps.launch("no-such-entry.desktop", file));
}

}  // namespace
}  // namespace tarnix::platform
