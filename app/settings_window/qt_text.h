#pragma once

#include <QString>

#include <string>

namespace tarnix::settings_window {

// The settings records hold UTF-8 strings; the tabs and their controllers
// show them as QStrings. One helper for the folder, so its files can share a
// unity batch.
inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace tarnix::settings_window
