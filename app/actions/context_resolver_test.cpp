/*
 * Checks ContextResolver against a temporary folder that stands for home, configuration and /proc,
 * so no real process or editor is involved. The static functions are called directly with JSON
 * text and paths. The front-window cases go through resolve() with processes and state files laid
 * out by process() and storage(), and the last test follows one resolver through a series of
 * calls.
 */
#include "actions/context_resolver.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

namespace fs = std::filesystem;
using enginetest::TempDir;
using enginetest::writeFile;

// A home with folders, a configuration folder, and a /proc-shaped folder
// whose processes have names, working folders and children.
class ContextResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* d : {"home/proj/src", "home/Downloads", "home/ws", "home/a", "elsewhere"})
            fs::create_directories(tmp / d);
        writeFile(tmp / "home/ws/all.code-workspace", "{}");
        writeFile(tmp / "home/proj/src/main.c", "");
        writeFile(tmp / "home/a/b.txt", "");
    }
    // Writes the files the resolver reads for one process: the name, a link to the working folder,
    // and the child list of a single thread whose id is the pid. Without a cwd there is no link,
    // and reading it fails as it does for a vanished process.
    void process(std::int64_t pid, const std::string& name, const std::optional<std::string>& cwd,
                 const std::vector<std::int64_t>& children = {}) {
        const std::string dir = tmp / ("proc/" + std::to_string(pid));
        writeFile(dir + "/comm", name + "\n");
        if (cwd) fs::create_symlink(*cwd, dir + "/cwd");
        std::string list;
        for (auto c : children) list += std::to_string(c) + " ";
        writeFile(dir + "/task/" + std::to_string(pid) + "/children", list);
    }
    // `folder` must equal the editor's stateFolder in knownEditors(), such as "Code", or the
    // resolver looks for the file elsewhere.
    void storage(const std::string& folder, const std::string& json) {
        writeFile(tmp / ("config/" + folder + "/User/globalStorage/storage.json"), json);
    }
    // Two slashes are enough here, because the joined path is absolute and brings the third.
    std::string fileUrl(const std::string& rel) { return "file://" + (tmp / rel); }
    ContextResolver resolver() {
        // The values are positional: procRoot, home, configHome. Reordering the fields of Sources
        // would swap them without an error, as all three are strings.
        return ContextResolver({tmp / "proc", tmp / "home", tmp / "config"});
    }

    TempDir tmp;
};

TEST_F(ContextResolverTest, EditorStateFileTable) {
    struct Case {
        const char* what;
        std::string json;
        std::optional<std::string> want;
    } cases[] = {
        {"last active window's folder as a file URL",
         R"({"windowsState":{"lastActiveWindow":{"folder":")" + fileUrl("home/proj") + R"("}}})",
         tmp / "home/proj"},
        {"a workspace file gives its folder",
         R"({"windowsState":{"lastActiveWindow":{"workspaceIdentifier":{"configURIPath":")" +
             fileUrl("home/ws/all.code-workspace") + R"("}}}})",
         tmp / "home/ws"},
        {"an object with fsPath, in the opened windows after a missing folder",
         R"({"windowsState":{"lastActiveWindow":{"folder":"/nowhere/x"},"openedWindows":[{"folderUri":{"fsPath":")" +
             (tmp / "home/a") + R"("}}]}})",
         tmp / "home/a"},
        {"a remote URL is no path",
         R"({"windowsState":{"lastActiveWindow":{"folder":"vscode-remote://ssh/x"}}})",
         std::nullopt},
        {"wrong shapes", R"({"windowsState":[1,2]})", std::nullopt},
        {"not JSON", "{\"windowsState\": {", std::nullopt},
        {"a root path is not valid", R"({"windowsState":{"lastActiveWindow":{"folder":"/"}}})",
         std::nullopt},
    };
    // The text of each case is printed on failure, since the line number is the same for all.
    for (const Case& c : cases) EXPECT_EQ(ContextResolver::projectFolder(c.json), c.want) << c.what;
}

TEST_F(ContextResolverTest, DocumentPaths) {
    EXPECT_EQ(ContextResolver::folderForDocumentPath(tmp / "home/proj/src/main.c"),
              tmp / "home/proj/src");
    EXPECT_EQ(ContextResolver::folderForDocumentPath(tmp / "home/proj"), tmp / "home/proj");
    EXPECT_EQ(ContextResolver::folderForDocumentPath(tmp / "home/ws/all.code-workspace"),
              tmp / "home/ws");
    // The parent folder exists here, yet the answer is none: the document itself has to exist.
    EXPECT_EQ(ContextResolver::folderForDocumentPath(tmp / "home/none.c"), std::nullopt);
    EXPECT_EQ(ContextResolver::folderForDocumentPath("relative/x"), std::nullopt);
}

TEST_F(ContextResolverTest, FrontWindowTable) {
    // This editor's working folder is home, which is ignored, so home/proj can only come from the
    // state file.
    process(100, "code", tmp / "home");
    storage("Code", R"({"windowsState":{"lastActiveWindow":{"folder":")" + fileUrl("home/proj") +
                        R"("}}})");
    // Zed has no stateFolder in the table, so its working folder is used straight away.
    process(200, "zed", tmp / "home/ws");
    process(250, "zed", tmp / "home");
    // The children have different folders, which shows that 305 is chosen over 301 and over the
    // terminal's own folder.
    process(300, "xterm", tmp / "home", {301, 305});
    process(301, "bash", tmp / "home/a");
    process(305, "bash", tmp / "home/proj/src");
    // With an empty child list the newest pid stays 0 and the terminal's own folder is the answer.
    process(400, "konsole", tmp / "elsewhere");
    process(500, "nautilus", tmp / "home");
    process(600, "gimp", tmp / "home/a");
    struct Case {
        const char* what;
        std::int64_t pid;
        std::string title;
        bool fileManagerTitle;
        std::optional<std::string> want;
    } cases[] = {
        {"editor: its state file", 100, "", false, tmp / "home/proj"},
        {"editor without a state file: its working folder", 200, "", false, tmp / "home/ws"},
        {"editor in the home folder: the newest recent instead", 250, "", false, tmp / "home/a"},
        {"terminal: its newest shell's folder", 300, "", false, tmp / "home/proj/src"},
        {"terminal without a shell: its own folder", 400, "", false, tmp / "elsewhere"},
        {"file manager title, switch on", 500, "Downloads", true, tmp / "home/Downloads"},
        {"file manager title, switch off", 500, "Downloads", false, tmp / "home/a"},
        {"file manager title that escapes the home", 500, "../elsewhere", true, tmp / "home/a"},
        {"any other application: the newest recent's folder", 600, "", true, tmp / "home/a"},
    };
    for (const Case& c : cases) {
        // A new resolver for each case, so that a folder kept in lastGood_ by one case cannot
        // answer for the next.
        ContextResolver r = resolver();
        // The newest recent is the same file throughout. Where home/a is expected, the window in
        // front gave nothing and the recents decided.
        EXPECT_EQ(r.resolve({tmp / "home/a/b.txt"}, c.fileManagerTitle,
                            ContextResolver::Frontmost{c.pid, c.title}),
                  c.want)
            << c.what;
    }
}

// The last folder that existed is kept while nothing better turns up, and
// a candidate that is not a folder is answered when there is none.
TEST_F(ContextResolverTest, LastGoodFolder) {
    // One resolver serves all the steps, and their order matters because each depends on the
    // folder kept by those before it.
    ContextResolver r = resolver();
    EXPECT_EQ(r.resolve({}, false, std::nullopt), std::nullopt);
    // Nothing has been confirmed yet, so the parent of the missing file is returned although it
    // does not exist either. Two steps later the same input gives home/a, which has been kept by
    // then.
    EXPECT_EQ(r.resolve({tmp / "gone/x.txt"}, false, std::nullopt), tmp / "gone");
    EXPECT_EQ(r.resolve({tmp / "home/a/b.txt"}, false, std::nullopt), tmp / "home/a");
    EXPECT_EQ(r.resolve({tmp / "gone/x.txt"}, false, std::nullopt), tmp / "home/a");
    EXPECT_EQ(r.resolve({}, false, std::nullopt), tmp / "home/a");
    // Removing the kept folder makes its check fail, and without recents there is no candidate to
    // return instead.
    fs::remove_all(tmp / "home/a");
    EXPECT_EQ(r.resolve({}, false, std::nullopt), std::nullopt);
    EXPECT_EQ(r.resolve({tmp / "home/Downloads"}, false, std::nullopt), tmp / "home/Downloads")
        << "a folder itself";
}

}  // namespace
}  // namespace tarnix::actions
