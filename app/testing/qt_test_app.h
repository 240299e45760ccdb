// The one Qt application object of a test program, made on first use.
#pragma once

#include <QCoreApplication>

namespace tarnix::qt_test {

inline QCoreApplication& qtTestApp() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

}  // namespace tarnix::qt_test
