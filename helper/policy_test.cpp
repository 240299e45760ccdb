/*
 * Checks how JSON policy text becomes a Policy, and how path decisions follow from it. parsePolicy
 * yields either a filled Policy or a specific Error, so the tests look at defaults, a full object
 * and a table of refused texts. The parsed Policy is then handed to contentAdmits, which answers
 * for one path at a time, while pathIsUnder is tried directly with pairs of path and folder. The
 * tests share no state and can run in any order.
 */
#include "helper/policy.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnix::helper {
namespace {

TEST(Policy, EmptyObjectGivesEveryDefault) {
    for (std::string_view text : {"{}", "  {}\t", "{ }"}) {
        Result<Policy> p = parsePolicy(text);
        // ASSERT leaves the test on a refused text, so the p-> lines below run only when there is
        // a Policy to read.
        ASSERT_TRUE(p) << text;
        EXPECT_TRUE(p->roots.empty());
        EXPECT_TRUE(p->bookmarks.empty());
        EXPECT_FALSE(p->index_hidden_files);
        EXPECT_FALSE(p->ignore_file);
        EXPECT_FALSE(p->content_roots);
        EXPECT_TRUE(p->content_exclude.empty());
    }
}

TEST(Policy, ReadsAllTenKeys) {
    Result<Policy> p = parsePolicy(
        R"({"roots":["/r1","/r2"],"bookmarks":["QUJD"],"exclude_names":["node_modules"],)"
        R"("exclude_paths":["/r1/x"],"include_exts":["txt"],"exclude_exts":["log"],)"
        R"("index_hidden_files":true,"ignore_file":"/h/.ignore","content_roots":["/r1/docs"],)"
        R"("content_exclude":["/r1/docs/private","/r1/tab\tname"]})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->roots, (std::vector<std::string>{"/r1", "/r2"}));
    EXPECT_EQ(p->bookmarks, (std::vector<std::string>{"QUJD"}));
    EXPECT_EQ(p->exclude_names, (std::vector<std::string>{"node_modules"}));
    EXPECT_EQ(p->exclude_paths, (std::vector<std::string>{"/r1/x"}));
    EXPECT_EQ(p->include_exts, (std::vector<std::string>{"txt"}));
    EXPECT_EQ(p->exclude_exts, (std::vector<std::string>{"log"}));
    EXPECT_TRUE(p->index_hidden_files);
    EXPECT_EQ(p->ignore_file, "/h/.ignore");
    EXPECT_EQ(p->content_roots, (std::vector<std::string>{"/r1/docs"}));
    // The raw string above holds a backslash and a t, while this literal holds a real tab, so the
    // match proves that the parser decodes JSON escapes.
    EXPECT_EQ(p->content_exclude, (std::vector<std::string>{"/r1/docs/private", "/r1/tab\tname"}));
}

TEST(Policy, NullAndEmptyContentRootsDiffer) {
    // Only these two keys are shown to accept null, which reads the same as leaving them out;
    // roots and content_exclude refuse it in the table below.
    Result<Policy> none = parsePolicy(R"({"content_roots":null,"ignore_file":null})");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->content_roots);
    EXPECT_FALSE(none->ignore_file);
    // With no content_roots there is no limit, so any path is admitted; the empty list below is a
    // limit that admits nothing.
    EXPECT_TRUE(contentAdmits(*none, "/anything"));

    Result<Policy> empty = parsePolicy(R"({"content_roots":[]})");
    ASSERT_TRUE(empty);
    ASSERT_TRUE(empty->content_roots);
    EXPECT_TRUE(empty->content_roots->empty());
    EXPECT_FALSE(contentAdmits(*empty, "/anything"));
}

TEST(Policy, RefusesWithTheNamedError) {
    // Text that stops early, stray text around a complete object, and well-formed JSON of the
    // wrong type each have their own error. Key names are case-sensitive: "Roots" is unknown. A
    // repeated key is refused even when both values are equal.
    const std::vector<std::pair<std::string_view, Error>> cases = {
        {"", Error::UnexpectedEndOfInput},
        {"{", Error::UnexpectedEndOfInput},
        {R"({"roots":["/a")", Error::UnexpectedEndOfInput},
        {"{} x", Error::SyntaxError},
        {"{}{}", Error::SyntaxError},
        {"{,}", Error::SyntaxError},
        {"[]", Error::UnexpectedToken},
        {"42", Error::UnexpectedToken},
        {R"("roots")", Error::UnexpectedToken},
        {"null", Error::UnexpectedToken},
        {R"({"newer_key":1})", Error::UnknownField},
        {R"({"Roots":[]})", Error::UnknownField},
        {R"({"roots":[],"roots":[]})", Error::DuplicateField},
        {R"({"index_hidden_files":1})", Error::UnexpectedToken},
        {R"({"index_hidden_files":"true"})", Error::UnexpectedToken},
        {R"({"index_hidden_files":null})", Error::UnexpectedToken},
        {R"({"roots":"/a"})", Error::UnexpectedToken},
        {R"({"roots":null})", Error::UnexpectedToken},
        {R"({"roots":[1]})", Error::UnexpectedToken},
        {R"({"roots":[["/a"]]})", Error::UnexpectedToken},
        {R"({"roots":[null]})", Error::UnexpectedToken},
        {R"({"content_exclude":null})", Error::UnexpectedToken},
        {R"({"content_roots":{}})", Error::UnexpectedToken},
        {R"({"ignore_file":[]})", Error::UnexpectedToken},
        {R"({"ignore_file":false})", Error::UnexpectedToken},
    };
    for (const auto& [text, want] : cases) {
        Result<Policy> p = parsePolicy(text);
        ASSERT_FALSE(p) << text;
        // Comparing names instead of enum values makes a failure readable.
        EXPECT_EQ(errorName(p.error()), errorName(want)) << text;
    }
}

TEST(Containment, FolderWithOrWithoutSlashCoversItselfAndItsFilesOnly) {
    struct Case {
        std::string_view path, root;
        bool under;
    };
    // A shared prefix is not enough: "/a/bc/d.txt" starts with "/a/b", but the next character is
    // 'c', not a slash, so it is outside. Trailing slashes on the folder change nothing, an empty
    // folder covers nothing, and "/" covers absolute paths only.
    const std::vector<Case> cases = {
        {"/a/b/c.txt", "/a/b", true},
        {"/a/b/c.txt", "/a/b/", true},
        {"/a/b", "/a/b", true},
        {"/a/bc/d.txt", "/a/b", false},
        {"/a", "/a/b", false},
        {"/a/B/c", "/a/b", false},
        {"/a/b", "", false},
        {"/x", "/", true},
        {"/a/b", "/a/b/", true},
        {"/a/b/", "/a/b", true},
        {"/a/b/c", "/a/b//", true},
        {"/a/bc", "/a/b/", false},
        {"/", "/", true},
        {"x", "/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathIsUnder(c.path, c.root), c.under) << c.path << " " << c.root;

    // An exclusion wins over a root: "/docs/private/a.pdf" lies under "/docs/" and is still
    // refused.
    Result<Policy> p =
        parsePolicy(R"({"content_roots":["/docs/"],"content_exclude":["/docs/private"]})");
    ASSERT_TRUE(p);
    EXPECT_TRUE(contentAdmits(*p, "/docs/a.pdf"));
    EXPECT_FALSE(contentAdmits(*p, "/docsx/a.pdf"));
    EXPECT_FALSE(contentAdmits(*p, "/docs/private/a.pdf"));
    EXPECT_FALSE(contentAdmits(*p, "/other/a.pdf"));
}

}  // namespace
}  // namespace tarnix::helper
