// What the search panel needs of the window manager: marking its window as
// a sticky, taskbar-less floating panel, giving it the focus with the
// timestamp of the key press that asked for it (so the window manager's
// focus-stealing prevention lets it through), knowing which window had the
// focus before, and handing the focus back to it on dismiss.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnix::platform {

struct ForeignWindow {
    std::uint32_t id = 0;  // X window id
    std::int64_t pid = 0;  // its _NET_WM_PID, 0 when unknown
    bool operator==(const ForeignWindow&) const = default;
};

// One window of the window manager's list, with its title.
struct ListedWindow {
    ForeignWindow window;
    std::string title;  // _NET_WM_NAME, else WM_NAME; may be empty
    bool operator==(const ListedWindow&) const = default;
};

class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // The window that has the focus now (EWMH _NET_ACTIVE_WINDOW); none when
    // there is none or the window manager does not say.
    virtual std::optional<ForeignWindow> activeWindow() = 0;
    // Sticky on every desktop, no taskbar or pager entry, above others.
    virtual void prepareFloatingPanel(std::uintptr_t window) = 0;
    // Asks the window manager to raise and focus a window; timestamp 0
    // means "now". Answers false when it could not be asked.
    virtual bool activate(std::uintptr_t window, std::uint32_t timestamp) = 0;
    // Whether a compositing manager runs (translucent corners show as such;
    // without one the panel is shaped with a mask instead).
    virtual bool hasCompositor() = 0;
    // The managed windows (EWMH _NET_CLIENT_LIST) in the window manager's
    // order; none when the list cannot be read.
    virtual std::optional<std::vector<ListedWindow>> windowList() { return std::nullopt; }
    // The class part of a window's WM_CLASS ("XTerm", "org.gnome.Nautilus");
    // empty when unknown.
    virtual std::string windowClass(std::uint32_t /*window*/) { return {}; }
    // Asks the window manager to close a window politely (EWMH
    // _NET_CLOSE_WINDOW: the application may ask about unsaved work).
    virtual bool closeWindow(std::uint32_t /*window*/) { return false; }
    // The keys of a real paste, pressed and released through XTest into the
    // window that has the focus: Ctrl+V, or Shift+Insert for terminals.
    enum class PasteKeys { controlV, shiftInsert };
    virtual bool sendPaste(PasteKeys /*keys*/) { return false; }
};

}  // namespace tarnix::platform
