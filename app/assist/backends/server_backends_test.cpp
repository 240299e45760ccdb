// The server backends against the scripted loopback server.
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "assist/backends/live_backends.h"
#include "assist/backends/local_server.h"
#include "assist/backends/ollama_backend.h"
#include "assist/backends/openai_backend.h"
#include "log/tarnix_log.h"
#include "testing/qt_test_app.h"
#include "testing/scripted_http_server.h"

namespace tarnix::assist {
namespace {

using testing::RecordedRequest;
using testing::ScriptedHttpServer;
using testing::ScriptedReply;
using Framing = ScriptedReply::Framing;
using Kind = AssistError::Kind;

// What a stream gave up to its end. A failed stream keeps the events that came before the error,
// so a test can check both the partial answer and the failure.
struct Collected {
    std::vector<AssistStreamEvent> events;
    std::optional<AssistError> error;
};

// Every event of a stream, or only the last (each text event holds the whole
// answer so far: a long answer's events together hold its length squared).
Collected collect(AssistBackend& backend, const AssistPrompt& prompt = {"sys", "question", 64, {}},
                  bool lastOnly = false) {
    // The callback writes to these two locals by reference, so they are declared before the stream
    // handle and outlive it.
    Collected c;
    bool done = false;
    // The handle has to stay alive until the end, since dropping it cancels the stream. The loop
    // below leaves on an error or a finish event; a stream that gives neither hangs the test here
    // instead of failing it.
    auto stream = backend.stream(prompt, [&](AssistStreamItem item) {
        if (auto* e = std::get_if<AssistError>(&item)) {
            c.error = *e;
            done = true;
            return;
        }
        // Keeps one event in memory at a time. The finish event clears the last text too, so a
        // completed stream leaves just its finish.
        if (lastOnly) c.events.clear();
        c.events.push_back(std::get<AssistStreamEvent>(item));
        done = c.events.back().kind == AssistStreamEvent::Case::finished;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return c;
}

// The expected text is the answer accumulated so far, not the newest piece: after "Hel" and "lo"
// the second event is text("Hello").
AssistStreamEvent text(const char* t) {
    return AssistStreamEvent::piece(QString::fromUtf8(t));
}
AssistStreamEvent finished(AssistFinishReason r) {
    return AssistStreamEvent::finished(r);
}

// Changes the chat timeout alone and leaves the other link settings at their defaults. The default
// here is 300000 ms, five minutes; the stall test passes 200 ms to reach the timeout quickly.
ServerLinks fastLinks(std::chrono::milliseconds chat = std::chrono::milliseconds(300000)) {
    ServerLinks links;
    links.timeouts.chat = chat;
    return links;
}

// An Ollama server whose tags carry the capabilities, so no "api/show".
ScriptedHttpServer::Script ollamaChat(ScriptedReply chat, const char* caps = "[\"completion\"]") {
    // The script owns copies of the reply and the capabilities, because the server calls it after
    // this function has returned.
    return [chat, caps = std::string(caps)](const RecordedRequest& r) {
        // The entry is tagged ":latest" while the tests configure plain "llama3.2", so each chat
        // also goes through the name matching. A path other than the tags gets the chat reply,
        // "api/show" included.
        if (r.path == "/api/tags")
            return ScriptedReply::text(
                200, "{\"models\":[{\"name\":\"llama3.2:latest\",\"capabilities\":" + caps + "}]}");
        return chat;
    };
}

// Adds no line ends of its own: callers write the "\n" where they want a line to end, and can
// leave it out to test a last line without one.
ScriptedReply lines(std::vector<std::string> parts, Framing framing = Framing::chunked) {
    ScriptedReply r;
    r.parts = std::move(parts);
    r.framing = framing;
    return r;
}

// The context of 8192 is what the request test expects as "num_ctx". The URL is dereferenced
// unchecked, which relies on the scripted server's own address being accepted by serverURL.
std::unique_ptr<OllamaBackend> ollamaAt(const ScriptedHttpServer& server,
                                        const char* model = "llama3.2",
                                        ServerLinks links = fastLinks()) {
    return std::make_unique<OllamaBackend>(*serverURL(server.url()), model, 8192, links);
}

// Runs one scripted chat reply per row and compares the whole event list, so an extra or missing
// event fails as well as a wrong one.
TEST(OllamaBackend, EveryStreamEnding) {
    qt_test::qtTestApp();
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::vector<AssistStreamEvent> events;
        std::optional<Kind> error;
    };
    // Two lines sent a byte at a time with a content length, so a JSON line is spread over many
    // writes and has to be put together before it is parsed.
    ScriptedReply oneByOne = lines({"{\"message\":{\"content\":\"Hi\"},\"done\":false}\n",
                                    "{\"done\":true,\"done_reason\":\"stop\"}\n"},
                                   Framing::contentLength);
    oneByOne.byteAtATime = true;
    // Rules worth knowing: a line may end in "\r\n" or, at the end of the reply, in nothing.
    // "done" without a reason counts as complete. An empty piece gives no event, but a piece that
    // is all hidden reasoning gives text(""), and the blank lines after "</think>" are dropped,
    // leaving "Yes". A reply that stops without a done line keeps its text and then fails as a
    // network error, while members of the wrong type are a bad response.
    const Case cases[] = {
        {"pieces then stop",
         lines({"{\"message\":{\"content\":\"Hel\"},\"done\":false}\n",
                "{\"message\":{\"content\":\"lo\"},\"done\":false}\r\n",
                "{\"done\":true,\"done_reason\":\"stop\"}\n"}),
         {text("Hel"), text("Hello"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"byte at a time",
         oneByOne,
         {text("Hi"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"length",
         lines({"{\"message\":{\"content\":\"A\"},\"done\":true,\"done_reason\":\"length\"}"},
               Framing::closeDelimited),
         {text("A"), finished(AssistFinishReason::truncated())},
         std::nullopt},
        {"empty pieces yield nothing",
         lines({"{\"message\":{\"content\":\"\"},\"done\":false}\n", "{\"done\":false}\n",
                "{\"done\":true}\n"}),
         {finished(AssistFinishReason::complete())},
         std::nullopt},
        {"reasoning hidden",
         lines({"{\"message\":{\"content\":\"<think>plan\"}}\n",
                "{\"message\":{\"content\":\"</think>\\n\\nYes\"}}\n", "{\"done\":true}\n"}),
         {text(""), text("Yes"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"no done line",
         lines({"{\"message\":{\"content\":\"Half\"}}\n"}),
         {text("Half")},
         Kind::network},
        {"not json", lines({"<html>\n"}), {}, Kind::badResponse},
        {"content of another type",
         lines({"{\"message\":{\"content\":5}}\n", "{\"done\":true}\n"}),
         {},
         Kind::badResponse},
        {"done of another type", lines({"{\"done\":\"true\"}\n"}), {}, Kind::badResponse},
        {"a repeated name keeps its last value",
         lines({"{\"message\":{\"content\":\"a\",\"content\":\"b\"},\"done\":false,"
                "\"done\":true}\n"}),
         {text("b"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"error line", lines({"{\"error\":\"model crashed\"}\n"}), {}, Kind::other},
        {"error status", ScriptedReply::text(500, "{\"error\":\"no memory\"}"), {}, Kind::other},
    };
    // Each row gets a new server and a new backend, so no cached capabilities or connection carry
    // over from the row before.
    for (const Case& c : cases) {
        ScriptedHttpServer server(ollamaChat(c.reply));
        const Collected got = collect(*ollamaAt(server));
        EXPECT_EQ(got.events, c.events) << c.name;
        // Presence is compared first and the kind is read when both sides have an error, so a
        // mismatch is reported by name instead of dereferencing an empty optional.
        EXPECT_EQ(got.error.has_value(), c.error.has_value()) << c.name;
        if (got.error && c.error) {
            EXPECT_EQ(got.error->kind, *c.error) << c.name;
        }
    }
}

TEST(OllamaBackend, RequestBodyAndCapabilityCache) {
    qt_test::qtTestApp();
    const ScriptedReply done = lines({"{\"done\":true}\n"});
    // "num_predict" 64 is the default prompt's token limit from collect, and "num_ctx" 8192 is the
    // context ollamaAt passes. Comparing parsed JSON keeps the test independent of member order
    // and spacing.
    const nlohmann::json expected = nlohmann::json::parse(R"({
        "model":"llama3.2","stream":true,"think":false,"keep_alive":"5m",
        "messages":[{"role":"system","content":"sys"},{"role":"user","content":"question"}],
        "options":{"temperature":0.2,"num_ctx":8192,"num_predict":64}})");
    {
        // The tags carry "thinking": the chat switches it off, no "api/show".
        ScriptedHttpServer server(ollamaChat(done, "[\"completion\",\"thinking\"]"));
        collect(*ollamaAt(server));
        const auto requests = server.requests();
        // Exactly the tags request and the chat request. This is an ASSERT because the lines below
        // index the second one.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[1].path, "/api/chat");
        EXPECT_EQ(requests[1].header("accept"), "application/x-ndjson");
        EXPECT_EQ(nlohmann::json::parse(requests[1].body), expected);
    }
    {
        // Without capabilities in the tags, "api/show" is asked once per backend.
        ScriptedHttpServer server([&](const RecordedRequest& r) {
            // The configured model is found through the entry's "model" member; its "name" is a
            // different one. No capabilities are listed, which is what makes the backend ask
            // "api/show".
            if (r.path == "/api/tags")
                return ScriptedReply::text(
                    200, R"({"models":[{"name":"other:7b","model":"llama3.2:latest"}]})");
            if (r.path == "/api/show")
                return ScriptedReply::text(200, R"({"capabilities":["completion"]})");
            return done;
        });
        // The same backend streams twice, because the remembered capabilities belong to the
        // backend: a new one for the second stream would ask again.
        auto backend = ollamaAt(server);
        collect(*backend);
        collect(*backend);
        std::vector<std::string> paths;
        for (const auto& r : server.requests()) paths.push_back(r.path);
        // The second stream adds just a chat request: neither the tags nor the capabilities are
        // fetched again.
        EXPECT_EQ(paths,
                  (std::vector<std::string>{"/api/tags", "/api/show", "/api/chat", "/api/chat"}));
        const auto requests = server.requests();
        // "api/show" is asked with the name the server lists, "other:7b", whereas the chat body
        // still carries the configured "llama3.2".
        EXPECT_EQ(requests[1].body, R"({"model":"other:7b"})");
        // For a model without the "thinking" capability the "think" member is left out altogether,
        // not sent as false. Index 3 is the second chat, so this also covers the request built
        // from the remembered answer.
        nlohmann::json noThink = expected;
        noThink.erase("think");
        EXPECT_EQ(nlohmann::json::parse(requests[3].body), noThink);
    }
}

TEST(OllamaBackend, MatchingAndAvailability) {
    qt_test::qtTestApp();
    // Pairs an installed entry with the configured name. The entry's second member is an optional
    // further name that can match as well.
    struct Match {
        OllamaBackend::Installed installed;
        const char* wanted;
        bool matches;
    };
    // Case is ignored and a name without a tag means ":latest": "LLAMA3.2" matches
    // "llama3.2:latest", but "llama3.2" does not match "llama3.2:1b". The last row matches through
    // the second name, not through "alias".
    const Match matches[] = {
        {{"llama3.2:latest", {}, {}}, "LLAMA3.2", true},
        {{"llama3.2:latest", {}, {}}, "llama3.2:latest", true},
        {{"llama3.2:1b", {}, {}}, "llama3.2", false},
        {{"llama3.2:1b", {}, {}}, "llama3.2:3b", false},
        {{"alias", QString("qwen3:latest"), {}}, "qwen3", true},
    };
    for (const Match& m : matches) EXPECT_EQ(m.installed.matches(m.wanted), m.matches) << m.wanted;

    // The error is a fragment the message must contain; none means the model is available.
    struct Case {
        const char* tags;
        const char* model;
        std::optional<QString> error;
    };
    // A reply without "models" counts as nothing installed, not as unreadable, while an entry
    // without a "name" makes the reply unreadable. With no model chosen the message lists the
    // installed ones. In the available row "A" matches "a:latest" by case and by the implied tag.
    const Case cases[] = {
        {"{}", "", QString("No models are installed in Ollama yet.")},
        {R"({"models":[{"name":"a:latest"},{"name":"b:1b"}]})", "",
         QString("Choose a local model in Settings \u203A Assist. Installed: a:latest, b:1b.")},
        {R"({"models":[{"name":"a:latest"}]})", "b",
         QString("The model \u201Cb\u201D isn't installed")},
        {R"({"models":[{"name":"a:latest","capabilities":[]}]})", "A", std::nullopt},
        {R"({"models":[{"model":"no name"}]})", "a", QString("sent a reply Tarnix couldn't read")},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server(
            [&](const RecordedRequest&) { return ScriptedReply::text(200, c.tags); });
        const AssistAvailability a = ollamaAt(server, c.model)->checkAvailability().result();
        // Has to stop the test on a mismatch, since the next check reads the reason that an
        // available result does not have.
        ASSERT_EQ(a.isAvailable(), !c.error.has_value()) << c.tags;
        if (c.error) {
            EXPECT_TRUE(a.unavailableBecause->message.contains(*c.error)) << c.tags;
        }
    }
    // The three rows fit one rule: the second number is a quarter of the context, at most 2048,
    // and the first is three times what remains. For 4096 that is 1024 and 3 * 3072 = 9216; for
    // 32768 the cap applies, giving 2048 and 3 * 30720 = 92160.
    EXPECT_EQ(OllamaBackend::budgetFor(1024), (AssistBudget{2304, 256}));
    EXPECT_EQ(OllamaBackend::budgetFor(4096), (AssistBudget{9216, 1024}));
    EXPECT_EQ(OllamaBackend::budgetFor(32768), (AssistBudget{92160, 2048}));
}

// The base URL includes "/v1", to which the backend appends "models" or "chat/completions". Images
// are declared as not accepted.
std::unique_ptr<OpenAICompatibleBackend> openAIAt(const ScriptedHttpServer& server,
                                                  const char* model = "local",
                                                  qint64 context = 8192) {
    return std::make_unique<OpenAICompatibleBackend>(*serverURL(server.url("/v1")), model, context,
                                                     false, fastLinks());
}

// The event-stream counterpart of the Ollama table: each row is a complete reply body given as
// lines.
TEST(OpenAICompatibleBackend, EveryStreamEnding) {
    qt_test::qtTestApp();
    struct Case {
        const char* name;
        std::vector<std::string> parts;
        std::vector<AssistStreamEvent> events;
        std::optional<Kind> error;
    };
    // A finish reason is held until the stream ends, so "length" followed by [DONE] gives one
    // finish, and a reason without [DONE] is enough. Text with neither is a network error; a
    // stream of comments alone is a bad response. Nothing after [DONE] is read, hence the "never"
    // piece. The space after "data:" is optional, and blanks around [DONE] are trimmed, no-break
    // spaces (C2 A0 in UTF-8) included. In a list of choices the second is not even checked for
    // its type.
    const Case cases[] = {
        {"done without reason",
         {": comment\n", "event: message\n",
          "data:{\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n\n", "data: [DONE]  \n\n",
          "data: {\"choices\":[{\"delta\":{\"content\":\"never\"}}]}\n"},
         {text("A"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"length",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"A\"},\"finish_reason\":\"length\"}]}\n",
          "data:[DONE]\n"},
         {text("A"), finished(AssistFinishReason::truncated())},
         std::nullopt},
        {"content filter, no DONE",
         {"data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"content_filter\"}]}\n"},
         {finished(AssistFinishReason::refused())},
         std::nullopt},
        {"ends early",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n"},
         {text("A")},
         Kind::network},
        {"no-break spaces around DONE",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n",
          "data:\xC2\xA0[DONE]\xC2\xA0\n"},
         {text("A"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"first choice only",
         {"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}},{\"delta\":{\"content\":5}}]}\n",
          "data: [DONE]\n"},
         {text("A"), finished(AssistFinishReason::complete())},
         std::nullopt},
        {"choice of another type", {"data: {\"choices\":[null]}\n"}, {}, Kind::badResponse},
        {"comments only", {": keep-alive\n", ": keep-alive\n"}, {}, Kind::badResponse},
        {"bad chunk", {"data: {nope\n"}, {}, Kind::badResponse},
        {"error object", {"data: {\"error\":{\"message\":\"boom\"}}\n"}, {}, Kind::other},
        {"error line", {"error: {\"message\":\"boom\"}\n"}, {}, Kind::other},
    };
    for (const Case& c : cases) {
        // One reply serves each path, which suffices because the stream goes straight to the chat
        // request without listing the models first.
        ScriptedHttpServer server([&](const RecordedRequest&) { return lines(c.parts); });
        const Collected got = collect(*openAIAt(server));
        EXPECT_EQ(got.events, c.events) << c.name;
        EXPECT_EQ(got.error.has_value(), c.error.has_value()) << c.name;
        if (got.error && c.error) {
            EXPECT_EQ(got.error->kind, *c.error) << c.name;
        }
    }
    // Both error forms name the server's text.
    ScriptedHttpServer plain(
        [](const RecordedRequest&) { return lines({"error:  plain words \t\n"}); });
    // Text after "error:" that is not JSON is used as it stands: the blanks and the tab around it
    // are trimmed and the sentence gets its full stop.
    EXPECT_TRUE(
        collect(*openAIAt(plain)).error->message.contains("stopped with an error: plain words."));
}

TEST(OpenAICompatibleBackend, RequestWithImages) {
    qt_test::qtTestApp();
    ScriptedHttpServer server([](const RecordedRequest&) { return lines({"data: [DONE]\n"}); });
    // The limit of 100 differs from collect's default of 64, so the "max_tokens" checked below
    // must come from this prompt.
    AssistPrompt prompt{"sys", "look", 100, {}};
    AssistPrompt::Image image;
    image.image.mediaType = "image/jpeg";
    // Raw bytes, encoded when the request is built: "abc" becomes "YWJj" in the data URL.
    image.image.data = "abc";
    prompt.images = {image};
    // openAIAt passes false for accepting images, yet the expected body contains the picture:
    // stream sends what the prompt holds, so leaving pictures out is up to whoever builds the
    // prompt.
    collect(*openAIAt(server), prompt);
    const RecordedRequest r = server.requests().at(0);
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.header("accept"), "text/event-stream");
    // With an image the user content turns from a plain string into an array of parts, the text
    // first and the picture after it.
    EXPECT_EQ(nlohmann::json::parse(r.body),
              nlohmann::json::parse(R"({"model":"local","stream":true,"temperature":0.2,
                  "max_tokens":100,"messages":[{"role":"system","content":"sys"},
                  {"role":"user","content":[{"type":"text","text":"look"},
                  {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,YWJj"}}]}]})"));
}

// Calls the parser directly, so it needs neither a server nor the Qt application.
TEST(OpenAICompatibleBackend, ContextLengthKeys) {
    struct Case {
        const char* json;
        std::optional<qint64> length;
    };
    // The id is compared without case. Counts may be numbers or digit text with blanks or a plus
    // sign around them; 1234.9 is cut to 1234, and zero, negatives, booleans and "40k" give none.
    // The length may sit inside "meta", and a list may be called "models" with "name" for the id.
    // The first entry with the right id decides: if it has no length, a later duplicate with 99 is
    // not used. A reply that is not an object gives none instead of throwing.
    const Case cases[] = {
        {R"({"data":[{"id":"LOCAL","context_length":4096,"max_model_len":8192}]})", 4096},
        {R"({"data":[{"id":"local","meta":{"n_ctx":2048}}]})", 2048},
        {R"({"data":[{"id":"local","context_window":" 3000 "}]})", 3000},
        {R"({"data":[{"id":"local","context_window":"+12"}]})", 12},
        {R"({"data":[{"id":"local","n_ctx":0}]})", std::nullopt},
        {R"({"data":[{"id":"local","n_ctx":-4}]})", std::nullopt},
        {R"({"data":[{"id":"local","n_ctx":true}]})", std::nullopt},
        {R"({"data":[{"id":"local","n_ctx":"40k"}]})", std::nullopt},
        {R"({"data":[{"id":"local","n_ctx":1234.9}]})", 1234},
        {R"({"models":[{"name":"local","max_context_length":5000}]})", 5000},
        {R"({"data":[{"id":"local"},{"id":"local","n_ctx":99}]})", std::nullopt},
        {R"({"data":[{"id":"other","n_ctx":99}]})", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelListContext::length("local", c.json), c.length) << c.json;
}

// Checks that budget and window agree on the same effective context, the smaller of the configured
// 8192 and the reported length.
TEST(OpenAICompatibleBackend, BudgetFollowsTheSmallerReportedWindow) {
    qt_test::qtTestApp();
    struct Case {
        const char* models;
        AssistBudget budget;
        AssistWindowReport window;
    };
    // A reported 4096 gives a reserve of 1024 and 3 * 3072 = 9216. A reported 32768 leaves the
    // configured 8192 in force, so the budget is 3 * 6144 = 18432 with 2048. The window's flag is
    // true there too: it tells that the server reported a length, not that the length was used.
    const Case cases[] = {
        {R"({"data":[{"id":"local"}]})", {18432, 2048}, {8192, false}},
        {R"({"data":[{"id":"local","context_length":4096}]})", {9216, 1024}, {4096, true}},
        {R"({"data":[{"id":"local","context_length":32768}]})", {18432, 2048}, {8192, true}},
    };
    for (const Case& c : cases) {
        ScriptedHttpServer server(
            [&](const RecordedRequest&) { return ScriptedReply::text(200, c.models); });
        // All three questions go to one backend, so they must also give consistent results when
        // asked in a row.
        auto backend = openAIAt(server);
        EXPECT_EQ(backend->budget().result(), c.budget) << c.models;
        EXPECT_EQ(backend->window().result(), c.window) << c.models;
        EXPECT_TRUE(backend->checkAvailability().result().isAvailable());
    }
}

TEST(ModelNetwork, CancelMidStreamClosesQuietly) {
    qt_test::qtTestApp();
    // The process id in the name keeps test processes that run at the same time from writing to
    // each other's log.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("assist-cancel-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Set before the stream starts, so that the cancellation line lands in the file read below.
    shell::TarnixLog::setFilePath((dir / "tarnix.log").string());
    ScriptedReply held = lines({"{\"message\":{\"content\":\"first\"}}\n"});
    // Keeps the reply open after its one line. Without it the stream would end by itself with a
    // network error and there would be nothing left to cancel.
    held.hold = true;
    ScriptedHttpServer server(ollamaChat(held));
    auto backend = ollamaAt(server);
    std::vector<AssistStreamItem> items;
    auto stream =
        backend->stream({"s", "u", 10, {}}, [&](AssistStreamItem i) { items.push_back(i); });
    while (items.empty()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Destroying the handle is how a caller cancels.
    stream.reset();
    // Waits until the server has seen the connection close, which shows that cancelling really
    // ends the request and does not just silence the callback.
    server.waitForClientCloses(1);
    // Lets deliveries that were already queued run now; a late item or an error after the
    // cancellation would then show up in the count.
    QCoreApplication::processEvents();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<AssistStreamEvent>(items[0]), text("first"));
    std::ifstream log(dir / "tarnix.log");
    std::stringstream content;
    content << log.rdbuf();
    EXPECT_NE(content.str().find("assist: ollama stream cancelled"), std::string::npos);
    // The logger is pointed away from the file before its directory is deleted.
    shell::TarnixLog::setFilePath({});
    std::filesystem::remove_all(dir);
}

// The blocks share one redirect target and check its request record, so their order matters.
TEST(ModelNetwork, TransportFaultsAndRedirects) {
    qt_test::qtTestApp();
    // Answers a POST and other methods differently, so the returned id shows which method arrived
    // after a redirect.
    ScriptedHttpServer target([](const RecordedRequest& r) {
        if (r.method == "POST") return ScriptedReply::text(200, "{\"data\":[{\"id\":\"posted\"}]}");
        return ScriptedReply::text(200, "{\"data\":[{\"id\":\"moved\"}]}");
    });
    const auto redirect = [](int status, std::string location) {
        ScriptedReply r = ScriptedReply::text(status, "<html>moved</html>", "text/html");
        r.headers.emplace_back("Location", std::move(location));
        return r;
    };
    // Turns the blocking call's exception into a value, so a block can ask for the alternative it
    // expects; std::get throws, and so fails the test, when it got the other one.
    const auto list =
        [](const ScriptedHttpServer& server) -> std::variant<std::vector<QString>, AssistError> {
        try {
            return OpenAICompatibleBackend::available(LocalServerEndpoint(
                LocalServerEndpoint::Dialect::openAICompatible, *serverURL(server.url("/v1"))));
        } catch (const AssistError& e) {
            return e;
        }
    };
    {
        // A redirect to another port of this machine, under the name "localhost", is followed.
        ScriptedHttpServer hop([&](const RecordedRequest&) {
            return redirect(302,
                            "http://localhost:" + std::to_string(target.port()) + "/v1/models");
        });
        EXPECT_EQ(std::get<std::vector<QString>>(list(hop)), std::vector<QString>{"moved"});
    }
    {
        // A redirect to a host beyond this machine is not followed. The user gets the redirect's
        // own status as the error.
        ScriptedHttpServer away(
            [&](const RecordedRequest&) { return redirect(301, "http://192.168.7.7/v1/models"); });
        const AssistError e = std::get<AssistError>(list(away));
        // The wording for the status may come out in two ways, and either is accepted.
        EXPECT_TRUE(e.message.contains("(HTTP 301: moved permanently)") ||
                    e.message.contains("(HTTP 301: redirected)"))
            << e.message.toStdString();
        // Still the single request from the block above, so this redirect did not reach the
        // target.
        EXPECT_EQ(target.requests().size(), 1u);
    }
    {
        // 307 keeps the method and body.
        ScriptedHttpServer keep([&](const RecordedRequest&) {
            return redirect(307, target.url("/v1/chat/completions"));
        });
        OpenAICompatibleBackend backend(*serverURL(keep.url("/v1")), "local", 8192, false,
                                        fastLinks());
        // The target answers with a model list, not an event stream, so the outcome is ignored;
        // what counts is the request the target recorded.
        collect(backend);
        EXPECT_EQ(target.requests().back().method, "POST");
        EXPECT_NE(target.requests().back().body.find("\"question\""), std::string::npos);
    }
    {
        // The server answered, then the connection broke: an answer cut
        // short, never a server that could not be reached.
        ScriptedReply reset =
            lines({"{\"message\":{\"content\":\"abcdefgh\"}}\n"}, Framing::contentLength);
        // Breaks the connection before the only line is complete, so no text event is expected,
        // just the error.
        reset.resetAfter = 10;
        // Close-delimited framing sends the parts as written, which lets the test write the chunk
        // framing by hand. The first chunk carries a full line; the second announces a size of
        // sixteen F digits, the largest 64-bit number, and sends two bytes.
        ScriptedReply brokenChunk = lines(
            {"24\r\n{\"message\":{\"content\":\"abcdefgh\"}}\n\r\n", "FFFFFFFFFFFFFFFF\r\nab"},
            Framing::closeDelimited);
        brokenChunk.headers = {{"Transfer-Encoding", "chunked"}};
        for (const auto& [name, reply, texts] :
             {std::tuple{"reset", reset, std::vector<AssistStreamEvent>{}},
              std::tuple{"broken chunk", brokenChunk, std::vector{text("abcdefgh")}}}) {
            SCOPED_TRACE(name);
            ScriptedHttpServer server(ollamaChat(reply));
            const Collected got = collect(*ollamaAt(server));
            // Text from before the break is still delivered: the bad second chunk does not take
            // back "abcdefgh".
            EXPECT_EQ(got.events, texts);
            ASSERT_TRUE(got.error);
            EXPECT_EQ(got.error->kind, Kind::network);
            EXPECT_TRUE(got.error->message.contains(u"closed before the answer finished"))
                << got.error->message.toStdString();
        }
    }
    {
        // The server sends one piece and then goes silent with the connection open, so the limit
        // must also work after the answer has begun. The result is a timeout, unlike the closed
        // connections above.
        ScriptedReply stall = lines({"{\"message\":{\"content\":\"a\"}}\n"});
        stall.hold = true;
        ScriptedHttpServer server(ollamaChat(stall));
        const Collected got =
            collect(*ollamaAt(server, "llama3.2", fastLinks(std::chrono::milliseconds(200))));
        EXPECT_EQ(got.events, std::vector{text("a")});
        EXPECT_EQ(got.error->kind, Kind::timeout);
    }
    {
        // For a large error body the message quotes the raw start of the JSON, braces and quotes
        // included, where a test with a short body would have the text parsed.
        ScriptedReply big =
            ScriptedReply::text(500, "{\"error\":\"" + std::string(100000, 'e') + "\"}");
        ScriptedHttpServer server(ollamaChat(big));
        const Collected got = collect(*ollamaAt(server));
        EXPECT_TRUE(got.error->message.contains("(HTTP 500: {\"error\":\"eee"))
            << got.error->message.toStdString();
    }
    {
        // The JSON is valid and lists no models; its 9 MiB of padding alone makes it a bad
        // response, so the size of a list reply is limited before its content matters.
        ScriptedHttpServer huge([](const RecordedRequest&) {
            return ScriptedReply::text(
                200, "{\"data\":[],\"pad\":\"" + std::string(9u << 20, 'p') + "\"}");
        });
        EXPECT_EQ(std::get<AssistError>(list(huge)).kind, Kind::badResponse);
    }
}

// A server that was reached but sends a head this client will not take says
// so as a reply it could not read, not as a server it could not reach, in
// either dialect.
TEST(ModelNetwork, AHeadTooLargeIsAReplyThatCouldNotBeRead) {
    qt_test::qtTestApp();
    // Builds a reply whose body is a complete, good answer, so a failure can come from the head
    // alone. The rows reach the limit in two ways: 4000 headers of 100 bytes, and one header of 5
    // MiB.
    const auto padded = [](bool openAI, int count, std::size_t size) {
        ScriptedReply reply = lines({openAI ? "data: [DONE]\n\n" : "{\"done\":true}\n"});
        for (int i = 0; i < count; ++i)
            reply.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(size, 'h'));
        return reply;
    };
    for (const bool openAI : {false, true}) {
        for (const auto& [name, reply] :
             {std::pair{"headers of 400 KB", padded(openAI, 4000, 100)},
              std::pair{"one header of 5 MB", padded(openAI, 1, 5u << 20)}}) {
            SCOPED_TRACE(std::string(openAI ? "openai, " : "ollama, ") + name);
            // For Ollama just the chat reply is padded. The tags reply stays normal, so the
            // backend gets as far as the chat before it fails.
            ScriptedHttpServer server(
                openAI ? ScriptedHttpServer::Script([&](const RecordedRequest&) { return reply; })
                       : ollamaChat(reply));
            const Collected got = openAI ? collect(*openAIAt(server)) : collect(*ollamaAt(server));
            ASSERT_TRUE(got.error);
            EXPECT_EQ(got.error->kind, Kind::badResponse);
            EXPECT_TRUE(got.error->message.contains(u"sent a reply Tarnix couldn't read"))
                << got.error->message.toStdString();
        }
    }
}

// A long answer at wire speed, where pieces may join while the receiver is
// behind: the texts only grow, nothing follows the finish, and the last text
// is the whole answer.
TEST(ServerBackends, ALongAnswerEndsWithItsWholeText) {
    qt_test::qtTestApp();
    std::string answer = "<think>first a plan</think>";
    // Three times the size from which queued pieces are joined, so joining can happen within this
    // answer. The numbered words make a lost or misplaced piece visible in the comparison.
    for (int i = 0; answer.size() < 3 * AnswerQueue::coalesceFrom; ++i)
        answer += " word" + std::to_string(i % 97);
    // The expected text has the reasoning removed, because the events never show it.
    const QString visible = ReasoningText::stripped(QString::fromStdString(answer));
    ScriptedHttpServer ollamaServer(testing::ollamaDouble({"llama3.2:latest"}, answer));
    ScriptedHttpServer openAIServer(testing::openAIDouble({"local"}, answer));
    // Declared after the servers, so the backends are destroyed first, while their servers still
    // run.
    const std::pair<const char*, std::unique_ptr<AssistBackend>> backends[] = {
        {"ollama", ollamaAt(ollamaServer)}, {"openai", openAIAt(openAIServer)}};
    for (const auto& [name, backend] : backends) {
        SCOPED_TRACE(name);
        const Collected got = collect(*backend);
        ASSERT_FALSE(got.error);
        // At least one text and the finish. The number of texts is left open, since it depends on
        // how many pieces were joined.
        ASSERT_GE(got.events.size(), 2u);
        EXPECT_EQ(got.events.back(), finished(AssistFinishReason::complete()));
        QString before;
        // Leaves out the last event, the finish checked above; a second finish in between would
        // fail the kind check.
        for (std::size_t i = 0; i + 1 < got.events.size(); ++i) {
            ASSERT_EQ(got.events[i].kind, AssistStreamEvent::Case::text) << i;
            // Each text must extend the one before it. Joining may skip intermediate states but
            // must not change what was already shown.
            ASSERT_TRUE(got.events[i].text.startsWith(before)) << i;
            before = got.events[i].text;
        }
        EXPECT_EQ(before, visible);
    }
}

// The most memory the process has held so far, in bytes.
std::size_t peakMemory() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux reports this value in KiB, hence the factor. It is a high-water mark that does not go
    // down when memory is freed.
    return std::size_t(usage.ru_maxrss) * 1024;
}

// The same piece of a reply again and again, in parts of about 64 KiB.
std::function<std::optional<std::string>()> flood(const std::string& piece) {
    // The part consists of whole pieces, so lines stay intact across repeats. For the 104-byte
    // Ollama piece the loop stops at 631 pieces, 65624 bytes.
    std::string part;
    while (part.size() < 65536) part += piece;
    // An empty optional would mean the end of the reply; this source never returns one.
    return [part] { return std::optional<std::string>(part); };
}

// A server that never stops answering, or announces more than memory holds:
// reading stops at the answer's limit (or the reply's, for pieces without
// text), the turn fails as too long, and memory stays where it was.
TEST(ServerBackends, AnAnswerWithoutEndIsStoppedAsTooLong) {
    qt_test::qtTestApp();
    const std::string ollamaPiece =
        "{\"message\":{\"content\":\"" + std::string(64, 'a') + "\"},\"done\":false}\n";
    const std::string openAIPiece =
        "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(64, 'b') + "\"}}]}\n\n";
    // Sends the given first parts once and then the piece without end.
    const auto endless = [&](const std::string& piece, std::vector<std::string> first = {}) {
        ScriptedReply r = lines(std::move(first));
        r.more = flood(piece);
        return r;
    };
    // Announces a length it never reaches. The memory check at the end would catch a client that
    // reserves space for the announced size.
    ScriptedReply announced = endless(ollamaPiece);
    announced.framing = Framing::contentLength;
    announced.announcedLength = 10'000'000'000;  // 10 GB
    // For pieces that add no text the answer's limit never comes into play, so these rows run into
    // the limit on the whole reply, here 4 MiB.
    ServerLinks smallReplies = fastLinks();
    smallReplies.limits.replyBytes = 4u << 20;
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool openAI = false;
        ServerLinks links = fastLinks();
    };
    // Rows that name no links use the defaults. The reasoning row opens "<think>" and never closes
    // it, so nothing becomes visible and the turn must still be stopped.
    const Case cases[] = {
        {"ollama, answer without end", endless(ollamaPiece)},
        {"ollama, 10 GB announced", announced},
        {"ollama, reasoning without end",
         endless(ollamaPiece, {"{\"message\":{\"content\":\"<think>\"}}\n"})},
        {"ollama, pieces without text", endless("{\"message\":{\"content\":\"\"}}\n"), false,
         smallReplies},
        {"openai, answer without end", endless(openAIPiece), true},
        {"openai, keep-alive comments without end", endless(": ping\n\n"), true, smallReplies},
    };
    // Taken before the first row, so growth in whichever row is caught by the one check after the
    // loop.
    const std::size_t before = peakMemory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedHttpServer server(
            c.openAI ? ScriptedHttpServer::Script([&](const RecordedRequest&) { return c.reply; })
                     : ollamaChat(c.reply));
        std::unique_ptr<AssistBackend> backend;
        if (c.openAI)
            backend = std::make_unique<OpenAICompatibleBackend>(*serverURL(server.url("/v1")),
                                                                "local", 8192, false, c.links);
        else
            backend = ollamaAt(server, "llama3.2", c.links);
        // Keeps just the last event; collecting them all would make the test itself use the memory
        // it measures.
        const Collected got = collect(*backend, {"sys", "question", 64, {}}, true);
        ASSERT_TRUE(got.error);
        EXPECT_EQ(got.error->kind, Kind::other);
        EXPECT_TRUE(got.error->message.contains(u"was too long"))
            << got.error->message.toStdString();
        // The rows without text may deliver no event at all. Otherwise the last one holds the
        // longest text, which must stay within the answer's limit.
        if (!got.events.empty()) {
            EXPECT_LE(got.events.back().text.size(), c.links.limits.answerUnits);
        }
    }
    // The peak cannot fall, so the unsigned difference does not wrap. It must stay below 64 MiB
    // for all rows together.
    EXPECT_LT(peakMemory() - before, std::size_t(64) << 20);
}

TEST(ModelNetwork, ProxySettingsAreIgnored) {
    qt_test::qtTestApp();
    ScriptedHttpServer server(testing::ollamaDouble({"llama3.2:latest"}, "Hi there"));
    ::setenv("http_proxy", "http://127.0.0.1:9", 1);
    ::setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    ::setenv("all_proxy", "http://127.0.0.1:9", 1);
    // Has to run while the proxy variables are set. They point to a port where nothing answers, so
    // a client that obeyed them would fail to get the list.
    const auto names = OllamaBackend::listModels(*serverURL(server.url()));
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("all_proxy");
    // Checked after the variables are cleared, so a failure here does not leave them set for later
    // tests.
    EXPECT_EQ(names, std::vector<QString>{"llama3.2:latest"});
}

TEST(BackendFactory, StatusAndModelsOfARunningServer) {
    qt_test::qtTestApp();
    ScriptedHttpServer server(testing::ollamaDouble({"llama3.2:latest", "qwen3:4b"}, "Hi there"));
    settings::AssistSettings s;
    s.localRuntime = settings::AssistSettings::LocalRuntime::ollama;
    s.ollamaURL = server.url();
    // The blanks around the name are deliberate: the status below shows the name trimmed, and the
    // model is still found.
    s.ollamaModel = " llama3.2 ";
    EXPECT_EQ(LiveAssistBackends::localStatus(s).result(),
              QString("Ready \u2014 Ollama \u00B7 llama3.2"));
    // The result is either the names or an error; std::get fails the test if it is the error.
    EXPECT_EQ(std::get<std::vector<QString>>(
                  LiveAssistBackends::localModels(settings::AssistSettings::LocalRuntime::ollama, s)
                      .result()),
              (std::vector<QString>{"llama3.2:latest", "qwen3:4b"}));
    // Builds the backend from the settings as the app would and streams through it, so the trimmed
    // name has to work for a chat too. The double sends "Hi there" in two pieces, hence the
    // growing texts.
    const Collected got = collect(*LiveAssistBackends::make(AssistMode::local, s));
    EXPECT_EQ(got.events, (std::vector{text("Hi"), text("Hi there"),
                                       finished(AssistFinishReason::complete())}));
    // Nothing listens: unreachable, with its two buttons.
    s.ollamaURL = "http://127.0.0.1:9";
    // The same settings with just the address changed, so the different status comes from the
    // connection. The message names the host and port without the scheme.
    EXPECT_EQ(LiveAssistBackends::localStatus(s).result(),
              QString("Tarnix couldn't reach Ollama at 127.0.0.1:9. Start Ollama (run \u201Collama "
                      "serve\u201D), or change the server in Settings \u203A Assist."));
}

}  // namespace
}  // namespace tarnix::assist
