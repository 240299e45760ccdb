/*
 * Drives a PluginRegistryLink over a real manager, store and plug-in folders, and checks that the
 * enabled flag in its listings follows the manager's view. That flag can turn false while the
 * folder is still listed in the settings, namely when the program has changed since it was
 * enabled. The link shows changes on disk only after reload().
 */
#include "launcher/plugins/plugin_registry_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "settings/settings_store_test_util.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;

class PluginRegistryLinkTest : public settings::testing::StoreFixture {
  protected:
    PluginRegistryLinkTest() {
        qt_test::qtTestApp();
        root = tmp.path() + "/plugins";
        fs::create_directories(root);
        ::chmod(tmp.path().c_str(), 0755);
        store = open();
        PluginManager::Options o;
        o.store = store.get();
        o.defaults = &defaults;
        o.userFolder = root;
        manager = std::make_unique<PluginManager>(o);
    }
    std::string plugin(const std::string& folder, const std::string& prefix, const char* body) {
        const std::string dir = root + "/" + folder;
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        // The file is closed at the end of the statement, so the manifest is complete before
        // anything loads it.
        std::ofstream(dir + "/manifest.json")
            << R"({"name": "Tool )" << prefix << R"(", "prefix": ")" << prefix
            << R"(", "executable": "tool"})";
        std::ofstream(dir + "/tool") << "#!/bin/sh\n" << body << "\n";
        ::chmod((dir + "/tool").c_str(), 0755);
        return dir;
    }

    std::string root;
    std::unique_ptr<settings::SettingsStore> store;
    // Initialised before the constructor's body runs, which passes its address to the manager; the
    // base class has set up the temporary directory by then.
    QSettings defaults{QString::fromStdString(tmp.path() + "/defaults.ini"), QSettings::IniFormat};
    // Declared last so that it is destroyed first, before the store and the defaults it was given
    // pointers to.
    std::unique_ptr<PluginManager> manager;
};

TEST_F(PluginRegistryLinkTest, TheTabsBoxFollowsWhatTheRegistryCountsAsEnabled) {
    const std::string git = plugin("git", "Git", "echo git");
    // A folder without a manifest, to give failures() one entry.
    fs::create_directories(root + "/broken");
    PluginRegistryLink link(*manager);
    link.reload();
    ASSERT_EQ(link.plugins().size(), 1u);
    EXPECT_EQ(link.plugins()[0].prefix, "git");
    EXPECT_FALSE(link.plugins()[0].enabled);
    ASSERT_EQ(link.failures().size(), 1u);
    EXPECT_EQ(link.failures()[0].message, "no manifest.json");

    link.setEnabled(link.plugins()[0], true);
    EXPECT_TRUE(link.plugins()[0].enabled);
    EXPECT_EQ(store->settings().enabledPlugins, (std::vector<std::string>{git}));
    // Changed on disk since it was enabled: no longer enabled until enabled again.
    std::ofstream(git + "/tool") << "#!/bin/sh\necho changed\n";
    link.reload();
    EXPECT_FALSE(link.plugins()[0].enabled);
    link.setEnabled(link.plugins()[0], true);
    EXPECT_TRUE(link.plugins()[0].enabled);
    // The folder was still listed from the first time, so enabling again must renew the binding
    // without adding a second entry.
    EXPECT_EQ(store->settings().enabledPlugins, (std::vector<std::string>{git})) << "listed once";

    link.setEnabled(link.plugins()[0], false);
    EXPECT_FALSE(link.plugins()[0].enabled);
    EXPECT_TRUE(store->settings().enabledPlugins.empty());
    // A plug-in that is gone is left alone.
    link.setEnabled({"Gone", "gone", root + "/gone", false, false}, true);
    EXPECT_TRUE(store->settings().enabledPlugins.empty());
}

}  // namespace
}  // namespace tarnix::launcher
