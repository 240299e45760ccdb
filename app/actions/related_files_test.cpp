/*
 * Pins down how a file name turns into ranked guesses, how those guesses are tried folder by
 * folder, and which hits come back. The first two tests check the name and folder lists on their
 * own. The next runs the whole search against a predicate that answers from a set of paths and
 * records the questions, so both the results and the order of lookups are checked without a disk.
 * The last leaves the predicate out and uses real files in a temporary folder.
 */
#include "actions/related_files.h"

#include <gtest/gtest.h>

#include <set>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

TEST(RelatedFiles, CandidateNamesByKind) {
    // Each row compares the full list, so a reordered candidate fails just as a missing one does.
    // Rows whose name is nothing but a marker guard the empty stem: "Tests.swift" and "_test.zig"
    // give no candidates, since removing the marker would leave only an extension. "test_.py" is
    // instead taken as an ordinary source and gains a second prefix. "view.CPP" shows that the
    // extension is matched without regard to case.
    const struct {
        const char* name;
        std::vector<QString> want;
    } cases[] = {
        {"view.h", {"view.m", "view.mm", "view.c", "view.cpp", "view.cc", "view.cxx"}},
        {"view.CPP", {"view.h", "view.hpp", "view.hh"}},
        {"ParserTests.swift", {"Parser.swift"}},
        {"Tests.swift", {}},
        {"LoginViewController.swift", {"Login.storyboard"}},
        {"Parser.swift", {"ParserTests.swift", "Parser_test.swift"}},
        {"types.d.ts", {"types.ts", "types.js"}},
        {"widget.test.ts", {"widget.ts", "widget.tsx", "widget.js", "widget.jsx"}},
        {"widget.spec.jsx", {"widget.ts", "widget.tsx", "widget.js", "widget.jsx"}},
        {"widget.ts",
         {"widget.d.ts", "widget.test.ts", "widget.test.tsx", "widget.test.js", "widget.spec.ts",
          "widget.spec.js"}},
        {"Main.storyboard", {"MainViewController.swift", "Main.swift"}},
        {"parser.go", {"parser_test.go"}},
        {"parser_test.go", {"parser.go"}},
        {"_test.zig", {}},
        {"lexer.rs", {"lexer_test.rs", "lexer_tests.rs"}},
        {"lexer_tests.rs", {"lexer.rs"}},
        {"lexer_test.rs", {"lexer.rs"}},
        {"test_parser.py", {"parser.py"}},
        {"test_.py", {"test_test_.py"}},
        {"parser_test.py", {"parser.py"}},
        {"parser.py", {"test_parser.py"}},
        {"README", {"CHANGELOG", "CHANGELOG.md", "CHANGES", "CHANGES.md", "HISTORY.md"}},
        {"readme.md", {"CHANGELOG", "CHANGELOG.md", "CHANGES", "CHANGES.md", "HISTORY.md"}},
        {"README-dev", {"CHANGELOG", "CHANGELOG.md", "CHANGES", "CHANGES.md", "HISTORY.md"}},
        {"CHANGELOG.md", {"README", "README.md", "Readme.md"}},
        {"History.md", {"README", "README.md", "Readme.md"}},
        {"README.txt", {}},
        {"notes.txt", {}},
        {"data_test.csv", {"data.csv"}},
        {"_test.csv", {}},
        {".gitignore", {}},
    };
    // The name is streamed into the failure message, because every row shares this one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(RelatedFiles::candidateNames(QString::fromUtf8(c.name)), c.want) << c.name;
}

TEST(RelatedFiles, SearchesTheFolderThenTheTestFoldersBesideIt) {
    EXPECT_EQ(RelatedFiles::searchFolders("/p/src/lib"),
              (std::vector<QString>{"/p/src/lib", "/p/src/Tests", "/p/src/test", "/p/src/tests"}));
    // A file in a test folder also looks in the folder above it.
    EXPECT_EQ(RelatedFiles::searchFolders("/p/Tests"),
              (std::vector<QString>{"/p/Tests", "/p/Tests", "/p/test", "/p/tests", "/p"}));
    // With the root as parent, the joined folders must come out as "/Tests", not "//Tests".
    EXPECT_EQ(RelatedFiles::searchFolders("/top"),
              (std::vector<QString>{"/top", "/Tests", "/test", "/tests"}));
}

TEST(RelatedFiles, FindsExistingCounterpartsInOrderEachOnce) {
    // Every path the search asks about, in order, including those answered with no.
    std::vector<QString> asked;
    // The set sorts its paths, with "/p/src/Tests" ahead of "/p/src/lib", so the expected result
    // below can only come from the search order.
    const std::set<QString> present{"/p/src/Tests/parser_test.go", "/p/src/lib/parser_test.go",
                                    "/p/Tests/parser_test.go"};
    const auto exists = [&](const QUrl& url) {
        asked.push_back(url.toLocalFile());
        return present.count(url.toLocalFile()) != 0;
    };
    const auto found = RelatedFiles::find(QUrl::fromLocalFile("/p/src/lib/parser.go"), exists);
    EXPECT_EQ(found, (std::vector<QUrl>{QUrl::fromLocalFile("/p/src/lib/parser_test.go"),
                                        QUrl::fromLocalFile("/p/src/Tests/parser_test.go")}));
    // A Tests folder at the level of src is never looked at.
    EXPECT_EQ(asked,
              (std::vector<QString>{"/p/src/lib/parser_test.go", "/p/src/Tests/parser_test.go",
                                    "/p/src/test/parser_test.go", "/p/src/tests/parser_test.go"}));

    // In a Tests folder: the folder itself is listed twice but its file
    // comes once; the folder above is searched too; the file is never its
    // own counterpart.
    const std::set<QString> tests{"/p/Tests/Parser.swift", "/p/Parser.swift"};
    const auto inTests =
        RelatedFiles::find(QUrl::fromLocalFile("/p/Tests/ParserTests.swift"),
                           [&](const QUrl& u) { return tests.count(u.toLocalFile()) != 0; });
    EXPECT_EQ(inTests, (std::vector<QUrl>{QUrl::fromLocalFile("/p/Tests/Parser.swift"),
                                          QUrl::fromLocalFile("/p/Parser.swift")}));
    // "notes.txt" has no candidate names, so nothing can be found whatever the predicate answers.
    EXPECT_TRUE(RelatedFiles::find(QUrl::fromLocalFile("/p/notes.txt"), exists).empty());
}

TEST(RelatedFiles, DefaultTestLooksAtTheDisk) {
    enginetest::TempDir tmp;
    enginetest::writeFile(tmp / "src/view.h", "");
    enginetest::writeFile(tmp / "src/view.cpp", "");
    // "view.c" ranks above "view.cpp" among the candidates for "view.h", yet it is expected
    // second: the search finishes one folder before it moves to the next, so the nearer file wins
    // over the better name.
    enginetest::writeFile(tmp / "tests/view.c", "");
    const auto found =
        RelatedFiles::find(QUrl::fromLocalFile(QString::fromStdString(tmp / "src/view.h")));
    EXPECT_EQ(found, (std::vector<QUrl>{
                         QUrl::fromLocalFile(QString::fromStdString(tmp / "src/view.cpp")),
                         QUrl::fromLocalFile(QString::fromStdString(tmp / "tests/view.c"))}));
}

}  // namespace
}  // namespace tarnix::actions
