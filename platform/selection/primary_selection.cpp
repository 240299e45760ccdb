#include "platform/selection/primary_selection.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace tarnix::platform::selection {
namespace {

using Clock = std::chrono::steady_clock;

// xcb's replies and events are malloc'd.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
std::unique_ptr<T, Free> owned(T* reply) {
    return std::unique_ptr<T, Free>(reply);
}

struct Connection {
    explicit Connection(const std::string& display)
        : c(xcb_connect(display.empty() ? nullptr : display.c_str(), &screen)) {}
    ~Connection() { xcb_disconnect(c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return xcb_connection_has_error(c) == 0; }

    xcb_atom_t atom(std::string_view name) const {
        auto reply = owned(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    xcb_connection_t* c;
    int screen = 0;
};

bool windowExists(xcb_connection_t* c, xcb_window_t window) {
    if (window == XCB_WINDOW_NONE) return false;
    xcb_generic_error_t* error = nullptr;
    auto reply =
        owned(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error));
    std::free(error);
    return reply != nullptr;
}

std::int64_t windowPid(const Connection& x, xcb_window_t window) {
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    auto reply = owned(xcb_get_property_reply(
        x.c, xcb_get_property(x.c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
    return pid;
}

// Waits for the next event until `deadline`; none when time ran out or the
// connection broke.
std::unique_ptr<xcb_generic_event_t, Free> nextEvent(xcb_connection_t* c,
                                                     Clock::time_point deadline) {
    for (;;) {
        if (xcb_generic_event_t* event = xcb_poll_for_event(c)) return owned(event);
        if (xcb_connection_has_error(c) != 0) return owned<xcb_generic_event_t>(nullptr);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return owned<xcb_generic_event_t>(nullptr);
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()) + 1);
    }
}

// The whole value of `property` on `window`, deleted as it is read (the
// owner of an incremental transfer waits for that to send the next piece).
struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
};
std::optional<Property> takeProperty(xcb_connection_t* c, xcb_window_t window,
                                     xcb_atom_t property) {
    Property out;
    std::uint32_t offset = 0;  // in 32-bit units
    for (;;) {
        auto reply = owned(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, 1 << 16),
            nullptr));
        if (!reply) return std::nullopt;
        out.type = reply->type;
        const int length = xcb_get_property_value_length(reply.get());
        out.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         std::size_t(std::max(length, 0)));
        offset += std::uint32_t(length) / 4;
        if (reply->bytes_after == 0) break;
    }
    xcb_delete_property(c, window, property);
    xcb_flush(c);
    return out;
}

}  // namespace

XcbPrimarySelectionReader::XcbPrimarySelectionReader(std::string display)
    : display_(std::move(display)) {}

PrimaryRead XcbPrimarySelectionReader::read(const SelectionSourceWindow& window,
                                            std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    using Status = PrimaryRead::Status;
    Connection x(display_);
    if (!x.ok()) return {Status::windowGone, {}};
    if (!windowExists(x.c, window.id)) return {Status::windowGone, {}};

    auto owner = owned(xcb_get_selection_owner_reply(
        x.c, xcb_get_selection_owner(x.c, XCB_ATOM_PRIMARY), nullptr));
    if (!owner || owner->owner == XCB_WINDOW_NONE) return {Status::noOwner, {}};
    // Windows one client creates share the bits above its resource-id mask.
    const std::uint32_t mask = xcb_get_setup(x.c)->resource_id_mask;
    const bool sameClient = (owner->owner & ~mask) == (window.id & ~mask);
    if (!sameClient && (window.pid == 0 || windowPid(x, owner->owner) != window.pid))
        return {Status::otherClient, {}};

    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
    const xcb_window_t requestor = xcb_generate_id(x.c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, requestor, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    const xcb_atom_t incr = x.atom("INCR");
    const xcb_atom_t into = x.atom("TARNIX_SELECTION");
    xcb_convert_selection(x.c, requestor, XCB_ATOM_PRIMARY, utf8, into, XCB_CURRENT_TIME);
    xcb_flush(x.c);

    std::optional<Property> value;
    while (!value) {
        auto event = nextEvent(x.c, deadline);
        if (!event) return {Status::noAnswer, {}};
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != requestor) continue;
        if (notify->property == XCB_ATOM_NONE) return {Status::refused, {}};
        value = takeProperty(x.c, requestor, into);
        if (!value) return {Status::refused, {}};
    }
    if (value->type == incr) {
        // A large selection comes in pieces, each announced by a new value
        // of the property; an empty piece ends it.
        std::string whole;
        xcb_atom_t type = XCB_ATOM_NONE;
        for (;;) {
            auto event = nextEvent(x.c, deadline);
            if (!event) return {Status::noAnswer, {}};
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
            const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
            if (change->window != requestor || change->atom != into ||
                change->state != XCB_PROPERTY_NEW_VALUE)
                continue;
            std::optional<Property> piece = takeProperty(x.c, requestor, into);
            if (!piece) return {Status::refused, {}};
            if (piece->bytes.empty()) break;
            type = piece->type;
            whole += piece->bytes;
        }
        value = Property{type, std::move(whole)};
    }
    xcb_destroy_window(x.c, requestor);
    xcb_flush(x.c);
    if (value->type == utf8) return {Status::text, std::move(value->bytes)};
    return {Status::refused, {}};
}

}  // namespace tarnix::platform::selection
