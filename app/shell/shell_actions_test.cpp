/*
 * Tests the shell actions against a recorder that stands in for the panel, the settings window and
 * the file manager. The fixture writes sample files into a temporary folder, points the log there
 * and links the recorder in; a test then calls an action and compares the recorded calls, in
 * order, with what it expects. A few tests also read the log. ShellActions takes its links by
 * value, so a test that changes them has to build a new object afterwards, while the recorder's
 * own flags take effect at once.
 */
#include "shell/shell_actions.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"
#include "log/tarnix_log.h"
#include "platform/selection/selection_source.h"

namespace tarnix::shell {
namespace {

// The panel and the other windows, recording what the shell asked of them.
struct Recorder : PanelLink, SettingsWindowLink, FileRevealer {
    bool isVisible() const override { return visible; }
    void show(std::uint32_t) override {
        calls.push_back("show");
        visible = true;
    }
    // The query follows the word, so this overload can be told apart from a plain "show" in the
    // expected lists.
    void show(const QString& query) override {
        calls.push_back("show " + query.toStdString());
        visible = true;
    }
    bool open(const QString& path) override {
        calls.push_back("open " + path.toStdString());
        return openSucceeds;
    }
    // The flags are spelled out in the record: a toggle gives "dismiss restoring keeping", while
    // the way to the settings window gives a bare "dismiss".
    void dismiss(bool restoringFocus, bool rememberQuery) override {
        calls.push_back(std::string("dismiss") + (restoringFocus ? " restoring" : "") +
                        (rememberQuery ? " keeping" : ""));
        // keepsVisible plays a panel that refuses to go, which showSettingsTab has to notice
        // through isVisible.
        visible = keepsVisible;
    }
    void show(int tab) override { calls.push_back("settings " + std::to_string(tab)); }
    void reveal(const QString& path) override { calls.push_back("reveal " + path.toStdString()); }

    // One list for all three interfaces, so the order between them is tested too, such as
    // "dismiss" before "settings 0".
    std::vector<std::string> calls;
    bool visible = false;
    bool keepsVisible = false;
    bool openSucceeds = true;
};

class ShellActionsTest : public ::testing::Test {
  protected:
    ShellActionsTest() {
        // The log path is set for the whole process, so each fixture points it at its own folder
        // before anything is logged.
        TarnixLog::setFilePath(tmp / "tarnix.log");
        std::filesystem::create_directories(tmp / "home/docs");
        // The one plain file: no execute bit, no listed ending and no "#!". Each file below meets
        // a single rule of launchesAProgram.
        write("home/docs/notes.txt", "plain text", 0644);
        // The literal is split because "E" is a hex digit and would be read as part of the \x
        // escape. The 0755 mode is what decides here, not the bytes.
        write("home/docs/tool",
              "\x7f"
              "ELF",
              0755);
        // Has neither an execute bit nor an ending, so only its first two bytes mark it as a
        // script.
        write("home/docs/run me", "#!/bin/sh\necho hi\n", 0644);
        write("home/docs/app.desktop", "[Desktop Entry]\nExec=evil\n", 0644);
        write("home/docs/Thing.AppImage", "x", 0644);
        write("home/docs/setup.sh", "echo hi\n", 0644);
        links.overlay = &rec;
        links.settingsWindow = &rec;
        links.revealer = &rec;
        links.selection = &selection;
        links.beep = [this] { rec.calls.push_back("beep"); };
        links.notice = [this](const QString& text) {
            rec.calls.push_back("notice " + text.toStdString());
        };
        links.quit = [this] { rec.calls.push_back("quit"); };
        links.home = QString::fromStdString(tmp / "home");
    }
    void write(const std::string& rel, const std::string& bytes, mode_t mode) {
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the mode is set. chmod is not subject to the umask, which makes the mode exact.
        std::ofstream(tmp / rel, std::ios::binary) << bytes;
        ::chmod((tmp / rel).c_str(), mode);
    }
    std::string home() const { return tmp / "home"; }
    std::string logText() const { return enginetest::slurp(tmp / "tarnix.log"); }

    enginetest::TempDir tmp;
    Recorder rec;
    platform::selection::FakeSelectionSource selection;
    ShellActions::Links links;
};

TEST_F(ShellActionsTest, URLRoutesReachThePanelTheFileManagerAndSettings) {
    ShellActions actions(links);
    const std::string docs = home() + "/docs";
    struct Case {
        const char* url;
        std::vector<std::string> calls;
    };
    // The missing file expects no call at all, not even a beep: the URL is already turned down as
    // a route, before launchesAProgram or the panel is asked. "settings" expects a dismiss
    // although the panel is hidden, as showSettingsTab sends one whenever there is a panel.
    const Case cases[] = {
        {"tarnix://search?q=quarterly%20report", {"show quarterly report"}},
        {"tarnix://open?path=~/docs/notes.txt", {"open " + docs + "/notes.txt"}},
        {"tarnix://open?path=~/docs", {"open " + docs}},
        {"tarnix://reveal?path=~/docs/notes.txt", {"reveal " + docs + "/notes.txt"}},
        {"tarnix://settings", {"dismiss", "settings 0"}},
        {"tarnix://open?path=~/docs/missing", {}},
        {"tarnix://nothing?q=secret", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        rec.calls.clear();
        actions.route(QUrl(c.url));
        EXPECT_EQ(rec.calls, c.calls);
    }
    EXPECT_NE(logText().find("ignored url tarnix:nothing"), std::string::npos) << logText();
    EXPECT_EQ(logText().find("secret"), std::string::npos) << "query strings stay out of the log";
}

TEST_F(ShellActionsTest, OpenNeverRunsAProgramButRevealsIt) {
    ShellActions actions(links);
    // One file per rule: "tool" by its mode, "run me" by its "#!", and the other three by their
    // endings.
    for (const char* name : {"tool", "run me", "app.desktop", "Thing.AppImage", "setup.sh"}) {
        SCOPED_TRACE(name);
        rec.calls.clear();
        const std::string path = home() + "/docs/" + name;
        // The path is percent-encoded because "run me" contains a space.
        actions.route(
            QUrl("tarnix://open?path=" + QUrl::toPercentEncoding(QString::fromStdString(path))));
        // Compares the whole list, so an "open" next to the reveal would fail the test.
        EXPECT_EQ(rec.calls, std::vector<std::string>{"reveal " + path});
    }
    EXPECT_NE(logText().find("revealing it instead"), std::string::npos);
    // A folder normally has execute bits, so this holds only because regular files alone are
    // considered.
    EXPECT_FALSE(launchesAProgram(QString::fromStdString(home() + "/docs")));
    EXPECT_FALSE(launchesAProgram(QString::fromStdString(home() + "/docs/notes.txt")));
}

TEST_F(ShellActionsTest, AFailedOpenOrAMissingPanelBeeps) {
    rec.openSucceeds = false;
    ShellActions(links).route(QUrl("tarnix://open?path=~/docs/notes.txt"));
    // Looks at the last call alone, because the failed "open" is recorded before the beep.
    EXPECT_EQ(rec.calls.back(), "beep");

    links.overlay = nullptr;
    rec.calls.clear();
    // A new object is needed to pick up the null overlay. The beep is now the only call, as there
    // is no panel to record an "open".
    ShellActions(links).route(QUrl("tarnix://open?path=~/docs/notes.txt"));
    EXPECT_EQ(rec.calls, std::vector<std::string>{"beep"});
}

TEST_F(ShellActionsTest, SettingsWaitForThePanelToGo) {
    rec.visible = true;
    rec.keepsVisible = true;  // unsaved edits the user keeps
    ShellActions actions(links);
    actions.showSettings();
    // The list ends at the dismiss: with the panel still up, no settings window may open.
    EXPECT_EQ(rec.calls, std::vector<std::string>{"dismiss"});
    // visible is still true from the refused dismiss, so the next showSettings starts from an open
    // panel that now goes.
    rec.keepsVisible = false;
    rec.calls.clear();
    actions.showSettings();
    actions.showIndexSettings();
    actions.showAssistSettings();
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"dismiss", "settings 0", "dismiss", "settings 1",
                                                   "dismiss", "settings 3"}));
}

TEST_F(ShellActionsTest, ToggleHidesAVisiblePanelAndShowsAHiddenOne) {
    ShellActions actions(links);
    actions.toggle();
    actions.toggle();
    // The second toggle hides the panel because the first one's show set visible, which toggle
    // reads afresh on each call.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"show", "dismiss restoring keeping"}));
}

TEST_F(ShellActionsTest, CommandLinesHandSearchesIn) {
    ShellActions actions(links);
    // Leading and trailing blanks and the line break check that the text becomes one line with
    // single spaces, "budget 2027".
    selection.primary = "  budget\n2027 ";
    const QString docs = QString::fromStdString(home() + "/docs");
    actions.handleArguments({"--search-selection", "--search-files", docs + "/notes.txt",
                             docs + "/run me", "--toggle", QUrl::fromLocalFile(docs).toString(),
                             "tarnix:search?q=x", "--bogus"});
    // The toggle dismisses because the two searches before it left the panel visible. The two
    // files make one query, with "run me" quoted for its space, the folder becomes an "in:" query,
    // and "--bogus" leaves no call. That is six steps, within the limit of eight.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"show budget 2027", "show notes.txt \"run me\"",
                                                   "dismiss restoring keeping",
                                                   "show in:" + docs.toStdString(), "show x"}));
}

// A hand-over does a bounded amount: a flood of toggles does the first few
// and logs the rest as left.
TEST_F(ShellActionsTest, AHandOverDoesABoundedAmount) {
    ShellActions actions(links);
    actions.handleArguments(QStringList(1000, QStringLiteral("--toggle")));
    // Each toggle records exactly one call, a show or a dismiss, so the number of calls equals the
    // number of steps taken.
    EXPECT_EQ(rec.calls.size(), std::size_t(ShellActions::kMaxStepsPerHandOver));
    EXPECT_NE(logText().find("ignored 992 arguments past the limit"), std::string::npos)
        << logText();
}

// Nothing to search beeps; a file manager selection that was not copied
// (a file only selected there) also says how to hand it over.
TEST_F(ShellActionsTest, NothingToSearchBeeps) {
    ShellActions actions(links);
    const std::string noCopiedFiles = std::string("notice ") + kNoCopiedFiles;
    selection.primary = " \t ";
    actions.searchSelection();
    actions.searchFileManagerSelection();  // no file list copied
    // Here a list is on the clipboard but holds no file URL, and it must end like an empty
    // clipboard.
    selection.uriList = "https://example.com/x\r\n";
    actions.searchFileManagerSelection();
    // No file follows the option, so searchFiles gets an empty list. This way in beeps without the
    // notice, which belongs to the clipboard search.
    actions.handleArguments({"--search-files"});
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"beep", "beep", noCopiedFiles, "beep",
                                                   noCopiedFiles, "beep"}));
    // Called directly, both return their error text and record no beep, since that is the caller's
    // part.
    EXPECT_EQ(actions.searchText(QString("")), std::string(kTextUnreadable));
    EXPECT_EQ(actions.searchFiles({}), std::string(kFilesUnreadable));

    selection.uriList = QUrl::fromLocalFile(QString::fromStdString(home() + "/docs/notes.txt"))
                            .toString()
                            .toStdString();
    actions.searchFileManagerSelection();
    // The same object works again once a file is copied; the earlier failures leave nothing behind
    // in it.
    EXPECT_EQ(rec.calls.back(), "show notes.txt");
}

TEST_F(ShellActionsTest, FilesALauncherPassesAsPathsAreSearchedLikeFileURLs) {
    ShellActions actions(links);
    const QString docs = QString::fromStdString(home() + "/docs");
    // The desktop entry's %U: paths and file URLs, one search per run.
    actions.handleArguments({docs + "/notes.txt", QUrl::fromLocalFile(docs + "/b.md").toString(),
                             docs + "/run me", "--toggle", docs, "https://example.com/x", ""});
    // Paths and file URLs mix in one run, which "--toggle" ends. b.md was never written to disk,
    // yet it is in the query. The web address and the empty argument at the end are ignored and
    // add no call.
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"show notes.txt b.md \"run me\"",
                                                   "dismiss restoring keeping",
                                                   "show in:" + docs.toStdString()}));
}

TEST(AbsoluteArgumentsTest, FilesAreResolvedAgainstTheCallersFolder) {
    // The same kind of argument appears inside and outside the "--search-files" run, which ends at
    // "--toggle", because the run changes how file URLs are treated.
    const QStringList in{"--search-files",
                         "a.txt",
                         "../b c.md",
                         "/abs/x",
                         "file:///u/y%20z",
                         "--toggle",
                         "rel",
                         "tarnix://search?q=a",
                         "tarnix:search?q=b",
                         "file:///v/w",
                         "https://example.com/x",
                         ""};
    const QStringList want{"--search-files",
                           "/home/ann/work/a.txt",
                           "/home/ann/b c.md",
                           "/abs/x",
                           "/u/y z",
                           "--toggle",
                           "/home/ann/work/rel",
                           "tarnix://search?q=a",
                           "tarnix:search?q=b",
                           "file:///v/w",
                           "https://example.com/x",
                           ""};
    EXPECT_EQ(absoluteArguments(in, "/home/ann/work"), want);
}

}  // namespace
}  // namespace tarnix::shell
