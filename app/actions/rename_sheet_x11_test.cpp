// The rename sheet on a real X server with openbox: it hangs from the panel
// (transient for it, modal to it, no frame of its own) and, once the file is
// renamed, the keyboard is the panel's again: typed keys land in the search
// field. Skips when Xvfb or openbox is missing.
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "actions/file_actions.h"
#include "actions/result_actions.h"
#include "core/test_support.h"
#include "panel/panel_controller.h"
#include "panel/panel_x11_test_support.h"
#include "panel/result_context_menu.h"
#include "panel/tarnix_panel.h"
#include "platform/trash/trash.h"
#include "platform/window/x11_window_system.h"
#include "results/results_table.h"
#include "settings/settings_store.h"
#include "testing/panel_test_app.h"

// Under LeakSanitizer: Qt's X11 platform opens a D-Bus connection that lives
// as long as the (never destroyed) test application.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tarnix::actions {
namespace {

using panel::x11test::kDeadlineMs;

class RenameSheetX11Test : public panel::x11test::PanelFixture {
  protected:
    void SetUp() override {
        PanelFixture::SetUp();
        if (!ready()) return;
        FileActions::Options f;
        f.trash = &trash;
        f.desk = &desk;
        files = std::make_unique<FileActions>(std::move(f));
        // The result menu's rename, wired as the program wires it.
        results = std::make_unique<ResultActions>(ResultActions::Options{});
        panel::PanelController::Options o;
        o.actions = files.get();
        o.results = results.get();
        makeController(std::move(o));
    }
    // The panel goes before the actions it was given.
    void TearDown() override { controller.reset(); }

    // The desktop without its notices.
    struct QuietDesk final : FileDesk {
        void notice(const QString&, double) override {}
    } desk;
    platform::FreedesktopTrash trash{tmp / "home/Trash", ::geteuid()};
    std::unique_ptr<FileActions> files;
    std::unique_ptr<ResultActions> results;
};

TEST_F(RenameSheetX11Test, AfterTheSheetTypedKeysLandInTheSearchField) {
    const std::string before = tmp / "draft.txt";
    std::ofstream(before) << "x";
    controller->show();
    const auto panelWindow = std::uint32_t(controller->panel()->winId());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return active() == panelWindow && controller->searchField()->hasFocus(); },
        kDeadlineMs));
    engine_client::Hit hit;
    hit.path = before;
    hit.basename = "draft.txt";
    hit.kind = 1;
    panel::ResultsTable::Update update;
    update.hits = std::vector<engine_client::Hit>{hit};
    update.preferTop = true;
    controller->resultsTable()->apply(std::move(update));
    ASSERT_EQ(controller->resultsTable()->selection().urls.size(), 1u);

    // The sheet is up while the menu's rename waits for it: it is checked and
    // answered by keys from the X server.
    bool sheetChecked = false;
    QTimer::singleShot(0, [&] {
        QDialog* sheet = nullptr;
        const bool up = QTest::qWaitFor(
            [&] {
                sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return sheet != nullptr && active() == std::uint32_t(sheet->winId()) &&
                       sheet->isActiveWindow();
            },
            kDeadlineMs);
        if (!up) {
            if (sheet != nullptr) sheet->reject();
            return;
        }
        EXPECT_EQ(sheet->parentWidget(), controller->panel());
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_TRUE(sheet->windowFlags().testFlag(Qt::FramelessWindowHint));
        // Transient for the panel, as the window manager sees it.
        char id[32];
        std::snprintf(id, sizeof id, "0x%x", panelWindow);
        EXPECT_EQ(
            session->server().run({"sh", "-c",
                                   "xprop -id " + std::to_string(sheet->winId()) +
                                       " WM_TRANSIENT_FOR | grep -qi 'window id # " + id + "'"}),
            0);
        sheetChecked = true;
        session->type("final");  // replaces the selected stem
        session->press("Return");
    });
    controller->contextMenu()->menuRename();
    ASSERT_TRUE(sheetChecked) << "the sheet never took the keyboard";
    EXPECT_TRUE(std::filesystem::exists(tmp / "final.txt"));
    EXPECT_FALSE(std::filesystem::exists(before));

    // The panel has the keyboard again, and it reaches the field.
    EXPECT_TRUE(controller->isVisible());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return active() == panelWindow && controller->searchField()->hasFocus(); },
        kDeadlineMs))
        << "the keyboard stayed elsewhere after the sheet";
    session->type("q");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return controller->searchField()->text() == QStringLiteral("q"); }, kDeadlineMs));
}

}  // namespace
}  // namespace tarnix::actions
