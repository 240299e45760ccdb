// The snippet windows and the UTF-8 repair of the content snippets, on their
// own; the snippets through the engine are tested in engine/api.
#include "usage/info.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace info = tarnix::info;

namespace {

using info::Snippet;

TEST(SnippetWindow, NeverSplitsACharacter) {
    const std::string e = "\xC3\xA9";  // é: two bytes
    struct Case {
        const char* what;
        std::string line;
        std::string want;
    } cases[] = {
        // The window would start on the second byte of é: it starts after it.
        {"start", std::string(379, 'x') + e + std::string(119, 'x') + "m" + std::string(300, 'y'),
         std::string(119, 'x') + "m" + std::string(119, 'y')},
        // The window would end inside é: it ends before it.
        {"end", "m" + std::string(238, 'y') + e + std::string(100, 'z'),
         "m" + std::string(238, 'y')},
        {"short lines keep their leading blanks", "  m  ", "  m"},
    };
    const std::string_view terms[] = {"m"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Snippet> got = info::findSnippets(c.line, terms, 20);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, c.want);
    }
}

TEST(SnippetRepair, EachBadByteBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},  // a valid three-byte sequence
        {"\xE2\x82"
         "A",
         r + r + "A"},                             // cut short
        {"\xC0\xAF", r + r},                       // overlong
        {"\xED\xA0\x80", r + r + r},               // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},       // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // an emoji
    };
    for (const Case& c : cases) EXPECT_EQ(info::repairUtf8(c.in), c.out);
}

}  // namespace
