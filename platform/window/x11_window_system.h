// WindowSystem over the X server through xcb and the EWMH properties.
#pragma once

#include <xcb/xcb.h>

#include "platform/window/window_system.h"

namespace tarnix::platform {

class X11WindowSystem final : public WindowSystem {
  public:
    // The connection is borrowed (Qt's own); a null connection answers
    // nothing and asks nothing.
    explicit X11WindowSystem(xcb_connection_t* connection);

    std::optional<ForeignWindow> activeWindow() override;
    void prepareFloatingPanel(std::uintptr_t window) override;
    bool activate(std::uintptr_t window, std::uint32_t timestamp) override;
    bool hasCompositor() override;
    std::optional<std::vector<ListedWindow>> windowList() override;
    std::string windowClass(std::uint32_t window) override;
    bool closeWindow(std::uint32_t window) override;
    bool sendPaste(PasteKeys keys) override;

  private:
    xcb_atom_t atom(const char* name);
    std::string title(xcb_window_t window);
    void sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0, std::uint32_t d1,
                    std::uint32_t d2);

    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

}  // namespace tarnix::platform
