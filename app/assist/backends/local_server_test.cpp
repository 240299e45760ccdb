/*
 * Checks the server helpers by calling them directly with made-up statuses, failures and bytes, so
 * no test opens a connection. The error tests compare whole message texts, so a changed wording
 * has to be changed here as well. The line splitter, the reasoning filter and the answer queue
 * keep state between calls, and their tests feed text cut at awkward places and look at the result
 * after later calls. The JSON reader and the filter are also held against a slower way to the same
 * result, a whole parsed document and a full strip of the answer.
 */
#include "assist/backends/local_server.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "assist/backends/json_members_document.h"
#include "json/damaged_texts.h"

namespace tarnix::assist {
namespace {

using Dialect = LocalServerEndpoint::Dialect;
using Kind = AssistError::Kind;

// The URL is dereferenced without a check, so it must stay one that serverURL accepts. The
// expected messages repeat its host and port, without the scheme.
LocalServerEndpoint ollama() {
    return {Dialect::ollama, *serverURL("http://127.0.0.1:11434")};
}
// For this dialect the expected messages name the server by its whole base URL, scheme and path
// included, unlike Ollama's host and port.
LocalServerEndpoint openAI() {
    return {Dialect::openAICompatible, *serverURL("http://127.0.0.1:1234/v1")};
}

// A status alone doesn't decide the kind: the body and whether a model was asked for count too.
// The detail in brackets comes from the body where it has usable text, else from the status's own
// phrase.
TEST(LocalServer, HttpStatusAndBodyBecomeOneError) {
    // The text before the first x is 10 bytes long, so a cut at 16384 bytes leaves 16374 x's and
    // loses the closing quote and brace.
    const std::string bigJson = "{\"error\":\"" + std::string(100000, 'x') + "\"}";
    struct Case {
        Dialect dialect;
        int status;
        std::string body;
        std::optional<QString> model;
        Kind kind;
        QString message;
    };
    // A 400 is tooLarge when its error speaks of the context, in capitals too; "bad option" stays
    // other. A 404 means a missing model only when a model was asked for and the error speaks of
    // one: without a model, with a plain text body or with "Unexpected endpoint" the address is
    // blamed instead. JSON without a known error member is quoted raw, while an HTML page or an
    // empty body gives way to the status phrase, such as "service unavailable" for 503.
    const Case cases[] = {
        {Dialect::ollama, 400, R"({"error":"input exceeds the CONTEXT length"})", "m",
         Kind::tooLarge,
         "The request doesn't fit the model's context window (input exceeds the CONTEXT length). "
         "Ask with less context, or lower the local context size in Settings \u203A Assist."},
        {Dialect::ollama, 400, R"({"error":"bad option"})", "m", Kind::other,
         "Ollama at 127.0.0.1:11434 couldn't answer (HTTP 400: bad option). Try again, or choose "
         "a different model in Settings \u203A Assist."},
        {Dialect::ollama, 404, R"({"error":"model 'm' not found"})", "m", Kind::modelNotFound,
         "The model \u201Cm\u201D isn't installed in Ollama. Run \u201Collama pull m\u201D, or "
         "choose an installed model in Settings \u203A Assist."},
        {Dialect::ollama, 404, R"({"error":"model 'm' not found"})", std::nullopt,
         Kind::badResponse,
         "Ollama at 127.0.0.1:11434 doesn't recognise /api/chat. Check the server address in "
         "Settings \u203A Assist (for Ollama it is usually http://127.0.0.1:11434, without /v1)."},
        {Dialect::ollama, 404, "404 page not found", "m", Kind::badResponse,
         "Ollama at 127.0.0.1:11434 doesn't recognise /api/chat. Check the server address in "
         "Settings \u203A Assist (for Ollama it is usually http://127.0.0.1:11434, without /v1)."},
        {Dialect::openAICompatible, 404, R"({"error":{"message":"Model x is not loaded"}})", "x",
         Kind::modelNotFound,
         "The model \u201Cx\u201D isn't available from the local server at "
         "http://127.0.0.1:1234/v1. Load it in LM Studio or llama-server, or choose an available "
         "model in Settings \u203A Assist."},
        {Dialect::openAICompatible, 404, R"({"error":"Unexpected endpoint"})", "x",
         Kind::badResponse,
         "The local server at http://127.0.0.1:1234/v1 doesn't recognise /api/chat. Check the "
         "server address in Settings \u203A Assist (it usually ends in /v1)."},
        {Dialect::ollama, 500, R"({"error":"out of memory"})", "m", Kind::other,
         "Ollama at 127.0.0.1:11434 couldn't answer (HTTP 500: out of memory). Try again, or "
         "choose a different model in Settings \u203A Assist."},
        {Dialect::ollama, 500, R"({"detail":"no"})", "m", Kind::other,
         "Ollama at 127.0.0.1:11434 couldn't answer (HTTP 500: {\"detail\":\"no\"}). Try again, "
         "or choose a different model in Settings \u203A Assist."},
        {Dialect::ollama, 500, "<html><body>oops</body></html>", "m", Kind::other,
         "Ollama at 127.0.0.1:11434 couldn't answer (HTTP 500: internal server error). Try again, "
         "or choose a different model in Settings \u203A Assist."},
        {Dialect::ollama, 503, "", "m", Kind::other,
         "Ollama at 127.0.0.1:11434 couldn't answer (HTTP 503: service unavailable). Try again, "
         "or choose a different model in Settings \u203A Assist."},
        {Dialect::ollama, 500, "line one\nline two\r\nthe end.", "m", Kind::other,
         "Ollama at 127.0.0.1:11434 couldn't answer (HTTP 500: line one line two the end). Try "
         "again, or choose a different model in Settings \u203A Assist."},
    };
    // One path serves both dialects, since it is just quoted in the texts that say the server
    // doesn't recognise it.
    for (const Case& c : cases) {
        const LocalServerEndpoint e = c.dialect == Dialect::ollama ? ollama() : openAI();
        const AssistError error = e.httpFailure(c.status, c.body, "/api/chat", c.model);
        EXPECT_EQ(error.kind, c.kind) << c.status << " " << c.body;
        EXPECT_EQ(error.message, c.message) << c.status << " " << c.body;
    }
    // An error body cut at 16 KiB is no longer JSON: its text is the detail,
    // cut to 300 characters.
    const AssistError cut = ollama().httpFailure(
        500, std::string_view(bigJson).substr(0, LocalServerEndpoint::kErrorBodyBytes), "/", "m");
    // The detail starts with the raw brace and quotes, which shows that the text was not read as
    // JSON; a parsed error would start with the x's.
    EXPECT_TRUE(cut.message.contains(QStringLiteral("(HTTP 500: {\"error\":\"xxx")));
    // The ellipsis stands right before the closing bracket: the detail keeps the 10 bytes of JSON
    // opening and 290 x's, 300 characters in all.
    EXPECT_TRUE(cut.message.contains(QStringLiteral("x\u2026). Try again")));
}

TEST(LocalServer, TrimmedDetails) {
    // A CR LF pair becomes one space, not two, and one final dot goes, so "ends twice.." keeps its
    // first. The limit counts characters as a reader sees them, not UTF-16 units: in the last case
    // 299 a's and an e with a combining accent are 300 characters in 301 units, so the accent
    // stays with its letter and the e after it is cut. Exactly 300 characters get no ellipsis.
    const std::pair<QString, QString> cases[] = {
        {"a\nb\r\nc.", "a b c"},
        {"  spaced out.  ", "spaced out"},
        {"ends twice..", "ends twice."},
        {QString(400, u'y'), QString(300, u'y') + u'\u2026'},
        {QString(300, u'z'), QString(300, u'z')},
        {QString(299, u'a') + QStringLiteral("e\u0301e"),
         QString(299, u'a') + QStringLiteral("e\u0301\u2026")},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(LocalServerEndpoint::trimmed(in), out) << in.toStdString();
}

// An empty list gives other advice than a filled one: how to get a model at all, in the words of
// each dialect.
TEST(LocalServer, ChooseModelListsAtMostEight) {
    // Gives m1 to mn, so a name in the message also shows its place in the list. With 11 names the
    // first 8 are written out and the remaining 3 are counted.
    const auto names = [](int n) {
        std::vector<QString> v;
        for (int i = 1; i <= n; ++i) v.push_back(QStringLiteral("m%1").arg(i));
        return v;
    };
    EXPECT_EQ(
        ollama().chooseModel({}).message,
        "No models are installed in Ollama yet. Download one in a terminal with \u201Collama "
        "pull\u201D (for example \u201Collama pull qwen3:4b-instruct\u201D), then choose it in "
        "Settings \u203A Assist.");
    EXPECT_EQ(openAI().chooseModel({}).message,
              "The local server at http://127.0.0.1:1234/v1 has no models available. Load a model "
              "in LM Studio or llama-server, then choose it in Settings \u203A Assist.");
    EXPECT_EQ(ollama().chooseModel(names(3)).message,
              "Choose a local model in Settings \u203A Assist. Installed: m1, m2, m3.");
    EXPECT_EQ(openAI().chooseModel(names(11)).message,
              "Choose a local model in Settings \u203A Assist. Available: m1, m2, m3, m4, m5, m6, "
              "m7, m8 and 3 more.");
    // The kind is looked at apart from the text, because a message comparison alone would not
    // notice a changed kind.
    EXPECT_EQ(ollama().chooseModel(names(3)).kind, Kind::notConfigured);
}

TEST(LocalServer, TransportFailures) {
    using C = NetFailure::Category;
    // Four of the cases below share this text: a failed connection, a lost one, an unknown host,
    // and a timeout outside an answer all read the same to the user.
    const QString unreachable =
        "Tarnix couldn't reach Ollama at 127.0.0.1:11434. Start Ollama (run \u201Collama "
        "serve\u201D), or change the server in Settings \u203A Assist.";
    struct Case {
        C category;
        // Whether an answer was being generated; it matters for the timeout, which is the only
        // category tried both ways.
        bool generating;
        std::optional<Kind> kind;  // none: cancelled
        QString message;
    };
    // A silent server during an answer is a timeout, and the 5 minutes agree with the default of
    // ServerTimeouts::chat, 300000 ms. The same silence on a plain request counts as unreachable.
    // The category other passes on the network's detail, and its final dot must not be doubled
    // before the next sentence.
    const Case cases[] = {
        {C::cancelled, true, std::nullopt, {}},
        {C::timedOut, true, Kind::timeout,
         "Ollama at 127.0.0.1:11434 stopped responding for 5 minutes. The model may be too large "
         "for this computer's memory; try again, or choose a smaller model in Settings \u203A "
         "Assist."},
        {C::timedOut, false, Kind::unreachable, unreachable},
        {C::cannotConnect, true, Kind::unreachable, unreachable},
        {C::connectionLost, false, Kind::unreachable, unreachable},
        {C::cannotFindHost, true, Kind::unreachable, unreachable},
        {C::other, true, Kind::network,
         "The connection to Ollama at 127.0.0.1:11434 failed: SSL certificate problem. Check that "
         "the server is running, then try again."},
    };
    for (const Case& c : cases) {
        const auto result =
            ollama().transportFailure({c.category, "SSL certificate problem."}, c.generating);
        // A cancelled transfer yields no AssistError, so the case has to end here: std::get on the
        // other alternative would throw.
        if (!c.kind) {
            EXPECT_TRUE(std::holds_alternative<Cancelled>(result));
            continue;
        }
        const AssistError& e = std::get<AssistError>(result);
        EXPECT_EQ(e.kind, *c.kind);
        EXPECT_EQ(e.message, c.message);
    }
    // The comparison covers the order of the recoveries too: settings first, then retry.
    EXPECT_EQ(
        std::get<AssistError>(ollama().transportFailure({C::cannotConnect, {}}, true)).recovery,
        (std::vector{AssistRecovery::openAssistSettings(), AssistRecovery::retry()}));
}

TEST(LocalServer, LinesSplitAsTheServersWriteThem) {
    struct Case {
        std::vector<std::string> feeds;
        std::vector<QString> lines;
    };
    // The feeds show what must survive between calls: "par" waits for "tial", and a CR that ends
    // one feed is still dropped when the LF opens the next. A CR inside a line stays. Each of the
    // two invalid bytes FF and FE becomes a U+FFFD of its own.
    const Case cases[] = {
        {{"a\r\nb\n"}, {"a", "b"}},
        {{"\n\r\n\r\nx\n"}, {"x"}},
        {{"par", "tial\nlast"}, {"partial", "last"}},
        {{"a\r", "\nb"}, {"a", "b"}},
        {{"bad \xff\xfe end\n"}, {QStringLiteral("bad \uFFFD\uFFFD end")}},
        {{"no\rbreak\n"}, {"no\rbreak"}},
    };
    for (const Case& c : cases) {
        LineSplitter splitter;
        std::vector<QString> got;
        // Answering false asks for more, so the splitter runs through all the feeds.
        auto handler = [&](std::string_view line) {
            got.push_back(QString::fromUtf8(line.data(), qsizetype(line.size())));
            return false;
        };
        for (const std::string& f : c.feeds)
            EXPECT_EQ(splitter.feed(f, handler), LineSplitter::Result::more);
        // Without this call the unfinished "last" and "b" would never reach the handler, since no
        // LF follows them.
        splitter.finish(handler);
        EXPECT_EQ(got, c.lines) << c.feeds.front();
    }
    // Both lines arrive in one feed, and the handler stops on the first. The count shows that the
    // second is not handed on, although its bytes were already there.
    LineSplitter stopper;
    int calls = 0;
    EXPECT_EQ(stopper.feed("one\ntwo\n", [&](std::string_view) { return ++calls == 1; }),
              LineSplitter::Result::stopped);
    EXPECT_EQ(calls, 1);

    // The limit holds for a line gathered over several feeds, and before its LF has come: half of
    // 1048576 bytes fits, and the second feed brings the line to 1048577, one byte too many.
    LineSplitter capped;
    const std::string half(LocalServerEndpoint::kMaxLineBytes / 2, 'a');
    EXPECT_EQ(capped.feed(half, [](std::string_view) { return false; }),
              LineSplitter::Result::more);
    EXPECT_EQ(capped.feed(half + "a", [](std::string_view) { return false; }),
              LineSplitter::Result::tooLong);
}

// Each member comes with the type it was sent as; a text that is not JSON
// gives none.
TEST(LocalServer, JsonMembersOfALine) {
    using Type = JsonMembers::Type;
    // The indexes used below follow this order: 0 is the whole text, 2 is a.b and 4 is the d of
    // c's first element. One object reads every case, so a value left over from an earlier text
    // would show up in a later one.
    JsonMembers members({{}, {"a"}, {"a", "b"}, {"c", 0}, {"c", 0, "d"}});
    struct Case {
        // Only a pointer, so the two long strings built below must live as long as the table.
        const char* json;
        bool readable;
        std::vector<Type> types;  // per path
        QString b;                // a.b's text
    };
    // The outer object counts as a level: with 1023 arrays inside it the text is 1024 deep and
    // still read, with 1024 arrays it is 1025 deep and refused.
    const std::string deepest = "{\"a\":" + std::string(1023, '[') + std::string(1023, ']') + "}";
    const std::string tooDeep = "{\"a\":" + std::string(1024, '[') + std::string(1024, ']') + "}";
    // The types stand in the order of the paths. A name never steps into an array, so a.b is
    // absent when a is a list of objects, and a position never matches a name, so an object's "0"
    // is not its element 0. An element past the end of an empty array is absent too.
    const Case cases[] = {
        {R"({"a":{"b":"x"},"c":[{"d":true},{"d":1}]})",
         true,
         {Type::object, Type::object, Type::string, Type::object, Type::boolean},
         "x"},
        // A repeated name keeps its last value, and nothing of the first.
        {R"({"a":{"b":"x"},"a":{"e":1}})",
         true,
         {Type::object, Type::object, Type::absent, Type::absent, Type::absent},
         ""},
        {R"({"a":{"b":"x","b":null}})",
         true,
         {Type::object, Type::object, Type::null, Type::absent, Type::absent},
         ""},
        {R"({"b":"top","a":[{"b":1}],"c":[]})",
         true,
         {Type::object, Type::array, Type::absent, Type::absent, Type::absent},
         ""},
        {R"({"c":{"0":{"d":1}}})",
         true,
         {Type::object, Type::absent, Type::absent, Type::absent, Type::absent},
         ""},
        {R"( [ {"a":1} ] )",
         true,
         {Type::array, Type::absent, Type::absent, Type::absent, Type::absent},
         ""},
        {R"({"a":{"b":"\u00e9\ud83d\ude00\n"}})",
         true,
         {Type::object, Type::object, Type::string, Type::absent, Type::absent},
         QStringLiteral("\u00e9\U0001F600\n")},
        // Not JSON, though a lenient reader takes them: nothing is read.
        {R"({"a":{"b":"lone \ud800"}})", false, {}, ""},
        {"{\"a\":{\"b\":\"raw\ttab\"}}", false, {}, ""},
        {deepest.c_str(),
         true,
         {Type::object, Type::array, Type::absent, Type::absent, Type::absent},
         ""},
        {tooDeep.c_str(), false, {}, ""},
        {R"({"a":1} x)", false, {}, ""},
        {R"({"a":01})", false, {}, ""},
        {R"({"a":1e400})", false, {}, ""},
        {"{nope", false, {}, ""},
        {"", false, {}, ""},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(members.read(c.json), c.readable) << c.json;
        // A refused text has an empty list of types, so every path must then be absent, including
        // those the reader had passed before it met the error.
        for (std::size_t p = 0; p < 5; ++p)
            EXPECT_EQ(members[p].type, p < c.types.size() ? c.types[p] : Type::absent)
                << c.json << " path " << p;
        // For a member that is no string the expected text is empty. The second case relies on
        // this: the "x" that the first one left in a.b must be gone.
        if (c.readable) {
            EXPECT_EQ(members[2].text, c.b) << c.json;
        }
    }
    // Both values are read into the same member, so a flag that was not written anew would fail
    // one of the two checks.
    ASSERT_TRUE(members.read(R"({"c":[{"d":false}]})"));
    EXPECT_FALSE(members[4].flag);
    ASSERT_TRUE(members.read(R"({"c":[{"d":true}]})"));
    EXPECT_TRUE(members[4].flag);
}

// Objects and arrays nested in turn `depth` deep around {"b":2}; from the
// `swapped`th container inward, the innermost object too, each closes with
// the other kind's bracket.
std::string nested(int depth, int swapped) {
    std::string open, close;
    // Runs depth + 1 times: even turns open an object, odd ones an array, and the last opens the
    // object with b. So nested(2, 3) gives {"a":[{"b":2}]}, with nothing swapped because its
    // containers are numbered 0 to 2. In the same way nested(70, 71) is well formed, while 64 or
    // 30 as the second argument gives wrong brackets.
    for (int i = 0; i <= depth; ++i) {
        const bool object = i == depth || i % 2 == 0;
        open += i == depth ? "{\"b\":2" : object ? "{\"a\":" : "[";
        // Each closer goes in front of the earlier ones, so the innermost container closes first.
        // The comparison turns the kind round from `swapped` on: nested(2, 1) closes with ]}}
        // where }]} would be right.
        close.insert(0, 1, object != (i >= swapped) ? '}' : ']');
    }
    return open + close;
}

// Every text gives the members that a whole document of it holds: the usual
// lines, texts at the edges of what JSON allows, and each of them damaged a
// byte at a time.
TEST(LocalServer, JsonMembersAgreeWithTheWholeDocument) {
    // The last name holds a quote and an accented letter, which the texts write as escapes, so it
    // is found only if names are compared after their escapes are resolved.
    const std::vector<std::vector<JsonMembers::Step>> paths = {
        {}, {"a"}, {"a", "b"}, {"c", 0}, {"c", 0, "d"}, {"c", 1}, {"k\"\u00e9"}};
    const std::vector<std::string> texts = {
        R"({"model":"m","message":{"role":"assistant","content":"hi \"there\"\n"},"done":false})",
        R"({"choices":[{"index":0,"delta":{"content":"x"},"finish_reason":null}],"created":17})",
        R"({"a":{"b":"\u00e9\ud83d\ude00\u0000\/\b\f\r\t\\"},"c":[{"d":-0.5e-7},{"d":true}]})",
        R"({"a":{"b":"caf\u00E9 \uD83D\uDE00"},"k\"\u00e9":null})",
        "{\"a\":{\"b\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}}",
        R"( {"c" : [ 1 , -0 , 1.25E+10 , 12345678901234567 , "s" , [ ] , { } ] } )",
        R"({"a":{"b":"x"},"a":{"b":"y","b":"z"}})",
        R"({"c":[{"d":1},{"d":false}],"c":[]})",
        R"(["a",{"a":{"b":"no"}}])",
        R"("top")",
        R"(-12.5)",
        R"(true)",
        R"(null)",
        R"({"a":{"b":"\ud83d"}})",  // a lone surrogate
        R"({"a":{"b":"\udc00\ud800\udbff"}})",
        "{\"a\":{\"b\":\"\xED\xA0\x80\"}}",           // a surrogate in UTF-8
        "{\"a\":{\"b\":\"\xC0\xAF \xE0\x80\xAF\"}}",  // overlong forms
        "{\"a\":{\"b\":\"\xF4\x90\x80\x80\"}}",       // past U+10FFFF
        "{\"a\":{\"b\":\"cut \xE2\x82\"}}",
        "{\"a\":{\"b\":\"raw\ttab and \x7F\"}}",
        "\xEF\xBB\xBF{\"a\":1}",  // a byte order mark
        R"({"c":[1e400, 123456789012345678901234567890]})",
        R"({"c":[1E99, 0.1e-99, 999999999999999999.9e99, 1234567890123456789012]})",
        R"({"a":1,})",
        R"([1,2,])",
        R"({"a" 1})",
        R"({"a":tru})",
        R"({"a":nul, "b":fals})",
        R"({"a":"\x"})",
        R"({"a":"\u12G4"})",
        R"({"a":-})",
        R"({"a":.5})",
        R"({"a":1.})",
        R"({"a":1e})",
        R"({"a":+1})",
        R"({"a":00})",
        "{\"a\":\"nul \0 inside\"}",
        "{\"a\":1}\0",
        R"({"a":1}{"a":2})",
        "",
        "   ",
        std::string(70, '[') + std::string(70, ']'),
        std::string(64, '[') + "{\"a\":1}" + std::string(64, ']'),
        nested(70, 71),
        nested(70, 64),
        nested(70, 30),
    };
    // Kept for all texts, damaged ones included, so a read that fails halfway must not disturb the
    // next one.
    JsonMembers members(paths);
    // A failed ASSERT leaves just this lambda, so the texts after it are still tried. The messages
    // print the text, since a damaged one can't be looked up in the list.
    const auto check = [&](const std::string& text) {
        const auto expected = membersOfDocument(text, paths);
        const bool read = members.read(text);
        ASSERT_EQ(read, expected.has_value()) << text;
        // Past this point both readers have accepted the text, which is what makes dereferencing
        // `expected` valid.
        if (!read) return;
        for (std::size_t p = 0; p < paths.size(); ++p) {
            const JsonMembers::Member& got = members[p];
            const JsonMembers::Member& want = (*expected)[p];
            ASSERT_EQ(got.type, want.type) << text << " path " << p;
            // The flag and the text are compared only for the type that uses them; for other types
            // they carry no meaning.
            if (got.type == JsonMembers::Type::boolean) {
                ASSERT_EQ(got.flag, want.flag) << text;
            }
            if (got.type == JsonMembers::Type::string) {
                ASSERT_EQ(got.text, want.text) << text;
            }
        }
    };
    for (const std::string& text : texts) json::eachDamagedText(text, check);
}

TEST(LocalServer, BlankTrimmed) {
    // The blanks are given as UTF-8 bytes, and those of several bytes must go whole. The letter in
    // the third case also takes two bytes and must keep both. A text of nothing but blanks ends up
    // empty.
    const std::pair<std::string, std::string> cases[] = {
        {" \t[DONE] \t", "[DONE]"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\x83", "x"},  // no-break, ideographic and em spaces
        {"\xC3\xA9 x \xC3\xA9", "\xC3\xA9 x \xC3\xA9"},
        {"\n x \r", "\n x \r"},  // line breaks are no blanks
        {" \xC2\xA0 ", ""},
    };
    for (const auto& [in, out] : cases) {
        // Both overloads get the same text, as bytes and as UTF-16, and must agree on what a blank
        // is.
        EXPECT_EQ(blankTrimmed(std::string_view(in)), out) << in;
        EXPECT_EQ(blankTrimmed(QString::fromStdString(in)), QString::fromStdString(out)) << in;
    }
}

// Leading blanks go only when a span was found: the text without tags keeps its two spaces, while
// the line breaks after a closed span vanish. Blanks at the end stay, as in "Before ". A span that
// never closes hides the rest, and the tags are matched by case.
TEST(LocalServer, ReasoningSpansAreHidden) {
    const std::pair<QString, QString> cases[] = {
        {"<think>plan</think>\n\nThe answer", "The answer"},
        {"Before <think>still thinking", "Before "},
        {"  kept leading space", "  kept leading space"},
        {"a<think>x</think>b<think>y</think>c", "abc"},
        {"<think>open", ""},
        {"<THINK>not a tag</THINK>", "<THINK>not a tag</THINK>"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ReasoningText::stripped(in), out) << in.toStdString();
}

// The running filter must show what stripping the whole answer shows after
// every piece, wherever the pieces cut the tags and the leading blanks.
TEST(LocalServer, ReasoningFilterMatchesStrippingTheWholeAnswer) {
    // Besides the plain answers there are ends without a beginning, a beginning inside a span, a
    // tag that starts within a broken one, blanks spread around empty spans, and texts that stop
    // in the middle of a tag.
    const QString answers[] = {
        "<think>plan</think>\n\nThe answer",
        "Before <think>still thinking",
        "  kept leading space",
        "a<think>x</think>b<think>y</think>c",
        "<think>open",
        "<THINK>not a tag</THINK>",
        " \n<think></think> \n<think>a</think>\u2028 x <think>",
        "<thin<think>k></think>></think>tail</think",
        "</think>first<think><think>deep</think> after",
        "no tags at all, only text <",
    };
    for (const QString& answer : answers) {
        // Cuts are rising end positions, not lengths. For "<think>open" the cuts 3 and 11 feed
        // "<th" and then "ink>open", and after each the filter is compared with the strip of the
        // answer up to that cut.
        const auto check = [&](const std::vector<qsizetype>& cuts) {
            ReasoningFilter filter;
            qsizetype from = 0;
            for (const qsizetype cut : cuts) {
                filter.append(QStringView(answer).mid(from, cut - from));
                from = cut;
                ASSERT_EQ(filter.visible(), ReasoningText::stripped(answer.left(cut)))
                    << answer.toStdString() << " cut at " << cut;
            }
        };
        // One unit at a time, and every cut into two pieces.
        std::vector<qsizetype> units;
        for (qsizetype i = 1; i <= answer.size(); ++i) units.push_back(i);
        check(units);
        // The first and last positions make one of the two pieces empty, so appending nothing must
        // leave the visible text unchanged.
        for (qsizetype i = 0; i <= answer.size(); ++i) check({i, answer.size()});
    }
}

// What a receiver sees of the queue: the text events' texts and the other
// events by name.
std::vector<QString> seen(const std::deque<AssistStreamItem>& items) {
    // Fits only queues that hold events: std::get throws on an item of another alternative. The
    // brackets keep the other events apart from the answer's text, and the reason of a finish is
    // not shown.
    std::vector<QString> out;
    for (const AssistStreamItem& item : items) {
        const auto& event = std::get<AssistStreamEvent>(item);
        switch (event.kind) {
            case AssistStreamEvent::Case::text:
                out.push_back(event.text);
                break;
            case AssistStreamEvent::Case::servedBy:
                out.push_back(u"(served by "_qs + event.text + u')');
                break;
            case AssistStreamEvent::Case::finished:
                out.push_back(u"(finished)"_qs);
                break;
        }
    }
    return out;
}

// The whole answer stays far below coalesceFrom, so no pieces are joined. The return values matter
// as much as the texts: true only when the queue was empty, so that one wake-up covers everything
// that waits.
TEST(AnswerQueue, AShortAnswerGivesEveryPieceItsOwnEvent) {
    AnswerQueue queue;
    EXPECT_TRUE(queue.append(u"Hel"));
    EXPECT_FALSE(queue.append(u"lo"));  // the receiver is already woken
    // The piece is hidden altogether, yet it still makes an event, which repeats "Hello".
    EXPECT_FALSE(queue.append(u"<think>hidden</think>"));
    EXPECT_FALSE(queue.push(AssistStreamEvent::finished(AssistFinishReason::complete())));
    EXPECT_EQ(seen(queue.take()),
              (std::vector<QString>{u"Hel"_qs, u"Hello"_qs, u"Hello"_qs, u"(finished)"_qs}));
    EXPECT_TRUE(queue.take().empty());
    EXPECT_TRUE(queue.append(u"!"));  // an empty queue wakes the receiver again
    // Taking the events empties the queue but not the answer, so the new event carries the earlier
    // text too.
    EXPECT_EQ(seen(queue.take()), std::vector<QString>{u"Hello!"_qs});
}

// A long answer whose receiver falls behind: pieces join the waiting text
// event, whose text is the whole answer when taken; an event sent between
// pieces keeps its place and the text before it stays the text of its time.
TEST(AnswerQueue, ALongAnswerJoinsPiecesWhileTheReceiverIsBehind) {
    // Past the length where pieces start to join.
    const QString head(AnswerQueue::coalesceFrom + 10, u'a');
    AnswerQueue queue;
    // At 4106 units the head alone is past the 4096, so the next pieces may join its event while
    // it waits.
    EXPECT_TRUE(queue.append(head));
    EXPECT_FALSE(queue.append(u"b"));
    EXPECT_FALSE(queue.append(u"<think>plan</think>c"));
    // This closes the waiting text event: its text has to be fixed at "bc" now, or the later
    // pieces would show up in it. The "d" then starts a new event, as the last item in the queue
    // is no longer a text.
    EXPECT_FALSE(queue.push(AssistStreamEvent::servedBy(u"llama3.2"_qs)));
    EXPECT_FALSE(queue.append(u"d"));
    EXPECT_FALSE(queue.append(u"e<thi"));  // a tag may still begin: shown as it stands
    EXPECT_EQ(seen(queue.take()), (std::vector<QString>{head + u"bc"_qs, u"(served by llama3.2)"_qs,
                                                        head + u"bcde<thi"_qs}));

    // Taken: the next piece is a new event; what arrives before the next
    // take joins it, and the finish follows the whole text.
    EXPECT_TRUE(queue.append(u"nk>x</think>f"));
    // The piece before this one completed the tag begun with "<thi", so those units, shown in the
    // last take, vanish again. A receiver must therefore replace its text with each event and not
    // append to it.
    EXPECT_FALSE(queue.append(u"g"));
    EXPECT_FALSE(queue.push(AssistStreamEvent::finished(AssistFinishReason::complete())));
    const QString whole = head + u"bcdefg"_qs;
    EXPECT_EQ(seen(queue.take()), (std::vector<QString>{whole, u"(finished)"_qs}));
    // Ties the hand-written result to the plain strip of all the pieces in one text.
    EXPECT_EQ(whole,
              ReasoningText::stripped(head + u"b<think>plan</think>cde<think>x</think>fg"_qs));
}

// Without images the content is a plain string, with images a list that starts with the text. In
// the request body "content" comes before "role" because nlohmann::json keeps an object's names
// sorted.
TEST(LocalServer, ChatMessagesWithAndWithoutImages) {
    using nlohmann::json;
    EXPECT_EQ(chatMessage("user", "hi"), json::parse(R"({"role":"user","content":"hi"})"));
    AssistPrompt::Image image;
    // The whole message is compared, so a title that slipped into it would fail the test.
    image.sourceTitle = "never sent";
    image.image.mediaType = "image/png";
    // Four raw bytes, the first of them no valid UTF-8 on its own, become eight base64 characters
    // with two for padding.
    image.image.data = QByteArray("\x89PNG", 4);
    // The same image is given twice and must be sent twice, in order, with no merging of equal
    // ones.
    EXPECT_EQ(chatMessage("user", "look", {image, image}), json::parse(R"({"role":"user","content":[
        {"type":"text","text":"look"},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw=="}}]})"));
    // What the user wrote goes as it stands, escaped as JSON wants.
    EXPECT_EQ(requestBody(chatMessage("user", "\"caf\u00e9\"\n\\")),
              "{\"content\":\"\\\"caf\u00e9\\\"\\n\\\\\",\"role\":\"user\"}");
}

}  // namespace
}  // namespace tarnix::assist
