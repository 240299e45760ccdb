#include "assist/backends/server_url.h"

#include <gtest/gtest.h>

#include "assist/backends/live_backends.h"
#include "testing/qt_test_app.h"

namespace tarnix::assist {
namespace {

using settings::AssistSettings;
using Runtime = AssistSettings::LocalRuntime;

TEST(ServerURL, LoopbackRuleAcceptsAndRefuses) {
    struct Case {
        const char* text;
        std::optional<std::string> accepted;  // the address kept, when accepted
    };
    const Case cases[] = {
        {" http://127.0.0.1:11434 \n", "http://127.0.0.1:11434"},
        {"HTTP://LOCALHOST:11434/", "HTTP://LOCALHOST:11434/"},
        {"http://[::1]:11434", "http://[::1]:11434"},
        {"https://localhost", "https://localhost"},
        {"http://127.0.0.1:1234/v1", "http://127.0.0.1:1234/v1"},
        {"http://127.0.0.1:1234/v1?x=1#f", "http://127.0.0.1:1234/v1?x=1#f"},
        {"http://127.0.0.2:11434", std::nullopt},
        {"http://192.168.1.20:11434", std::nullopt},
        {"http://10.0.0.1", std::nullopt},
        {"http://example.com", std::nullopt},
        {"http://localhost.example.com", std::nullopt},
        {"ftp://127.0.0.1", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"localhost:11434", std::nullopt},
        {"127.0.0.1:11434", std::nullopt},
        {"http://user@127.0.0.1:11434", std::nullopt},
        {"http://user:secret@localhost:11434", std::nullopt},
        {"http://:secret@localhost", std::nullopt},
        {"http://@localhost", std::nullopt},
        {"http://;auth=x@localhost", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ServerURL> url = serverURL(c.text);
        ASSERT_EQ(url.has_value(), c.accepted.has_value()) << c.text;
        if (url) {
            EXPECT_EQ(url->text(), *c.accepted) << c.text;
        }
    }
}

TEST(ServerURL, DestinationNamesHostAndPort) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://[::1]:11434", "[::1]:11434"},
        {"http://localhost", "localhost"},
        {"http://127.0.0.1:1234/v1", "127.0.0.1:1234"},
    };
    for (const auto& [text, destination] : cases)
        EXPECT_EQ(serverURL(text)->destination(), destination) << text;
}

TEST(ServerURL, ShownAddressHidesUserInfo) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://bob:hunter2@192.168.1.2:11434/x", "http://\u2026@192.168.1.2:11434/x"},
        {"http://bob@host", "http://\u2026@host"},
        {"http://host/path@x", "http://host/path@x"},
        {"localhost:11434", "localhost:11434"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(shownAddress(text), shown) << text;
}

TEST(ServerURL, PeerCheckKeepsToThisComputer) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},        {"127.3.4.5", true}, {"::1", true}, {"192.168.0.2", false},
        {"::ffff:10.0.0.1", false}, {"fe80::1", false},  {"", false},
    };
    for (const auto& [ip, loopback] : cases) EXPECT_EQ(isLoopbackPeer(ip), loopback) << ip;
    EXPECT_FALSE(isLoopbackPeer(nullptr));
}

AssistSettings local(Runtime runtime) {
    AssistSettings s;
    s.localRuntime = runtime;
    return s;
}

TEST(BackendFactory, DescriptorsOfEveryBackend) {
    qt_test::qtTestApp();
    AssistSettings ollama = local(Runtime::ollama);
    ollama.ollamaURL = "http://[::1]:11434";
    ollama.ollamaModel = "  llama3.2 \n";
    AssistSettings openAI = local(Runtime::openAICompatible);
    openAI.openAICompatibleModel = " \n ";
    openAI.openAICompatibleImages = true;
    AssistSettings badOllama = local(Runtime::ollama);
    badOllama.ollamaURL = "localhost:11434";
    badOllama.ollamaModel = " m ";
    AssistSettings badServer = local(Runtime::openAICompatible);
    badServer.openAICompatibleURL = "http://bob:pw@10.0.0.2/v1";

    struct Case {
        AssistMode mode;
        AssistSettings settings;
        AssistBackendDescriptor descriptor;
    };
    const Case cases[] = {
        {AssistMode::local,
         local(Runtime::onDevice),
         {AssistMode::local, "On-device model", "", "This computer", false}},
        {AssistMode::local,
         ollama,
         {AssistMode::local, "Ollama", "llama3.2", "[::1]:11434", false}},
        {AssistMode::local,
         openAI,
         {AssistMode::local, "Local server (OpenAI-compatible)", "", "127.0.0.1:1234", true}},
        {AssistMode::local,
         badOllama,
         {AssistMode::local, "Ollama", " m ", "localhost:11434", false}},
        {AssistMode::local,
         badServer,
         {AssistMode::local, "Local server", "", "http://\u2026@10.0.0.2/v1", false}},
        {AssistMode::cloud, ollama, {AssistMode::cloud, "Cloud AI", "", "", false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LiveAssistBackends::make(c.mode, c.settings)->descriptor(), c.descriptor)
            << c.descriptor.provider.toStdString();
}

TEST(BackendFactory, RefusedAddressReportsWithoutRequest) {
    qt_test::qtTestApp();
    AssistSettings s = local(Runtime::ollama);
    s.ollamaURL = "localhost:11434";
    const auto backend = LiveAssistBackends::make(AssistMode::local, s);
    const AssistError expected{
        AssistError::Kind::notConfigured,
        "\u201Clocalhost:11434\u201D isn't a valid server address. Enter one "
        "like http://127.0.0.1:11434 in Settings \u203A Assist.",
        {AssistRecovery::openAssistSettings()}};
    EXPECT_EQ(backend->checkAvailability().result(), AssistAvailability::unavailable(expected));
    EXPECT_EQ(backend->budget().result(), (AssistBudget{0, 0}));
    EXPECT_EQ(backend->window().result(), (AssistWindowReport{0, true}));
    EXPECT_EQ(LiveAssistBackends::localStatus(s).result(), expected.message);

    std::vector<AssistStreamItem> items;
    auto stream = backend->stream({}, [&](AssistStreamItem item) { items.push_back(item); });
    EXPECT_TRUE(items.empty());  // delivered later, on the consumer's thread
    QCoreApplication::processEvents();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(std::get<AssistError>(items[0]), expected);
}

TEST(BackendFactory, OnDeviceStandInIsUnavailable) {
    qt_test::qtTestApp();
    OnDeviceBackend backend;
    const AssistAvailability a = backend.checkAvailability().result();
    ASSERT_FALSE(a.isAvailable());
    EXPECT_EQ(a.unavailableBecause->kind, AssistError::Kind::unavailable);
    EXPECT_EQ(a.unavailableBecause->recovery,
              std::vector<AssistRecovery>{AssistRecovery::openAssistSettings()});
    EXPECT_EQ(backend.budget().result(), (AssistBudget{6528, 768}));
    EXPECT_EQ(backend.window().result(), (AssistWindowReport{4096, true}));
    EXPECT_EQ(backend.measure({}).result(), AssistPromptFit::unknown());
    EXPECT_EQ(LiveAssistBackends::localStatus(local(Runtime::onDevice)).result(),
              OnDeviceBackend::unavailableError().message);
}

TEST(BackendFactory, ContextSizeIsRaisedAndBounded) {
    qt_test::qtTestApp();
    const std::pair<qint64, qint64> cases[] = {
        {0, 1024},
        {-5, 1024},
        {512, 1024},
        {1024, 1024},
        {1025, 1025},
        {200000, 200000},
        {INT64_MAX, 2147483647},
    };
    for (const auto& [configured, used] : cases) {
        AssistSettings s = local(Runtime::ollama);
        s.localContextTokens = configured;
        EXPECT_EQ(LiveAssistBackends::make(AssistMode::local, s)->window().result().tokens, used)
            << configured;
    }
    EXPECT_EQ(LiveAssistBackends::make(AssistMode::local,
                                       [] {
                                           AssistSettings s = local(Runtime::ollama);
                                           s.localContextTokens = INT64_MAX;
                                           return s;
                                       }())
                  ->budget()
                  .result(),
              (AssistBudget{(2147483647LL - 2048) * 3, 2048}));
}

TEST(BackendFactory, ModelListsOfRefusedAndOnDevice) {
    qt_test::qtTestApp();
    AssistSettings s = local(Runtime::onDevice);
    s.openAICompatibleURL = "http://192.168.0.9/v1";
    s.ollamaURL = "nonsense";
    // The on-device runtime tests no address.
    EXPECT_EQ(std::get<std::vector<QString>>(
                  LiveAssistBackends::localModels(Runtime::onDevice, s).result()),
              std::vector<QString>{});
    const AssistError refused =
        std::get<AssistError>(LiveAssistBackends::localModels(Runtime::ollama, s).result());
    EXPECT_EQ(refused, (AssistError{AssistError::Kind::notConfigured,
                                    "\u201Cnonsense\u201D isn't a valid server address.",
                                    {}}));
}

}  // namespace
}  // namespace tarnix::assist
