/*
 * Checks the policy line by parsing it back and comparing members, so the tests depend on values
 * and not on the layout of the text. They cover how settings are rewritten, how the content policy
 * is matched against the roots, what a malformed and an absent policy file lead to, and two inputs
 * that give no line. Where a line is expected, `policyFor` builds and parses it with /home/u as
 * the home folder.
 */
#include "supervisor/helper_policy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/test_support.h"

namespace tarnix::shell {
namespace {

using nlohmann::json;

json policyFor(const settings::Settings& s, const std::vector<std::string>& roots,
               const std::optional<settings::ContentRootPolicy>& content) {
    const std::optional<std::string> line = helperPolicyLine(s, roots, content, "/home/u");
    // EXPECT_TRUE records the failure but does not leave the function, so the return below is what
    // keeps an empty optional from being dereferenced.
    EXPECT_TRUE(line);
    if (!line) return {};
    EXPECT_EQ(line->find('\n'), line->size() - 1);  // one line, ended by a line feed
    return json::parse(*line);
}

TEST(HelperPolicy, SettingsBecomeTheTenMembers) {
    settings::Settings s;
    s.excludeNames = {"node_modules", ".git"};
    s.excludePaths = {"~/tmp", "/srv/x"};
    // The three entries need every step, none, and dot removal alone; the last shows that an
    // extension reduced to nothing stays in the list as an empty string.
    s.includeExtensions = {" .PDF ", "txt", "."};
    s.excludeExtensions = {".Log\n"};
    s.indexHiddenFiles = true;
    const json p = policyFor(s, {"/home/u/docs", "/data"}, std::nullopt);
    EXPECT_EQ(p.size(), 10u);
    EXPECT_EQ(p["roots"], json({"/home/u/docs", "/data"}));
    EXPECT_EQ(p["bookmarks"], json::array());
    EXPECT_EQ(p["exclude_names"], json({"node_modules", ".git"}));
    EXPECT_EQ(p["exclude_paths"], json({"/home/u/tmp", "/srv/x"}));
    EXPECT_EQ(p["include_exts"], json({"pdf", "txt", ""}));
    EXPECT_EQ(p["exclude_exts"], json({"log"}));
    EXPECT_EQ(p["index_hidden_files"], true);
    // Without content-roots.json: bodies under every root, nothing excluded.
    EXPECT_TRUE(p["ignore_file"].is_null());
    EXPECT_TRUE(p["content_roots"].is_null());
    EXPECT_EQ(p["content_exclude"], json::array());

    s.ignoreFilePath = "~/.tarnixignore";
    EXPECT_EQ(policyFor(s, {"/data"}, std::nullopt)["ignore_file"], "/home/u/.tarnixignore");
}

TEST(HelperPolicy, ContentRootsFollowTheFile) {
    const settings::Settings s;
    // "/data/" keeps its slash here while the first case names "/data", which shows that matching
    // ignores the slash and the output copies the root's spelling. "/srv" is never named, so it
    // must not appear.
    const std::vector<std::string> roots{"/home/u/docs", "/data/", "/srv"};
    struct Case {
        settings::ContentRootPolicy file;
        json roots, exclude;
    };
    const std::vector<Case> cases = {
        // Named with "~" and a trailing "/": the root as "roots" spells it, once.
        {{{"~/docs/", "/home/u/./docs", "/data"}, {"~/docs/private/", "/srv/a/../b"}},
         json({"/home/u/docs", "/data/"}),
         json({"/home/u/docs/private", "/srv/b"})},
        // Only folders that are no roots: no bodies at all.
        {{{"/elsewhere"}, {}}, json::array(), json::array()},
        // The empty policy (an unreadable file reads as this): no bodies.
        {{}, json::array(), json::array()},
    };
    for (const Case& c : cases) {
        const json p = policyFor(s, roots, c.file);
        EXPECT_EQ(p["content_roots"], c.roots);
        EXPECT_EQ(p["content_exclude"], c.exclude);
    }
}

TEST(HelperPolicy, UnreadableContentRootsFileIndexesNoBodies) {
    enginetest::TempDir dir;
    const std::string file = dir.path() + "/content-roots.json";
    std::ofstream(file) << "{not json";
    settings::ContentRootPolicyReader reader(file, [](std::string_view) {});
    const json p = policyFor(settings::Settings{}, {"/data"}, reader.read());
    EXPECT_EQ(p["content_roots"], json::array());
    EXPECT_EQ(p["content_exclude"], json::array());
    // No file at all: the reader gives nothing and the policy null.
    settings::ContentRootPolicyReader absent(dir.path() + "/none.json", [](std::string_view) {});
    EXPECT_TRUE(
        policyFor(settings::Settings{}, {"/data"}, absent.read())["content_roots"].is_null());
}

TEST(HelperPolicy, TooLargeOrUnencodableGivesNoLine) {
    settings::Settings s;
    // The name alone fills the limit, so its quotes and the other members put the object over it.
    s.excludeNames = {std::string(kHelperPolicyMax, 'x')};
    EXPECT_FALSE(helperPolicyLine(s, {}, std::nullopt, "/home/u"));
    // Replacing the long name leaves encoding as the sole cause: the byte 0xff occurs nowhere in
    // valid UTF-8.
    s.excludeNames = {"bad\xff"};
    EXPECT_FALSE(helperPolicyLine(s, {}, std::nullopt, "/home/u"));
}

}  // namespace
}  // namespace tarnix::shell
