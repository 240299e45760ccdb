// The session over the real Ollama backend and a scripted loopback server.

#include <nlohmann/json.hpp>

#include "assist/session/session_test_fixture.h"
#include "testing/scripted_http_server.h"

namespace tarnix::assist {
namespace {

// A session whose local model is the given server's.
std::unique_ptr<AssistSession> sessionOver(const testing::ScriptedHttpServer& server,
                                           bool ollama = true) {
    settings::AssistSettings assist;
    assist.localRuntime = ollama ? settings::AssistSettings::LocalRuntime::ollama
                                 : settings::AssistSettings::LocalRuntime::openAICompatible;
    assist.ollamaURL = server.url();
    assist.ollamaModel = "llama3.2:latest";
    assist.openAICompatibleURL = server.url("/v1");
    assist.openAICompatibleModel = "llama3.2:latest";
    return std::make_unique<AssistSession>(std::make_shared<FixedSettingsBackends>(assist),
                                           std::make_shared<MemoryModeStore>(AssistMode::local),
                                           std::make_shared<ManualSessionClock>());
}

TEST(SessionServerTest, PastedHelloGoesOutAsThisExactRequest) {
    qt_test::qtTestApp();
    testing::ScriptedHttpServer server(testing::ollamaDouble({"llama3.2:latest"}, "Hi there"));
    ASSERT_TRUE(server.listening());
    std::unique_ptr<AssistSession> owned = sessionOver(server);
    AssistSession& session = *owned;
    session.addText(QStringLiteral("Hello"), AssistSourceKind::pasted());
    session.ask(QStringLiteral("What?"));
    ASSERT_TRUE(runUntil([&] { return !session.activeTurnID(); }));
    const AssistTurn& turn = session.turns().back();
    EXPECT_EQ(turn.state, AssistTurn::State::complete());
    EXPECT_EQ(turn.answer, QStringLiteral("Hi there"));

    std::optional<testing::RecordedRequest> chat;
    for (const testing::RecordedRequest& r : server.requests())
        if (r.path == "/api/chat") chat = r;
    ASSERT_TRUE(chat);
    const nlohmann::json expected = {
        {"model", "llama3.2:latest"},
        {"messages",
         {{{"role", "system"}, {"content", AssistPromptBuilder::systemText().toStdString()}},
          {{"role", "user"},
           {"content",
            "Context passages (1):\n\n<source name=\"Pasted text\" kind=\"pasted text\">\n"
            "[P1] (line 1)\nHello\n</source>\n\nQuestion: What?"}}}},
        {"stream", true},
        {"options", {{"temperature", 0.2}, {"num_ctx", 8192}, {"num_predict", 2048}}},
        {"keep_alive", "5m"}};
    EXPECT_EQ(chat->body, expected.dump());
}

// A server that never stops answering: the turn fails as too long, the
// answer so far stays, and the question can be asked again. Either dialect.
TEST(SessionServerTest, AnEndlessAnswerFailsTheTurnAsTooLong) {
    qt_test::qtTestApp();
    const std::string words(200, 'w');
    for (const bool ollama : {true, false}) {
        SCOPED_TRACE(ollama ? "ollama" : "openai");
        testing::ScriptedHttpServer server(
            testing::endlessDouble(ollama, {"llama3.2:latest"}, words + " "));
        std::unique_ptr<AssistSession> owned = sessionOver(server, ollama);
        AssistSession& session = *owned;
        session.addText(QStringLiteral("Hello"), AssistSourceKind::pasted());
        session.ask(QStringLiteral("What?"));
        ASSERT_TRUE(runUntil([&] { return !session.activeTurnID(); }));
        const AssistTurn& turn = session.turns().back();
        ASSERT_EQ(turn.state.kind, AssistTurn::State::Case::failed);
        EXPECT_TRUE(turn.state.error->message.contains(u"was too long"))
            << turn.state.error->message.toStdString();
        EXPECT_TRUE(turn.answer.startsWith(QString::fromStdString(words)));
        EXPECT_LE(turn.answer.size(), ServerLimits{}.answerUnits);
    }
}

}  // namespace
}  // namespace tarnix::assist
