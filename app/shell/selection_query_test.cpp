/*
 * Checks the queries made from text, names, folders and URI lists. The first two tests need only
 * strings; the fixture's tests run on a temporary folder tree, because a lone URL becomes a scope
 * only when a real folder is behind it. Expected scopes are therefore built from the tree's own
 * root path.
 */
#include "shell/selection_query.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/test_support.h"

namespace tarnix::shell {
namespace {

namespace SQ = SelectionQuery;

TEST(SelectionQueryTest, ServiceTextIsCollapsedToOneLine) {
    EXPECT_EQ(SQ::fromServiceText(QString("  alpha\r\n\r\t beta  ")), QString("alpha beta"));
    // U+2003 is white space outside ASCII, so it must split words too, while the colon and the
    // quotes come through unchanged.
    EXPECT_EQ(SQ::fromServiceText(QString("kind:pdf \"two words\"\u2003x")),
              QString("kind:pdf \"two words\" x"));
    // White space alone leaves no word, which gives the same result as missing text.
    EXPECT_EQ(SQ::fromServiceText(QString(" \r\n\t ")), std::nullopt);
    EXPECT_EQ(SQ::fromServiceText(std::nullopt), std::nullopt);
}

TEST(SelectionQueryTest, NamesBecomeAtoms) {
    // Only a leading "!" forces quotes, so "mid!dle" stays bare. The tab inside a name is kept,
    // just quoted.
    const std::pair<const char*, const char*> cases[] = {
        {"notes.txt", "notes.txt"},     {"a b.txt", "\"a b.txt\""},   {"re:port", "\"re:port\""},
        {"!bang", "\"!bang\""},         {"say \"hi\"", "\"say hi\""}, {"mid!dle", "mid!dle"},
        {"tab\there", "\"tab\there\""},
    };
    for (const auto& [name, atom] : cases) EXPECT_EQ(SQ::basenameAtom(name), atom) << name;
}

// A folder tree with a space in one name, a package and plain files.
class SelectionFilesTest : public ::testing::Test {
  protected:
    SelectionFilesTest() {
        std::filesystem::create_directories(tmp / "My Folder");
        std::filesystem::create_directories(tmp / "plain");
        // A real directory on disk that isFolder must still refuse, as a package.
        std::filesystem::create_directories(tmp / "Tool.app/Contents");
        for (const char* f : {"a.txt", "b c.md"}) std::ofstream(tmp / f) << "x";
    }
    QUrl url(const std::string& rel) {
        return QUrl::fromLocalFile(QString::fromStdString(tmp / rel));
    }
    QString root() { return QString::fromStdString(tmp.path()); }
    // Built before the constructor's body fills it, and new for each test, since GoogleTest makes
    // a fixture object per test.
    enginetest::TempDir tmp;
};

TEST_F(SelectionFilesTest, FilesAndFoldersMakeQueries) {
    struct Case {
        const char* what;
        std::vector<QUrl> urls;
        std::optional<QString> want;
    };
    // The trailing "/" of "My Folder/" must go, yet the root's single "/" must stay. "plain" is a
    // scope when alone but a mere name among several.
    const Case cases[] = {
        {"folder with a space", {url("My Folder/")}, "in:\"" + root() + "/My Folder\""},
        {"plain folder", {url("plain")}, "in:" + root() + "/plain"},
        {"the root folder", {QUrl("file:///")}, QString("in:/")},
        {"a package alone is a file", {url("Tool.app")}, QString("Tool.app")},
        {"one file", {url("b c.md")}, QString("\"b c.md\"")},
        {"several, a folder among them by name",
         {url("a.txt"), url("plain"), url("b c.md")},
         QString("a.txt plain \"b c.md\"")},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SQ::fromFileURLs(c.urls), c.want);
    }
}

TEST_F(SelectionFilesTest, AFolderWithASpaceAndAQuoteIsLeftUnquoted) {
    // The folder must exist: otherwise isFolder is false and the result would be the quoted atom
    // "say hi there" instead of a scope.
    std::filesystem::create_directories(tmp / "say \"hi\" there");
    EXPECT_EQ(SQ::fromFileURLs(std::vector{url("say \"hi\" there")}),
              "in:" + root() + "/say \"hi\" there");
}

TEST_F(SelectionFilesTest, OnlyTheFirstTwentyFilesCount) {
    std::vector<QUrl> urls;
    QStringList names;
    // These files are never created, as names come from the URLs alone. f0 to f19 stay; f20 to f24
    // are cut.
    for (int i = 0; i < 25; ++i) {
        urls.push_back(url("f" + std::to_string(i)));
        if (i < 20) names << QString("f%1").arg(i);
    }
    EXPECT_EQ(SQ::fromFileURLs(urls), names.join(' '));
}

TEST_F(SelectionFilesTest, AnURIListGivesItsLocalFiles) {
    // Of the lines here, the comment, the web address, the file URL with a host and the blank one
    // must all drop out, leaving two. The full encoding writes the spaces as "%20", as a strictly
    // parsed URL needs.
    const QString list = "# copied from the file manager\r\n" +
                         url("My Folder").toString(QUrl::FullyEncoded) +
                         "\r\nhttps://example.com/x\r\nfile://server/share/y\r\n\r\n" +
                         url("b c.md").toString(QUrl::FullyEncoded) + "\r\n";
    const std::vector<QUrl> urls = SQ::fileURLs(list);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].toLocalFile(), root() + "/My Folder");
    EXPECT_EQ(SQ::fromFileURLs(urls), "\"My Folder\" \"b c.md\"");
    // The same folder alone in a list gives a scope, not a quoted name, and its line needs no line
    // end.
    EXPECT_EQ(SQ::fromFileURLs(SQ::fileURLs(url("My Folder").toString(QUrl::FullyEncoded))),
              "in:\"" + root() + "/My Folder\"");
}

}  // namespace
}  // namespace tarnix::shell
