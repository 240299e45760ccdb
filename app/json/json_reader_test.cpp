#include "json/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "json/damaged_texts.h"

namespace tarnix::json {
namespace {

// The events of a text written one after another, numbers with their kind
// and every bit of a double.
class Recorder final : public JsonReader::Events {
  public:
    std::string out;

    bool null() override { return put("null"); }
    bool boolean(bool value) override { return put(value ? "true" : "false"); }
    bool integer(std::int64_t value) override { return put("int " + std::to_string(value)); }
    bool natural(std::uint64_t value) override { return put("nat " + std::to_string(value)); }
    bool real(double value) override {
        char text[40];
        std::snprintf(text, sizeof text, "real %a", value);
        return put(text);
    }
    bool string(std::string_view text) override { return put("str " + std::string(text)); }
    bool startObject() override { return put("{"); }
    bool key(std::string_view name) override { return put("key " + std::string(name)); }
    bool endObject() override { return put("}"); }
    bool startArray() override { return put("["); }
    bool endArray() override { return put("]"); }

  private:
    bool put(const std::string& event) {
        out += event;
        out += '\n';
        return true;
    }
};

// The same from nlohmann-json's own parser.
class LibraryRecorder {
  public:
    using Json = nlohmann::json;
    Recorder to;

    bool null() { return to.null(); }
    bool boolean(bool value) { return to.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return to.integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return to.natural(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return to.real(value); }
    bool string(Json::string_t& text) { return to.string(text); }
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return to.startObject(); }
    bool key(Json::string_t& name) { return to.key(name); }
    bool end_object() { return to.endObject(); }
    bool start_array(std::size_t) { return to.startArray(); }
    bool end_array() { return to.endArray(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }
};

std::optional<std::string> read(JsonReader& reader, std::string_view text) {
    Recorder events;
    if (!reader.read(text, events)) return std::nullopt;
    return events.out;
}

std::optional<std::string> libraryRead(std::string_view text) {
    LibraryRecorder events;
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &events,
                                   nlohmann::json::input_format_t::json, true))
        return std::nullopt;
    return events.to.out;
}

// Every text gives the events nlohmann-json's parser gives, or is refused
// where that one refuses it: the usual texts, texts at the edges of what JSON
// allows, and each of them damaged a byte at a time. (That parser takes a NUL
// byte for the end of the text; here it is a byte that is no JSON, so the
// damage never writes one.)
TEST(JsonReader, ReadsWhatTheLibraryReads) {
    const std::vector<std::string> texts = {
        R"({"model":"m","message":{"role":"assistant","content":"hi \"there\"\n"},"done":false})",
        R"({"choices":[{"index":0,"delta":{"content":"x"},"finish_reason":null}],"created":17})",
        R"({"entries":{"a":{"x":1,"y":[1.5,{"z":null}]},"b":{}},"version":3})",
        R"({"a":{"b":"\u00e9\ud83d\ude00\u0000\/\b\f\r\t\\"},"c":[{"d":-0.5e-7},{"d":true}]})",
        "{\"a\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}",
        R"( [ 1 , -0 , 1.25E+10 , 12345678901234567 , "s" , [ ] , { } ] )",
        R"([0, -0, -0.0, 1E2, 5e-324, 1e-400, -1e-400, 757382400.987654321, 0.1])",
        R"([9223372036854775807, -9223372036854775808, 18446744073709551615])",
        R"([18446744073709551616, -9223372036854775809, 123456789012345678901234567890])",
        R"([1E308, 1.7976931348623157e308, 1e309, -1e400])",
        R"({"a":1,"a":2,"":{"":[]}})",
        R"("top")",
        R"(-12.5)",
        R"(7)",
        R"(true)",
        R"(null)",
        "\xEF\xBB\xBF{\"a\":1}",
        "\xEF\xBB\xBF\xEF\xBB\xBF[]",
        R"("\ud83d")",
        R"(["\udc00\ud800"])",
        "[\"\xED\xA0\x80\"]",
        "[\"\xC0\xAF \xE0\x80\xAF\"]",
        "[\"\xF4\x90\x80\x80\"]",
        "[\"cut \xE2\x82\"]",
        "[\"raw\ttab\"]",
        "[\"del \x7F is fine\"]",
        R"({"a":1,})",
        R"([1,2,])",
        R"({"a" 1})",
        R"([tru, nul, fals])",
        R"(["\x", "\u12G4"])",
        R"([-, .5, 1., 1e, +1, 00, 01])",
        R"({"a":1} x)",
        R"({"a":1}{"a":2})",
        R"("a" "b")",
        "",
        "   ",
        std::string(70, '[') + std::string(70, ']'),
    };
    JsonReader reader;
    for (const std::string& text : texts)
        eachDamagedText(text, [&](const std::string& damaged) {
            ASSERT_EQ(read(reader, damaged), libraryRead(damaged)) << damaged;
        });
}

// What the library's parser reads differently is refused here: a NUL byte
// (which it takes for the end of the text) and nesting past the limit.
TEST(JsonReader, RefusesANulAndNestingPastTheLimit) {
    JsonReader reader;
    using namespace std::string_literals;
    EXPECT_FALSE(read(reader, "{\"a\":1}\0"s));
    EXPECT_FALSE(read(reader, "[\"a\0b\"]"s));
    EXPECT_TRUE(read(reader, "[\"a\\u0000b\"]"));

    const std::size_t limit = JsonReader::kMaxDepth;
    EXPECT_TRUE(read(reader, std::string(limit, '[') + std::string(limit, ']')));
    EXPECT_FALSE(read(reader, std::string(limit + 1, '[') + std::string(limit + 1, ']')));
    EXPECT_TRUE(
        read(reader, "{\"a\":" + std::string(limit - 1, '[') + std::string(limit - 1, ']') + "}"));
    EXPECT_FALSE(read(reader, "{\"a\":" + std::string(limit, '[') + std::string(limit, ']') + "}"));
}

// A handler's refusal stops the reading at once; the reader reads the next
// text as if nothing had happened, a long one after short ones too.
TEST(JsonReader, AHandlerStopsTheReadingAndTheReaderGoesOn) {
    class StopAtKey final : public JsonReader::Events {
      public:
        int events = 0;
        bool null() override { return ++events > 0; }
        bool boolean(bool) override { return ++events > 0; }
        bool integer(std::int64_t) override { return ++events > 0; }
        bool natural(std::uint64_t) override { return ++events > 0; }
        bool real(double) override { return ++events > 0; }
        bool string(std::string_view) override { return ++events > 0; }
        bool startObject() override { return ++events > 0; }
        bool key(std::string_view name) override { return ++events > 0 && name != "stop"; }
        bool endObject() override { return ++events > 0; }
        bool startArray() override { return ++events > 0; }
        bool endArray() override { return ++events > 0; }
    } events;
    JsonReader reader;
    EXPECT_FALSE(reader.read(R"({"a":[1,2],"stop":3,"b":4})", events));
    EXPECT_EQ(events.events, 7);  // {, a, [, 1, 2, ], stop

    std::string longer = "[";
    for (int i = 0; i < 10'000; ++i) longer += "\"element " + std::to_string(i) + "\",";
    longer += "null]";
    EXPECT_EQ(read(reader, longer), libraryRead(longer));
    EXPECT_EQ(read(reader, "[1]"), libraryRead("[1]"));
}

}  // namespace
}  // namespace tarnix::json
