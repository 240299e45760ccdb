// The program made in a test and driven as a keyboard user drives it: its
// panel, a key to the focused view, the shown view of a kind, and waits for
// what the program does (never a sleep). The base of the fixtures of the
// tests of the whole program; each makes `application` on a home of its own.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "application.h"
#include "chrome/search_field.h"
#include "panel/panel_controller.h"
#include "panel/tarnix_panel.h"

namespace tarnix {

class ProgramKeysTest : public ::testing::Test {
  protected:
    static constexpr int kDeadlineMs = 20000;

    static bool wait(const std::function<bool()>& done) {
        return QTest::qWaitFor(done, kDeadlineMs);
    }
    static bool writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return bool(out);
    }
    panel::SearchField* field() const { return panel->searchField(); }
    QWidget* window() const { return panel->panel(); }
    // A key as the keyboard gives it: to the focused view.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window(), key, modifiers);
    }
    // The shown view of that kind in the panel, if any.
    template <class View>
    View* find() const {
        for (View* view : window()->findChildren<View*>())
            if (view->isVisible()) return view;
        return nullptr;
    }
    template <class View>
    View* focused() const {
        return qobject_cast<View*>(QApplication::focusWidget());
    }

    int argc = 1;
    char arg0[7] = "tarnix";
    char* argv[2] = {arg0, nullptr};
    std::unique_ptr<Application> application;
    panel::PanelController* panel = nullptr;
};

}  // namespace tarnix
