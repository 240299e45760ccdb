/*
 * Checks which editor is chosen, which arguments it gets and what is started, mostly without
 * touching the desktop. A fake environment answers the resolution's questions from plain
 * containers and keeps a list of the starts asked of it. A test fills the fake, calls the function
 * and compares the result with that list. The process scan is the exception: it runs the real
 * SystemEnvironment over a process folder built in a temporary directory.
 */
#include "actions/editor_aware_open.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

namespace EA = EditorAwareOpen;
using enginetest::TempDir;
using enginetest::writeFile;

// These identifiers have to match the known-editor list to the letter, because the line style and
// the state folder are looked up by them. Display names such as "Code" appear only in expected
// results.
const char* kCode = "com.microsoft.VSCode";
const char* kZed = "dev.zed.Zed";
const char* kCursor = "com.todesktop.230313mzl4w4u92";
const char* kIdea = "com.jetbrains.intellij";

// A desktop with set processes, windows and installed launchers, which
// records each start.
struct FakeEnv final : EA::Environment {
    std::vector<EA::RunningEditor> running;
    // A pid missing here stands for a process that is no known editor and is answered with an
    // empty string.
    std::map<std::int64_t, std::string> processes;  // pid → editor id
    // Engaged but empty by default: the window list can be read and holds no windows. A reset
    // stands for a list that cannot be read, which is a different case for the resolution.
    std::optional<std::vector<std::pair<std::int64_t, std::string>>> titles =
        std::vector<std::pair<std::int64_t, std::string>>{};
    std::map<std::string, std::string> installed;  // launcher → path
    bool startSucceeds = true;
    // Attempts in call order, failed ones included, so a retry can be counted.
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;

    std::vector<EA::RunningEditor> runningEditors() override { return running; }
    std::string editorOfProcess(std::int64_t pid) override {
        const auto it = processes.find(pid);
        return it == processes.end() ? std::string() : it->second;
    }
    std::optional<std::vector<std::pair<std::int64_t, std::string>>> windowTitles() override {
        return titles;
    }
    std::string findProgram(std::string_view name) override {
        const auto it = installed.find(std::string(name));
        return it == installed.end() ? std::string() : it->second;
    }
    bool start(const std::string& program, const std::vector<std::string>& args) override {
        starts.emplace_back(program, args);
        return startSucceeds;
    }
    std::optional<platform::DefaultProgram> defaultProgram(const std::string&) override {
        return defaultApp;
    }
    bool startDefault(const platform::DefaultProgram& program, const std::vector<std::string>& args,
                      const std::string& path) override {
        // The file goes after the arguments, and the terminal flag is folded into the program's
        // text, so one list of starts can show both.
        std::vector<std::string> argv = args;
        argv.push_back(path);
        starts.emplace_back(program.executable + (program.terminal ? " (terminal)" : ""), argv);
        return startSucceeds;
    }
    std::optional<platform::DefaultProgram> defaultApp;
    // Registers the process in both places, since the resolution may ask for the running editors
    // or for the owner of a single pid; filling only one would make the two answers disagree.
    void run(std::int64_t pid, const std::string& id) {
        running.push_back({pid, id});
        processes[pid] = id;
    }
};

TEST(EditorResolveTest, Table) {
    struct Case {
        const char* what;
        std::function<void(FakeEnv&)> setUp;
        std::string repo;
        std::optional<std::int64_t> preferred;
        // None when nothing is to resolve.
        std::optional<std::string> want;  // editor name + program
    } cases[] = {
        {"the window naming the repository wins over the preferred editor",
         [](FakeEnv& e) {
             // Code is running, installed and preferred (pid 10), so only the window title can
             // make Zed win. The title's "Tarnix-Core" differs in case from the repository name
             // and must still match.
             e.installed = {{"code", "/usr/bin/code"}, {"zed", "/usr/bin/zed"}};
             e.run(10, kCode);
             e.run(20, kZed);
             e.titles->push_back({10, "main.c — other"});
             e.titles->push_back({20, "lib.rs — Tarnix-Core"});
         },
         "tarnix-core", 10, "Zed /usr/bin/zed"},
        {"the preferred known editor",
         [](FakeEnv& e) {
             // With no window titles to match, pid 20 decides, although Code comes before Zed in
             // the list.
             e.installed = {{"code", "/usr/bin/code"}, {"zed", "/usr/bin/zed"}};
             e.run(10, kCode);
             e.run(20, kZed);
         },
         "", 20, "Zed /usr/bin/zed"},
        {"a preferred process that is no editor is ignored",
         [](FakeEnv& e) {
             // Pid 99 was never registered, so it has no editor and the choice falls to the
             // running ones.
             e.installed = {{"code", "/usr/bin/code"}, {"zed", "/usr/bin/zed"}};
             e.run(20, kZed);
         },
         "", 99, "Zed /usr/bin/zed"},
        {"running editors in the list's order",
         [](FakeEnv& e) {
             // Code has the lower pid and was added first, yet Cursor wins: the list's order
             // counts, not the order of the processes.
             e.installed = {{"code", "/usr/bin/code"}, {"cursor", "/opt/cursor"}};
             e.run(5, kCode);
             e.run(6, kCursor);
         },
         "", std::nullopt, "Cursor /opt/cursor"},
        {"a running editor without its launcher is skipped",
         [](FakeEnv& e) {
             // Code runs but has no launcher to start, so it cannot be a target. Zed is not
             // running and is found as the first installed editor.
             e.installed = {{"zed", "/usr/bin/zed"}};
             e.run(5, kCode);
         },
         "", std::nullopt, "Zed /usr/bin/zed"},
        {"nothing running: Code comes before Zed",
         [](FakeEnv& e) {
             e.installed = {{"zed", "/usr/bin/zed"}, {"code", "/usr/bin/code"}};
         },
         "", std::nullopt, "Code /usr/bin/code"},
        {"an unreadable window list only skips the match",
         [](FakeEnv& e) {
             e.installed = {{"code", "/usr/bin/code"}, {"zed", "/usr/bin/zed"}};
             e.run(10, kCode);
             e.run(20, kZed);
             // Without titles the name "tarnix" matches nothing, and Code follows as the first
             // running editor in the list.
             e.titles.reset();
         },
         "tarnix", std::nullopt, "Code /usr/bin/code"},
        {"none installed", [](FakeEnv&) {}, "tarnix", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        FakeEnv env;
        c.setUp(env);
        const auto t = EA::resolve(env, c.repo, c.preferred);
        std::optional<std::string> got;
        if (t) got = t->name + " " + t->program;
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(EditorOpenTest, ArgumentsPerEditorWithSpacesAndColons) {
    const std::string path = "/home/me/My App/a:b #1.c";
    struct Case {
        const char* id;
        std::optional<int> line;
        std::vector<std::string> want;
    } cases[] = {
        {kCode, 42, {"--goto", path + ":42:1"}},
        {kCursor, 7, {"--goto", path + ":7:1"}},
        {kZed, 3, {path + ":3:1"}},
        {kIdea, 12, {"--line", "12", path}},
        {kCode, 0, {path}},
        {kCursor, std::nullopt, {path}},
        {kZed, -4, {path}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EA::arguments({"x", "/bin/x", c.id}, path, c.line), c.want) << c.id;
    }
}

TEST(EditorOpenTest, OpenStartsTheResolvedEditor) {
    FakeEnv env;
    // The type of the third argument picks the overload: an optional line here, a repository name
    // where a string is passed below.
    EXPECT_FALSE(EA::open(env, "/a.c", std::optional<int>(3), std::nullopt)) << "none installed";
    env.installed = {{"code", "/usr/bin/code"}};
    EXPECT_FALSE(EA::open(env, "", std::optional<int>(3), std::nullopt));
    // Both refusals must come before anything is started.
    EXPECT_TRUE(env.starts.empty());

    EXPECT_TRUE(EA::open(env, "/a.c", std::optional<int>(3), std::nullopt));
    EXPECT_TRUE(EA::open(env, "/r/b.c", std::string("r"), std::nullopt));
    ASSERT_EQ(env.starts.size(), 2u);
    EXPECT_EQ(env.starts[0].first, "/usr/bin/code");
    EXPECT_EQ(env.starts[0].second, (std::vector<std::string>{"--goto", "/a.c:3:1"}));
    EXPECT_EQ(env.starts[1].second, (std::vector<std::string>{"/r/b.c"}));

    // A start that fails at a line is tried once plainly, and the failure
    // is reported.
    env.starts.clear();
    env.startSucceeds = false;
    EXPECT_FALSE(EA::open(env, "/a.c", std::optional<int>(3), std::nullopt));
    // Exactly two entries: the attempt with "--goto", then the bare path, and no third try.
    ASSERT_EQ(env.starts.size(), 2u);
    EXPECT_EQ(env.starts[1].second, (std::vector<std::string>{"/a.c"}));
}

// The default application takes the line when it is an editor that goes
// to one with "+N" (the terminal editors above all); others do not.
TEST(EditorOpenTest, DefaultTerminalEditorsTakeTheLine) {
    const struct {
        const char* executable;
        int line;
        std::optional<std::string> argument;
    } cases[] = {
        {"vim", 12, "+12"},      {"/usr/bin/nvim", 3, "+3"}, {"vim.basic", 1, "+1"},
        {"nano", 40, "+40"},     {"emacs", 7, "+7"},         {"gnome-text-editor", 12, {}},
        {"/opt/vim/vim", 0, {}}, {"vimx-wrapper", 5, {}},    {"", 5, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EA::lineArgument(c.executable, c.line), c.argument) << c.executable;

    FakeEnv env;
    EXPECT_FALSE(EA::openDefaultAtLine(env, "/p/a.go", 12)) << "no default application";
    env.defaultApp = platform::DefaultProgram{"Vim", "vim", true};
    EXPECT_TRUE(EA::openDefaultAtLine(env, "/p/a.go", 12));
    ASSERT_EQ(env.starts.size(), 1u);
    EXPECT_EQ(env.starts[0].first, "vim (terminal)");
    EXPECT_EQ(env.starts[0].second, (std::vector<std::string>{"+12", "/p/a.go"}));
    env.defaultApp = platform::DefaultProgram{"Text Editor", "gnome-text-editor", false};
    EXPECT_FALSE(EA::openDefaultAtLine(env, "/p/a.go", 12)) << "opened plainly by the caller";
    // Still one start: a program not known to take a line is not started at all, otherwise the
    // caller's plain opening would open the file twice.
    EXPECT_EQ(env.starts.size(), 1u);
}

TEST(EditorOpenTest, StateFilePaths) {
    EXPECT_EQ(EA::windowsStateStoragePath(kCode, "/h/.config"),
              "/h/.config/Code/User/globalStorage/storage.json");
    EXPECT_EQ(EA::windowsStateStoragePath("com.microsoft.VSCodeInsiders", "/c"),
              "/c/Code - Insiders/User/globalStorage/storage.json");
    EXPECT_EQ(EA::windowsStateStoragePath(kCursor, "/c"),
              "/c/Cursor/User/globalStorage/storage.json");
    // Zed is known but has no such state file, and "org.example" is no known editor; both give
    // none.
    EXPECT_EQ(EA::windowsStateStoragePath(kZed, "/c"), std::nullopt);
    EXPECT_EQ(EA::windowsStateStoragePath("org.example", "/c"), std::nullopt);
}

// Processes are told by their name or their executable's file name, and
// listed in pid order.
TEST(EditorOpenTest, RunningEditorsFromProc) {
    TempDir proc;
    // The pids are written out of order. Sorting must be by number, as sorting by text would put
    // 300 before 41 and 7. The newline at the end of each name must not spoil the match.
    writeFile(proc / "300/comm", "code\n");
    writeFile(proc / "40/comm", "bash\n");
    writeFile(proc / "41/comm", "zed-editor\n");
    writeFile(proc / "7/comm", "java\n");
    // The process name "java" says nothing about the editor, so only the link's file name "idea"
    // identifies it. The link's target need not exist.
    std::filesystem::create_symlink("/opt/idea/bin/idea", proc / "7/exe");
    // Holds an editor's name but is not a pid, so it must not be listed.
    writeFile(proc / "self/comm", "code\n");
    EA::SystemEnvironment env({}, proc.path());
    EXPECT_EQ(env.runningEditors(),
              (std::vector<EA::RunningEditor>{{7, kIdea}, {41, kZed}, {300, kCode}}));
    // A process that is no editor and a pid without a folder get the same empty answer.
    EXPECT_EQ(env.editorOfProcess(40), "");
    EXPECT_EQ(env.editorOfProcess(999), "");
}

}  // namespace
}  // namespace tarnix::actions
