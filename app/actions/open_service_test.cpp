/*
 * Checks the order of the applications, the menu built from them and the reporting of launches,
 * all against a fake desktop. Each test sets the fake's list, default or launch result, then calls
 * the service or fills a menu. The fake notes each launch, which shows what id and path reached
 * it.
 */
#include "actions/open_service.h"

#include <gtest/gtest.h>

#include <QMenu>

#include "platform/apps/fake_open_with.h"
#include "testing/panel_test_app.h"

namespace tarnix::actions {
namespace {

using platform::AppEntry;

const QUrl kFile = QUrl::fromLocalFile("/home/me/notes.md");

class OpenServiceTest : public ::testing::Test {
  protected:
    // The menus below are widgets, which need a running application object before they are made.
    void SetUp() override { panel::panelTestApp(); }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& a : service.apps(kFile)) out.push_back(a.id);
        return out;
    }
    // Declared before the service, which holds a reference to it.
    platform::FakeOpenWith apps;
    OpenService service{apps};
};

TEST_F(OpenServiceTest, DefaultMovesToTheFrontOnlyWhenListed) {
    apps.apps = {{"a.desktop", "A", ""}, {"b.desktop", "B", ""}, {"c.desktop", "C", ""}};
    EXPECT_EQ(ids(), (std::vector<std::string>{"a.desktop", "b.desktop", "c.desktop"}));
    apps.defaultApp = AppEntry{"c.desktop", "C", ""};
    EXPECT_EQ(ids(), (std::vector<std::string>{"c.desktop", "a.desktop", "b.desktop"}));
    // z is not in the list, so nothing moves and z is not added.
    apps.defaultApp = AppEntry{"z.desktop", "Z", ""};
    EXPECT_EQ(ids(), (std::vector<std::string>{"a.desktop", "b.desktop", "c.desktop"}));
}

TEST_F(OpenServiceTest, MenuListsAppsDefaultCheckedAndOpensThePickedOne) {
    // Two entries with the same name both appear, each with its own id.
    apps.apps = {{"gedit.desktop", "Editor", ""},
                 {"kate.desktop", "Editor", ""},
                 {"vim.desktop", "Vim", ""}};
    apps.defaultApp = AppEntry{"vim.desktop", "Vim", ""};
    int opened = 0;
    QMenu menu;
    OpenWithMenu::fill(menu, kFile, service, [&] { ++opened; });
    const auto items = menu.actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Vim");
    EXPECT_TRUE(items[0]->isChecked());
    EXPECT_EQ(items[1]->text(), "Editor");
    EXPECT_EQ(items[2]->text(), "Editor");
    EXPECT_FALSE(items[1]->isChecked());
    // With Vim moved to the front the order is vim, gedit, kate, so this picks the second
    // "Editor". Only the id can tell it from the first.
    items[2]->trigger();
    ASSERT_EQ(apps.launches.size(), 1u);
    EXPECT_EQ(apps.launches[0],
              (platform::FakeOpenWith::Launch{"kate.desktop", "/home/me/notes.md"}));
    EXPECT_EQ(opened, 1);

    // A launch that fails calls nothing.
    apps.launchSucceeds = false;
    // The failed launch is still attempted, so launches grows to 2 while opened stays at 1.
    items[0]->trigger();
    EXPECT_EQ(apps.launches.size(), 2u);
    EXPECT_EQ(opened, 1);
}

TEST_F(OpenServiceTest, NoApplicationsGivesOneDisabledItem) {
    QMenu menu;
    OpenWithMenu::fill(menu, kFile, service, [] {});
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), "No applications available");
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
}

TEST_F(OpenServiceTest, OpenReportsTheLaunchResult) {
    // Starts empty, so a completion that never ran would differ from one that reported false.
    std::optional<bool> got;
    service.open(kFile, "x.desktop", [&](bool ok) { got = ok; });
    EXPECT_EQ(got, true);
    apps.launchSucceeds = false;
    service.open(kFile, "x.desktop", [&](bool ok) { got = ok; });
    EXPECT_EQ(got, false);
}

}  // namespace
}  // namespace tarnix::actions
