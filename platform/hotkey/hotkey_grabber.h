// HotkeyGrabber: one system-wide key chord and its presses.
//
// A chord is a stored key code and stored modifiers (key_table.h). At most
// one chord is grabbed at a time: grab() replaces nothing, the caller
// ungrabs first. Presses reach the press handler on the thread that calls
// dispatchPending(), with the X server's time of the press (for focusing a
// window on behalf of the user). Not thread-safe; one thread drives it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tarnix::platform::hotkey {

enum class GrabStatus {
    ok,
    inUse,        // another program holds the chord (X11 BadAccess)
    unknownKey,   // the key has no place in the table or on this keyboard
    unavailable,  // no X display, or a session that allows no global grab
    failed,       // any other refusal
};

struct GrabResult {
    GrabStatus status = GrabStatus::ok;
    // The X11 error code for inUse and failed, else 0.
    int errorCode = 0;
    // For unavailable: what the user can do instead.
    std::string message;
};

class HotkeyGrabber {
  public:
    using PressHandler = std::function<void(std::uint32_t time)>;

    virtual ~HotkeyGrabber() = default;

    virtual GrabResult grab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    // Releases the grabbed chord, if any.
    virtual void ungrab() = 0;
    virtual void setPressHandler(PressHandler handler) = 0;
    // The descriptor to watch for readability, -1 when there is none.
    virtual int fd() const = 0;
    // Reads what arrived and calls the press handler for each press.
    virtual void dispatchPending() = 0;
};

}  // namespace tarnix::platform::hotkey
