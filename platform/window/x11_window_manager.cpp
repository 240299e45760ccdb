/*
 * Lists, raises and moves other applications' windows over an xcb connection opened in the
 * constructor, which also finds the root window and interns the atoms the other methods use. State
 * is read from properties on the root and on the windows; changes are sent as client messages to
 * the root, for the window manager to carry out. Rectangles stay in server coordinates until
 * fromServer() flips them relative to the primary monitor, and setFrame() goes back through
 * toServer(). Monitors and window lists are not cached but read afresh on each call.
 */
#include "platform/window/x11_window_manager.h"

#include "platform/window/xcb_util.h"

#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace tarnix::platform {

using xcb::take;
namespace {

// The action word of a _NET_WM_STATE message: 0 removes the named states.
constexpr std::uint32_t kStateRemove = 0;
constexpr std::uint32_t kSourcePager = 2;  // a request made for the user, as a pager's
// The _NET_WM_DESKTOP value of a window shown on every desktop.
constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
constexpr std::uint32_t kGravityNorthWest = 1;

// Copies by length rather than up to the first NUL, so the two strings inside WM_CLASS both
// survive. A null reply or an absent property gives an empty string.
std::string propertyText(const xcb_get_property_reply_t* r) {
    if (!r) return {};
    const int length = xcb_get_property_value_length(r);
    if (length <= 0) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(r)),
                       static_cast<std::size_t>(length));
}

// The overlap of monitor `a` with the work area `b`. A monitor of 1920x1080 at 0,0 and a work area
// of 1920x1053 at 0,27 give 1920x1053 at 0,27. Rectangles that merely touch count as not
// overlapping.
Rect intersection(const Rect& a, const Rect& b) {
    const double x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    const double mx = std::min(a.maxX(), b.maxX()), my = std::min(a.maxY(), b.maxY());
    if (mx <= x || my <= y) return a;  // no overlap: the work area says nothing about this monitor
    return {x, y, mx - x, my - y};
}

}  // namespace

struct X11WindowManager::Atoms {
    // The constructor fills these by position, so their order must match its `names` array.
    xcb_atom_t clientListStacking, activeWindow, wmName, utf8, wmPid, wmDesktop, currentDesktop,
        wmState, stateHidden, stateMaxVert, stateMaxHorz, frameExtents, workArea, moveResize;
};

X11WindowManager::X11WindowManager() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    // Tested before connecting, because a Wayland session often offers an X display through
    // XWayland as well, and connecting would succeed there. An empty WAYLAND_DISPLAY counts as
    // unset. Returning here leaves c_ null, which the public methods check first.
    if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0)) {
        unavailable_ =
            "Under Wayland, Tarnix cannot list or move other applications' windows; log in to an "
            "X11 session "
            "to use window switching and layouts";
        return;
    }
    int screen = 0;
    c_ = xcb_connect(nullptr, &screen);
    if (!c_ || xcb_connection_has_error(c_)) {
        unavailable_ = "No X display to list or move windows on";
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // xcb_connect() reports the display's preferred screen as a number; step to that screen to get
    // its root.
    for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        unavailable_ = "No X display to list or move windows on";
        return;
    }
    root_ = it.data->root;
    rootRect_ = {0, 0, double(it.data->width_in_pixels), double(it.data->height_in_pixels)};
    const char* names[] = {"_NET_CLIENT_LIST_STACKING",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "_NET_WM_DESKTOP",
                           "_NET_CURRENT_DESKTOP",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_FRAME_EXTENTS",
                           "_NET_WORKAREA",
                           "_NET_MOVERESIZE_WINDOW"};
    constexpr std::size_t n = sizeof names / sizeof names[0];
    // All requests go out before the first reply is awaited, so the atoms cost about one round
    // trip instead of one each.
    xcb_intern_atom_cookie_t cookies[n];
    for (std::size_t i = 0; i < n; ++i)
        cookies[i] =
            xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t got[n];
    for (std::size_t i = 0; i < n; ++i) {
        auto r = take(xcb_intern_atom_reply(c_, cookies[i], nullptr));
        // A failed reply leaves this atom as none and the others unaffected.
        got[i] = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    }
    atoms_ =
        std::make_unique<Atoms>(Atoms{got[0], got[1], got[2], got[3], got[4], got[5], got[6],
                                      got[7], got[8], got[9], got[10], got[11], got[12], got[13]});
}

X11WindowManager::~X11WindowManager() {
    // xcb_connect() hands back an object even when the connection fails, and that too must be
    // released. The pointer is null only if the constructor returned before connecting.
    if (c_) xcb_disconnect(c_);
}

std::optional<std::string> X11WindowManager::unavailable() const {
    return unavailable_;
}

// Reads the first 32-bit value of a CARDINAL property. The server returns no data when the
// property is absent or has another type, and the length check then turns that into `fallback`.
std::uint32_t X11WindowManager::cardinal(xcb_window_t window, xcb_atom_t property,
                                         std::uint32_t fallback) {
    auto r = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!r || xcb_get_property_value_length(r.get()) < 4) return fallback;
    std::uint32_t v = 0;
    std::memcpy(&v, xcb_get_property_value(r.get()), 4);
    return v;
}

std::vector<Rect> X11WindowManager::monitors() {
    std::vector<Rect> out;
    // The last argument asks for active monitors only.
    auto r = take(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
    if (r) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const Rect m{double(it.data->x), double(it.data->y), double(it.data->width),
                         double(it.data->height)};
            // Callers take front() as the primary monitor. When none is flagged as primary, the
            // first in the server's order takes that place.
            if (it.data->primary)
                out.insert(out.begin(), m);
            else
                out.push_back(m);
        }
    }
    // Keeps the result from being empty, which the front() calls rely on: without a monitor list
    // the whole root window counts as one monitor.
    if (out.empty()) out.push_back(rootRect_);
    return out;
}

// Flips y about the bottom edge of the primary monitor. With a primary of height 1080 at 0,0, a
// rectangle at y 100 with height 300 gets y 1080 - 400 = 680. Monitors left of or below the
// primary get negative coordinates.
Rect X11WindowManager::fromServer(const Rect& r, const Rect& primary) const {
    return {r.x - primary.x, (primary.y + primary.height) - (r.y + r.height), r.width, r.height};
}

// The inverse of fromServer() for the same `primary`: y 680 with height 300 gives 1080 - 980 = 100
// again. The y formula is the same both ways, as a flip undoes itself; only the x offset changes
// sign.
Rect X11WindowManager::toServer(const Rect& r, const Rect& primary) const {
    return {r.x + primary.x, (primary.y + primary.height) - (r.y + r.height), r.width, r.height};
}

std::vector<Screen> X11WindowManager::screens() {
    if (!c_) return {};
    const std::vector<Rect> mons = monitors();
    const std::uint32_t desktop = cardinal(root_, atoms_->currentDesktop, 0);
    std::optional<Rect> work;
    // _NET_WORKAREA holds four values (x, y, width, height) per desktop, and the offset counts
    // 32-bit units: desktop 2 starts at unit 8.
    auto r = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atoms_->workArea, XCB_ATOM_CARDINAL, desktop * 4, 4),
        nullptr));
    if (r && xcb_get_property_value_length(r.get()) >= 16) {
        std::uint32_t v[4];
        std::memcpy(v, xcb_get_property_value(r.get()), 16);
        work = Rect{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
    }
    std::vector<Screen> out;
    for (const Rect& m : mons)
        out.push_back({fromServer(m, mons.front()),
                       fromServer(work ? intersection(m, *work) : m, mons.front())});
    return out;
}

// The decoration widths in the property's own order: left, right, top, bottom. All stay 0 when the
// window manager has not set them, so the outer frame then equals the client area.
X11WindowManager::Extents X11WindowManager::extents(xcb_window_t window) {
    Extents e;
    auto r = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, window, atoms_->frameExtents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (r && xcb_get_property_value_length(r.get()) >= 16) {
        std::uint32_t v[4];
        std::memcpy(v, xcb_get_property_value(r.get()), 16);
        e = {v[0], v[1], v[2], v[3]};
    }
    return e;
}

std::optional<std::vector<ManagedWindow>> X11WindowManager::windows() {
    if (!c_) return std::nullopt;
    auto list = take(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, root_, atoms_->clientListStacking, XCB_ATOM_WINDOW, 0, 8192),
        nullptr));
    // An absent property means the list is unknown, which differs from a present but empty list:
    // that one gives an empty vector.
    if (!list || list->type == XCB_ATOM_NONE) return std::nullopt;
    const int count = xcb_get_property_value_length(list.get()) / 4;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const std::uint32_t current = cardinal(root_, atoms_->currentDesktop, 0);
    // Read once, so that all frames in this list are converted against the same primary monitor.
    const Rect primary = monitors().front();

    // Every request first, then every reply: one round trip for the list.
    struct Cookies {
        xcb_get_property_cookie_t name, legacyName, wmClass, pid, desktop, state, extents;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(static_cast<std::size_t>(count));
    for (int i = count - 1; i >= 0; --i) {  // the stacking list runs bottom to top
        const xcb_window_t w = ids[i];
        cookies.push_back(
            {xcb_get_property(c_, 0, w, atoms_->wmName, atoms_->utf8, 0, 1024),
             xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024),
             xcb_get_property(c_, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
             xcb_get_property(c_, 0, w, atoms_->wmPid, XCB_ATOM_CARDINAL, 0, 1),
             xcb_get_property(c_, 0, w, atoms_->wmDesktop, XCB_ATOM_CARDINAL, 0, 1),
             xcb_get_property(c_, 0, w, atoms_->wmState, XCB_ATOM_ATOM, 0, 64),
             xcb_get_property(c_, 0, w, atoms_->frameExtents, XCB_ATOM_CARDINAL, 0, 4),
             xcb_get_geometry(c_, w), xcb_translate_coordinates(c_, w, root_, 0, 0)});
    }
    std::vector<ManagedWindow> out;
    for (std::size_t k = 0; k < cookies.size(); ++k) {
        const Cookies& ck = cookies[k];
        ManagedWindow mw;
        // Undoes the reversal of the request loop: with three windows, k = 0 belongs to ids[2],
        // the topmost.
        mw.id = ids[count - 1 - static_cast<int>(k)];
        auto name = take(xcb_get_property_reply(c_, ck.name, nullptr));
        auto legacy = take(xcb_get_property_reply(c_, ck.legacyName, nullptr));
        auto wmClass = take(xcb_get_property_reply(c_, ck.wmClass, nullptr));
        auto pid = take(xcb_get_property_reply(c_, ck.pid, nullptr));
        auto desktop = take(xcb_get_property_reply(c_, ck.desktop, nullptr));
        auto state = take(xcb_get_property_reply(c_, ck.state, nullptr));
        auto ext = take(xcb_get_property_reply(c_, ck.extents, nullptr));
        auto geometry = take(xcb_get_geometry_reply(c_, ck.geometry, nullptr));
        auto origin = take(xcb_translate_coordinates_reply(c_, ck.origin, nullptr));
        // Checked only after every reply for this window has been taken, so none is left waiting
        // in the connection. Without geometry or origin there is no frame to report.
        if (!geometry || !origin) continue;  // gone meanwhile
        mw.title = propertyText(name.get());
        if (mw.title.empty()) mw.title = propertyText(legacy.get());
        // WM_CLASS holds "instance\0class\0": the class names the application.
        const std::string cls = propertyText(wmClass.get());
        const std::size_t nul = cls.find('\0');
        // For "xterm\0XTerm\0" the first NUL is at 5, so the class is read from 6 and the instance
        // is "xterm". If nothing follows the first NUL, the name falls back to the instance.
        if (nul != std::string::npos && nul + 1 < cls.size())
            mw.appName = std::string(cls.c_str() + nul + 1);
        mw.appInstance = std::string(cls.c_str());
        if (mw.appName.empty()) mw.appName = mw.appInstance;
        if (pid && xcb_get_property_value_length(pid.get()) >= 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, xcb_get_property_value(pid.get()), 4);
            mw.pid = v;
        }
        if (desktop && xcb_get_property_value_length(desktop.get()) >= 4) {
            std::uint32_t v = 0;
            std::memcpy(&v, xcb_get_property_value(desktop.get()), 4);
            // A window without a desktop property keeps the default and counts as being on the
            // current one.
            mw.onCurrentDesktop = v == current || v == kAllDesktops;
        }
        if (state) {
            const int n = xcb_get_property_value_length(state.get()) / 4;
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
            mw.hidden = std::find(atoms, atoms + n, atoms_->stateHidden) != atoms + n;
        }
        Extents e;
        if (ext && xcb_get_property_value_length(ext.get()) >= 16) {
            std::uint32_t v[4];
            std::memcpy(v, xcb_get_property_value(ext.get()), 16);
            e = {v[0], v[1], v[2], v[3]};
        }
        // The origin is the client area's corner in root coordinates, so the decorations are added
        // around it. A client of 800x600 at 105,130 with extents 5, 5, 30, 5 gives an outer frame
        // of 810x635 at 100,100. Working in doubles lets a frame partly off the screen go negative
        // instead of wrapping.
        const Rect outer{double(origin->dst_x) - e.left, double(origin->dst_y) - e.top,
                         double(geometry->width) + e.left + e.right,
                         double(geometry->height) + e.top + e.bottom};
        mw.frame = fromServer(outer, primary);
        out.push_back(std::move(mw));
    }
    return out;
}

std::optional<ManagedWindow> X11WindowManager::focusedWindow(std::int64_t pid) {
    const auto list = windows();
    if (!list) return std::nullopt;
    const std::uint32_t active = c_ ? cardinal(root_, atoms_->activeWindow, 0) : 0;
    for (const ManagedWindow& w : *list)
        if (w.id == active && w.pid == pid) return w;
    // The list runs front to back, so the first match is the frontmost window of the process;
    // minimized ones and those on other desktops are passed over.
    for (const ManagedWindow& w : *list)
        if (w.pid == pid && !w.hidden && w.onCurrentDesktop) return w;
    return std::nullopt;
}

void X11WindowManager::sendToRoot(xcb_window_t window, xcb_atom_t type, std::uint32_t d0,
                                  std::uint32_t d1, std::uint32_t d2, std::uint32_t d3,
                                  std::uint32_t d4) {
    xcb::sendToRoot(c_, root_, window, type, {d0, d1, d2, d3, d4});
}

bool X11WindowManager::raise(std::uint32_t window) {
    if (!c_) return false;
    // A client message to the root would not reveal that the window is gone, so ask for its
    // geometry first.
    auto alive = take(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    if (!alive) return false;
    // The data words are the source, the timestamp and the requester's own active window, 0 for
    // none.
    sendToRoot(window, atoms_->activeWindow, kSourcePager, XCB_CURRENT_TIME, 0);
    xcb_flush(c_);
    return true;
}

bool X11WindowManager::setFrame(std::uint32_t window, const Rect& frame) {
    if (!c_) return false;
    auto alive = take(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
    if (!alive) return false;
    // A maximized window ignores moves: take it out of that state first.
    sendToRoot(window, atoms_->wmState, kStateRemove, atoms_->stateMaxVert, atoms_->stateMaxHorz,
               kSourcePager);
    // `frame` is relative to the primary monitor as it is now, so a layout change since the caller
    // read screens() shifts the result.
    const Rect outer = toServer(frame, monitors().front());
    const Extents e = extents(window);
    // North-west gravity: x and y place the outer frame; the size is the client's.
    const std::uint32_t flags = kGravityNorthWest | (0xFu << 8) | (kSourcePager << 12);
    // A frame 810 wide with 5 on either side leaves a client width of 800. The floor of 1 covers
    // frames smaller than their decorations, since X windows cannot have zero size.
    const auto clientW = std::max(1.0, std::round(outer.width) - e.left - e.right);
    const auto clientH = std::max(1.0, std::round(outer.height) - e.top - e.bottom);
    // A negative position is passed as its 32-bit two's complement, which the receiver reads as
    // signed: -10 travels as 0xFFFFFFF6.
    sendToRoot(window, atoms_->moveResize, flags, static_cast<std::uint32_t>(std::lround(outer.x)),
               static_cast<std::uint32_t>(std::lround(outer.y)),
               static_cast<std::uint32_t>(clientW), static_cast<std::uint32_t>(clientH));
    xcb_flush(c_);
    // Success means the requests were sent; the window manager still decides the final frame.
    return true;
}

}  // namespace tarnix::platform
