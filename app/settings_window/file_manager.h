// FileManager: what the settings tabs ask of the desktop's file manager.
// Main thread only.
#pragma once

#include <string>

namespace tarnix::settings_window {

class FileManager {
  public:
    virtual ~FileManager() = default;
    // Shows a file (or a folder) selected in its folder.
    virtual void reveal(const std::string& path) = 0;
    // Opens a folder.
    virtual void openFolder(const std::string& path) = 0;
};

}  // namespace tarnix::settings_window
