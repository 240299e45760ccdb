/*
 * Drives FileActions against real files in a temporary folder, with the Trash inside that folder
 * and a desk that records notices and clipboard text instead of showing them. A test calls an
 * action, then compares four things: the returned outcome (changed URLs and error text), the URL
 * lists posted through filesDidChange, the last notice, and what is on disk. Notices and posts
 * pile up during a test, so steps clear them, count them or look at the newest. The tag tests need
 * a file system with user attributes and skip without one. Choosing a terminal program and
 * selecting a file name's stem are checked without the fixture.
 */
#include "actions/file_actions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <filesystem>

#include "actions/announcer.h"
#include "actions/rename_sheet.h"
#include "actions/terminal_apps.h"
#include "core/test_support.h"
#include "platform/files/xdg_tags.h"
#include "results/results_test_support.h"
#include "testing/panel_test_app.h"

namespace tarnix::actions {
namespace {

namespace fs = std::filesystem;
using enginetest::slurp;
using enginetest::TempDir;
using enginetest::writeFile;

QUrl url(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

struct Notice {
    QString text;
    double seconds;
};

// The desktop with its notices and clipboard recorded.
struct RecordingDesk : FileDesk {
    void notice(const QString& text, double seconds) override {
        notices.push_back({text, seconds});
    }
    void setClipboard(const QString& text) override { clipboard = text; }
    std::vector<Notice> notices;
    QString clipboard;
};

// Member order matters here: the Trash path is built from tmp, and actions holds plain pointers to
// trash and desk, so it is declared after them and destroyed before them.
class FileActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        panel::panelTestApp();
        FileActions::Options o;
        o.trash = &trash;
        o.desk = &desk;
        actions = std::make_unique<FileActions>(std::move(o));
        // One entry is kept per signal, not per URL: trashing two files in one call adds a single
        // list of two.
        QObject::connect(actions.get(), &panel::ActionService::filesDidChange,
                         [this](const std::vector<QUrl>& urls) { posted.push_back(urls); });
    }
    std::string file(const std::string& rel, std::string_view text = "x") {
        writeFile(tmp / rel, text);
        return tmp / rel;
    }
    // With no notice recorded this gives an empty string, so a test that expects text fails on the
    // comparison instead of reading past the end of an empty vector.
    QString lastNotice() const { return notices.empty() ? QString() : notices.back().text; }

    TempDir tmp;
    platform::FreedesktopTrash trash{tmp / "home/Trash", ::geteuid()};
    RecordingDesk desk;
    // These are references into the desk, so clearing notices in a test clears the desk's own
    // record.
    std::vector<Notice>& notices = desk.notices;
    QString& clipboard = desk.clipboard;
    std::unique_ptr<FileActions> actions;
    std::vector<std::vector<QUrl>> posted;
};

// Duplicate reports the copies it made as changed, and nothing when it made
// none; its notices say what happened either way.
TEST_F(FileActionsTest, DuplicatePostsOnlyTheCopiesItMade) {
    const std::string good = file("good.txt");
    // The first row has nothing to copy, so no list is posted and the notice names the missing
    // file. The second mixes a missing file with good.txt: one list is posted, holding the copy
    // "good 2.txt" but neither source. The rows share a folder, and the first leaves no copy
    // behind that would change the number in the second.
    struct Case {
        std::vector<QUrl> items;
        std::vector<std::vector<QUrl>> posted;
        QString lastNotice;  // a part of it
    } cases[] = {
        {{url(tmp / "gone.txt")}, {}, "gone.txt"},
        {{url(tmp / "gone.txt"), url(good)}, {{url(tmp / "good 2.txt")}}, "Duplicated 1 item"},
    };
    for (const Case& c : cases) {
        posted.clear();
        notices.clear();
        actions->duplicate(c.items);
        EXPECT_EQ(posted, c.posted);
        EXPECT_TRUE(lastNotice().contains(c.lastNotice)) << lastNotice().toStdString();
    }
}

// Undo works as a stack of whole trash calls. After trash(a) and trash(b, c), the first undo
// brings back b and c together, the second brings back a, and the third finds nothing.
TEST_F(FileActionsTest, TrashConfirmsAndUndoRestoresLatestFirst) {
    const std::string a = file("a.txt"), b = file("d/b.txt"), c = file("d/c.txt");
    // An empty selection is a silent no-op: no notice and no post.
    EXPECT_TRUE(actions->trash({}).changed.empty());
    EXPECT_TRUE(notices.empty() && posted.empty());

    ASSERT_TRUE(actions->trash({url(a)}).ok());
    EXPECT_EQ(actions->undoActionName(), "Move to Trash");
    EXPECT_EQ(lastNotice(), "Moved 1 item to Trash · Ctrl+Z to undo");
    EXPECT_EQ(notices.back().seconds, 2.5);
    const auto two = actions->trash({url(b), url(c)});
    ASSERT_TRUE(two.ok());
    // The name describes the newest step, with a count once it holds more than one item; the step
    // for a.txt waits beneath it.
    EXPECT_EQ(actions->undoActionName(), "Move 2 Items to Trash");
    EXPECT_EQ(lastNotice(), "Moved 2 items to Trash · Ctrl+Z to undo");
    EXPECT_EQ(posted.back(), (std::vector<QUrl>{url(b), url(c)}));
    EXPECT_FALSE(fs::exists(b));

    fs::remove_all(tmp / "d");  // the former folder is made again
    ASSERT_TRUE(actions->undo());
    EXPECT_EQ(lastNotice(), "Restored 2 items");
    EXPECT_EQ(slurp(b), "x");
    // Still gone, because the first undo took back just the newest step.
    EXPECT_FALSE(fs::exists(a));
    writeFile(a, "new");  // the former name was taken meanwhile
    ASSERT_TRUE(actions->undo());
    EXPECT_EQ(lastNotice(), "Restored item");
    // The post carries the name the file really got, not its former one. The newer a.txt keeps
    // "new", and the restored "x" lands beside it in "a 2.txt".
    EXPECT_EQ(posted.back(), std::vector<QUrl>{url(tmp / "a 2.txt")});
    EXPECT_EQ(slurp(a), "new");
    EXPECT_EQ(slurp(tmp / "a 2.txt"), "x");
    // Both steps are used up, so undo returns false and there is no action name left to offer.
    EXPECT_FALSE(actions->undo());
    EXPECT_EQ(actions->undoActionName(), "");
}

TEST_F(FileActionsTest, PartialTrashKeepsUndoAndUndoReportsEachFailure) {
    const std::string a = file("a.txt"), b = file("b.txt");
    // The missing file sits between two good ones, which shows that a failure does not stop the
    // items after it.
    const auto out = actions->trash({url(a), url(tmp / "missing.txt"), url(b)});
    EXPECT_EQ(out.changed, (std::vector<QUrl>{url(a), url(b)}));
    EXPECT_EQ(out.error,
              "\u201cmissing.txt\u201d could not be moved to the Trash: No such file or directory");
    // A partial success puts the count, the undo hint and the error into one notice, and the count
    // covers just the two files that moved.
    EXPECT_EQ(lastNotice(), "Moved 2 items to Trash · Ctrl+Z to undo · " + out.error);

    fs::remove(tmp / "home/Trash/files/a.txt");  // emptied from the Trash meanwhile
    const std::size_t before = posted.size();
    // Undo returns true although one of its two files is gone: b.txt came back, and the notice
    // gives the reason for a.txt.
    ASSERT_TRUE(actions->undo());
    EXPECT_EQ(slurp(b), "x");
    EXPECT_EQ(lastNotice(),
              "Restored item · \u201ca.txt\u201d could not be restored: No such file or directory");
    // The whole undo makes one post, however many of its files failed.
    EXPECT_EQ(posted.size(), before + 1);

    // Nothing moved: an error, no undo, no notice of success.
    notices.clear();
    const auto none = actions->trash({url(tmp / "missing.txt")});
    EXPECT_TRUE(none.changed.empty());
    EXPECT_FALSE(none.error.isEmpty());
    EXPECT_TRUE(notices.empty());
    // False for two reasons: the earlier undo used up its step even though a.txt was not restored,
    // and a trash call that moved nothing adds no step.
    EXPECT_FALSE(actions->undo());
}

TEST_F(FileActionsTest, RenameChecksTheNameAndNeverReplaces) {
    const std::string a = file("a.txt");
    file("taken.txt", "keep");
    // White space is trimmed before the checks, which is why " \n" counts as empty. The last row
    // needs taken.txt on disk; its content is read again after the loop to show that a refused
    // rename left it alone.
    const struct {
        const char* name;
        const char* error;
    } refused[] = {
        {"", "Name cannot be empty"},
        {" \n", "Name cannot be empty"},
        {"..", "Name cannot be \u201c..\u201d"},
        {".", "Name cannot be \u201c.\u201d"},
        {"a/b", "Name cannot contain \u201c/\u201d"},
        {"a:b", "Name cannot contain \u201c:\u201d"},
        {"taken.txt", "\u201ctaken.txt\u201d already exists"},
    };
    for (const auto& c : refused) {
        const auto out = actions->rename(url(a), QString::fromUtf8(c.name));
        EXPECT_EQ(out.error, QString::fromUtf8(c.error)) << c.name;
    }
    EXPECT_EQ(slurp(tmp / "taken.txt"), "keep");
    EXPECT_TRUE(posted.empty());

    // Trimmed, this is the name the file already has. That counts as success and returns the
    // file's URL, but nothing on disk changed, so nothing is posted.
    const auto same = actions->rename(url(a), "  a.txt ");
    EXPECT_TRUE(same.ok());
    EXPECT_EQ(same.changed, std::vector<QUrl>{url(a)});
    EXPECT_TRUE(posted.empty());

    // A case-only change on a case-sensitive file system is an ordinary rename.
    const auto upper = actions->rename(url(a), " A.txt\n");
    ASSERT_TRUE(upper.ok()) << upper.error.toStdString();
    EXPECT_EQ(upper.changed, std::vector<QUrl>{url(tmp / "A.txt")});
    // The outcome lists just the new URL, while the post has both, old first, so listeners learn
    // which path went away as well as which one appeared.
    EXPECT_EQ(posted.back(), (std::vector<QUrl>{url(a), url(tmp / "A.txt")}));
    EXPECT_EQ(slurp(tmp / "A.txt"), "x");
}

// A folder whose file system takes user attributes: the temporary folder,
// else one beside the tests (tmpfs takes none before Linux 6.6).
class TagActionsTest : public FileActionsTest {
  protected:
    // Tries the temporary folder first, then the one beside the tests, and keeps the first where
    // setting an attribute on a probe file succeeds. If neither does, dir_ stays empty, which the
    // tests take as the sign to skip.
    void SetUp() override {
        FileActionsTest::SetUp();
        std::string local = fs::current_path().string() + "/tarnix-tagact-XXXXXX";
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs the writable buffer. On
        // failure local_ stays empty, and both the loop below and TearDown pass over it.
        if (::mkdtemp(local.data()) != nullptr) local_ = local;
        for (const std::string& d : {tmp.path(), local_}) {
            if (d.empty()) continue;
            writeFile(d + "/probe", "");
            if (::lsetxattr((d + "/probe").c_str(), "user.probe", "1", 1, 0) == 0) {
                dir_ = d;
                return;
            }
        }
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports a failed removal through ec, so cleaning up does not
        // throw out of TearDown.
        if (!local_.empty()) fs::remove_all(local_, ec);
    }
    // A null value leaves the file without the attribute at all, which is a different state from
    // an attribute with an empty value. The value is stored without a terminating zero.
    std::string tagged(const std::string& name, const char* value) {
        const std::string p = dir_ + "/" + name;
        writeFile(p, "");
        if (value != nullptr) ::lsetxattr(p.c_str(), "user.xdg.tags", value, std::strlen(value), 0);
        return p;
    }
    std::string xdg(const std::string& p) {
        char buf[16384];
        const ssize_t n = ::lgetxattr(p.c_str(), "user.xdg.tags", buf, sizeof buf);
        return n < 0 ? "<none>" : std::string(buf, static_cast<std::size_t>(n));
    }
    std::string local_, dir_;
};

TEST_F(TagActionsTest, AddAndRemoveOnAMixedSelection) {
    if (dir_.empty()) GTEST_SKIP() << "no file system here takes user attributes";
    const std::string red = tagged("red", "Red"), none = tagged("none", nullptr),
                      work = tagged("work", "red, Work");
    const std::vector<QUrl> all{url(red), url(none), url(work)};

    // The name is trimmed to "Red" and compared without regard to case, so the "red" in the third
    // file counts as present. Just the untagged file is written and reported.
    const auto added = actions->addTag(" Red ", all);
    ASSERT_TRUE(added.ok()) << added.error.toStdString();
    EXPECT_EQ(added.changed, std::vector<QUrl>{url(none)});
    EXPECT_EQ(xdg(none), "Red");
    EXPECT_EQ(xdg(work), "red, Work");  // untouched: it had the tag already
    EXPECT_EQ(*actions->tags(url(work)), (std::vector<QString>{"red", "Work"}));

    // "RED" matches "Red" in the first file, the "Red" just added to the second and "red" in the
    // third, so all three change.
    const auto removed = actions->removeTag("RED", all);
    EXPECT_EQ(removed.changed, all);
    // Taking away the last tag removes the attribute itself instead of leaving an empty value.
    EXPECT_EQ(xdg(red), "<none>");
    EXPECT_EQ(xdg(work), "Work");

    // No file has this tag. The call still succeeds and posts an empty list, unlike the rejected
    // names below, which post nothing.
    const auto nothing = actions->removeTag("Blue", all);
    EXPECT_TRUE(nothing.ok() && nothing.changed.empty());
    EXPECT_TRUE(posted.back().empty());  // posted, with no items

    const std::size_t before = posted.size();
    EXPECT_TRUE(actions->addTag("  ", all).changed.empty());
    // The comma separates tags in the stored value, so a name containing one would read back as
    // two tags.
    EXPECT_EQ(actions->addTag("a,b", all).error, "Tag names cannot contain \u201c,\u201d");
    EXPECT_EQ(posted.size(), before);
}

TEST_F(TagActionsTest, UnreadableTagsAreAnErrorNotAnEmptyList) {
    if (dir_.empty()) GTEST_SKIP() << "no file system here takes user attributes";
    // Ten bytes over the limit the tag code sets. Some file systems cannot hold a value this long,
    // hence the second skip below.
    const std::string big(tarnix::platform::kTagValueMaxBytes + 10, 'x');
    const std::string p = tagged("big", nullptr);
    if (::lsetxattr(p.c_str(), "user.xdg.tags", big.data(), big.size(), 0) != 0)
        GTEST_SKIP() << "this file system holds no attribute value of " << big.size() << " bytes";
    const auto out = actions->addTag("Red", {url(p)});
    EXPECT_FALSE(out.ok());
    EXPECT_TRUE(out.changed.empty());
    EXPECT_EQ(xdg(p), big);
    // No value, as opposed to an empty list: a caller can tell "could not be read" from "has no
    // tags".
    EXPECT_FALSE(actions->tags(url(p)).has_value());
}

// Any read failure but "no tags" stops the change at that file, so its tags
// on disk are never replaced by a list that lacks them.
TEST_F(TagActionsTest, AReadErrorNeverWipesTheTags) {
    if (dir_.empty()) GTEST_SKIP() << "no file system here takes user attributes";
    const std::string first = tagged("first", nullptr), locked = tagged("locked", "Work,Blue");
    FileActions::Options o;
    o.trash = &trash;
    // Fails the read for one chosen path and reads the others from disk, so the error comes at a
    // known file without changing permissions.
    struct LockedDesk final : RecordingDesk {
        Result<std::vector<std::string>> readTags(std::string_view p) override {
            if (p == locked) return Error::AccessDenied;
            return tarnix::platform::readXdgNames(p);
        }
        std::string locked;
    } lockedDesk;
    lockedDesk.locked = locked;
    o.desk = &lockedDesk;
    // A second FileActions with its own desk. The fixture's posted list is connected to the other
    // object, so this one needs its own record in seen.
    FileActions guarded(std::move(o));
    std::vector<std::vector<QUrl>> seen;
    QObject::connect(&guarded, &panel::ActionService::filesDidChange,
                     [&](const std::vector<QUrl>& urls) { seen.push_back(urls); });

    // The order matters: the first file is tagged before the locked one fails, which gives an
    // outcome with both a change and an error.
    const auto added = guarded.addTag("Red", {url(first), url(locked)});
    EXPECT_FALSE(added.ok());
    EXPECT_EQ(added.changed, std::vector<QUrl>{url(first)});  // the earlier file keeps its change
    EXPECT_EQ(xdg(first), "Red");
    EXPECT_EQ(xdg(locked), "Work,Blue");
    EXPECT_FALSE(guarded.removeTag("Work", {url(locked)}).ok());
    EXPECT_EQ(xdg(locked), "Work,Blue");
    EXPECT_TRUE(seen.empty());  // nothing posted after a failure
    EXPECT_FALSE(guarded.tags(url(locked)).has_value());
}

TEST_F(FileActionsTest, CopiesPathsAndNamesOnePerLine) {
    const std::vector<QUrl> urls{url("/home/u/a b.txt"), url("/home/u/dir")};
    actions->copyPaths(urls);
    EXPECT_EQ(clipboard, "/home/u/a b.txt\n/home/u/dir");
    actions->copyNames(urls);
    EXPECT_EQ(clipboard, "a b.txt\ndir");
    // The clipboard still held two names from the call before, so an empty result shows that an
    // empty selection overwrites it.
    actions->copyNames({});
    EXPECT_EQ(clipboard, "");
}

TEST(TerminalApps, ArgvForEachCandidate) {
    const auto only = [](std::vector<QString> installed) {
        return [installed](const QString& name) {
            return std::find(installed.begin(), installed.end(), name) != installed.end()
                       ? "/usr/bin/" + name
                       : QString();
        };
    };
    // A terminal named by env is taken when it is installed. Otherwise the preference order
    // decides, where x-terminal-emulator and konsole both come before xterm. The second row's
    // whole text is looked up as one program name, is not found, and so falls back to xterm.
    const struct {
        const char* env;
        std::vector<QString> installed;
        const char* program;  // nullptr: none
    } cases[] = {
        {"foot", {"foot", "x-terminal-emulator"}, "/usr/bin/foot"},
        {"foot; rm -rf ~", {"xterm"}, "/usr/bin/xterm"},  // never split or run by a shell
        {"", {"x-terminal-emulator", "xterm"}, "/usr/bin/x-terminal-emulator"},
        {"", {"konsole", "xterm"}, "/usr/bin/konsole"},
        {"", {"xterm"}, "/usr/bin/xterm"},
        {"", {}, nullptr},
    };
    for (const auto& c : cases) {
        const auto launch = TerminalApps::launchFor("/work/dir", c.env, only(c.installed));
        if (c.program == nullptr) {
            EXPECT_FALSE(launch.has_value()) << c.env;
            continue;
        }
        ASSERT_TRUE(launch.has_value()) << c.env;
        // The argument list is empty: the folder travels as the working directory, not as an
        // option that would differ between terminals.
        EXPECT_EQ(*launch, (TerminalLaunch{c.program, {}, "/work/dir"})) << c.env;
    }
    // With a single program installed, each preferred name must be chosen in turn, so no entry in
    // the list is out of reach.
    for (const QString& name : TerminalApps::preference())
        EXPECT_EQ(TerminalApps::launchFor("/d", "", only({name}))->program, "/usr/bin/" + name);
}

TEST_F(FileActionsTest, TerminalOpensAtTheFolderOrTheItemsParent) {
    FileActions::Options o;
    o.trash = &trash;
    // An empty setting names no terminal, so the choice falls to the lookup below, which knows
    // just xterm.
    o.terminalEnv = "";
    struct XtermDesk final : RecordingDesk {
        QString findExecutable(const QString& name) override {
            return name == "xterm" ? QString("/usr/bin/xterm") : QString();
        }
        // Records the program and folder and reports success, so no terminal window opens during
        // the test.
        bool start(const QString& program, const QStringList&, const QString& dir) override {
            started.emplace_back(program, dir);
            return true;
        }
        std::vector<std::pair<QString, QString>> started;
    } xtermDesk;
    o.desk = &xtermDesk;
    FileActions terminal(std::move(o));
    const std::string f = file("sub/f.txt");
    terminal.openInTerminal(url(f));
    terminal.openInTerminal(url(tmp / "sub"));
    const QString sub = QString::fromStdString(tmp / "sub");
    // Both calls give the same folder: f.txt is opened at its parent, and the folder at itself.
    EXPECT_EQ(xtermDesk.started, (std::vector<std::pair<QString, QString>>{
                                     {"/usr/bin/xterm", sub}, {"/usr/bin/xterm", sub}}));
}

TEST(RenameSheet, SelectsTheStem) {
    // The selection starts at 0 and leaves out the last suffix only: "archive.tar.gz" selects the
    // 11 characters of "archive.tar". A leading dot does not begin a suffix, so ".gitignore" is
    // selected whole, and "a." selects just "a".
    const struct {
        const char* name;
        std::pair<int, int> want;
    } cases[] = {
        {"archive.tar.gz", {0, 11}}, {".gitignore", {0, 10}}, {"Makefile", {0, 8}}, {"a.", {0, 1}}};
    for (const auto& c : cases) EXPECT_EQ(RenameSheet::stemSelection(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace tarnix::actions
