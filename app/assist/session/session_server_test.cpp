// The session over the real Ollama backend and a scripted loopback server.
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "assist/backends/live_backends.h"
#include "assist/session/session_test_fixture.h"
#include "settings/settings_store.h"
#include "testing/scripted_http_server.h"

namespace tarnix::assist {
namespace {

// A session whose local model is the given server's.
std::unique_ptr<AssistSession> sessionOver(const testing::ScriptedHttpServer& server,
                                           bool ollama = true) {
    // Both runtimes get an address and a model, so localRuntime alone decides which dialect is
    // spoken. The mode is preset to local, so a question goes out without waiting for a choice.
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
    // The server is declared before the session, so the session is destroyed first and never
    // outlives the server it talks to.
    std::unique_ptr<AssistSession> owned = sessionOver(server);
    AssistSession& session = *owned;
    session.addText(QStringLiteral("Hello"), AssistSourceKind::pasted());
    session.ask(QStringLiteral("What?"));
    // A turn is over once no turn is active; state and answer are read only after that.
    ASSERT_TRUE(runUntil([&] { return !session.activeTurnID(); }));
    const AssistTurn& turn = session.turns().back();
    EXPECT_EQ(turn.state, AssistTurn::State::complete());
    EXPECT_EQ(turn.answer, QStringLiteral("Hi there"));

    // The session may send other requests to the server as well. Those are passed over, and the
    // last one to the chat path is kept.
    std::optional<testing::RecordedRequest> chat;
    for (const testing::RecordedRequest& r : server.requests())
        if (r.path == "/api/chat") chat = r;
    ASSERT_TRUE(chat);
    // nlohmann::json keeps object keys sorted, so the order written here does not matter. The
    // extra pair of braces around the messages makes them an array of two objects.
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
    // The comparison is on text, not on parsed JSON, so spacing, key order and number format in
    // the request body count too.
    EXPECT_EQ(chat->body, expected.dump());
}

// A server that never stops answering: the turn fails as too long, the
// answer so far stays, and the question can be asked again. Either dialect.
TEST(SessionServerTest, AnEndlessAnswerFailsTheTurnAsTooLong) {
    qt_test::qtTestApp();
    const std::string words(200, 'w');
    // Each dialect gets its own server and session, so nothing carries over from the first pass to
    // the second.
    for (const bool ollama : {true, false}) {
        SCOPED_TRACE(ollama ? "ollama" : "openai");
        testing::ScriptedHttpServer server(
            testing::endlessDouble(ollama, {"llama3.2:latest"}, words + " "));
        std::unique_ptr<AssistSession> owned = sessionOver(server, ollama);
        AssistSession& session = *owned;
        session.addText(QStringLiteral("Hello"), AssistSourceKind::pasted());
        session.ask(QStringLiteral("What?"));
        // The server never finishes by itself, so this wait can end only because the session stops
        // the turn.
        ASSERT_TRUE(runUntil([&] { return !session.activeTurnID(); }));
        const AssistTurn& turn = session.turns().back();
        // This has to be an ASSERT: the next line reads through state.error, which is expected
        // only on a failed turn.
        ASSERT_EQ(turn.state.kind, AssistTurn::State::Case::failed);
        EXPECT_TRUE(turn.state.error->message.contains(u"was too long"))
            << turn.state.error->message.toStdString();
        EXPECT_TRUE(turn.answer.startsWith(QString::fromStdString(words)));
        // The part kept may not exceed the default limit, even though the server has sent more
        // than that.
        EXPECT_LE(turn.answer.size(), ServerLimits{}.answerUnits);
    }
}

// A session that follows the saved settings, as the program's do: a saved
// change of the answer mode, the server, the model or the runtime decides
// the next question, and the status line names the model, without a
// restart.
TEST(SessionServerTest, SavedSettingsDecideTheNextQuestion) {
    qt_test::qtTestApp();
    // Each server offers a different model and gives a different answer, so the chip shows which
    // settings are in force and the answer shows which server was asked.
    testing::ScriptedHttpServer first(testing::ollamaDouble({"llama3.2:latest"}, "From first"));
    testing::ScriptedHttpServer second(testing::ollamaDouble({"qwen2.5:7b"}, "From second"));
    testing::ScriptedHttpServer third(testing::openAIDouble({"mistral"}, "From third"));
    ASSERT_TRUE(first.listening() && second.listening() && third.listening());
    QTemporaryDir dir;
    settings::SettingsStore store(dir.filePath(QStringLiteral("settings.json")).toStdString());
    // The mode is left unset on purpose, so the first question below has to wait for a choice.
    store.updateAndSave([&](settings::Settings& s) {
        s.assist.ollamaURL = first.url();
        s.assist.ollamaModel = "llama3.2:latest";
    });
    // The backends and the mode store both read this one settings store. It is declared before the
    // session and so is destroyed after it.
    AssistSession session(std::make_shared<LiveAssistBackends>(store),
                          std::make_shared<SettingsAssistModeStore>(store),
                          std::make_shared<ManualSessionClock>());
    // From here on the test only saves settings and never calls refreshMode(); this link has to
    // carry every change into the session.
    followSavedSettings(store, session);
    session.addText(QStringLiteral("Hello"), AssistSourceKind::pasted());
    // Counts questions only, on the chat path of either dialect; other requests add nothing.
    const auto chats = [](const testing::ScriptedHttpServer& server) {
        int n = 0;
        for (const testing::RecordedRequest& r : server.requests())
            n += r.path == "/api/chat" || r.path == "/v1/chat/completions";
        return n;
    };
    // If the wait times out, && stops before the last turn is read, so an unfinished answer is not
    // compared.
    const auto answered = [&](const QString& text) {
        return runUntil([&] { return !session.activeTurnID(); }) &&
               session.turns().back().answer == text;
    };
    const auto chipNames = [&](const QString& model) {
        return runUntil([&] { return session.statusChip().contains(model); });
    };

    // No mode: the question waits for the choice; Settings then chooses.
    session.ask(QStringLiteral("Who?"));
    EXPECT_TRUE(session.needsModeChoice());
    store.updateAndSave([](settings::Settings& s) { s.assist.mode = AssistMode::local; });
    // Mode and choice are checked without a wait: both must have changed by the time updateAndSave
    // returns. The chip may come later, so it is awaited.
    EXPECT_EQ(session.mode(), AssistMode::local);
    EXPECT_FALSE(session.needsModeChoice());
    ASSERT_TRUE(chipNames(QStringLiteral("llama3.2:latest")));
    // The question is asked again because choosing a mode does not send the one that was waiting.
    // The total of three chats at the end confirms this.
    session.ask(QStringLiteral("Who?"));
    ASSERT_TRUE(answered(QStringLiteral("From first")));

    // Another server and model.
    store.updateAndSave([&](settings::Settings& s) {
        s.assist.ollamaURL = second.url();
        s.assist.ollamaModel = "qwen2.5:7b";
    });
    // Waiting for the new model in the chip makes sure the saved change has arrived before the
    // next question is asked.
    ASSERT_TRUE(chipNames(QStringLiteral("qwen2.5:7b")));
    session.ask(QStringLiteral("Who now?"));
    ASSERT_TRUE(answered(QStringLiteral("From second")));

    // Another runtime.
    store.updateAndSave([&](settings::Settings& s) {
        s.assist.localRuntime = settings::AssistSettings::LocalRuntime::openAICompatible;
        s.assist.openAICompatibleURL = third.url("/v1");
        s.assist.openAICompatibleModel = "mistral";
    });
    ASSERT_TRUE(chipNames(QStringLiteral("mistral")));
    session.ask(QStringLiteral("And now?"));
    ASSERT_TRUE(answered(QStringLiteral("From third")));

    // "Choose each time": the next question is not sent.
    store.updateAndSave([](settings::Settings& s) { s.assist.mode.reset(); });
    EXPECT_FALSE(session.mode());
    EXPECT_TRUE(session.statusChip().isEmpty());
    const std::size_t turns = session.turns().size();
    session.ask(QStringLiteral("Still there?"));
    EXPECT_TRUE(session.needsModeChoice());
    EXPECT_EQ(session.turns().size(), turns);
    // One chat for each of the three answered questions. The two asked without a mode reached no
    // server.
    EXPECT_EQ(chats(first) + chats(second) + chats(third), 3);
}

}  // namespace
}  // namespace tarnix::assist
