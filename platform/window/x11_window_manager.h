// WindowManager over the X server through xcb: EWMH for the window list,
// desktops, states, frame extents, activation and moves; RandR for the
// monitors. It keeps a connection of its own, so the window list can be read
// on a worker thread while the main thread uses Qt's.
#pragma once

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "platform/window/window_manager.h"

namespace tarnix::platform {

class X11WindowManager final : public WindowManager {
  public:
    // Connects to the display of $DISPLAY; `unavailable()` says why when it
    // cannot, or when the session is a Wayland one.
    X11WindowManager();
    ~X11WindowManager() override;
    X11WindowManager(const X11WindowManager&) = delete;
    X11WindowManager& operator=(const X11WindowManager&) = delete;

    std::optional<std::string> unavailable() const override;
    std::optional<std::vector<ManagedWindow>> windows() override;
    std::vector<Screen> screens() override;
    std::optional<ManagedWindow> focusedWindow(std::int64_t pid) override;
    bool raise(std::uint32_t window) override;
    bool setFrame(std::uint32_t window, const Rect& frame) override;

  private:
    struct Extents {
        std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
    };
    // The top-left-origin rectangles of the monitors, primary first.
    std::vector<Rect> monitors();
    // X server rectangle (top-left origin) to the layouts' coordinates and back.
    Rect fromServer(const Rect& r, const Rect& primary) const;
    Rect toServer(const Rect& r, const Rect& primary) const;
    Extents extents(xcb_window_t window);
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                    std::uint32_t d2, std::uint32_t d3 = 0, std::uint32_t d4 = 0);
    std::uint32_t cardinal(xcb_window_t window, xcb_atom_t property, std::uint32_t fallback);

    // Interned once at the start: read from both threads afterwards.
    struct Atoms;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    Rect rootRect_;
    std::optional<std::string> unavailable_;
    std::unique_ptr<Atoms> atoms_;
};

}  // namespace tarnix::platform
