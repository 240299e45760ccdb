/*
 * Exercises the launcher's work commands through real files: reading error locations from text,
 * scanning a source tree for markers and symbols, and listing old downloads. Expected values are
 * written out beside small inputs in temporary folders. The scan tests share one fixture that lays
 * out a small git project, and they go from the plain function scanRepository to the asynchronous
 * RepoScanner, whose passes end while Qt events are processed. The last test puts the scanner, a
 * clipboard reader and a downloads folder behind ReviewCommands and checks the rows that typed
 * words give.
 */
#include "launcher/review/review_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/test_support.h"
#include "launcher/review/error_frames.h"
#include "launcher/review/repo_scan.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

namespace fs = std::filesystem;
using enginetest::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Missing parent folders are made first, and an existing file is replaced. The stream is a
// temporary that closes at the end of its statement, so the bytes are on file when the caller goes
// on to scan or to set times. Binary mode keeps CR LF and invalid UTF-8 exactly as given.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

TEST(ErrorFramesTest, FindsLocationsInTheirThreeForms) {
    const std::optional<std::string> root = "/p";
    struct Case {
        const char* text;
        // A relative path is joined to the root, so src/lib.rs:12:5 becomes /p/src/lib.rs. Without
        // a root it stays as written.
        std::optional<std::string> root;
        std::vector<ErrorFrame> want;
    } cases[] = {
        {R"(File "/tmp/job/run.py", line 7, in main)",
         root,
         {{"/tmp/job/run.py", 7, std::nullopt}}},
        {"  --> src/lib.rs:12:5", root, {{"/p/src/lib.rs", 12, 5}}},
        {"at render (web/app.ts:40:9)", root, {{"/p/web/app.ts", 40, 9}}},
        {"12:30:45", root, {}},
        {"notes.averyverylongsuffix:3:4 Makefile:3:4", root, {}},
        {"src\\win.py:3:4", std::nullopt, {{"src\\win.py", 3, 4}}},
        {"see http://x.org/a.js:3:4", root, {}},
        {"a.go:0:1 b.go:2:0", root, {{"/p/b.go", 2, 0}}},
        {"a.go:\u0663:1", root, {}},  // Arabic-Indic digit: matches, does not read
        // A combining mark after the column belongs to its word: no boundary.
        {"a.go:3:4\u0301", root, {}},
        {"a.go:3:45\u0301 b.go:2:1", root, {{"/p/b.go", 2, 1}}},
        {"\u00e9t\u00e9.go:3:4 ok", root, {{"/p/\u00e9t\u00e9.go", 3, 4}}},
        {"a.go:99999999999999999999:1", root, {}},
        {"x :3:4", root, {}},
        {"~/work/a.go:2:1", std::nullopt, {{"~/work/a.go", 2, 1}}},
        {"~/work/a.go:2:1", root, {{"/p/~/work/a.go", 2, 1}}},
        {R"(File "file:///tmp/a%20b.py", line 3)",
         std::nullopt,
         {{"/tmp/a b.py", 3, std::nullopt}}},
        // One frame per line, but again on another line (CR LF is one break).
        {"x.py:1:1 x.py:1:1\r\nx.py:1:1", root, {{"/p/x.py", 1, 1}, {"/p/x.py", 1, 1}}},
    };
    // The last argument is false, so the paths in the table need not exist on disk.
    for (const Case& c : cases) {
        // All cases share one expectation, so the trace names the text that failed.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorFrames::parse(c.text, c.root, false), c.want);
    }
}

// Only main.go is created. The text names two locations, so two frames come back without the check
// and one with it.
TEST(ErrorFramesTest, OnlyExistingFilesWhenAsked) {
    TempDir tmp;
    write(fs::path(tmp.path()) / "src/main.go", "package main\n");
    const std::string text = "src/main.go:12:3 and src/gone.go:1:1";
    const auto all = ErrorFrames::parse(text, tmp.path(), false);
    EXPECT_EQ(all.size(), 2u);
    // Filtering afterwards must give the same list as filtering during the parse.
    EXPECT_EQ(ErrorFrames::existingFrames(all), ErrorFrames::parse(text, tmp.path(), true));
    // Without this size check, the comparison above would also hold for two empty lists.
    ASSERT_EQ(ErrorFrames::parse(text, tmp.path(), true).size(), 1u);
}

// Googletest builds a new fixture object for each test, so the tree is written again and the edits
// one test makes do not reach the next.
class RepoScanTest : public ::testing::Test {
  protected:
    RepoScanTest() {
        // Comes first because the event loops in the tests below need a Qt application object.
        qt_test::qtTestApp();
        // The project is one level down, which leaves room for a sibling folder that lies outside
        // it.
        root = tmp.path() + "/repo";
        // HEAD names a branch and the branch file holds the commit id. Rewriting that second file
        // is how a test moves the project to a new revision.
        write(fs::path(root) / ".git/HEAD", "ref: refs/heads/main\n");
        write(fs::path(root) / ".git/refs/heads/main",
              "1111111111111111111111111111111111111111\n");
        // One rule ignores a folder and the other a name pattern. They cover generated/z.go and
        // skip.gen.go below.
        write(fs::path(root) / ".gitignore", "generated/\n*.gen.go\n");
        write(fs::path(root) / "B.go", "// TODO: first by path\nfunc (s *Server) Start() {}\n");
        write(fs::path(root) / "a.go", "package a\n// todo: lower case\nfunc render() {}\n");
        // The upper-case extension must still count as Python source.
        write(fs::path(root) / "lib/tool.PY",
              "def Rename():\n    pass  # FIXME later\nclass Renderer:\n");
        write(fs::path(root) / "lib/win.rs",
              "fn main() {}\r\n// XXX-1 after CRLF\r\npub fn renew() {}\r\n");
        write(fs::path(root) / "lib/app.tsx", "// TODO: not a source file\n");
        // The file is listed as source, yet renderAll is absent from the symbols expected for
        // "ren".
        write(fs::path(root) / "lib/public.swift", "public func renderAll() {}\n");
        write(fs::path(root) / "node_modules/dep/x.js", "// TODO: dependency\n");
        write(fs::path(root) / "Node_Modules/y.js", "// HACK: walked, the name test is exact\n");
        write(fs::path(root) / "generated/z.go", "// TODO: ignored by git\n");
        write(fs::path(root) / "skip.gen.go", "// TODO: ignored by git\n");
        // The invalid bytes leave the file in the source list but give no marker.
        write(fs::path(root) / "bad.py", std::string("# TODO: \xff\xfe not UTF-8\n"));
        write(fs::path(tmp.path()) / "outside/secret.go", "// TODO: outside the project\n");
        // A walk that followed this link would list linked/secret.go.
        fs::create_directory_symlink(fs::path(tmp.path()) / "outside", fs::path(root) / "linked");
    }
    TempDir tmp;
    std::string root;
};

TEST_F(RepoScanTest, ReadsTheProjectOnlyAndCountsCrLfAsOneBreak) {
    std::vector<std::string> rel;
    // Cuts the root and the slash after it, leaving the path inside the project.
    for (const std::string& f : repoSourceFiles(root)) rel.push_back(f.substr(root.size() + 1));
    // The order is by byte value, so upper case comes first: B, then N, then a.
    EXPECT_EQ(rel, (std::vector<std::string>{"B.go", "Node_Modules/y.js", "a.go", "bad.py",
                                             "lib/public.swift", "lib/tool.PY", "lib/win.rs"}));
    const RepoIndex index = scanRepository(root);
    std::vector<std::string> todos;
    for (const TodoItem& t : index.todos)
        todos.push_back(t.path.substr(root.size() + 1) + ":" + std::to_string(t.line) + " " +
                        t.tag + " " + t.text);
    // Markers follow the order of the files, then the line. Indentation is cut from the text while
    // its inner spaces stay, and XXX-1 gives the tag XXX because the hyphen ends the word.
    EXPECT_EQ(todos, (std::vector<std::string>{
                         "B.go:1 TODO // TODO: first by path",
                         "Node_Modules/y.js:1 HACK // HACK: walked, the name test is exact",
                         "lib/tool.PY:2 FIXME pass  # FIXME later",
                         "lib/win.rs:2 XXX // XXX-1 after CRLF"}));
    std::vector<std::string> names;
    // The leading space is ignored, and so is case. Matches keep the order of the files: a.go,
    // lib/tool.PY, lib/win.rs.
    for (const RepoSymbol& s : matchingSymbols(index, " ren")) names.push_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"render", "Rename", "Renderer", "renew"}));
    // The Go method is found by its name after the receiver. An empty result makes at() throw
    // instead of reading past the end.
    EXPECT_EQ(matchingSymbols(index, "start").at(0).line, 2);
    EXPECT_TRUE(index.complete);
    // A folder that does not exist gives an empty index, not an exception.
    EXPECT_TRUE(scanRepository(tmp.path() + "/none").todos.empty());
}

// A marker is a word of its own; a combining mark joins the word it follows
// or precedes, so the letters next to it are no marker.
TEST(RepoScanMarkers, CombiningMarksBelongToTheirWord) {
    TempDir tmp;
    const struct {
        const char* line;
        const char* tag;  // empty: no marker
    } cases[] = {
        {"// TODO: caf\u00e9", "TODO"},   {"// TODO\u0301 accented", ""}, {"// x\u0301FIXME", ""},
        {"# \u00e9 HACK \u0301", "HACK"}, {"// XXX\u200d joined", ""},    {"// TODOS", ""},
    };
    for (const auto& c : cases) {
        // The same file is rewritten for each case, so the index holds that case's line alone.
        write(fs::path(tmp.path()) / "m.go", std::string(c.line) + "\n");
        const RepoIndex index = scanRepository(tmp.path());
        const std::string tag = index.todos.empty() ? "" : index.todos[0].tag;
        EXPECT_EQ(tag, c.tag) << c.line;
    }
}

TEST_F(RepoScanTest, ScansAreBoundedAndKeptPerRevision) {
    RepoScanLimits tight;
    // The tree has seven source files, so a limit of two must leave the index marked incomplete.
    tight.files = 2;
    EXPECT_FALSE(scanRepository(root, tight).complete);

    RepoScanner scanner;
    int scans = 0;
    QObject::connect(&scanner, &RepoScanner::scanned, [&] { ++scans; });
    // Every question may start a pass, so a pass begun before an edit can end
    // after it with the files as they were: wait for the state, not a count.
    auto waitUntil = [&](const std::function<bool()>& done) {
        QEventLoop loop;
        // The loop is the context object, so this connection ends with it and does not outlive the
        // captured condition.
        QObject::connect(&scanner, &RepoScanner::scanned, &loop, [&] {
            if (done()) loop.quit();
        });
        QTimer::singleShot(20s, &loop, &QEventLoop::quit);  // a bound for a failure only
        // Checked before waiting: if the state is already there, no further signal need come and
        // the loop would run for the full 20 seconds.
        if (!done()) loop.exec();
    };
    // This call also starts the first pass, which the next line waits for.
    EXPECT_EQ(scanner.index(root), nullptr) << "nothing ready before the first read";
    while (scans < 1) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // An assertion, because the lines below dereference the pointer without a check.
    ASSERT_NE(scanner.index(root), nullptr);
    EXPECT_EQ(scanner.index(root)->todos.size(), 4u);
    // Handles what is pending, so a second pass already reported would show in the count.
    QCoreApplication::processEvents();
    EXPECT_EQ(scans, 1) << "the same revision is not read again";

    write(fs::path(root) / "new.go", "// TODO: after a commit\n");
    // The new commit id makes the scanner read again. The file above adds one marker, so 4 becomes
    // 5.
    write(fs::path(root) / ".git/refs/heads/main", "2222222222222222222222222222222222222222\n");
    EXPECT_EQ(scanner.index(root)->todos.size(), 4u)
        << "the older state shows while the new one is read";
    auto atNewRevision = [&] { return scanner.index(root)->todos.size() == 5u; };
    waitUntil(atNewRevision);
    // The wait also returns when its time runs out, so the state itself is checked again.
    EXPECT_TRUE(atNewRevision());

    // Work not yet committed: an edited file and a new one, same revision.
    write(fs::path(root) / "a.go", "package a\n// TODO: not committed\nfunc render() {}\n");
    // The commit id is unchanged here, so the edits must be noticed from the files. The changed
    // a.go brings the markers to 6 and this file adds the symbol.
    write(fs::path(root) / "c.go", "func fresh() {}\n");
    // Asking starts a pass; one that caught the files mid-write is followed
    // by another that reads them again.
    auto caughtUp = [&] {
        const RepoIndex* index = scanner.index(root);
        // Both conditions are needed: the marker count shows that a.go was read again, and the
        // symbol shows that c.go was found.
        return index->todos.size() == 6u && matchingSymbols(*index, "fresh").size() == 1u;
    };
    waitUntil(caughtUp);
    EXPECT_TRUE(caughtUp());
}

TEST(OrganizeCommandsTest, OldDownloadsOldestFirstAndTheOldestKept) {
    TempDir tmp;
    // A fixed time is passed in, so ages and day counts do not depend on when the test runs.
    const Clock::time_point now = Clock::time_point(1'750'000'000s);
    auto file = [&](const std::string& name, std::chrono::seconds age, std::size_t size = 10) {
        // The content goes first, since writing sets the modification time that the call below
        // then moves back.
        write(fs::path(tmp.path()) / name, std::string(size, 'x'));
        const auto t =
            std::chrono::duration_cast<std::chrono::seconds>((now - age).time_since_epoch())
                .count();
        utimbuf times{t, t};
        ::utime((tmp.path() + "/" + name).c_str(), &times);
    };
    const auto day = std::chrono::seconds(86400);
    file("report.pdf", 41 * day, 512);
    file("a.zip", 40 * day);
    // Same age as a.zip, so the name decides, and upper case sorts first.
    file("B.zip", 40 * day);
    file("edge.txt", 30 * day);  // exactly at the cutoff: not old
    file("older.txt", 30 * day + std::chrono::seconds(1));
    // The oldest file of all, yet hidden names are left out.
    file(".hidden", 90 * day);
    fs::create_directory(tmp.path() + "/folder");
    // If followed, the link would show report.pdf a second time.
    fs::create_symlink(tmp.path() + "/report.pdf", tmp.path() + "/link.pdf");
    OldDownloadsReview r = OrganizeCommands::oldDownloads(tmp.path(), 30, now);
    std::vector<std::string> names;
    for (const OldDownload& d : r.items) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"report.pdf", "B.zip", "a.zip", "older.txt"}));
    EXPECT_EQ(r.items[0].description, "report.pdf, 512 bytes, 41 days");
    EXPECT_EQ(r.summary, "4 files older than 30 days");
    EXPECT_EQ(OrganizeCommands::oldDownloads(tmp.path() + "/none", 30, now).summary,
              "Could not read " + tmp.path() + "/none.");

    // More than 500: the 500 oldest of all, whatever order the folder lists.
    TempDir many;
    // Each file is one second older than the one before. With 503 files and room for 500, the
    // three newest, f0 to f2, drop out, so the list runs from f502 to f3.
    for (int i = 0; i < 503; ++i) {
        const std::string name = "f" + std::to_string(i);
        write(fs::path(many.path()) / name, "x");
        const auto t = std::chrono::duration_cast<std::chrono::seconds>(
                           (now - (40 * day + std::chrono::seconds(i))).time_since_epoch())
                           .count();
        utimbuf times{t, t};
        ::utime((many.path() + "/" + name).c_str(), &times);
    }
    r = OrganizeCommands::oldDownloads(many.path(), 30, now);
    ASSERT_EQ(r.items.size(), 500u);
    EXPECT_TRUE(r.truncated);
    EXPECT_EQ(r.summary, "showing 500");
    EXPECT_EQ(r.items.front().name, "f502");
    EXPECT_EQ(r.items.back().name, "f3");
}

TEST_F(RepoScanTest, CommandWordsGiveTheirRows) {
    RepoScanner scanner;
    // The first frame names a file of the fixture and the second a path that does not exist, so
    // "stack" below gives a single row.
    std::string clipboard =
        "Traceback:\n  File \"" + root + "/a.go\", line 3, in x\n  File \"/nope.py\", line 1\n";
    // The downloads folder is not created, which leads to the single "empty" row below.
    ReviewCommands review({&scanner, [&] { return clipboard; }, tmp.path() + "/Downloads"});
    auto ids = [&](std::string_view q, const std::optional<std::string>& r) {
        std::vector<std::string> out;
        for (const LauncherRow& row : review.rows(q, r)) out.push_back(row.id);
        return out;
    };
    EXPECT_EQ(ids("ORGANIZE", std::nullopt).size(), 3u);
    EXPECT_TRUE(ids("organise", std::nullopt).empty());
    const std::vector<LauncherRow> presets = review.rows("large files", std::nullopt);
    EXPECT_EQ(presets[1].id, "review.query.kind:file size:>1gb");
    EXPECT_EQ(presets[1].action, LauncherAction(LauncherAction::SetQuery{"kind:file size:>1gb"}));
    EXPECT_EQ(ids("old downloads", std::nullopt),
              std::vector<std::string>{"review.downloads.empty"});

    // Without a project root the word gives no rows. With one it gives a loading row until the
    // scanner has an index.
    EXPECT_TRUE(ids("todos", std::nullopt).empty());
    EXPECT_EQ(ids("todos", root), std::vector<std::string>{"review.loading"});
    while (!scanner.index(root)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const std::vector<LauncherRow> todos = review.rows("todo", root);
    ASSERT_EQ(todos.size(), 4u);
    EXPECT_EQ(todos[0].title, "TODO // TODO: first by path");
    EXPECT_EQ(todos[0].subtitle, "B.go:1");
    // A bare symbol word lists nothing; it needs a term after it.
    EXPECT_EQ(ids("sym", root), std::vector<std::string>{});
    EXPECT_EQ(ids("symbols Ren", root), ids("sym ren", root));
    EXPECT_EQ(ids("sym ren", root).size(), 4u);

    EXPECT_EQ(ids("stack", root),
              std::vector<std::string>{"review.frame.clip." + root + "/a.go:3"});
    // A typed location needs no command word in front of it.
    const std::vector<LauncherRow> typed = review.rows("lib/win.rs:3:1", root);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].title, "win.rs");
    EXPECT_EQ(typed[0].subtitle, "Line 3");
    EXPECT_EQ(typed[0].badge, "Error");
    EXPECT_TRUE(ids("todo: buy milk", root).empty());
}

}  // namespace
}  // namespace tarnix::launcher
