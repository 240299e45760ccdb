/*
 * Checks the matching rules on a fixed catalogue and the live running set on a real one. The first
 * test gives one window per case and compares the full set of paths, so an extra match fails as
 * surely as a lacking one. The second drives windows and catalogue in turn and counts
 * runningChanged, which must come when the set changes and not otherwise.
 */
#include "launcher/catalogue/running_apps.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "core/test_support.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

// The file name doubles as the display name, so the names expected from applicationName read like
// the file names in the cases.
AppCatalog::App app(std::string file, std::string wmClass, std::string executable) {
    AppCatalog::App a;
    a.name = file;
    a.path = "/apps/" + file + ".desktop";
    a.bundleId = file + ".desktop";
    a.wmClass = std::move(wmClass);
    a.executable = std::move(executable);
    return a;
}

TEST(RunningApps, WindowsNameTheirApplicationsByTheFirstRuleThatFits) {
    // Two entries start firefox-esr, so a match by program names both while a match by id names
    // one. The order matters too, as applicationName returns the first.
    const std::vector<AppCatalog::App> apps{
        app("debian-xterm", "XTerm", "xterm"),
        app("debian-uxterm", "UXTerm", "uxterm"),
        app("org.gnome.Nautilus", "", "nautilus"),
        app("firefox-esr", "", "firefox-esr"),
        app("firefox-private", "", "firefox-esr"),
        app("python3.11", "", ""),  // runs in a terminal: no program of its own
    };
    struct Case {
        const char* what;
        AppWindow window;
        std::vector<std::string> running;  // file names
    };
    // Several cases would give another answer under a later rule. The "Navigator" window has no
    // entry for its class, but its instance is the id "firefox-esr"; that names one entry, where
    // the program rule would have added firefox-private. The checks after the loop pick cases by
    // position, so new ones belong at the end.
    const std::vector<Case> cases = {
        {"the class the entry declares", {"XTerm", "xterm", {"xterm", ""}}, {"debian-xterm"}},
        {"the class before the program", {"UXTerm", "xterm", {"xterm", ""}}, {"debian-uxterm"}},
        {"the desktop id as class",
         {"org.gnome.Nautilus", "org.gnome.Nautilus", {"nautilus", ""}},
         {"org.gnome.Nautilus"}},
        {"the desktop id as instance, before the program",
         {"Navigator", "firefox-esr", {"firefox-esr", ""}},
         {"firefox-esr"}},
        {"the program, every entry that starts it",
         {"Foo", "foo", {"firefox-esr", ""}},
         {"firefox-esr", "firefox-private"}},
        {"the entry GIO launched it from, before the class",
         {"XTerm", "xterm", {"xterm", "/apps/debian-uxterm.desktop"}},
         {"debian-uxterm"}},
        {"a launch from an entry the catalogue lacks falls through",
         {"XTerm", "xterm", {"xterm", "/elsewhere/x.desktop"}},
         {"debian-xterm"}},
        {"a terminal program's interpreter is none of them", {"Tk", "tk", {"python3.11", ""}}, {}},
        {"nothing to tell", {"", "", {"", ""}}, {}},
    };
    for (const Case& c : cases) {
        std::unordered_set<std::string> want;
        for (const std::string& f : c.running) want.insert("/apps/" + f + ".desktop");
        EXPECT_EQ(runningAppPaths(apps, std::vector{c.window}), want) << c.what;
    }
    EXPECT_TRUE(runningAppPaths(apps, {}).empty());

    // One window's application by name: the first entry the rule names.
    EXPECT_EQ(applicationName(apps, cases[0].window), "debian-xterm");
    // This case names two entries by their program; firefox-esr stands earlier in `apps`.
    EXPECT_EQ(applicationName(apps, cases[4].window), "firefox-esr");
    // The python3.11 entry has no executable and so is not indexed by program; the class "Tk"
    // matches no id either.
    EXPECT_EQ(applicationName(apps, cases[7].window), std::nullopt);
}

// The running set follows both the windows and the catalogue, and says so
// only when it changed.
TEST(RunningApps, FollowsTheWindowsAndTheCatalogue) {
    qt_test::qtTestApp();
    enginetest::TempDir dir;
    const std::string folder = dir / "applications";
    enginetest::writeFile(folder + "/xterm.desktop",
                          "[Desktop Entry]\nType=Application\nExec=xterm\nName=XTerm\n");
    // Building the catalogue reads nothing here; its list stays empty until refreshIfStale is
    // called and the scan comes back.
    AppCatalog catalog([folder] { return std::vector<std::string>{folder}; });
    RunningApplications running(catalog);
    QSignalSpy changed(&running, &RunningApplications::runningChanged);

    const std::vector<AppWindow> xterm{{"XTerm", "xterm", {"xterm", ""}}};
    running.setWindows(xterm);
    EXPECT_TRUE(running.runningPaths().empty()) << "the catalogue is not read yet";
    EXPECT_EQ(changed.count(), 0);

    QSignalSpy scanned(&catalog, &AppCatalog::appsChanged);
    catalog.refreshIfStale(300);
    // match() hangs on the same signal the spy waits for, so the running set is up to date when
    // the wait ends.
    ASSERT_TRUE(scanned.wait(10000));
    EXPECT_EQ(running.runningPaths(), (std::unordered_set<std::string>{folder + "/xterm.desktop"}));
    EXPECT_EQ(changed.count(), 1);

    // Equal windows return from setWindows before any matching.
    running.setWindows(xterm);
    EXPECT_EQ(changed.count(), 1) << "the same windows change nothing";
    running.setWindows({});
    EXPECT_TRUE(running.runningPaths().empty());
    EXPECT_EQ(changed.count(), 2);
}

}  // namespace
}  // namespace tarnix::launcher
