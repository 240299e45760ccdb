// A settings store and a bookmark store in a temporary folder with a home
// folder, and an IndexFolderPrompt over them whose folder dialog and alerts
// the test answers.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/test_support.h"
#include "onboarding/index_folder_prompt.h"
#include "settings/platform_bookmarks.h"
#include "testing/widget_test_app.h"

namespace tarnix::shell::testing {

// A folder dialog and alerts answered from the test's lists, each question
// recorded.
struct ScriptedFolderDialogs : FolderDialogs {
    // Kept as std::string rather than QString so tests can compare with plain literals.
    struct Asked {
        std::string start;
        std::string message;
        std::string prompt;
    };
    // Records the question, then takes the next queued answer. With the queue empty it returns
    // nullopt, which the prompt treats as a cancelled dialog.
    std::optional<std::string> chooseFolder(const std::string& start, const QString& message,
                                            const QString& prompt) override {
        asked.push_back({start, message.toStdString(), prompt.toStdString()});
        std::optional<std::string> answer;
        if (!chosen.empty()) {
            answer = chosen.front();
            chosen.pop_front();
        }
        return answer;
    }
    // Keeps only the title; the explanation and button labels are not recorded. Since an empty
    // queue means the first button, an unexpected question would be agreed to silently, so tests
    // should compare the alerts list as well.
    int alert(forms::AlertStyle, const QString& message, const QString&,
              const QStringList&) override {
        alerts.push_back(message.toStdString());
        const int answer = answers.empty() ? forms::kFirstButton : answers.front();
        if (!answers.empty()) answers.pop_front();
        return answer;
    }
    std::deque<std::optional<std::string>> chosen;  // the dialog's answers, in turn
    std::vector<Asked> asked;
    std::deque<int> answers;  // the alerts' answers; the first button when none is left
    std::vector<std::string> alerts;
};

// Builds the stores and the prompt in the constructor, so a test body starts with a working prompt
// and no roots. The members depend on their order of declaration, because later ones refer to
// earlier ones.
class IndexFolderFixture : public ::testing::Test {
  protected:
    using Asked = ScriptedFolderDialogs::Asked;

    IndexFolderFixture() {
        // Comes first because the Qt objects made below expect an application to exist.
        qt_test::widgetTestApp();
        // Every path lies under the temporary folder, which keeps the tests away from the real
        // settings of whoever runs them.
        paths.home = tmp.path() + "/home";
        paths.configHome = tmp.path() + "/config";
        paths.appSupportDir = tmp.path() + "/support";
        std::filesystem::create_directories(paths.home);
        // The bookmark file and the content policy both live in this folder, and tests write the
        // policy directly.
        std::filesystem::create_directories(paths.appSupportDir);
        store = std::make_unique<settings::SettingsStore>(paths.settingsFile(), paths,
                                                          [](std::string_view) {});
        // Runs before the connection below, so clearing the initial roots is not recorded in
        // posted.
        store->update([](settings::Settings& s) { s.roots.clear(); });
        QObject::connect(store.get(), &settings::SettingsStore::settingsDidChange,
                         [this](const settings::Settings& s) { posted.push_back(s); });
        settings::BookmarkStore::Options o;
        o.fileURL = paths.appSupportDir + "/bookmarks.bin";
        o.systemLog = [](std::string_view) {};
        o.home = paths.home;
        bookmarks = std::make_unique<settings::BookmarkStore>(backend, std::move(o));
        IndexFolderPrompt::Links l;
        l.store = store.get();
        l.bookmarks = bookmarks.get();
        l.home = paths.home;
        // Replaces the default in Links, which would point at the user's own policy file.
        l.policyFile = policyFile;
        l.dialogs = &dialogs;
        prompt = std::make_unique<IndexFolderPrompt>(std::move(l));
    }

    // A folder made under the fixture's temporary folder.
    std::string folder(const std::string& relative) {
        const std::string path = tmp.path() + "/" + relative;
        std::filesystem::create_directories(path);
        return path;
    }
    // Matches paths.home, which the constructor sets to the same "home" subfolder.
    std::string inHome(const std::string& relative) { return folder("home/" + relative); }

    const std::vector<settings::Settings::Root>& roots() const { return store->settings().roots; }

    // Declared first so it is removed last, after the stores that keep files in it.
    enginetest::TempDir tmp;
    settings::UserPaths paths;
    std::string policyFile = tmp.path() + "/support/content-roots.json";
    std::unique_ptr<settings::SettingsStore> store;
    settings::PlatformBookmarkBackend backend;
    std::unique_ptr<settings::BookmarkStore> bookmarks;
    ScriptedFolderDialogs dialogs;
    // These four are aliases into dialogs, so it must be declared above them; they let a test
    // write answers instead of dialogs.answers.
    std::deque<std::optional<std::string>>& chosen = dialogs.chosen;
    std::vector<Asked>& asked = dialogs.asked;
    std::deque<int>& answers = dialogs.answers;
    std::vector<std::string>& alerts = dialogs.alerts;
    // Holds raw pointers to store, bookmarks and dialogs, and is declared after them so it is
    // destroyed before they are.
    std::unique_ptr<IndexFolderPrompt> prompt;
    // A copy of the settings for each change notice; tests compare its size before and after a
    // call.
    std::vector<settings::Settings> posted;
};

}  // namespace tarnix::shell::testing
