// On a real X server: a folder added through IndexFolderPrompt, with the
// desktop's folder dialog answered by the keyboard, is indexed and found
// from the search panel.
#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <fstream>

#include "engine_client/engine_client.h"
#include "onboarding/index_folder_prompt.h"
#include "panel/panel_x11_test_support.h"
#include "settings/platform_bookmarks.h"

namespace tarnix::settings_window {
namespace {

namespace fs = std::filesystem;

// The bookmark store as the engine client's source of roots, as in the program.
class BookmarkRoots final : public engine_client::RootSource {
  public:
    explicit BookmarkRoots(settings::BookmarkStore& store) : store_(store) {}
    void activate(const settings::Settings& s) override { store_.activate(s); }
    std::vector<std::string> activeRootPaths(const settings::Settings& s) override {
        return store_.activeRootPaths(s);
    }
    void stopAll() override { store_.stopAll(); }

  private:
    settings::BookmarkStore& store_;
};

class IndexX11Test : public panel::x11test::PanelFixture {};

TEST_F(IndexX11Test, AFolderAddedThroughTheDialogIsFoundFromThePanel) {
    if (!ready()) return;
    const std::string folder = paths.home + "/Projects/ledgers";
    fs::create_directories(folder);
    std::ofstream(folder + "/marmalade-ledger.txt") << "jars and prices\n";
    store->update([](settings::Settings& s) { s.roots.clear(); });

    settings::PlatformBookmarkBackend backend;
    settings::BookmarkStore::Options bo;
    bo.fileURL = paths.appSupportDir + "/bookmarks.bin";
    bo.systemLog = [](std::string_view) {};
    bo.home = paths.home;
    settings::BookmarkStore bookmarks(backend, std::move(bo));
    BookmarkRoots roots(bookmarks);
    engine_client::EngineClient::Options eo;
    eo.store = store.get();
    eo.roots = &roots;
    eo.followSaves = true;
    eo.appSupport = paths.appSupportDir;
    eo.home = paths.home;
    eo.pollInterval = std::chrono::milliseconds(5);
    engine_client::EngineClient client(std::move(eo));

    shell::IndexFolderPrompt::Links pl;
    pl.store = store.get();
    pl.bookmarks = &bookmarks;
    pl.home = paths.home;
    // The desktop's folder dialog; alerts are recorded and answered with
    // their second button.
    struct RecordedAlerts final : shell::FolderDialogs {
        int alert(forms::AlertStyle, const QString& message, const QString&,
                  const QStringList&) override {
            alerts.push_back(message.toStdString());
            return forms::kFirstButton + 1;
        }
        std::vector<std::string> alerts;
    } dialogs;
    pl.dialogs = &dialogs;
    shell::IndexFolderPrompt prompt(std::move(pl));
    const std::vector<std::string>& alerts = dialogs.alerts;

    // The dialog is answered as a user would: the folder typed, then Return.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        const bool shown = QTest::qWaitFor(
            [] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                return dialog && dialog->isActiveWindow();
            },
            panel::x11test::kDeadlineMs);
        if (!shown) {
            if (auto* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        answered = session->type(folder.c_str()) && session->press("Return");
    });
    ASSERT_TRUE(prompt.addFolder());
    EXPECT_TRUE(answered);
    EXPECT_TRUE(alerts.empty());
    ASSERT_EQ(store->settings().roots.size(), 1u);
    EXPECT_EQ(store->settings().roots[0].path, folder);

    panel::PanelController::Options o;
    o.engine = &client;
    makeController(std::move(o));
    controller->show(QStringLiteral("marmalade"));
    const auto found = [&] {
        for (const auto& hit : controller->session().hits())
            if (hit.basename == "marmalade-ledger.txt") return true;
        return false;
    };
    // The engine indexes the new root after the save; the visible panel
    // searches again as the index changes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (!found()) controller->show(QStringLiteral("marmalade"));
            return found();
        },
        panel::x11test::kDeadlineMs));
    controller->tearDown();
}

}  // namespace
}  // namespace tarnix::settings_window
