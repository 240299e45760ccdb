/*
 * Exercises the duplicate action and the copied-text builders. The duplicate tests work on real
 * files in temporary folders: each builds a small tree, calls FileActionMenu::duplicate with a
 * notice callback that records what it is told, then compares the returned URLs, the recorded
 * notices and the state on disk. The text tests touch no files; they run tables of input and exact
 * expected output through the quoting, URL and Markdown functions.
 */
#include "actions/file_action_menu.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

namespace fs = std::filesystem;
using enginetest::slurp;
using enginetest::TempDir;
using enginetest::writeFile;

QUrl url(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// Records the notices of the duplicate action.
struct Feedback {
    // Filled in call order, so tests can tell a failure notice from the closing count by position.
    std::vector<QString> notices;
    // The callback holds this object's address, so a Feedback must be used where it was built: a
    // copied or moved one would still append to the first object's list.
    std::function<void(const QString&)> notice = [this](const QString& text) {
        notices.push_back(text);
    };
};

class DuplicateTest : public ::testing::Test {
  protected:
    // Returns the full path of the file written. Tests pass nested names such as Photos/sub/b.jpg
    // without making the folders first, so they count on writeFile for the parents.
    std::string file(const std::string& rel, std::string_view text = "x") {
        writeFile(tmp / rel, text);
        return tmp / rel;
    }
    TempDir tmp;
    Feedback feedback;
};

// The copy takes the first free numbered name in the item's folder.
TEST_F(DuplicateTest, NamesFollowTheFreeNameRule) {
    struct Case {
        std::string name;
        std::vector<std::string> taken;
        std::string want;
    } cases[] = {
        {"report.pdf", {}, "report 2.pdf"}, {"report.pdf", {"report 2.pdf"}, "report 3.pdf"},
        {"Makefile", {}, "Makefile 2"},     {"archive.tar.gz", {}, "archive.tar 2.gz"},
        {".profile", {}, ".profile 2"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case: the first two both duplicate report.pdf, and a "report
        // 2.pdf" left over from the first would already be in place for the second.
        TempDir dir;
        writeFile(dir / c.name, "body");
        // Taken names get a different body from the source, so the check below can tell an
        // untouched file from one that was overwritten. With "report 2.pdf" taken, the copy has to
        // land on "report 3.pdf".
        for (const auto& t : c.taken) writeFile(dir / t, "other");
        Feedback fb;
        const auto made = FileActionMenu::duplicate({url(dir / c.name)}, fb.notice);
        ASSERT_EQ(made.size(), 1u) << c.name;
        EXPECT_EQ(made[0], url(dir / c.want)) << c.name;
        EXPECT_EQ(slurp(dir / c.want), "body") << c.name;
        for (const auto& t : c.taken) EXPECT_EQ(slurp(dir / t), "other") << "never replaced: " << t;
    }
}

// A folder is copied with its contents, a link as a link, and the mode bits
// of a file come along.
TEST_F(DuplicateTest, FoldersLinksAndModes) {
    file("Photos/a.jpg", "A");
    file("Photos/sub/b.jpg", "B");
    const std::string script = file("run.sh", "#!/bin/sh\n");
    ::chmod(script.c_str(), 0750);
    // The target is relative, and the copy must store the same text "run.sh"; a copy that followed
    // the link would be a regular file and fail the is_symlink check.
    fs::create_symlink("run.sh", tmp / "link");
    const auto made = FileActionMenu::duplicate(
        {url(tmp / "Photos"), url(script), url(tmp / "link")}, feedback.notice);
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(slurp(tmp / "Photos 2/a.jpg"), "A");
    EXPECT_EQ(slurp(tmp / "Photos 2/sub/b.jpg"), "B");
    EXPECT_EQ(fs::status(tmp / "run 2.sh").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_TRUE(fs::is_symlink(tmp / "link 2"));
    EXPECT_EQ(fs::read_symlink(tmp / "link 2"), "run.sh");
    EXPECT_EQ(feedback.notices.back(), "Duplicated 3 items");
}

// One item that cannot be copied: its failure shows, then the count of the
// one that was made, and only that one is returned.
// A copy keeps what its source says of itself: a read-only folder is copied
// with its contents and stays read-only, and every item keeps its times and
// its user attributes (the tags).
TEST_F(DuplicateTest, CopiesKeepModeTimesAndTags) {
    // The setup order matters. Contents come first because writing changes the modification times,
    // tags come while the folder is still writable, times follow, and the read-only mode goes on
    // last.
    const std::string inner = file("Shelf/book.txt", "pages");
    const std::string shelf = tmp / "Shelf";
    // Some file systems refuse user attributes. If either call fails, the tag checks below are
    // skipped while the mode and time checks still run.
    const bool tagged = ::setxattr(inner.c_str(), "user.xdg.tags", "Red", 3, 0) == 0 &&
                        ::setxattr(shelf.c_str(), "user.xdg.tags", "Blue", 4, 0) == 0;
    // Access time first, then modification time. The 250 nanoseconds show whether a copy keeps the
    // fraction and not just whole seconds.
    const struct timespec old[2] = {{1000000, 0}, {1500000000, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, inner.c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, shelf.c_str(), old, 0), 0);
    ASSERT_EQ(::chmod(shelf.c_str(), 0555), 0);

    // The source is still 0555 during the copy. It is made writable again right after, before any
    // assertion can leave the test, so that its contents can be removed.
    const auto made = FileActionMenu::duplicate({url(shelf)}, feedback.notice);
    ::chmod(shelf.c_str(), 0755);
    ASSERT_EQ(made.size(), 1u) << (feedback.notices.empty() ? ""
                                                            : feedback.notices[0].toStdString());
    const std::string copy = tmp / "Shelf 2";
    EXPECT_EQ(slurp(copy + "/book.txt"), "pages");
    struct stat st {};
    for (const std::string& path : {copy, copy + "/book.txt"}) {
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtim.tv_sec, 1500000000) << path;
        EXPECT_EQ(st.st_mtim.tv_nsec, 250) << path;
    }
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permission and set-id bits for
    // the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    if (tagged) {
        // getxattr returns the length and adds no terminator, so the zeroed buffer is what ends
        // the string for EXPECT_STREQ.
        char value[16] = {};
        EXPECT_EQ(::getxattr((copy + "/book.txt").c_str(), "user.xdg.tags", value, sizeof value),
                  3);
        EXPECT_STREQ(value, "Red");
        // Cleared so that the second comparison can't see bytes left from "Red".
        std::fill(std::begin(value), std::end(value), '\0');
        EXPECT_EQ(::getxattr(copy.c_str(), "user.xdg.tags", value, sizeof value), 4);
        EXPECT_STREQ(value, "Blue");
    }
    ::chmod(copy.c_str(), 0755);  // the temporary folder goes at the end
}

// A failed item does not stop the ones after it. The missing file comes first on purpose: its
// notice must precede the count, and the count covers only the copy made, with "item" in the
// singular.
TEST_F(DuplicateTest, OneFailureOneCopy) {
    const std::string good = file("good.txt");
    const std::string missing = tmp / "gone.txt";
    const auto made = FileActionMenu::duplicate({url(missing), url(good)}, feedback.notice);
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(feedback.notices.size(), 2u);
    EXPECT_TRUE(feedback.notices[0].contains("gone.txt")) << feedback.notices[0].toStdString();
    EXPECT_EQ(feedback.notices[1], "Duplicated 1 item");
    EXPECT_EQ(made[0], url(tmp / "good 2.txt"));
}

// With no copy made there is no closing "Duplicated" line, so the failure is the single notice.
TEST_F(DuplicateTest, NothingMadeSaysOnlyWhy) {
    const auto made = FileActionMenu::duplicate({url(tmp / "none")}, feedback.notice);
    EXPECT_TRUE(made.empty());
    ASSERT_EQ(feedback.notices.size(), 1u);
}

// An unreadable file leaves no partial copy behind (as root the read
// succeeds, so the check runs only for other users).
TEST_F(DuplicateTest, UnreadableFileLeavesNoCopy) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    // Mode 0 need not be undone for the cleanup, since deleting a file depends on the permissions
    // of its folder.
    const std::string secret = file("secret.txt");
    ::chmod(secret.c_str(), 0);
    EXPECT_TRUE(FileActionMenu::duplicate({url(secret)}, feedback.notice).empty());
    EXPECT_FALSE(fs::exists(tmp / "secret 2.txt"));
}

// A quote inside a path closes the quoted run, adds an escaped quote and opens a new run, so it's
// becomes 'it'\''s'. The ï is outside the bare ASCII set and forces quotes, and a newline stays as
// it is between them.
TEST(CopyAsTest, ShellQuotedPaths) {
    struct Case {
        QString path, want;
    } cases[] = {
        {"/tmp/x-y_z.txt", "/tmp/x-y_z.txt"},
        {"/a/@b%c+d=e:f,g.h", "/a/@b%c+d=e:f,g.h"},
        {"/home/me/a b.txt", "'/home/me/a b.txt'"},
        {"/home/me/it's.txt", "'/home/me/it'\\''s.txt'"},
        {"/x/$(rm -rf ~)", "'/x/$(rm -rf ~)'"},
        {"/x/naïve", "'/x/naïve'"},
        {"/x/a\nb", "'/x/a\nb'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileActionMenu::shellQuoted(c.path), c.want) << c.path.toStdString();
    EXPECT_EQ(FileActionMenu::quotedPaths({url("/a b"), url("/c")}), "'/a b'\n/c");
}

// The # has to become %23, or the rest of the name would read as a URL fragment.
TEST(CopyAsTest, FileURLsOnePerLineEscaped) {
    EXPECT_EQ(FileActionMenu::fileURLs({url("/tmp/a b.txt"), url("/tmp/#1.txt")}),
              "file:///tmp/a%20b.txt\nfile:///tmp/%231.txt");
}

// The root may end in a slash or not. The root itself links by its own name, not an empty target,
// and /rr/x.md is outside /r although the text begins the same. A null root string counts as no
// root. In the first case /r/docs/a (1).md loses /r/, then its space and parentheses are encoded,
// while only the label has its brackets escaped.
TEST(CopyAsTest, MarkdownLinks) {
    struct Case {
        QString name, path;
        std::optional<QString> root;
        QString want;
    } cases[] = {
        {"a[1].md", "/r/docs/a (1).md", "/r/", "[a\\[1\\].md](docs/a%20%281%29.md)"},
        {"docs", "/r/docs", "/r", "[docs](docs)"},
        {"r", "/r", "/r/", "[r](r)"},
        {"r", "/r", "/r", "[r](r)"},
        {"x.md", "/other/x.md", "/r", "[x.md](/other/x.md)"},
        {"x.md", "/rr/x.md", "/r", "[x.md](/rr/x.md)"},
        {"a b.md", "/r/a b.md", std::nullopt, "[a b.md](/r/a%20b.md)"},
        {"a.md", "/r/a.md", QString(), "[a.md](/r/a.md)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileActionMenu::markdownLink(c.name, c.path, c.root), c.want)
            << c.path.toStdString();
    // Every link is relative to the one root given.
    EXPECT_EQ(FileActionMenu::markdownLinks({url("/r/a.md"), url("/s/b.md")}, QString("/r")),
              "[a.md](a.md)\n[b.md](/s/b.md)");
}

}  // namespace
}  // namespace tarnix::actions
