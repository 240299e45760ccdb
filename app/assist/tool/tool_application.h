// The application object of tarnix-assist. `ask --window` shows a window and
// gets a widgets application; every other command runs without a display,
// on a GUI application of the offscreen platform: the document loader draws
// pictures and SVG files (whose text needs the font database a GUI
// application holds) before it reads their text.
#pragma once

#include <QCoreApplication>

#include <memory>

namespace tarnix::assist::tool {

// `argc` must outlive the application, as Qt requires.
std::unique_ptr<QCoreApplication> makeToolApplication(int& argc, char** argv);

}  // namespace tarnix::assist::tool
