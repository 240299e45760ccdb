/*
 * Picks the Qt application class from the raw arguments, before any Qt application exists to parse
 * them.
 */
#include "assist/tool/tool_application.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstring>

namespace tarnix::assist::tool {
namespace {

bool wantsWindow(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "ask") != 0) return false;
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--window") == 0) return true;
    return false;
}

}  // namespace

std::unique_ptr<QCoreApplication> makeToolApplication(int& argc, char** argv) {
    if (wantsWindow(argc, argv)) return std::make_unique<QApplication>(argc, argv);
    // Set before the construction below, which reads it, and replaces any platform the environment
    // names.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace tarnix::assist::tool
