/*
 * Checks the folder list and the desktop entry reader against fixed inputs. The folder test passes
 * an environment struct directly and needs no files. The entry test writes desktop files into two
 * temporary roots, scans them with the user's root first, and then describes single files to look
 * at fields the scan result does not show.
 */
#include "platform/apps/desktop_entries.h"

#include <gtest/gtest.h>

#include "core/test_support.h"
#include "platform/apps/application_folders.h"

namespace tarnix::platform {
namespace {

using enginetest::EnvGuard;
using enginetest::TempDir;
using enginetest::writeFile;

// Supplies the keys GIO needs to accept an application, so each case states only what sets it
// apart. Exec is an absolute path, which also lets the test see it cut to its base name.
std::string entry(const std::string& body) {
    return "[Desktop Entry]\nType=Application\nExec=/bin/true\n" + body;
}

TEST(ApplicationFolders, DataHomeThenDataDirsThenExportsEachOnce) {
    // The list holds a relative entry, a trailing slash and a repeat: "relative" is dropped,
    // "/usr/share/" loses its slash, and the second "/opt/share" adds nothing.
    ApplicationFolderEnvironment env{"/home/u", "", "/opt/share:relative:/usr/share/:/opt/share"};
    EXPECT_EQ(
        applicationFolders(env),
        (std::vector<std::string>{
            "/home/u/.local/share/applications", "/opt/share/applications",
            "/usr/share/applications", "/home/u/.local/share/flatpak/exports/share/applications",
            "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}));
    // An absolute data home replaces the one under home, and empty data dirs bring in the two
    // standard folders.
    env = {"/home/u", "/data", ""};
    const auto folders = applicationFolders(env);
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders[0], "/data/applications");
    EXPECT_EQ(folders[1], "/usr/local/share/applications");
    EXPECT_EQ(folders[2], "/usr/share/applications");
}

TEST(DesktopEntries, OffersShownApplicationsWithTheirNames) {
    TempDir user, system;
    // GLib consults LANGUAGE first, then LC_ALL, LC_MESSAGES and LANG, so these settings make
    // German the language whatever the machine uses.
    EnvGuard language("LANGUAGE", "de");
    EnvGuard all("LC_ALL", std::nullopt);
    EnvGuard messages("LC_MESSAGES", std::nullopt);
    EnvGuard lang("LANG", "de_DE.UTF-8");
    writeFile(system / "applications/calc.desktop",
              entry("Name=Calculator\nName[de]=Rechner\nGenericName=Math\nKeywords=sum;add;\n"
                    "Keywords[de]=Summe;\nIcon=accessories-calculator\nStartupWMClass=Calc\n"));
    writeFile(system / "applications/hidden.desktop", entry("Name=Hidden\nHidden=true\n"));
    writeFile(system / "applications/nodisplay.desktop", entry("Name=Helper\nNoDisplay=true\n"));
    writeFile(system / "applications/broken.desktop", "this is not a key file\n[[[");
    writeFile(system / "applications/link.desktop",
              "[Desktop Entry]\nType=Link\nName=Web\nURL=https://x\n");
    // The TryExec program does not exist, so GIO refuses the entry although its Exec would run.
    writeFile(system / "applications/gone.desktop",
              entry("Name=Gone\nTryExec=/nonexistent/tool\n"));
    writeFile(system / "applications/kde/editor.desktop", entry("Name=Editor\n"));
    writeFile(system / "applications/.dot.desktop", entry("Name=Dot\n"));
    writeFile(system / "applications/same.desktop", entry("Name=Same\n"));
    // The user's copy of an entry wins; a hidden copy removes the system one.
    writeFile(user / "applications/same.desktop", entry("Name=Mine\n"));
    // This copy is rejected yet still claims "calc.desktop", which is why Calculator is absent
    // from the scan below.
    writeFile(user / "applications/calc.desktop", entry("Name=Calculator\nHidden=true\n"));

    const auto entries =
        scanDesktopEntries({user / "applications", system / "applications", "/nonexistent"});
    // Two remain: the user's "same.desktop" and the system's editor, whose subfolder becomes part
    // of its id. The folder that does not exist contributes nothing and stops nothing.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Mine");
    EXPECT_EQ(entries[0].id, "same.desktop");
    EXPECT_EQ(entries[1].name, "Editor");
    EXPECT_EQ(entries[1].id, "kde-editor.desktop");

    // Described directly, the system file has no user copy in front of it, so it is offered after
    // all.
    const auto calc = describeDesktopEntry(system / "applications/calc.desktop");
    ASSERT_TRUE(calc);
    EXPECT_EQ(calc->name, "Rechner");
    // The untranslated name comes first, then "Math" once although it is read twice, the German
    // keyword before the untranslated ones, and last the file's base name.
    EXPECT_EQ(calc->keywords,
              (std::vector<std::string>{"Calculator", "Math", "Summe", "sum", "add", "calc"}));
    EXPECT_EQ(calc->icon, "accessories-calculator");
    // What tells its windows apart: their class, and the program it starts.
    EXPECT_EQ(calc->startupWmClass, "Calc");
    EXPECT_EQ(calc->executable, "true");
    // A terminal program's windows are the terminal's: nothing to match.
    writeFile(system / "applications/top.desktop", entry("Name=Top\nTerminal=true\n"));
    const auto top = describeDesktopEntry(system / "applications/top.desktop");
    ASSERT_TRUE(top);
    // Exec is still "/bin/true" here; Terminal=true alone empties the field.
    EXPECT_EQ(top->executable, "");
    EXPECT_EQ(top->startupWmClass, "");
    EXPECT_FALSE(describeDesktopEntry(system / "applications/broken.desktop"));
    EXPECT_FALSE(describeDesktopEntry(system / "applications/nodisplay.desktop"));
}

}  // namespace
}  // namespace tarnix::platform
