// Inserting a text into the window that had the focus before the panel, on a
// fake X layer: the focus goes back, the text goes on the clipboard with the
// program's marker and a real paste is sent; without that window the text is
// only copied and the footer says so.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include <filesystem>

#include "chrome/footer_bar.h"
#include "core/test_support.h"
#include "engine_client/fake_search_backend.h"
#include "panel/panel_controller.h"
#include "panel/panel_controller_test_peer.h"
#include "panel/panel_launcher.h"
#include "panel/panel_test_home.h"
#include "platform/window/fake_window_system.h"
#include "settings/settings_store.h"
#include "testing/panel_test_app.h"

namespace tarnix::panel {
namespace {

using Keys = platform::WindowSystem::PasteKeys;
constexpr std::uint32_t kEditor = 0x4200007;

class InsertTextTest : public ::testing::Test, protected PanelTestHome {
  protected:
    InsertTextTest() {
        panelTestApp();
        windows.active = platform::ForeignWindow{kEditor, 4242};
        windows.listed =
            std::vector<platform::ListedWindow>{{{kEditor, 4242}, "notes.txt — Editor"}};
        PanelController::Options o;
        o.engine = &backend;
        o.store = store.get();
        o.windows = &windows;
        o.watchScreenLock = false;
        controller = std::make_unique<PanelController>(std::move(o));
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    static QString clipboardText() { return QGuiApplication::clipboard()->text(); }
    static bool marked() {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->hasFormat(QStringLiteral("app.tarnix.internal-paste"));
    }

    engine_client::FakeSearchBackend backend;
    platform::FakeWindowSystem windows;
    std::unique_ptr<PanelController> controller;
};

TEST_F(InsertTextTest, FocusBackThenClipboardThenPaste) {
    controller->show();
    windows.activations.clear();
    controller->launcher().insertIntoPreviousApplication("hello, world");
    EXPECT_FALSE(controller->isVisible());
    ASSERT_EQ(windows.activations.size(), 1u);
    EXPECT_EQ(windows.activations[0].window, kEditor);
    // Nothing is sent before the window had its moment to take the focus.
    EXPECT_TRUE(windows.pastes.empty());
    QTRY_COMPARE(windows.pastes.size(), std::size_t(1));
    EXPECT_EQ(windows.pastes[0], Keys::controlV);
    EXPECT_EQ(clipboardText(), QStringLiteral("hello, world"));
    EXPECT_TRUE(marked());
}

TEST_F(InsertTextTest, TerminalsGetShiftInsert) {
    windows.classes[kEditor] = "XTerm";
    controller->show();
    controller->launcher().insertIntoPreviousApplication("ls -l");
    QTRY_COMPARE(windows.pastes.size(), std::size_t(1));
    EXPECT_EQ(windows.pastes[0], Keys::shiftInsert);
    EXPECT_EQ(clipboardText(), QStringLiteral("ls -l"));
}

TEST_F(InsertTextTest, AnotherWindowInFrontOnlyCopies) {
    controller->show();
    controller->launcher().insertIntoPreviousApplication("secret plan");
    windows.active = platform::ForeignWindow{0x77, 99};  // the activation did not take
    QTRY_COMPARE(clipboardText(), QStringLiteral("secret plan"));
    EXPECT_TRUE(marked());
    EXPECT_TRUE(windows.pastes.empty());
}

TEST_F(InsertTextTest, AClosedWindowLeavesThePanelOpenWithTheTextCopied) {
    controller->show();
    windows.listed = std::vector<platform::ListedWindow>{};  // the editor has quit
    controller->launcher().insertIntoPreviousApplication("hello");
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(clipboardText(), QStringLiteral("hello"));
    EXPECT_TRUE(marked());
    EXPECT_EQ(peer(controller).footer()->nameText(),
              QStringLiteral("Copied — switch to your app and press Ctrl+V."));
    EXPECT_TRUE(windows.pastes.empty());
}

}  // namespace
}  // namespace tarnix::panel
