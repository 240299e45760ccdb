/*
 * Runs LauncherDesktopActions with a fake opener, an environment without editors and a history
 * kept in a temporary folder, so no real program starts. It is one long sequence in which state
 * carries over: opener.accept, the editors' default application and the number of remembered
 * entries set by one step decide what the next one proves.
 */
#include "actions/launcher_desktop.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "actions/editor_aware_open.h"
#include "core/test_support.h"
#include "platform/apps/opener.h"
#include "testing/panel_test_app.h"
#include "usage/activity_history.h"
#include "usage/fake_open_records.h"
#include "usage/open_flow.h"

namespace tarnix::actions {
namespace {

// A desktop where no editor runs or is installed.
class NoEditors final : public EditorAwareOpen::Environment {
  public:
    std::vector<EditorAwareOpen::RunningEditor> runningEditors() override { return {}; }
    std::string editorOfProcess(std::int64_t) override { return {}; }
    // For an optional, empty braces mean no value, so this says the titles are not available, not
    // that there are no windows.
    std::optional<std::vector<std::pair<std::int64_t, std::string>>> windowTitles() override {
        return {};
    }
    std::string findProgram(std::string_view) override { return {}; }
    bool start(const std::string&, const std::vector<std::string>&) override { return false; }
    std::optional<platform::DefaultProgram> defaultProgram(const std::string&) override {
        return defaultApp;
    }
    // Joins program, arguments and path with spaces into one string, so a test can compare the
    // whole command, such as "vim +12 " and the path.
    bool startDefault(const platform::DefaultProgram& program, const std::vector<std::string>& args,
                      const std::string& path) override {
        std::string line = program.executable;
        for (const std::string& a : args) line += " " + a;
        started.push_back(line + " " + path);
        return true;
    }
    // Unset at first, so no default editor can take a line; the last file check fills it in.
    std::optional<platform::DefaultProgram> defaultApp;
    std::vector<std::string> started;
};

// The desktop side of the launcher's actions: what reaches the clipboard,
// GIO and the history.
TEST(LauncherDesktopTest, ClipboardApplicationsUrlsAndFilesAtALine) {
    panel::panelTestApp();
    enginetest::TempDir tmp;
    NoEditors editors;
    platform::FakeOpener opener;
    ActivityHistory::Options ho;
    ho.home = tmp / "home";
    ActivityHistory activity(ho);
    FakeOpenRecords records;
    OpenFlow flow({&opener, &activity, &records});
    // Picks the remembered files out of the recorded steps. The prefix "recents " is 8 characters
    // long, hence substr(8).
    const auto opened = [&records] {
        std::vector<std::string> paths;
        for (const std::string& step : records.steps)
            if (step.starts_with("recents ")) paths.push_back(step.substr(8));
        return paths;
    };
    struct CountedCommands final : ProgramCommands {
        void reindex() override { ++reindexes; }
        void quit() override { ++quits; }
        int reindexes = 0, quits = 0;
    } program;
    const int& reindexes = program.reindexes;
    const int& quits = program.quits;
    // Declared last because it keeps pointers to the objects above and must be destroyed before
    // them.
    LauncherDesktopActions desktop({&opener, &flow, &activity, &editors, &program});

    desktop.copyText("296228.5714");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("296228.5714"));

    const std::string entry = tmp / "apps/org.example.Files.desktop";
    // The launch is made to fail on purpose: the message must come back unchanged, and the
    // application must be in the history all the same.
    opener.launchError = "could not start";
    EXPECT_EQ(desktop.launchApplication("file://" + entry),
              std::optional<std::string>("could not start"));
    EXPECT_EQ(opener.applications, std::vector<std::string>{entry});
    ASSERT_FALSE(activity.entries().empty());
    EXPECT_EQ(activity.entries().front().kind, ActivityEntry::Kind::app);

    EXPECT_EQ(desktop.openUrl("https://example.org/", "Example", "Web page"), std::nullopt);
    EXPECT_EQ(opener.urls, std::vector<std::string>{"https://example.org/"});
    EXPECT_EQ(activity.entries().front().kind, ActivityEntry::Kind::url);
    EXPECT_EQ(activity.entries().front().detail, "Web page");
    // Nothing opened: said, and not remembered as opened.
    const std::size_t remembered = activity.entries().size();
    opener.accept = false;
    EXPECT_EQ(desktop.openUrl("https://example.org/b", "B", "Web page"),
              std::optional<std::string>("No application could open https://example.org/b"));
    EXPECT_EQ(activity.entries().size(), remembered);
    // A settings pane this desktop does not have is refused by name.
    EXPECT_EQ(desktop.openUrl("settings:no-such-pane", "Pane", "Setting"),
              std::optional<std::string>("This desktop has no such settings pane"));
    EXPECT_EQ(activity.entries().size(), remembered);
    opener.accept = true;

    // No editor runs here: the file opens with its default application and
    // the open is remembered.
    const std::string file = tmp / "src/main.c";
    // With no default program known, both editor attempts fail and the opener gets the plain path,
    // without the line.
    EXPECT_TRUE(desktop.openAtLine(file, 12, std::nullopt));
    EXPECT_EQ(opener.paths, std::vector<std::string>{file});
    EXPECT_EQ(opened(), std::vector<std::string>{file});
    opener.accept = false;
    EXPECT_FALSE(desktop.openAtLine(file, 12, std::nullopt));
    // Still one: the refused open added nothing.
    EXPECT_EQ(opened().size(), 1u);
    // A default terminal editor is started at the line.
    editors.defaultApp = platform::DefaultProgram{"Vim", "vim", true};
    // The opener is still refusing, so success can come only from starting the default editor.
    EXPECT_TRUE(desktop.openAtLine(file, 12, std::nullopt));
    EXPECT_EQ(editors.started, std::vector<std::string>{"vim +12 " + file});
    EXPECT_EQ(opened().size(), 2u);

    desktop.reindex();
    desktop.quit();
    EXPECT_EQ(reindexes, 1);
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace tarnix::actions
