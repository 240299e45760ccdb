// A real paste on a private Xvfb with openbox: the window of another process
// that had the focus before the panel gets it back and receives the text
// through the clipboard and XTest keys (Ctrl+V into a Qt text field,
// Shift+Insert into xterm). Skips when Xvfb, openbox or xterm is missing.
#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <string>

#include "core/test_support.h"
#include "panel/panel_controller.h"
#include "panel/panel_launcher.h"
#include "panel/panel_x11_test_support.h"
#include "panel/tarnix_panel.h"

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace tarnix::panel {
namespace {

using x11test::Background;
using x11test::kDeadlineMs;

class PasteTest : public x11test::PanelFixture {
  protected:
    // Waits until the target's window (by its WM_CLASS) has the focus.
    bool targetActive(const std::string& windowClass) {
        return QTest::qWaitFor(
            [&] {
                const auto w = windows->activeWindow();
                return w && windows->windowClass(w->id) == windowClass;
            },
            kDeadlineMs);
    }

    // Shows the panel over the foreign window, inserts, and waits for the
    // text to arrive in the file the target writes.
    void insertAndExpect(const std::string& windowClass, const std::string& file,
                         const std::string& text) {
        ASSERT_TRUE(targetActive(windowClass));
        makeController();
        controller->show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return controller->panel()->isActiveWindow(); }, kDeadlineMs));
        controller->launcher().insertIntoPreviousApplication(text);
        EXPECT_FALSE(controller->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return enginetest::slurp(file) == text; }, kDeadlineMs))
            << "received: \"" << enginetest::slurp(file) << "\"";
    }
};

TEST_F(PasteTest, PastesIntoAQtTextFieldOfAnotherProcess) {
    if (!ready()) return;
    const std::string out = tmp / "field.txt";
    Background target({TARNIX_PASTE_TARGET, out});
    ASSERT_TRUE(target.started());
    insertAndExpect("paste_target_fixture", out, "pasted, not typed");
}

TEST_F(PasteTest, PastesIntoXterm) {
    if (!ready()) return;
    if (session->server().run({"sh", "-c", "command -v xterm >/dev/null"}) != 0)
        GTEST_SKIP() << "xterm is not installed (apt-get install xterm)";
    const std::string out = tmp / "xterm.txt";
    const std::string text = "echo hello";
    // Without a line end the terminal's line discipline would hold the text back.
    Background xterm({"xterm", "-e", "sh", "-c",
                      "stty -icanon; head -c " + std::to_string(text.size()) + " > '" + out + "'"});
    ASSERT_TRUE(xterm.started());
    insertAndExpect("XTerm", out, text);
}

}  // namespace
}  // namespace tarnix::panel
