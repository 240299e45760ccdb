// Which desktop applications can open a file, and opening a file with one
// of them, through GIO: the file's content type (from its name and kind,
// without reading it), the applications registered for that type in the
// desktop's MIME associations, the default one among them, and a launch
// that reports whether the application could be started.
//
// Main thread only (GIO keeps its application list per process).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform {

struct AppEntry {
    std::string id;        // the desktop entry id ("org.gnome.TextEditor.desktop")
    std::string name;      // its display name
    std::string iconName;  // a freedesktop icon name, or empty
    bool operator==(const AppEntry&) const = default;
};

class OpenWith {
  public:
    virtual ~OpenWith() = default;
    // The applications registered for the file's type, in the desktop's order.
    virtual std::vector<AppEntry> appsFor(const std::string& path) = 0;
    // The desktop's default application for the file's type, if any.
    virtual std::optional<AppEntry> defaultFor(const std::string& path) = 0;
    // Starts the application with the one file; false when the entry is
    // unknown or the application could not be started.
    virtual bool launch(const std::string& appId, const std::string& path) = 0;
};

// The program of the desktop's default application for a file: its
// executable as the entry names it ("vim", "/usr/bin/emacs") and whether the
// entry runs in a terminal.
struct DefaultProgram {
    std::string name;        // the application's display name
    std::string executable;  // the entry's program
    bool terminal = false;
    bool operator==(const DefaultProgram&) const = default;
};
std::optional<DefaultProgram> defaultProgramFor(const std::string& path);

// Starts the program with the arguments, then the file, in the desktop's
// terminal when asked (GIO chooses it); false when it could not be started.
bool startProgramWithFile(const DefaultProgram& program, const std::vector<std::string>& arguments,
                          const std::string& path);

// Opens the file in the desktop's default application for plain text
// (text/plain), whatever its name says it is: it is never run. False when
// there is no such application or it could not be started.
bool openInTextEditor(const std::string& path);

class GioOpenWith final : public OpenWith {
  public:
    std::vector<AppEntry> appsFor(const std::string& path) override;
    std::optional<AppEntry> defaultFor(const std::string& path) override;
    bool launch(const std::string& appId, const std::string& path) override;
};

}  // namespace tarnix::platform
