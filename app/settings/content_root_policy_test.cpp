/*
 * Covers the policy in three layers: path comparisons and edits on plain values, the JSON form,
 * and the file with its reader. The value tests touch no disk and compare whole policies, so list
 * order counts as well. The file tests share a fixture whose reader collects its log lines in a
 * vector, which lets them check both what was read and how often a failure was reported.
 */
#include "settings/content_root_policy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "core/test_support.h"

namespace tarnix::settings {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using Policy = ContentRootPolicy;
// A fixed home makes "~" expand the same way whichever account runs the tests.
const std::string kHome = "/home/me";

TEST(ContentRootPolicy, Comparisons) {
    Policy code{{"~/Code"}, {}};
    EXPECT_TRUE(Policy::includesContents("/home/me/Code/", code, kHome));
    EXPECT_TRUE(Policy::includesContents("/home/me/./Code", code, kHome));
    // Whole paths are compared, not prefixes, so a sibling with a longer name does not match.
    EXPECT_FALSE(Policy::includesContents("/home/me/Code2", code, kHome));
    EXPECT_TRUE(Policy::includesContents("/anything", std::nullopt, kHome));
    EXPECT_FALSE(Policy::includesContents("/home/me/Code", Policy{{}, {"~/Code"}},
                                          kHome));  // exclude plays no part
    EXPECT_TRUE(Policy::sameSet(Strings{"/a", "/a"}, Strings{"/a/"}, kHome));
    EXPECT_FALSE(Policy::sameSet(Strings{"/a"}, Strings{"/a", "/b"}, kHome));
}

TEST(ContentRootPolicy, Operations) {
    const Strings roots = {"/r/A", "/r/B", "/r/C"};
    struct Case {
        const char* name;
        std::optional<Policy> result;
        std::optional<Policy> expected;
    } cases[] = {
        {"no policy, switched on: nothing to write",
         Policy::togglingContents("/r/B", true, roots, std::nullopt, kHome), std::nullopt},
        {"no policy, switched off",
         Policy::togglingContents("/r/B/", false, roots, std::nullopt, kHome),
         Policy{{"/r/A", "/r/C"}, {}}},
        {"switched on again goes last",
         Policy::togglingContents("/r/B", true, roots, Policy{{"/r/A", "/r/C"}, {}}, kHome),
         Policy{{"/r/A", "/r/C", "/r/B"}, {}}},
        {"already on",
         Policy::togglingContents("/r/A/", true, roots, Policy{{"/r/A"}, {"/x"}}, kHome),
         Policy{{"/r/A"}, {"/x"}}},
        {"every copy removed, exclude kept",
         Policy::togglingContents("/r/A", false, roots, Policy{{"/r/A", "/r/./A", "/r/C"}, {"/x"}},
                                  kHome),
         Policy{{"/r/C"}, {"/x"}}},
        {"last root off leaves an empty list",
         Policy::togglingContents("/r/A", false, roots, Policy{{"/r/A"}, {}}, kHome),
         Policy{{}, {}}},
        {"exclude starts from the roots",
         Policy::addingExclude("/r/A/tmp", roots, std::nullopt, kHome),
         Policy{roots, {"/r/A/tmp"}}},
        {"exclude once, whatever its form",
         Policy::addingExclude("/r/A/tmp/", roots, Policy{roots, {"/r/A/tmp"}}, kHome),
         Policy{roots, {"/r/A/tmp"}}},
    };
    // The results were already computed while the table was built; this loop only compares them.
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.name;
}

TEST(ContentRootPolicy, JsonForm) {
    Policy p{{"/a", "~/b"}, {"/c"}};
    std::string text = p.encode();
    // nlohmann::json keeps object keys sorted by default, so "exclude" comes first although
    // encode() names "paths" first.
    EXPECT_LT(text.find("\"exclude\""), text.find("\"paths\""));
    EXPECT_EQ(Policy::decode(text), p);
    struct Case {
        const char* json;
        std::optional<Policy> expected;
    } cases[] = {
        {R"({"exclude": []})", Policy{}},
        {R"({"paths": null, "exclude": ["/x"], "other": 1})", Policy{{}, {"/x"}}},
        {R"({"paths": "/a"})", std::nullopt},
        {R"({"paths": [1]})", std::nullopt},
        {R"([])", std::nullopt},
        {"not json", std::nullopt},
    };
    // Unknown keys are ignored, but a wrong type in a known key fails the whole text. "[]" is
    // valid JSON and still fails, as the top level must be an object.
    for (const Case& c : cases) EXPECT_EQ(Policy::decode(c.json), c.expected) << c.json;
}

// Member order matters: file needs tmp, and reader needs file. The "support" folder is not created
// here, so a test either lets write() make it or creates it itself.
class ContentRootPolicyFile : public ::testing::Test {
  protected:
    std::optional<Policy> read() { return reader.read(); }
    enginetest::TempDir tmp;
    std::string file = tmp.path() + "/support/content-roots.json";
    Strings logs;
    ContentRootPolicyReader reader{file, [this](std::string_view l) { logs.emplace_back(l); }};
};

TEST_F(ContentRootPolicyFile, WrittenWhileItSaysMoreThanTheDefault) {
    const Strings roots = {"/r/A", "/r/B"};
    // At this point even the folder is missing, which counts as no file and logs nothing.
    EXPECT_FALSE(read());

    Policy off = *Policy::togglingContents("/r/B", false, roots, std::nullopt, kHome);
    ASSERT_TRUE(off.write(file, roots, kHome));
    EXPECT_EQ(read(), off);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(fs::exists(file + ".tmp"));

    // With both roots off the list is empty, yet the file has to stay: removing it would mean that
    // both are indexed again.
    Policy allOff = *Policy::togglingContents("/r/A", false, roots, off, kHome);
    ASSERT_TRUE(allOff.write(file, roots, kHome));
    EXPECT_EQ(nlohmann::json::parse(enginetest::slurp(file))["paths"], nlohmann::json::array());

    Policy excluded = Policy::addingExclude("/r/A/tmp", roots, std::nullopt, kHome);
    ASSERT_TRUE(excluded.write(file, roots, kHome));  // roots equal, but an exclusion: written
    EXPECT_EQ(read(), excluded);

    // Reversed order and a trailing slash still make the same set as the roots, and nothing is
    // excluded, so write() takes the removing branch.
    Policy back{{"/r/B/", "/r/A"}, {}};
    ASSERT_TRUE(back.write(file, roots, kHome));  // the default again: removed
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(read());
    EXPECT_TRUE(logs.empty());
}

// The sequence is bad, bad, good, bad. The second bad read stays silent, the good one resets the
// flag, and the last is logged, giving two lines in total.
TEST_F(ContentRootPolicyFile, UndecodableFileMeansNoContentsAndIsReportedOnce) {
    fs::create_directories(tmp.path() + "/support");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the next read.
    std::ofstream(file) << R"({"paths": "/r/A"})";
    EXPECT_EQ(read(), Policy{});
    EXPECT_EQ(read(), Policy{});
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].starts_with("Tarnix: " + file)) << logs[0];
    EXPECT_EQ(enginetest::slurp(file), R"({"paths": "/r/A"})");  // never rewritten by a read

    std::ofstream(file) << R"({"paths": ["/r/A"]})";
    EXPECT_EQ(read(), (Policy{{"/r/A"}, {}}));
    std::ofstream(file) << "garbage";
    EXPECT_EQ(read(), Policy{});
    EXPECT_EQ(logs.size(), 2u);  // a new failure after a good read is reported again
}

TEST_F(ContentRootPolicyFile, FailedWriteLeavesTheFile) {
    std::ofstream(tmp.path() + "/blocked") << "";
    // The exclusion sends write() to save(), which cannot succeed because "blocked" is a regular
    // file where a folder is needed.
    Policy p{{}, {"/x"}};
    EXPECT_FALSE(p.write(tmp.path() + "/blocked/content-roots.json", Strings{"/r"}, kHome));
}

}  // namespace
}  // namespace tarnix::settings
