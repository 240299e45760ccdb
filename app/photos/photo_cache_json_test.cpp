/*
 * Checks PhotoCacheJson against nlohmann-json, which serves as the reference for both writing and
 * reading. The writer test feeds sample values through Writer and compares the text with the
 * library's dump. The reader tests put text into a temporary file or pass it directly, stream the
 * entries back, and compare either the rebuilt documents or the verdict on the whole text.
 * documentOf and readEntries are the bridge: they turn streamed items into json values so that
 * equality, type and dump can be compared.
 */
#include "photos/photo_cache_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>

#include "core/test_support.h"

namespace tarnix::photos {
namespace {

using enginetest::TempDir;
using nlohmann::json;

// The document value of `item` and what it holds.
json documentOf(const PhotoCacheJson::Entry& entry, const PhotoCacheJson::Item& item) {
    using Kind = PhotoCacheJson::Item::Kind;
    // Booleans share the integer field, so false is 0. Lists and objects hold no children
    // themselves: entry.each walks them, and the recursion rebuilds them from the inside out.
    switch (item.kind) {
        case Kind::null:
            return nullptr;
        case Kind::boolean:
            return item.integer != 0;
        case Kind::integer:
            return item.integer;
        case Kind::natural:
            return item.natural;
        case Kind::real:
            return item.real;
        case Kind::string:
            return item.text;
        case Kind::object: {
            // Starting from an explicit object matters for {}: a default json is null, and with no
            // members to add it would stay null and differ from the parsed document. The array
            // case below starts from json::array() for the same reason.
            json out = json::object();
            entry.each(item, [&](const PhotoCacheJson::Item& member) {
                out[member.name] = documentOf(entry, member);
            });
            return out;
        }
        case Kind::array: {
            json out = json::array();
            entry.each(item, [&](const PhotoCacheJson::Item& element) {
                out.push_back(documentOf(entry, element));
            });
            return out;
        }
    }
    // Reached only by a kind outside the enumerators, since each case above returns.
    return nullptr;
}

// Each entry of the cache file at `path` as the document nlohmann-json's own
// parser would make of it, to compare the streamed values with.
bool readEntries(const std::string& path, int version,
                 const std::function<bool(std::string key, json value)>& entry) {
    return PhotoCacheJson::streamEntries(
        path, version, [&](std::string key, PhotoCacheJson::Entry& value) {
            // An entry without members, such as "b":{} in the tests, must compare equal to an
            // empty object, not to null.
            json object = json::object();
            value.eachMember([&](const PhotoCacheJson::Item& member) {
                object[member.name] = documentOf(value, member);
            });
            return entry(std::move(key), std::move(object));
        });
}

// The caches' files must stay what the library writes for the whole
// document: other versions of the program read them.
TEST(PhotoCacheJsonTest, WritesWhatTheLibraryWritesForTheWholeDocument) {
    // The samples are strings, numbers, lists and objects, the shapes that put below can write. A
    // std::map and the library's default object both keep their names sorted, so the order of the
    // members is the same on both sides.
    const std::map<std::string, json> values = {
        {"ascii", "/home/user/Pictures/IMG_1.jpg"},
        {"quote and backslash", "a \"b\" c\\d"},
        {"controls", "tab\tnew\nline\x01\x1f\x7f"},
        {"utf-8", "Café 🐈 €"},
        {"not utf-8", "bad \xff byte, cut \xe2\x82"},
        {"integral double", 1600000000.0},
        {"tenth", 0.1},
        {"negative zero", -0.0},
        {"tiny", 5e-324},
        {"huge", 1.7976931348623157e308},
        {"fraction digits", 757'382'400.987654321},
        {"not a number", std::numeric_limits<double>::quiet_NaN()},
        {"infinite", std::numeric_limits<double>::infinity()},
        {"lowest integer", std::numeric_limits<std::int64_t>::min()},
        {"highest integer", std::numeric_limits<std::int64_t>::max()},
        {"negative fraction", -12.5},
        {"large exponent", 1e21},
        {"small exponent", 1.5e-7},
        {"seconds since 2001", -63'114'076'800.0},
        {"lines", json{"CORNER SHOP", "TOTAL 9.80", "naïve \"x\""}},
        {"labels", json{{"people", 1.0f}, {"document", 0.85f}}},
        {"empty and nested",
         json::array({json::array({1, 2}), json::array(), json::object(), "x"})},
    };
    // The document written value by value.
    std::function<void(PhotoCacheJson::Writer&, const json&)> put = [&](PhotoCacheJson::Writer& w,
                                                                        const json& v) {
        // Null and booleans have no branch here and would fall into the object branch, where null
        // comes out as {}. A new sample of those kinds needs its own branch first. NaN and
        // infinity still count as floats, so they reach w.number, and the library's dump gives
        // null for them.
        if (v.is_string()) {
            w.string(v.get_ref<const std::string&>());
        } else if (v.is_number_float()) {
            w.number(v.get<double>());
        } else if (v.is_number_integer()) {
            w.integer(v.get<std::int64_t>());
        } else if (v.is_array()) {
            w.beginArray();
            for (const json& element : v) put(w, element);
            w.endArray();
        } else {
            w.beginObject();
            for (const auto& [name, member] : v.items()) {
                w.key(name);
                put(w, member);
            }
            w.endObject();
        }
    };
    PhotoCacheJson::Writer writer;
    put(writer, json(values));
    // Indent -1 gives the compact form and false leaves non-ASCII text unescaped. The replace
    // handler writes U+FFFD for broken UTF-8; the default strict handler would throw on the "not
    // utf-8" sample.
    EXPECT_EQ(writer.take(), json(values).dump(-1, ' ', false, json::error_handler_t::replace));
}

// Each case pairs a file text with whether a reader of version 3 may use it. Members may come in
// any order and unknown ones are skipped, but one wrong entry makes the whole file unusable.
TEST(PhotoCacheJsonTest, ReadsEntriesOnlyFromAWholeFileOfItsVersion) {
    // Holds a nested list, an object with a null and an empty entry, so a usable case also proves
    // that the nesting comes through intact.
    const std::string entries = R"({"a":{"x":1,"y":[1.5,{"z":null}]},"b":{}})";
    struct Case {
        const char* name;
        std::string text;
        bool usable;
    };
    // A repeated "version" is accepted and the last one counts, so 4 followed by 3 reads as 3,
    // while a repeated "entries" is refused. The number must also be written as an integer: 3.0
    // and "3" do not match 3.
    const Case cases[] = {
        {"as written", R"({"entries":)" + entries + R"(,"version":3})", true},
        {"version first, other members of any shape",
         R"({"version":3,"other":[{"entries":1},[]],"more":{"version":4},"entries":)" + entries +
             "}",
         true},
        {"the last version counts", R"({"version":4,"entries":)" + entries + R"(,"version":3})",
         true},
        {"another version", R"({"entries":)" + entries + R"(,"version":4})", false},
        {"a version that is no integer", R"({"entries":)" + entries + R"(,"version":3.0})", false},
        {"a version in words", R"({"entries":)" + entries + R"(,"version":"3"})", false},
        {"no version", R"({"entries":)" + entries + "}", false},
        {"no entries", R"({"version":3})", false},
        {"entries as a list", R"({"entries":[],"version":3})", false},
        {"entries twice", R"({"entries":{},"entries":)" + entries + R"(,"version":3})", false},
        {"an entry that is no object", R"({"entries":{"a":{},"b":2},"version":3})", false},
        {"an entry that is a list", R"({"entries":{"a":[]},"version":3})", false},
        {"a list", "[" + entries + "]", false},
        {"cut short", R"({"entries":)" + entries, false},
        {"something after it", R"({"entries":)" + entries + R"(,"version":3} x)", false},
        {"empty", "", false},
    };
    TempDir dir;
    const std::string file = dir.path() + "/cache.json";
    const json expected = json::parse(entries);
    for (const Case& c : cases) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // readEntries opens the file. Truncating removes the text of the previous case.
        std::ofstream(file, std::ios::trunc) << c.text;
        // Starts empty for each case, so entries of one case cannot make the next one pass. It is
        // compared only for usable files, because entries may have been handed over before a later
        // part of the file is refused.
        json got = json::object();
        const bool usable = readEntries(file, 3, [&](std::string key, json value) {
            got[key] = std::move(value);
            return true;
        });
        EXPECT_EQ(usable, c.usable) << c.name;
        if (c.usable) {
            EXPECT_EQ(got, expected) << c.name;
        }
    }

    // A cache that still reads older versions takes them all, and no other.
    for (const auto& [version, whole] :
         std::vector<std::pair<std::string, bool>>{{"2", false},
                                                   {"3", true},
                                                   {"4", true},
                                                   {"5", false},
                                                   {"-3", false},
                                                   {"18446744073709551615", false}}) {
        // Here the accepted versions are a list, 4 and 3, and the text comes from memory instead
        // of a file. The last two samples guard the number's conversion: -3 must not lose its
        // sign, and 18446744073709551615, the highest unsigned 64-bit value, would turn into -1 if
        // it were forced into a signed one.
        EXPECT_EQ(PhotoCacheJson::streamText(R"({"entries":{},"version":)" + version + "}", {4, 3},
                                             [](std::string, PhotoCacheJson::Entry&) {
                                                 return true;
                                             }) == PhotoCacheJson::Reading::whole,
                  whole)
            << version;
    }

    // The first case is a valid file with two entries, a and b. The callback returns true for the
    // first (1 < 2) and false for the second (2 < 2), so the failure can come only from the
    // callback's refusal.
    std::ofstream(file, std::ios::trunc) << cases[0].text;
    int seen = 0;
    EXPECT_FALSE(readEntries(file, 3, [&](std::string, json) { return ++seen < 2; }))
        << "an entry refused";
    // The callback accepts whatever it gets, so the false result comes from the file that does not
    // exist.
    EXPECT_FALSE(
        readEntries(dir.path() + "/missing.json", 3, [](std::string, json) { return true; }));
}

// A text the program never writes is refused before what it holds takes
// memory many times its size; a cache of another version is told apart
// from a damaged one (that one is set aside, this one only replaced).
TEST(PhotoCacheJsonTest, RefusesMoreThanACacheEverHolds) {
    // Wraps the members of "entries" into a complete document, with the version behind them.
    const auto file = [](const std::string& entries, int version = 1) {
        return R"({"entries":{)" + entries + R"(},"version":)" + std::to_string(version) + "}";
    };
    // Puts the separator between the pieces but not at the ends: repeated(3, "0", ",") gives
    // 0,0,0, and a count of 0 gives an empty text.
    const auto repeated = [](std::size_t n, const std::string& piece,
                             const std::string& between = "") {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) out += between;
            out += piece;
        }
        return out;
    };
    std::string manyEntries;
    // The <= makes one entry more than the limit, with the distinct keys 0 to kMaxEntries.
    for (std::size_t i = 0; i <= PhotoCacheJson::kMaxEntries; ++i)
        manyEntries += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\":{}";
    const std::size_t depth = PhotoCacheJson::kMaxEntryDepth;
    using Reading = PhotoCacheJson::Reading;
    struct Case {
        const char* name;
        std::string text;
        Reading reading;
    };
    // The limits are tested on both sides, so a change by one in either direction fails. For the
    // values, the list itself takes one place: kMaxEntryValues - 1 zeros and their list just fit,
    // and one more zero is too many.
    const Case cases[] = {
        {"a small cache", file(R"("a":{"x":[1,[2,{"y":3}]]})"), Reading::whole},
        {"another version", file(R"("a":{})", 2), Reading::otherVersion},
        {"not JSON", "{\"entries\":", Reading::damaged},
        {"no entries", R"({"version":1})", Reading::damaged},
        {"more entries than a cache keeps", file(manyEntries), Reading::damaged},
        {"lists as deep as allowed",
         file(R"("a":{"x":)" + repeated(depth, "[") + repeated(depth, "]") + "}"), Reading::whole},
        {"lists deeper",
         file(R"("a":{"x":)" + repeated(depth + 1, "[") + repeated(depth + 1, "]") + "}"),
         Reading::damaged},
        {"as many values as allowed",
         file(R"("a":{"x":[)" + repeated(PhotoCacheJson::kMaxEntryValues - 1, "0", ",") + "]}"),
         Reading::whole},
        {"one value more",
         file(R"("a":{"x":[)" + repeated(PhotoCacheJson::kMaxEntryValues, "0", ",") + "]}"),
         Reading::damaged},
    };
    for (const Case& c : cases) {
        // The callback takes each entry without looking at it, so the verdict is the reader's own.
        const Reading got =
            PhotoCacheJson::streamText(c.text, 1, [](std::string, auto&) { return true; });
        EXPECT_EQ(got, c.reading) << c.name;
    }
}

// The reader gives the values the library's parser gives, and refuses what
// it refuses.
TEST(PhotoCacheJsonTest, ReadsValuesAsTheLibraryDoes) {
    // The long integers sit at the edges of the 64-bit types. 18446744073709551615 still fits an
    // unsigned integer, while 18446744073709551616 and -9223372036854775809 fit neither type and
    // become doubles in the library.
    const char* valid[] = {
        R"("plain")",
        R"("\" \\ \/ \b \f \n \r \t \u00e9 \u20AC \ud83d\udc08")",
        "\"raw caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\x88\"",
        "0",
        "-0",
        "-12",
        "1.5",
        "-0.25e-3",
        "1E2",
        "5e-324",
        "757382400.987654321",
        "9223372036854775807",
        "-9223372036854775808",
        "18446744073709551615",
        "18446744073709551616",
        "-9223372036854775809",
        "true",
        "false",
        "null",
        "[]",
        "{}",
        " [ 1 , { \"a\" : [ ] } , \"b\" ] ",
    };
    // The byte sequences cover the ways UTF-8 can be wrong: an overlong slash (c0 af), an encoded
    // surrogate (ed a0 80), a code point above U+10FFFF (f4 90 80 80), a sequence cut short (e2
    // 82) and a byte that cannot occur (ff). The "tab" sample contains a raw tab character, which
    // JSON allows in a string only as an escape.
    const char* invalid[] = {
        R"("\x")",
        R"("\ud800")",
        R"("\udc00")",
        R"("\ud800\u0041")",
        R"("\u12G4")",
        "\"tab\there\"",
        "\"\xc0\xaf\"",
        "\"\xed\xa0\x80\"",
        "\"\xf4\x90\x80\x80\"",
        "\"\xe2\x82\"",
        "\"\xff\"",
        "\"open",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "1e+",
        "tru",
        "nul",
        "[1,]",
        "[1 2]",
        "{\"a\" 1}",
        "{\"a\":1,}",
        "{1:2}",
        "'x'",
        "NaN",
    };
    TempDir dir;
    const std::string file = dir.path() + "/cache.json";
    // Places the value as member "v" of a single entry and returns it as read, or none when the
    // file is refused.
    const auto read = [&](const std::string& value) {
        std::ofstream(file, std::ios::trunc)
            << R"({"entries":{"k":{"v":)" << value << R"(}},"version":1})";
        std::optional<json> got;
        const bool usable = readEntries(file, 1, [&](std::string, json entry) {
            got = std::move(entry["v"]);
            return true;
        });
        // The callback may have filled got before the rest of the file proved wrong, so the
        // verdict on the file decides.
        return usable ? got : std::nullopt;
    };
    for (const char* text : valid) {
        const std::optional<json> got = read(text);
        // ASSERT ends the test here, because the lines below dereference got.
        ASSERT_TRUE(got) << text;
        const json expected = json::parse(text);
        // The type is checked apart from the text, since a signed and an unsigned 1 dump alike.
        EXPECT_EQ(got->type(), expected.type()) << text;
        EXPECT_EQ(got->dump(), expected.dump()) << text;
        if (expected.is_number_float()) {
            EXPECT_EQ(std::signbit(got->get<double>()), std::signbit(expected.get<double>()))
                << text;
        }
    }
    for (const char* text : invalid) {
        // First confirms that the library refuses the sample too. With exceptions off, parse
        // returns a discarded value instead of throwing.
        EXPECT_TRUE(json::parse(text, nullptr, false).is_discarded()) << text;
        EXPECT_FALSE(read(text)) << text;
    }
}

}  // namespace
}  // namespace tarnix::photos
