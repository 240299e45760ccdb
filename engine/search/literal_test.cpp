// The literal runs a glob or a regular expression gives the search run's
// candidate lists.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "search/run.h"

namespace search = tarnix::search;

namespace {

// Each row goes to globLiteral or regexLiteral by its flag, and the value is printed on a mismatch
// so that the failing row can be found.
TEST(RunLiteral, LongestRunOfGlobsAndPatterns) {
    struct Case {
        bool glob;
        const char* value;
        const char* run;
    };
    // Equal lengths go to the earlier run, as "ab*cd" gives "ab". Text that a match may lack is
    // left out, so "colou?r" stops at "colo", and "foo|barbaz" gives nothing because either branch
    // can match alone.
    const Case cases[] = {
        {true, "*.log", ".log"},
        {true, "src/**/test_*.rs", "test_"},
        {true, "report[0-9]?.pdf", "report"},
        {true, "\\*star*", "star"},
        {true, "ab*cd", "ab"},
        {false, "invoice-\\d+", "invoice-"},
        {false, "^report$", "report"},
        {false, "(?i)todo", "todo"},
        {false, "colou?r", "colo"},
        {false, "ab+cdef", "cdef"},
        {false, "x{2,3}yzw", "yzw"},
        {false, "[abc]defg", "defg"},
        {false, "foo|barbaz", ""},
        {false, "a.b.c", "a"},
        {false, "/src/.*\\.rs$", "src"},
    };
    for (const Case& c : cases) {
        const std::string_view got =
            c.glob ? search::globLiteral(c.value) : search::regexLiteral(c.value);
        EXPECT_EQ(got, c.run) << c.value;
    }
}

TEST(RunLiteral, EveryRunOfAGlob) {
    struct Case {
        const char* glob;
        std::vector<std::string_view> runs;
    };
    // Runs are listed in pattern order. Those of three bytes such as "src" stay, while the
    // two-byte "ab" and "cd" are dropped.
    const Case cases[] = {
        {"*.log", {".log"}},
        {"src/**/test_*.rs", {"src", "test_", ".rs"}},
        {"report[0-9]?.pdf", {"report", ".pdf"}},
        {"IMG_*.jpg", {"IMG_", ".jpg"}},
        {"\\*star*", {"star"}},
        {"ab*cd", {}},  // none long enough
        {"**", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(search::globLiterals(c.glob), c.runs) << c.glob;
}

}  // namespace
