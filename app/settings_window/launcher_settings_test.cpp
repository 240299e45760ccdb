/*
 * Tests the controller behind the Launcher tab against a settings store from the fixture and fakes
 * for the plugin registry, the clipboard history and the file manager. make() wires a controller
 * to these and replaces its dialogs with queues. A test therefore loads answers or replies first,
 * calls the controller, then checks its state(), the store or what the fakes recorded. The last
 * test also builds the tab's widget, with the launcher's links left out.
 */
#include "settings_window/launcher_settings.h"

#include <gtest/gtest.h>

#include <QTableWidget>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "launcher/clipboard/store_links.h"
#include "settings/settings_store_test_util.h"
#include "settings_window/fake_file_manager.h"
#include "settings_window/launcher_tab.h"
#include "testing/widget_test_app.h"

namespace tarnix::settings_window {
namespace {

using forms::kFirstButton;
using settings::Settings;

// Returns whatever listed and failed hold, counts rescans in reloads and records setEnabled calls
// by directory, without changing listed.
class FakeRegistry final : public launcher::PluginRegistry {
  public:
    void reload() override { ++reloads; }
    std::vector<launcher::PluginListing> plugins() const override { return listed; }
    std::vector<launcher::FailedPlugin> failures() const override { return failed; }
    void setEnabled(const launcher::PluginListing& plugin, bool enabled) override {
        calls.emplace_back(plugin.directory, enabled);
    }
    std::vector<launcher::PluginListing> listed;
    std::vector<launcher::FailedPlugin> failed;
    std::vector<std::pair<std::string, bool>> calls;
    int reloads = 0;
};

// A test sets entries at will and clearAll brings it to zero, so a cancelled clear shows as an
// unchanged count.
class FakeClipboard final : public launcher::ClipboardHistoryStore {
  public:
    std::size_t entryCount() const override { return entries; }
    void clearAll() override { entries = 0; }
    std::size_t entries = 0;
};

class LauncherSettingsTest : public settings::testing::StoreFixture {
  protected:
    LauncherSettingsTest() {
        // Comes first because Qt widgets need an application object before one is built.
        qt_test::widgetTestApp();
        store = open();
        // The editor link is built on the snippet store, and that on the settings store; the
        // members are declared in this order so that they are destroyed in the reverse one.
        snippetStore = std::make_unique<launcher::SnippetStore>(*store);
        snippets = std::make_unique<launcher::SnippetEditorLink>(*snippetStore);
    }
    // With withStores false the clipboard, snippet and plugin links keep their defaults, and the
    // controller then reports no clipboard history.
    std::unique_ptr<LauncherSettings> make(bool withStores = true) {
        LauncherSettings::Links l;
        l.store = store.get();
        if (withStores) {
            l.clipboard = &clipboard;
            l.snippets = snippets.get();
            l.plugins = &registry;
        }
        l.pluginsFolder = paths.appSupportDir + "/plugins";
        l.files = &files;
        l.alert = [this](forms::AlertStyle, const QString&, const QString&, const QStringList&) {
            // The queue must hold one answer per question: front() on an empty deque is undefined.
            // The same goes for replies below.
            const int a = answers.front();
            answers.pop_front();
            return a;
        };
        l.prompt = [this](const QString&, const QString&,
                          const LauncherSettings::SnippetText& initial) {
            // Keeps the keyword the prompt was opened with, so a test can tell that an edit starts
            // from the stored snippet.
            prompted.push_back(initial.keyword);
            std::optional<LauncherSettings::SnippetText> reply = replies.front();
            replies.pop_front();
            return reply;
        };
        return std::make_unique<LauncherSettings>(std::move(l));
    }

    std::unique_ptr<settings::SettingsStore> store;
    std::unique_ptr<launcher::SnippetStore> snippetStore;
    std::unique_ptr<launcher::SnippetEditorLink> snippets;
    FakeRegistry registry;
    FakeClipboard clipboard;
    FakeFileManager files;
    // Refers into files, so it must stay declared after it: members are initialised in declaration
    // order.
    std::vector<std::string>& revealed = files.revealed;
    std::deque<int> answers;
    std::deque<std::optional<LauncherSettings::SnippetText>> replies;
    std::vector<QString> prompted;
};

TEST_F(LauncherSettingsTest, SnippetsRoundTripThroughTheStore) {
    auto c = make();
    replies = {LauncherSettings::SnippetText{"  addr ", "1 Main St\nSpringfield"},
               LauncherSettings::SnippetText{"   ", "ignored"},  // blank keyword
               LauncherSettings::SnippetText{"sig", "   "},      // spaces are an expansion
               std::nullopt};                                    // cancelled
    for (int i = 0; i < 4; ++i) c->addSnippet();
    // Two of the four replies are stored: the first keyword is trimmed to "addr", the blank one is
    // refused, the expansion of three spaces is kept as typed, and the cancelled prompt adds
    // nothing.
    ASSERT_EQ(store->settings().snippets.size(), 2u);
    EXPECT_EQ(store->settings().snippets[0].keyword, "addr");
    EXPECT_EQ(store->settings().snippets[1].expansion, "   ");
    EXPECT_FALSE(store->settings().snippets[0].title.has_value());
    EXPECT_EQ(c->state().snippets[0].second, "1 Main St Springfield");

    // Saved before the edit, to tell an edit in place from a removal followed by an addition.
    const settings::Uuid id = store->settings().snippets[0].id;
    replies = {LauncherSettings::SnippetText{"home", "2 Elm St"}};
    c->editSnippet(0);
    EXPECT_EQ(prompted.back(), "addr");
    EXPECT_EQ(store->settings().snippets[0].id, id) << "the same snippet, edited";
    EXPECT_EQ(store->settings().snippets[0].keyword, "home");
    EXPECT_EQ(store->settings().snippets[0].expansion, "2 Elm St");

    c->removeSnippet(5);   // no such row
    c->removeSnippet(-1);  // nothing selected
    EXPECT_EQ(store->settings().snippets.size(), 2u);
    c->removeSnippet(0);
    ASSERT_EQ(store->settings().snippets.size(), 1u);
    EXPECT_EQ(store->settings().snippets[0].keyword, "sig");
    // What the tab changed is on disk.
    EXPECT_EQ(open()->settings().snippets, store->settings().snippets);
}

TEST_F(LauncherSettingsTest, LongExpansionsShowOnOneShortLine) {
    std::string text(200, 'x');
    text[10] = '\n';
    const QString line = LauncherSettings::snippetPreview(text);
    // The 200 characters are cut to 120 and the ellipsis makes 121. The break at index 10 lies in
    // the part that is kept, so it has to be replaced, not merely cut off.
    EXPECT_EQ(line.size(), 121);
    EXPECT_TRUE(line.endsWith(QStringLiteral("\u2026")));
    EXPECT_FALSE(line.contains(u'\n'));
}

TEST_F(LauncherSettingsTest, PluginsAreListedAndEnabledThroughTheRegistry) {
    registry.listed = {{"Git tools", "git", "/p/git", false, true},
                       {"Hello", "hi", "/b/hello", true, false}};
    registry.failed = {{"/p/broken", "no manifest.json"},
                       {"/p/bad", "tool is not executable (chmod +x)"}};
    auto c = make();
    c->appearing();
    EXPECT_EQ(registry.reloads, 1) << "rescanned each time the tab shows";
    LauncherSettings::State s = c->state();
    ASSERT_EQ(s.plugins.size(), 2u);
    EXPECT_EQ(s.plugins[0].name, "Git tools");
    EXPECT_EQ(s.plugins[0].prefix, ">git");
    EXPECT_TRUE(s.plugins[0].enabled);
    EXPECT_EQ(s.plugins[1].name, "Hello (example)");
    EXPECT_FALSE(s.plugins[1].enabled);
    // Each failure gets one line that starts with the last part of its path: "/p/broken" gives
    // "broken".
    EXPECT_EQ(s.pluginFailures, "broken: no manifest.json\nbad: tool is not executable (chmod +x)");
    c->setPluginEnabled(1, true);
    c->setPluginEnabled(0, false);
    c->setPluginEnabled(2, true);  // no such row
    // Row numbers are turned into plugin directories, and row 2 of a two-row list leaves no call.
    EXPECT_EQ(registry.calls,
              (std::vector<std::pair<std::string, bool>>{{"/b/hello", true}, {"/p/git", false}}));
    c->reloadPlugins();
    EXPECT_EQ(registry.reloads, 2);
    c->revealPlugins();
    EXPECT_TRUE(std::filesystem::is_directory(paths.appSupportDir + "/plugins"));
    EXPECT_EQ(revealed, (std::vector<std::string>{paths.appSupportDir + "/plugins"}));
}

TEST_F(LauncherSettingsTest, ClipboardSwitchCountAndClearing) {
    auto c = make();
    // Set after make(): the count is read when state() is called, so later changes of entries show
    // in the text.
    clipboard.entries = 3;
    EXPECT_EQ(c->state().clipboardCount, "Nothing is being recorded.") << "off, even with entries";
    c->setClipboardHistory(true);
    EXPECT_TRUE(store->settings().clipboardHistory);
    EXPECT_EQ(c->state().clipboardCount, "3 entries remembered (most recent 200).");
    clipboard.entries = 1;
    EXPECT_EQ(c->state().clipboardCount, "1 entry remembered (most recent 200).");
    // The second button cancels and keeps the entry; the first one clears.
    answers = {kFirstButton + 1, kFirstButton};
    c->clearClipboard();  // cancelled
    EXPECT_EQ(clipboard.entries, 1u);
    c->clearClipboard();
    EXPECT_EQ(clipboard.entries, 0u);
    c->setSuggestions(false);
    EXPECT_FALSE(store->settings().suggestions);
}

TEST_F(LauncherSettingsTest, WithoutTheLaunchersStoresOnlyTheSwitchesShow) {
    auto c = make(false);
    // Showing the tab also runs appearing(), here with no plugin registry linked.
    LauncherTab tab(*c);
    tab.show();
    EXPECT_FALSE(c->hasClipboardHistory());
    EXPECT_FALSE(tab.snippetsTable()->isVisible());
    EXPECT_FALSE(tab.pluginsTable()->isVisible());
    c->setSuggestions(false);  // the plain settings work all the same
    EXPECT_FALSE(store->settings().suggestions);
    c->revealPlugins();
    // No reply is queued, so addSnippet has to return before it reaches the prompt callback.
    c->addSnippet();  // nothing to ask with
    EXPECT_TRUE(store->settings().snippets.empty());
}

}  // namespace
}  // namespace tarnix::settings_window
