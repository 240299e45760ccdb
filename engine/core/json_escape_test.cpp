/*
 * Checks JSON escaping from two sides: a table compares exact output bytes, and random byte
 * strings go through a strict parser. Both tests use one helper that starts from an empty string,
 * so each result is a single JSON string. The random test also compares the parsed text with the
 * input, but only where the input was valid UTF-8.
 */
#include "core/json_escape.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace json = tarnix::json;

namespace {

std::string escaped(std::string_view s) {
    std::string out;
    json::appendString(out, s);
    return out;
}

TEST(JsonEscape, EscapesAndRepairs) {
    struct Case {
        const char* what;
        std::string in;
        std::string want;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A lead byte with a disallowed second byte is replaced alone, and the next byte is then
    // judged afresh. E0 80 AF gives three U+FFFD, because E0 needs A0..BF next and 80 and AF
    // cannot start a sequence.
    const Case cases[] = {
        {"empty", "", R"("")"},
        {"plain path", "/a/b c.txt", R"("/a/b c.txt")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other controls lower-case hex", std::string("\x01\x1f\x00", 3),
         R"("\u0001\u001f\u0000")"},
        {"DEL is copied", "\x7f", "\"\x7f\""},
        {"valid 2, 3 and 4 byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"stray continuation", "a\x80z", "\"a" + fffd + "z\""},
        {"overlong C0", "\xC0\xAF", "\"" + fffd + fffd + "\""},
        {"overlong E0", "\xE0\x80\xAF", "\"" + fffd + fffd + fffd + "\""},
        {"surrogate", "\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},
        {"F5 lead", "\xF5", "\"" + fffd + "\""},
        {"cut-off 3-byte is one subpart", "\xE2\x82z", "\"" + fffd + "z\""},
        {"cut-off at the end", "ab\xF0\x9F\x98", "\"ab" + fffd + "\""},
        {"cut-off then quote", "\xC3\"", "\"" + fffd + "\\\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.in), c.want) << c.what;
}

// Whatever the bytes, a strict JSON parser accepts the output, and valid UTF-8
// text comes back unchanged.
TEST(JsonEscape, AnyBytesGiveValidJson) {
    // The fixed seed gives the same inputs on each run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        // Lengths run from 0 to 23, so empty input is covered too.
        std::string in(rng() % 24, '\0');
        for (auto& ch : in)
            ch = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 256);
        std::string out = escaped(in);
        nlohmann::json parsed;
        ASSERT_NO_THROW(parsed = nlohmann::json::parse(out)) << out;
        ASSERT_TRUE(parsed.is_string());
        // dump() throws on ill-formed UTF-8 by default, which makes it an independent check of the
        // input.
        bool validUtf8 = true;
        try {
            (void)nlohmann::json(in).dump();
        } catch (const nlohmann::json::exception&) {
            validUtf8 = false;
        }
        if (validUtf8) {
            EXPECT_EQ(parsed.get<std::string>(), in);
        }
    }
}

}  // namespace
