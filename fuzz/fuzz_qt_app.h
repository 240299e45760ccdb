// For a target whose reader needs Qt's application object: made once before
// the first input, a QGuiApplication on the offscreen platform (image
// readers, fonts and the clipboard work without a screen). Included by the
// target's one source file, since it defines libFuzzer's start-up hook.
#pragma once

#include <QGuiApplication>
#include <QString>

#include <cstdint>
#include <string>

#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

namespace tarnix::fuzz {

// A settings file of a name not used before in this run, in an emptied
// folder: QSettings keeps what it read of a file by its name, and would
// answer a later input from an earlier one.
inline QString freshSettingsFile() {
    static std::uint64_t run = 0;
    return QString::fromStdString(freshScratchFolder("defaults") + "/defaults-" +
                                  std::to_string(++run) + ".ini");
}

}  // namespace tarnix::fuzz
