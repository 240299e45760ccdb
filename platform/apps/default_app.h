// The application the desktop opens a file with, through GIO: the content
// type is guessed from the file name alone (the file is not read), and the
// default application for that type is looked up in the desktop's MIME
// associations.
//
// GIO reads the desktop entries once and keeps them; warmUp() does that
// first read on a worker thread, so that later look-ups on the main thread
// do not touch the disk.
#pragma once

#include <optional>
#include <string>

namespace tarnix::platform {

struct DefaultApp {
    std::string name;      // the application's display name ("Text Editor")
    std::string iconName;  // a freedesktop icon name, or empty
};

std::optional<DefaultApp> defaultAppForFile(const std::string& path);

// Starts GIO's first read of the application entries on a worker thread.
void warmUpDefaultApps();

}  // namespace tarnix::platform
