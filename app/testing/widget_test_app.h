// The one QApplication of a widget test program, made on first use and
// deleted once the last test has run, while every static is still alive (torn
// down among the exit-time statics it would crash the finished program).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

namespace tarnix::qt_test {

inline QApplication& widgetTestApp() {
    struct Teardown : ::testing::Environment {
        explicit Teardown(QApplication* a) : app(a) {}
        void TearDown() override { delete app; }
        QApplication* app;
    };
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        ::testing::AddGlobalTestEnvironment(new Teardown(a));
        return a;
    }();
    return *app;
}

}  // namespace tarnix::qt_test
