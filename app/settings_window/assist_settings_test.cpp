#include "settings_window/assist_settings.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>

#include "settings/settings_store_test_util.h"
#include "settings_window/assist_tab.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

using C = AssistSettingsController;

TEST(AssistSettingsRulesTest, OnlyLoopbackServerAddressesAreAccepted) {
    struct Case {
        const char* text;
        std::optional<QString> want;
    };
    const Case cases[] = {
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434"},
        {"  https://localhost:1234/v1 \n", "https://localhost:1234/v1"},  // trimmed, kept as typed
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"HTTP://LOCALHOST", "HTTP://LOCALHOST"},
        {"http://192.168.1.5:11434", std::nullopt},
        {"http://127.0.0.2:11434", std::nullopt},
        {"http://example.com", std::nullopt},
        {"http://127.0.0.1.example.com", std::nullopt},
        {"http://127.0.0.1@example.com", std::nullopt},
        {"http://user:secret@127.0.0.1:11434", std::nullopt},
        {"http://user@localhost", std::nullopt},
        {"ftp://127.0.0.1", std::nullopt},
        {"127.0.0.1:11434", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(C::validatedURL(QString::fromUtf8(c.text)), c.want) << c.text;
}

TEST(AssistSettingsRulesTest, ContextSizesAreWholeNumbersInTheirWrittenForms) {
    struct Case {
        QString text;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {"8192", 8192},
        {"8 192", 8192},
        {"8,192", 8192},
        {"8.192", 8192},
        {"8_192", 8192},
        {QString::fromUtf8("8\u00a0192"), 8192},
        {QString::fromUtf8("8\u202f192"), 8192},
        {" 131,072 ", 131072},
        {"1,000.000", 1000000},  // groups may differ in their separators
        {"8192.5", std::nullopt},
        {"12,34", std::nullopt},
        {"", std::nullopt},
        {"-8192", std::nullopt},
        {"8,1920", std::nullopt},
        {"1234,567", std::nullopt},
        {"99999999999999999999", std::nullopt},  // beyond the integer range
    };
    for (const Case& c : cases) EXPECT_EQ(C::wholeNumber(c.text), c.want) << c.text.toStdString();
}

TEST(AssistSettingsRulesTest, ModelListSummaries) {
    EXPECT_EQ(C::modelListSummary({}, "x", LocalRuntime::ollama),
              "The server reported no models. Install or load one, then choose Refresh Models.");
    EXPECT_EQ(C::modelListSummary({"llama3.2"}, "", LocalRuntime::ollama),
              "Found 1 model. Choose one from the Model list.");
    EXPECT_EQ(C::modelListSummary({"a", "llama3.2"}, "llama3.2", LocalRuntime::ollama),
              "Found 2 models.");
    EXPECT_EQ(C::modelListSummary({"a", "b"}, "llama3.2", LocalRuntime::ollama),
              "Found 2 models; \u201cllama3.2\u201d is not one of them.");
}

class AssistSettingsTest : public settings::testing::StoreFixture {
  protected:
    AssistSettingsTest() {
        qt_test::widgetTestApp();
        store = open();
    }
    std::unique_ptr<C> make(C::CheckLocal check = {}, C::ListModels list = {}) {
        C::Links links;
        links.store = store.get();
        links.checkLocal = std::move(check);
        links.listModels = std::move(list);
        auto c = std::make_unique<C>(std::move(links));
        spoken = std::make_unique<QSignalSpy>(c.get(), &C::announce);
        return c;
    }
    const settings::AssistSettings& saved() const { return store->settings().assist; }

    std::unique_ptr<settings::SettingsStore> store;
    std::unique_ptr<QSignalSpy> spoken;
};

TEST_F(AssistSettingsTest, EveryValidChangeIsSavedAtOnce) {
    auto c = make();
    EXPECT_EQ(c->runtime(), LocalRuntime::ollama);  // no on-device model on Linux
    c->setModeIndex(1);
    EXPECT_EQ(saved().mode, settings::AssistMode::local);
    const std::size_t saves = posted.size();
    c->setModeIndex(1);  // unchanged: nothing written
    EXPECT_EQ(posted.size(), saves);
    c->editURL(LocalRuntime::ollama, "  http://localhost:11500 ");
    EXPECT_TRUE(c->commitURL(LocalRuntime::ollama));
    EXPECT_EQ(saved().ollamaURL, "http://localhost:11500");
    EXPECT_EQ(c->server(LocalRuntime::ollama).url, "http://localhost:11500");
    c->editModel(LocalRuntime::ollama, " llama3.2 ");
    c->commitModel(LocalRuntime::ollama);
    EXPECT_EQ(saved().ollamaModel, "llama3.2");
    c->chooseRuntime(LocalRuntime::openAICompatible);
    EXPECT_EQ(saved().localRuntime, LocalRuntime::openAICompatible);
    c->chooseRuntime(std::nullopt);  // the header item: nothing changes
    EXPECT_EQ(saved().localRuntime, LocalRuntime::openAICompatible);
    c->setImages(true);
    EXPECT_TRUE(saved().openAICompatibleImages);
    c->setModeIndex(0);
    EXPECT_FALSE(saved().mode.has_value());
}

TEST_F(AssistSettingsTest, ARemoteAddressIsRefusedAndThePreviousOneStays) {
    auto c = make();
    c->editURL(LocalRuntime::ollama, "http://10.0.0.7:11434");
    EXPECT_FALSE(c->commitURL(LocalRuntime::ollama));
    EXPECT_EQ(saved().ollamaURL, "http://127.0.0.1:11434");
    const QString message = c->server(LocalRuntime::ollama).urlError;
    EXPECT_EQ(message,
              "Enter a local http:// or https:// address (localhost, 127.0.0.1 or ::1), such as "
              "http://127.0.0.1:11434. The previous address is still in use.");
    EXPECT_EQ(c->server(LocalRuntime::ollama).url, "http://10.0.0.7:11434") << "the field keeps it";
    ASSERT_EQ(spoken->count(), 1) << "an error that appears is spoken once";
    EXPECT_FALSE(c->commitURL(LocalRuntime::ollama));
    EXPECT_EQ(spoken->count(), 1);
    // Leaving the tab commits, still refused; a valid address clears the error.
    c->disappearing();
    EXPECT_EQ(saved().ollamaURL, "http://127.0.0.1:11434");
    c->editURL(LocalRuntime::ollama, "http://[::1]:11434");
    EXPECT_TRUE(c->commitURL(LocalRuntime::ollama));
    EXPECT_TRUE(c->server(LocalRuntime::ollama).urlError.isEmpty());
    EXPECT_EQ(saved().ollamaURL, "http://[::1]:11434");
}

TEST_F(AssistSettingsTest, ContextSizesAreClampedAndSharedByBothServers) {
    auto c = make();
    struct Case {
        QString text;
        bool ok;
        std::int64_t stored;
    };
    const Case cases[] = {
        {"16,384", true, 16384},   {"1000", true, 2048}, {"500000", true, 131072},
        {"8192.5", false, 131072}, {"", false, 131072},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text.toStdString());
        c->editContext(LocalRuntime::ollama, k.text);
        EXPECT_EQ(c->commitContext(LocalRuntime::ollama), k.ok);
        EXPECT_EQ(saved().localContextTokens, k.stored);
        if (k.ok) {
            EXPECT_TRUE(c->server(LocalRuntime::ollama).contextError.isEmpty());
            EXPECT_EQ(c->server(LocalRuntime::openAICompatible).context, QString::number(k.stored));
        } else {
            EXPECT_EQ(c->server(LocalRuntime::ollama).contextError,
                      "Enter a whole number of tokens from " + QLocale().toString(2048) + " to " +
                          QLocale().toString(131072) + ".");
        }
    }
}

TEST_F(AssistSettingsTest, WithoutTheProgramsFunctionsNothingIsAsked) {
    auto c = make();
    EXPECT_FALSE(c->hasCheck());
    EXPECT_FALSE(c->hasModelList());
    c->check();
    c->refreshModels(LocalRuntime::ollama);
    EXPECT_TRUE(c->status().isEmpty());
}

TEST_F(AssistSettingsTest, LateAnswersApplyOnlyWhileTheyAreCurrent) {
    std::vector<std::function<void(std::string)>> checks;
    std::vector<std::function<void(ModelList)>> lists;
    auto c = make([&](auto done) { checks.push_back(std::move(done)); },
                  [&](LocalRuntime, auto done) { lists.push_back(std::move(done)); });
    c->check();
    EXPECT_EQ(c->status(), "Checking\u2026");
    EXPECT_FALSE(c->checkEnabled());
    checks.back()("Ready \u2014 Ollama \u00b7 llama3.2");
    EXPECT_EQ(c->status(), "Ready \u2014 Ollama \u00b7 llama3.2");
    EXPECT_TRUE(c->checkEnabled());

    // A list asked of an address that changed before the answer is dropped.
    c->refreshModels(LocalRuntime::ollama);
    EXPECT_EQ(c->status(), "Loading models\u2026");
    EXPECT_FALSE(c->server(LocalRuntime::ollama).refreshEnabled);
    c->editURL(LocalRuntime::ollama, "http://localhost:9999");
    c->commitURL(LocalRuntime::ollama);
    lists.back()(ModelList{{"a", "b"}, {}});
    EXPECT_TRUE(c->server(LocalRuntime::ollama).modelItems.isEmpty());
    EXPECT_TRUE(c->status().isEmpty());
    EXPECT_TRUE(c->server(LocalRuntime::ollama).refreshEnabled) << "its button comes back";

    c->refreshModels(LocalRuntime::ollama);
    lists.back()(ModelList{{"a", "b"}, {}});
    EXPECT_EQ(c->server(LocalRuntime::ollama).modelItems, (QStringList{"a", "b"}));
    EXPECT_EQ(c->status(), "Found 2 models. Choose one from the Model list.");
    c->refreshModels(LocalRuntime::ollama);
    lists.back()(ModelList{{}, std::string("The server did not answer.")});
    EXPECT_EQ(c->status(), "The server did not answer.");
    EXPECT_EQ(c->server(LocalRuntime::ollama).modelItems, (QStringList{"a", "b"})) << "kept";

    // A refused address stops both questions before they are asked.
    c->editURL(LocalRuntime::ollama, "http://10.1.1.1");
    const std::size_t asked = checks.size() + lists.size();
    c->check();
    c->refreshModels(LocalRuntime::ollama);
    EXPECT_EQ(checks.size() + lists.size(), asked);
    EXPECT_FALSE(c->server(LocalRuntime::ollama).urlError.isEmpty());

    // The listed names are compared as the server compares them: Ollama
    // reads a name without a tag as its ":latest", an OpenAI-compatible
    // server takes names as they are.
    struct Case {
        LocalRuntime runtime;
        const char* saved;
        std::vector<std::string> listed;
        const char* status;
    };
    const Case cases[] = {
        {LocalRuntime::ollama, "llama3.2", {"qwen3:8b", "llama3.2:latest"}, "Found 2 models."},
        {LocalRuntime::ollama, "llama3.2:latest", {"llama3.2:latest"}, "Found 1 model."},
        {LocalRuntime::ollama,
         "llama3.2",
         {"llama3.2:1b"},
         "Found 1 model; \u201cllama3.2\u201d is not one of them."},
        {LocalRuntime::ollama,
         "llama3.2:1b",
         {"llama3.2:latest"},
         "Found 1 model; \u201cllama3.2:1b\u201d is not one of them."},
        {LocalRuntime::openAICompatible, "local", {"local"}, "Found 1 model."},
        {LocalRuntime::openAICompatible,
         "local",
         {"local:latest"},
         "Found 1 model; \u201clocal\u201d is not one of them."},
    };
    c->editURL(LocalRuntime::ollama, "http://localhost:11434");
    c->commitURL(LocalRuntime::ollama);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.saved);
        c->editModel(k.runtime, k.saved);
        c->commitModel(k.runtime);
        c->refreshModels(k.runtime);
        lists.back()(ModelList{k.listed, {}});
        EXPECT_EQ(c->status().toStdString(), k.status);
    }

    // The answer of a tab that is gone goes nowhere.
    c->editURL(LocalRuntime::ollama, "http://localhost:9999");
    c->check();
    c.reset();
    checks.back()("Ready");
}

// A screen reader names the field being typed in: every field of the tab,
// the typed part of the model menus included, has a name.
TEST_F(AssistSettingsTest, EveryFieldOfTheTabHasAName) {
    auto c = make();
    AssistTab tab(*c);
    const QList<QLineEdit*> fields = tab.findChildren<QLineEdit*>();
    ASSERT_FALSE(fields.isEmpty());
    for (const QLineEdit* field : fields)
        EXPECT_FALSE(field->accessibleName().isEmpty()) << field->placeholderText().toStdString();
}

// A menu reads as its chosen value (Qt names a menu by it on Linux): every
// menu of the tab is labelled by the text in front of it, which a screen
// reader reads first ("Answer with, combo box, Local AI").
TEST_F(AssistSettingsTest, EveryMenuIsLabelledByItsText) {
    auto c = make();
    AssistTab tab(*c);
    const QList<QComboBox*> menus = tab.findChildren<QComboBox*>();
    ASSERT_FALSE(menus.isEmpty());
    QStringList labels;
    for (QComboBox* menu : menus) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(face, nullptr);
        const auto related = face->relations(QAccessible::Label);
        EXPECT_EQ(related.size(), 1) << menu->accessibleName().toStdString();
        if (!related.isEmpty()) labels << related.front().first->text(QAccessible::Name);
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Answer with"))) << labels.join(", ").toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Runtime:"))) << labels.join(", ").toStdString();
}

}  // namespace
}  // namespace tarnix::settings_window
