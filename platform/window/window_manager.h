// What the window layouts and the window switcher need of the window
// manager: the windows of other applications with their frames, the screens
// with the part of each that windows may use, raising a window, and moving
// and resizing one.
//
// Coordinates are the layouts' own: the origin is the bottom left corner of
// the primary screen and y grows upwards. The X11 layer converts from the
// server's top-left origin once, here, so nothing above it ever flips a y.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool contains(double px, double py) const {
        return px >= x && px < maxX() && py >= y && py < maxY();
    }
    bool intersects(const Rect& o) const {
        return x < o.maxX() && o.x < maxX() && y < o.maxY() && o.y < maxY() && width > 0 &&
               height > 0 && o.width > 0 && o.height > 0;
    }
    bool operator==(const Rect&) const = default;
};

// One window of another application as the window manager lists it.
struct ManagedWindow {
    std::uint32_t id = 0;
    std::string title;     // _NET_WM_NAME, else WM_NAME; may be empty
    std::string appName;   // the class of WM_CLASS, else its instance; may be empty
    std::int64_t pid = 0;  // _NET_WM_PID; 0 when unknown
    Rect frame;            // the outer frame, decorations included
    bool hidden = false;   // minimized (or otherwise not shown)
    bool onCurrentDesktop = true;
    std::string appInstance{};  // the instance of WM_CLASS; may be empty
    bool operator==(const ManagedWindow&) const = default;
};

struct Screen {
    Rect frame;    // the whole monitor
    Rect visible;  // without panels and docks (the work area)
    bool operator==(const Screen&) const = default;
};

class WindowManager {
  public:
    virtual ~WindowManager() = default;

    // Why windows cannot be listed or moved here (a Wayland session), or
    // none when they can.
    virtual std::optional<std::string> unavailable() const = 0;
    // The managed windows, front to back; none when the list cannot be read.
    virtual std::optional<std::vector<ManagedWindow>> windows() = 0;
    // The screens, the primary one first; empty when none can be read.
    virtual std::vector<Screen> screens() = 0;
    // The focused window of the process: the active window when it is one of
    // the process's, else its frontmost window.
    virtual std::optional<ManagedWindow> focusedWindow(std::int64_t pid) = 0;
    // Raises the window and gives it the focus; false when it is gone.
    virtual bool raise(std::uint32_t window) = 0;
    // Moves and resizes the window's outer frame to `frame` (taking it out
    // of the maximized state first); false when it is gone.
    virtual bool setFrame(std::uint32_t window, const Rect& frame) = 0;
};

}  // namespace tarnix::platform
