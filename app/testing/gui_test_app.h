// The one QGuiApplication of a test program that draws (pictures, PDFs)
// without widgets, offscreen, made on first use.
#pragma once

#include <QGuiApplication>

namespace tarnix::qt_test {

inline QGuiApplication& guiTestApp() {
    static int argc = 1;
    static char arg0[] = "tarnix-test";
    static char* argv[] = {arg0, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    return app;
}

}  // namespace tarnix::qt_test
