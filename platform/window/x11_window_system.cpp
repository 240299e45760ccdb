/*
 * Carries out the search panel's requests over a borrowed xcb connection. Queries read properties
 * and wait for each reply, while changes go as client messages to the root window and are flushed
 * at once without waiting for the window manager. A paste takes a third path, as key events faked
 * through XTest. Methods check the connection, and where needed the root and window id, before
 * asking the server anything.
 */
#include "platform/window/x11_window_system.h"

#include "platform/window/xcb_util.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <X11/keysym.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace tarnix::platform {

using xcb::take;

namespace {

// The action word of a _NET_WM_STATE message: 1 adds the named state.
constexpr std::uint32_t kNetWmStateAdd = 1;
// Marks a request as coming from an ordinary application, which lets the window manager weigh it
// against focus-stealing prevention.
constexpr std::uint32_t kSourceApplication = 1;
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;

}  // namespace

X11WindowSystem::X11WindowSystem(xcb_connection_t* connection) : c_(connection) {
    if (!c_) return;
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Takes the root of the first screen. Without one root_ stays 0, which the methods that need a
    // root treat like a missing connection.
    if (it.rem > 0) root_ = it.data->root;
}

// Interns on every call and waits for the reply, so each use costs a round trip; look an atom up
// before a loop rather than inside it. The atom is created if the server does not have it yet.
xcb_atom_t X11WindowSystem::atom(const char* name) {
    auto reply = take(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::optional<ForeignWindow> X11WindowSystem::activeWindow() {
    if (!c_ || !root_) return std::nullopt;
    auto active = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1),
        nullptr));
    if (!active || xcb_get_property_value_length(active.get()) < 4) return std::nullopt;
    ForeignWindow w;
    std::memcpy(&w.id, xcb_get_property_value(active.get()), 4);
    // The property can be present and hold 0, meaning that no window has the focus.
    if (w.id == 0) return std::nullopt;
    auto pid = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w.id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr));
    // The process id is optional: without it the window is still returned, with pid 0.
    if (pid && xcb_get_property_value_length(pid.get()) >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(pid.get()), 4);
        w.pid = value;
    }
    return w;
}

void X11WindowSystem::sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                                 std::uint32_t d1, std::uint32_t d2) {
    xcb::sendToRoot(c_, root_, window, type, {d0, d1, d2, 0, 0});
}

void X11WindowSystem::prepareFloatingPanel(std::uintptr_t window) {
    if (!c_ || !root_ || !window) return;
    const auto w = static_cast<xcb_window_t>(window);
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t states[] = {atom("_NET_WM_STATE_STICKY"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom("_NET_WM_STATE_SKIP_PAGER"), atom("_NET_WM_STATE_ABOVE")};
    // Before mapping the property is read by the window manager; after
    // mapping only client messages count. Do both.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, 4, states);
    const std::uint32_t desktop = kAllDesktops;
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL,
                        32, 1, &desktop);
    // One message per state; the 0 fills the slot for a second state in the same message.
    for (xcb_atom_t s : states) sendToRoot(w, state, kNetWmStateAdd, s, 0);
    sendToRoot(w, atom("_NET_WM_DESKTOP"), kAllDesktops, 0, 0);
    xcb_flush(c_);
}

bool X11WindowSystem::activate(std::uintptr_t window, std::uint32_t timestamp) {
    if (!c_ || !root_ || !window) return false;
    const auto w = static_cast<xcb_window_t>(window);
    // The timestamp is that of the user action behind the request; window managers may refuse the
    // focus if it is older than the last activity elsewhere.
    sendToRoot(w, atom("_NET_ACTIVE_WINDOW"), kSourceApplication, timestamp, 0);
    xcb_flush(c_);
    // True means that the request was sent, not that the window has the focus.
    return true;
}

bool X11WindowSystem::hasCompositor() {
    if (!c_) return false;
    // A compositing manager announces itself by owning the selection _NET_WM_CM_Sn for screen n;
    // the name here is for screen 0, matching the root chosen in the constructor.
    auto owner = take(xcb_get_selection_owner_reply(
        c_, xcb_get_selection_owner(c_, atom("_NET_WM_CM_S0")), nullptr));
    return owner && owner->owner != XCB_NONE;
}

std::string X11WindowSystem::title(xcb_window_t window) {
    // Tries the UTF-8 title first and falls back to the older property, taken in any encoding. An
    // empty title counts as missing. The length is in 32-bit units, so at most 4096 bytes are
    // read.
    for (const auto& [name, type] : {std::pair{"_NET_WM_NAME", atom("UTF8_STRING")},
                                     std::pair{"WM_NAME", xcb_atom_t(XCB_ATOM_ANY)}}) {
        auto reply = take(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window, atom(name), type, 0, 1024), nullptr));
        if (!reply) continue;
        const int length = xcb_get_property_value_length(reply.get());
        if (length > 0)
            return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               std::size_t(length));
    }
    return {};
}

std::optional<std::vector<ListedWindow>> X11WindowSystem::windowList() {
    if (!c_ || !root_) return std::nullopt;
    auto list = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096),
        nullptr));
    // An absent property means that no list is published; a present but empty one gives an empty
    // vector.
    if (!list || list->type == XCB_ATOM_NONE) return std::nullopt;
    const int count = xcb_get_property_value_length(list.get()) / 4;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    std::vector<ListedWindow> out;
    for (int i = 0; i < count; ++i) {
        ListedWindow w;
        w.window.id = ids[i];
        // Each window costs its own round trips here. One that closes during the loop stays in the
        // result, with pid 0 and an empty title.
        auto pid = take(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, ids[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (pid && xcb_get_property_value_length(pid.get()) >= 4) {
            std::uint32_t value = 0;
            std::memcpy(&value, xcb_get_property_value(pid.get()), 4);
            w.window.pid = value;
        }
        w.title = title(ids[i]);
        out.push_back(std::move(w));
    }
    return out;
}

std::string X11WindowSystem::windowClass(std::uint32_t window) {
    if (!c_ || !window) return {};
    auto reply = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
    if (!reply) return {};
    const int length = xcb_get_property_value_length(reply.get());
    if (length <= 0) return {};
    // Two NUL-terminated strings: the instance, then the class.
    const std::string both(static_cast<const char*>(xcb_get_property_value(reply.get())),
                           std::size_t(length));
    const std::size_t nul = both.find('\0');
    if (nul == std::string::npos) return {};
    // For "xterm\0XTerm\0" this takes "XTerm\0" from position 6, and the next line cuts it at the
    // closing NUL. A value with no NUL has no class part and gives an empty string above.
    std::string cls = both.substr(nul + 1);
    if (const std::size_t end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    return cls;
}

bool X11WindowSystem::closeWindow(std::uint32_t window) {
    if (!c_ || !root_ || !window) return false;
    // Here the timestamp comes first and the source second, the reverse of _NET_ACTIVE_WINDOW.
    sendToRoot(window, atom("_NET_CLOSE_WINDOW"), XCB_CURRENT_TIME, kSourceApplication, 0);
    xcb_flush(c_);
    return true;
}

bool X11WindowSystem::sendPaste(PasteKeys keys) {
    if (!c_ || !root_) return false;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(
        xcb_key_symbols_alloc(c_), &xcb_key_symbols_free);
    if (!symbols) return false;
    // XTest takes physical key codes, which depend on the keyboard layout, so look each symbol up
    // in the current mapping. The first code is used; the list is allocated with malloc and must
    // be freed.
    auto code = [&symbols](xcb_keysym_t sym) -> xcb_keycode_t {
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
            xcb_key_symbols_get_keycode(symbols.get(), sym), &std::free);
        return codes ? *codes : XCB_NO_SYMBOL;
    };
    const bool shift = keys == PasteKeys::shiftInsert;
    const xcb_keycode_t modifier = code(shift ? XK_Shift_L : XK_Control_L);
    const xcb_keycode_t key = code(shift ? XK_Insert : XK_v);
    // Both codes are checked before any key is pressed, so a layout lacking one of them sends
    // nothing.
    if (modifier == XCB_NO_SYMBOL || key == XCB_NO_SYMBOL) return false;
    // The modifier goes down first and comes up last, so that it is held for the whole of the
    // key's press and release.
    const std::pair<std::uint8_t, xcb_keycode_t> sequence[] = {{XCB_KEY_PRESS, modifier},
                                                               {XCB_KEY_PRESS, key},
                                                               {XCB_KEY_RELEASE, key},
                                                               {XCB_KEY_RELEASE, modifier}};
    for (const auto& [type, keycode] : sequence) {
        // Waits for the server's answer to each event; a null result means it was accepted.
        auto error = take(xcb_request_check(
            c_,
            xcb_test_fake_input_checked(c_, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)));
        if (error) return false;
    }
    xcb_flush(c_);
    return true;
}

}  // namespace tarnix::platform
