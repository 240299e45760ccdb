/*
 * Drives the login item against a throwaway config folder and checks both what the object answers
 * and what ends up on disk. Each test builds a LaunchAtLogin over its own TempDir, changes the
 * state through setEnabled() or by writing the entry by hand, then asks enabled(),
 * startsThisProgram() or statusDescription(). The entry on disk is the state that counts: two
 * objects over one config folder see each other's writes, while the last error belongs to a single
 * object.
 */
#include "platform/session/autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "core/test_support.h"

namespace tarnix::platform {
namespace {

using enginetest::TempDir;

// A missing file gives an empty string, so a search in the result fails the expectation instead of
// ending the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LaunchAtLoginTest, TurningOnWritesTheEntryAndTurningOffRemovesIt) {
    TempDir config;
    LaunchAtLogin item(config.path(), "/opt/tarnix/bin/tarnix");
    EXPECT_FALSE(item.enabled());
    EXPECT_EQ(item.statusDescription(), LaunchAtLogin::kOff);

    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_TRUE(item.enabled());
    EXPECT_EQ(item.statusDescription(), LaunchAtLogin::kOn);
    const std::string text = readFile(config / "autostart/tarnix.desktop");
    // The line breaks are part of the searched text: the Type key must directly follow the group
    // header, and Exec must fill a line of its own.
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_NE(text.find("\nExec=/opt/tarnix/bin/tarnix\n"), std::string::npos);
    // The rename uses up the temporary sibling, so none may remain beside the entry.
    EXPECT_FALSE(std::filesystem::exists(config / "autostart/tarnix.desktop.tmp"));
    struct stat st {};
    ASSERT_EQ(::stat((config / "autostart/tarnix.desktop").c_str(), &st), 0);
    // The mask drops the file type bits; 0600 leaves the entry readable and writable by its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(item.setEnabled(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(config / "autostart/tarnix.desktop"));
    EXPECT_EQ(item.statusDescription(), LaunchAtLogin::kOff);
    EXPECT_EQ(item.setEnabled(false), std::nullopt);  // already off: nothing to do
}

TEST(LaunchAtLoginTest, AnEntryTheDesktopHidOrDisabledCountsAsOff) {
    TempDir config;
    LaunchAtLogin item(config.path(), "/usr/bin/tarnix");
    std::filesystem::create_directories(config / "autostart");
    // The second line has blanks around "=", so the reader must accept the key and value with
    // spaces between them.
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled = false"}) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before enabled() reads it. Opening also truncates, which replaces the enabled entry
        // left by the previous round.
        std::ofstream(config / "autostart/tarnix.desktop")
            << "[Desktop Entry]\nExec=/usr/bin/tarnix\n"
            << line << "\n";
        EXPECT_FALSE(item.enabled()) << line;
        // Turning on rewrites it as an enabled entry.
        EXPECT_EQ(item.setEnabled(true), std::nullopt);
        EXPECT_TRUE(item.enabled()) << line;
    }
}

// What stands at the entry's name but is no entry of ours (a FIFO would
// block the start for good, a link or a huge file fill memory) counts as
// off, is read without blocking, and turning on replaces it.
TEST(LaunchAtLoginTest, WhatIsNoEntryFileCountsAsOff) {
    TempDir elsewhere;
    // The link's target is a valid, enabled entry, so only the refusal to follow links can make
    // that case count as off.
    const std::string real = elsewhere / "tarnix.desktop";
    std::ofstream(real) << "[Desktop Entry]\nExec=/usr/bin/tarnix\n";
    // The head is a valid entry of 37 bytes and the filler a "#" comment line, so size is the only
    // thing wrong: 65536 + 37 bytes is over the limit.
    const std::string huge =
        "[Desktop Entry]\nExec=/usr/bin/tarnix\n" + std::string(LaunchAtLogin::kMaxEntryBytes, '#');
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> cases = {
        {"fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"link", [&](const std::string& at) { std::filesystem::create_symlink(real, at); }},
        {"too long", [&](const std::string& at) { std::ofstream(at) << huge; }},
    };
    // An ASSERT that fails inside a maker leaves only that lambda; the checks below still run for
    // the case.
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        TempDir config;
        std::filesystem::create_directories(config / "autostart");
        make(config / "autostart/tarnix.desktop");
        LaunchAtLogin item(config.path(), "/usr/bin/tarnix");
        EXPECT_FALSE(item.enabled());
        EXPECT_FALSE(item.startsThisProgram());
        EXPECT_EQ(item.setEnabled(true), std::nullopt);
        EXPECT_TRUE(item.startsThisProgram());
    }
}

TEST(LaunchAtLoginTest, AnEntryForAnotherCopyOfTheProgramIsPointedAtThisOne) {
    TempDir config;
    LaunchAtLogin build(config.path(), "/home/ann/src/tarnix/build/bin/tarnix");
    ASSERT_EQ(build.setEnabled(true), std::nullopt);
    EXPECT_TRUE(build.startsThisProgram());

    // The installed copy: the entry is on, but starts the build's.
    LaunchAtLogin installed(config.path(), "/home/ann/.local/lib/tarnix/tarnix");
    // enabled() does not compare programs, which is why startsThisProgram() is asked separately.
    EXPECT_TRUE(installed.enabled());
    EXPECT_FALSE(installed.startsThisProgram());
    // The entry is already on here, so setEnabled(true) must also look at the program before it
    // decides that nothing has changed.
    EXPECT_EQ(installed.setEnabled(true), std::nullopt);
    EXPECT_TRUE(installed.startsThisProgram());
    EXPECT_NE(readFile(config / "autostart/tarnix.desktop")
                  .find("\nExec=/home/ann/.local/lib/tarnix/tarnix\n"),
              std::string::npos);
    // The first object wrote its entry successfully, yet it now answers false because it reads the
    // shared file again.
    EXPECT_FALSE(build.startsThisProgram());

    // A path the entry must quote reads back as the same program.
    LaunchAtLogin spaced(config.path(), "/opt/My Apps/tarnix");
    ASSERT_EQ(spaced.setEnabled(true), std::nullopt);
    EXPECT_TRUE(spaced.startsThisProgram());
}

TEST(LaunchAtLoginTest, FailuresAreReportedAndKeptUntilTheNextChange) {
    TempDir config;
    // The autostart folder's place is taken by a file.
    std::ofstream(config / "autostart") << "x";
    LaunchAtLogin item(config.path(), "/usr/bin/tarnix");
    // A regular file stands where the folder should be, so the failure comes before any entry can
    // be written.
    const std::optional<std::string> error = item.setEnabled(true);
    ASSERT_TRUE(error.has_value());
    EXPECT_NE(error->find("autostart folder"), std::string::npos);
    EXPECT_EQ(item.statusDescription(), *error);
    std::filesystem::remove(config / "autostart");
    EXPECT_EQ(item.setEnabled(true), std::nullopt);
    EXPECT_EQ(item.statusDescription(), LaunchAtLogin::kOn);

    LaunchAtLogin unknownProgram(config.path(), std::nullopt);
    // The config folder still holds the enabled entry from above; a missing program outranks it in
    // the status text.
    EXPECT_EQ(unknownProgram.statusDescription(), LaunchAtLogin::kUnavailable);
    EXPECT_EQ(unknownProgram.setEnabled(true), std::string(LaunchAtLogin::kUnavailable));
}

TEST(LaunchAtLoginTest, ExecFieldEscapesAsTheDesktopEntryFormatAsks) {
    struct Case {
        const char* program;
        const char* field;
    };
    // The expected text is what stands in the file after both rounds of escaping. A "$" becomes
    // "\$" for the quotes and then "\\$" for the string value; one backslash becomes two and then
    // four. The "%" is doubled but needs no quotes.
    const Case cases[] = {
        {"/usr/bin/tarnix", "/usr/bin/tarnix"},
        {"/home/a b/tarnix", "\"/home/a b/tarnix\""},
        {"/opt/100%/tarnix", "/opt/100%%/tarnix"},
        {"/opt/$x\"y/tarnix", "\"/opt/\\\\$x\\\\\"y/tarnix\""},
        {"/opt/a\\b/tarnix", "\"/opt/a\\\\\\\\b/tarnix\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LaunchAtLogin::execField(c.program), c.field) << c.program;
    // A line break would end the Exec line early and let the rest of the path be read as a line of
    // its own.
    EXPECT_EQ(LaunchAtLogin::entryText("/opt/a\nb"), std::nullopt);
}

}  // namespace
}  // namespace tarnix::platform
