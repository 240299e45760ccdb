// The X11 hotkey: XGrabKey on the root window through its own xcb
// connection, once for each combination of NumLock and CapsLock so that the
// chord works whatever their state. A grab another client holds is refused
// by the server with BadAccess and reported as inUse (with every variant
// already taken released again).
//
// Wayland sessions (WAYLAND_DISPLAY set) allow no global grab, even through
// XWayland: grab() reports unavailable and tells the user to bind
// "tarnix --toggle" in the desktop's keyboard settings.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/hotkey/hotkey_grabber.h"

namespace tarnix::platform::hotkey {

class XcbHotkeyGrabber final : public HotkeyGrabber {
  public:
    // `display` empty: $DISPLAY. The connection is opened on first grab.
    explicit XcbHotkeyGrabber(std::string display = {});
    ~XcbHotkeyGrabber() override;

    GrabResult grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void ungrab() override;
    void setPressHandler(PressHandler handler) override;
    int fd() const override;
    void dispatchPending() override;

    // The keysym of an X11 keycode without modifiers (its first level), as
    // the grab looks keys up; nothing without a display or for a keycode
    // that carries none.
    std::optional<std::uint32_t> baseKeysym(std::uint32_t x11Keycode);

    static constexpr const char* kWaylandMessage =
        "Global shortcuts are not available in a Wayland session. Bind \"tarnix --toggle\" to a "
        "shortcut in "
        "the desktop's keyboard settings.";
    static constexpr const char* kNoDisplayMessage =
        "No X display is available, so the global shortcut cannot be registered. Bind \"tarnix "
        "--toggle\" to a "
        "shortcut in the desktop's keyboard settings.";

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnix::platform::hotkey
