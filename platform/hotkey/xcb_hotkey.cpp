/*
 * Holds one key chord on the X root window and reports its presses. A grab turns the stored
 * shortcut into a keycode and modifier mask, asks the server for it once per lock-key variant and
 * records the accepted variants in State, against which dispatchPending later matches incoming
 * events. The connection opens on the first grab or baseKeysym call. Nothing here waits for
 * events, so the caller has to poll fd and call dispatchPending.
 */
#include "platform/hotkey/xcb_hotkey.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "platform/hotkey/key_table.h"

namespace tarnix::platform::hotkey {

namespace {

constexpr int kBadAccess = 10;

// xcb hands out replies, errors, events and keycode lists from malloc, so they go back through
// free, not delete.
template <class T>
struct FreeDeleter {
    void operator()(T* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

}  // namespace

struct XcbHotkeyGrabber::State {
    std::string display;
    xcb_connection_t* connection = nullptr;
    xcb_key_symbols_t* symbols = nullptr;
    xcb_window_t root = 0;
    std::uint16_t numLock = 0;
    // The grab in force: one keycode, the chord's modifiers and the variants
    // taken with NumLock and CapsLock.
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
    // Lists exactly the variants the server accepted for the current `keycode` and `modifiers`;
    // empty means no chord is held. Those two fields may change only while this is empty, or
    // releaseGrabs would name the wrong chord.
    std::vector<std::uint16_t> grabbed;
    PressHandler onPress;

    ~State() {
        if (symbols != nullptr) xcb_key_symbols_free(symbols);
        if (connection != nullptr) xcb_disconnect(connection);
    }

    bool connect() {
        if (connection != nullptr) return true;
        xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        // xcb_connect returns an object even on failure, so the error path still has to disconnect
        // it. `connection` stays null then, and the next call tries again.
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            return false;
        }
        connection = c;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        symbols = xcb_key_symbols_alloc(c);
        numLock = modifierOf(XK_Num_Lock);
        return true;
    }

    // The modifier bit that carries `keysym` (NumLock varies by keyboard).
    std::uint16_t modifierOf(xcb_keysym_t keysym) {
        std::unique_ptr<xcb_keycode_t, FreeDeleter<xcb_keycode_t>> codes(
            xcb_key_symbols_get_keycode(symbols, keysym));
        if (!codes) return 0;
        Reply<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(
            connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!map) return 0;
        const xcb_keycode_t* keys = xcb_get_modifier_mapping_keycodes(map.get());
        const int perModifier = map->keycodes_per_modifier;
        // The map is eight rows, Shift to Mod5, of `perModifier` keycodes each, with 0 in unused
        // slots. A NumLock keycode found in row 4 gives 1 << 4 = 0x10; a keysym in no row gives 0.
        for (int mod = 0; mod < 8; ++mod) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t k = keys[mod * perModifier + i];
                if (k == 0) continue;
                for (const xcb_keycode_t* c = codes.get(); *c != XCB_NO_SYMBOL; ++c)
                    if (*c == k) return static_cast<std::uint16_t>(1u << mod);
            }
        }
        return 0;
    }

    // A core grab matches the modifier state exactly, hence one grab per lock state. With NumLock
    // on 0x10 this gives 0, 0x02, 0x10 and 0x12; with no NumLock modifier just 0 and 0x02.
    std::vector<std::uint16_t> variants() const {
        std::vector<std::uint16_t> out{0, kXLock};
        if (numLock != 0) {
            out.push_back(numLock);
            out.push_back(static_cast<std::uint16_t>(numLock | kXLock));
        }
        return out;
    }

    void releaseGrabs() {
        for (std::uint16_t extra : grabbed)
            xcb_ungrab_key(connection, keycode, root,
                           static_cast<std::uint16_t>(modifiers | extra));
        const bool hadGrabs = !grabbed.empty();
        grabbed.clear();
        if (connection == nullptr || !hadGrabs) return;
        // One round trip: the server has released the chord before this
        // returns, so another client (or our next grab) may take it at once.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

XcbHotkeyGrabber::XcbHotkeyGrabber(std::string display) : state_(std::make_unique<State>()) {
    state_->display = std::move(display);
}

XcbHotkeyGrabber::~XcbHotkeyGrabber() {
    ungrab();
}

GrabResult XcbHotkeyGrabber::grab(std::uint32_t keyCode, std::uint32_t modifiers) {
    State& s = *state_;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0')
        return {GrabStatus::unavailable, 0, kWaylandMessage};
    if (!s.connect()) return {GrabStatus::unavailable, 0, kNoDisplayMessage};
    // The old chord goes before the new key is looked up, so an unknownKey result leaves nothing
    // grabbed, while the Wayland return above leaves an earlier grab in force.
    s.releaseGrabs();

    const std::optional<std::uint32_t> keysym = keysymForKeyCode(keyCode);
    if (!keysym) return {GrabStatus::unknownKey, 0, {}};
    std::unique_ptr<xcb_keycode_t, FreeDeleter<xcb_keycode_t>> codes(
        xcb_key_symbols_get_keycode(s.symbols, *keysym));
    if (!codes || *codes == XCB_NO_SYMBOL) return {GrabStatus::unknownKey, 0, {}};
    // When several keycodes carry the keysym, only the first is grabbed.
    s.keycode = *codes;
    s.modifiers = x11Modifiers(modifiers);

    // Send every variant, then collect the answers: one round trip.
    const std::vector<std::uint16_t> variants = s.variants();
    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint16_t extra : variants) {
        cookies.push_back(xcb_grab_key_checked(
            s.connection, 1, s.root, static_cast<std::uint16_t>(s.modifiers | extra), s.keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    int error = 0;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        Reply<xcb_generic_error_t> e(xcb_request_check(s.connection, cookies[i]));
        if (e) {
            if (error == 0) error = e->error_code;
        } else {
            s.grabbed.push_back(variants[i]);
        }
    }
    // The first error decides the status. A partial success is undone, so the chord is held in all
    // its lock variants or not at all.
    if (error != 0) {
        s.releaseGrabs();
        return {error == kBadAccess ? GrabStatus::inUse : GrabStatus::failed, error, {}};
    }
    return {};
}

void XcbHotkeyGrabber::ungrab() {
    if (state_->connection != nullptr) state_->releaseGrabs();
}

void XcbHotkeyGrabber::setPressHandler(PressHandler handler) {
    state_->onPress = std::move(handler);
}

std::optional<std::uint32_t> XcbHotkeyGrabber::baseKeysym(std::uint32_t x11Keycode) {
    State& s = *state_;
    if (x11Keycode > 255 || !s.connect()) return std::nullopt;
    const xcb_keysym_t sym =
        xcb_key_symbols_get_keysym(s.symbols, static_cast<xcb_keycode_t>(x11Keycode), 0);
    if (sym == XCB_NO_SYMBOL) return std::nullopt;
    return sym;
}

int XcbHotkeyGrabber::fd() const {
    return state_->connection != nullptr ? xcb_get_file_descriptor(state_->connection) : -1;
}

void XcbHotkeyGrabber::dispatchPending() {
    State& s = *state_;
    if (s.connection == nullptr) return;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(s.connection)) {
        Reply<xcb_generic_event_t> event(raw);
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) continue;
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event.get());
        // Both lock bits are removed, and 0xff drops the pointer-button bits above the eight
        // modifiers. Ctrl+Alt with CapsLock on arrives as 0x0E and becomes 0x0C, equal to the
        // stored modifiers. The check for an empty `grabbed` discards presses still queued from a
        // chord already released, even when the handler itself ungrabs.
        const std::uint16_t relevant =
            press->state & static_cast<std::uint16_t>(~(kXLock | s.numLock));
        if (s.grabbed.empty() || press->detail != s.keycode || (relevant & 0xff) != s.modifiers)
            continue;
        if (s.onPress) s.onPress(press->time);
    }
}

}  // namespace tarnix::platform::hotkey
