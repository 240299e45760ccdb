// Cursor text: writing lines, finding a root's cursor, the engine's record.
#include "watch/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace watcher = tarnix::watcher;

namespace {

using watcher::appendCursorLine;
using watcher::cursorForRoot;

// The id in the last case is 2^64 - 2, the largest a lookup returns, since an id of all ones
// counts as no cursor.
TEST(CursorText, LinesRoundTripWithSpacesAndNegativeDevices) {
    struct Case {
        std::uint64_t device;
        std::uint64_t id;
        std::string root;
        std::string line;
    };
    // Devices at or above 2^31 are written as their signed 32-bit value: 0x80000001 is 2147483649,
    // and 2147483649 - 4294967296 gives -2147483647.
    const std::vector<Case> cases = {
        {16777231, 4821930, "/Volumes/Archive", "16777231 4821930 /Volumes/Archive\n"},
        {2049, 7, "/home/me/My Documents/a b", "2049 7 /home/me/My Documents/a b\n"},
        {0x80000001u, 99, "/mnt/x", "-2147483647 99 /mnt/x\n"},
        {0xffffffffu, ~std::uint64_t{0} - 1, "/", "-1 18446744073709551614 /\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        ASSERT_TRUE(appendCursorLine(text, c.device, c.id, c.root));
        EXPECT_EQ(text, c.line);
        EXPECT_EQ(cursorForRoot(text, c.root, c.device), c.id) << c.line;
    }
}

TEST(CursorText, DevicesBeyond32BitsHaveNoCursor) {
    std::string text;
    EXPECT_FALSE(appendCursorLine(text, std::uint64_t{1} << 32, 5, "/r"));
    // A refused line must leave the text untouched, because saveCursors ignores the return value
    // and goes on appending the other roots.
    EXPECT_EQ(text, "");
    // A line that would match the device cut to 32 bits is not taken.
    EXPECT_EQ(cursorForRoot("0 5 /r\n", "/r", std::uint64_t{1} << 32), std::nullopt);
}

TEST(CursorText, WhichLineDecides) {
    struct Case {
        const char* what;
        std::string text;
        std::uint64_t device;
        std::optional<std::uint64_t> want;
    };
    // The path picks the line before its device and id are judged, so "8 100 /r" hides the good
    // line after it. 4294967303 is 2^32 + 7 and would pass for device 7 if it were cut to 32 bits;
    // 18446744073709551616 is 2^64, one past the largest 64-bit value.
    const std::vector<Case> cases = {
        {"plain", "7 100 /r\n", 7, 100},
        {"no final newline", "7 100 /r", 7, 100},
        {"other device", "8 100 /r\n", 7, std::nullopt},
        {"device 0 never matches", "0 100 /r\n", 0, std::nullopt},
        {"id 0", "7 0 /r\n", 7, std::nullopt},
        {"id all ones", "7 18446744073709551615 /r\n", 7, std::nullopt},
        {"first line for the root decides", "8 100 /r\n7 200 /r\n", 7, std::nullopt},
        {"first of two good lines", "7 100 /r\n7 200 /r\n", 7, 100},
        {"other roots and junk skipped", "\nnospace\n7 1 /r/sub\n7 2 /rr\n7 3 /r\n", 7, 3},
        {"prefix of a longer path is another root", "7 9 /r x\n", 7, std::nullopt},
        {"plus and underscores", "+7 1_000_000 /r\n", 7, 1000000},
        {"leading underscore", "7 _1 /r\n", 7, std::nullopt},
        {"trailing underscore", "7 1_ /r\n", 7, std::nullopt},
        {"negative id", "7 -1 /r\n", 7, std::nullopt},
        {"device overflows 32 bits", "4294967303 1 /r\n", 7, std::nullopt},
        {"id overflows 64 bits", "7 18446744073709551616 /r\n", 7, std::nullopt},
        {"no second space: empty path", "7 100\n", 7, std::nullopt},
        {"letters", "7 1x /r\n", 7, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cursorForRoot(c.text, "/r", c.device), c.want) << c.what;
    EXPECT_EQ(cursorForRoot("7 100 \n", "", 7), 100u) << "an empty path matches an empty root";
}

TEST(CursorBook, RebuildsTheTextInOrderOfFirstCursor) {
    const std::vector<std::string> roots = {"/a", "/b c", "/d"};
    watcher::CursorBook book;
    std::string text = "stale";
    // Root 2 gets its cursor first, so its line stays ahead of root 0's whatever the configuration
    // order; the old content "stale" is replaced, not extended.
    book.set(2, 9, 50, roots, text);
    book.set(0, 7, 10, roots, text);
    EXPECT_EQ(text, "9 50 /d\n7 10 /a\n");
    book.set(2, 11, 60, roots, text);  // updated in place: keeps its position
    EXPECT_EQ(text, "11 60 /d\n7 10 /a\n");
    book.set(1, 7, 0, roots, text);   // id 0: no line
    book.set(5, 7, 70, roots, text);  // beyond the configured roots: no line
    EXPECT_EQ(text, "11 60 /d\n7 10 /a\n");
    // Roots 2, 0, 1 and 5 each keep an entry, although the last two have no line at this point.
    EXPECT_EQ(book.entries().size(), 4u);
    // With the roots cut to two, the entry of root 2 stays but loses its line, while root 1
    // appears now that its id is not 0.
    book.set(1, 7, 30, std::span(roots).first(2), text);
    EXPECT_EQ(text, "7 10 /a\n7 30 /b c\n");
}

}  // namespace
