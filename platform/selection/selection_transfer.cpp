#include "platform/selection/selection_transfer.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

namespace tarnix::platform::selection::transfer {
namespace {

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

struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint64_t length = 0;  // the whole value's bytes
    std::string bytes;         // at most the bytes asked for
};

// The value of `property`, at most `max` bytes of it (its whole length is
// told apart), deleted after the read when `remove` is set.
std::optional<Property> readProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                     std::size_t max, bool remove) {
    Property out;
    auto head = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    if (!head) return std::nullopt;
    out.type = head->type;
    out.length = head->bytes_after;
    const std::size_t wanted = std::size_t(std::min<std::uint64_t>(out.length, max));
    std::uint32_t offset = 0;  // in 32-bit units
    while (out.bytes.size() < wanted) {
        const std::uint32_t units =
            std::min<std::uint32_t>(1u << 16, std::uint32_t((wanted - out.bytes.size() + 3) / 4));
        auto reply = owned(xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, units),
            nullptr));
        if (!reply) return std::nullopt;
        const int length = xcb_get_property_value_length(reply.get());
        if (length <= 0) break;
        out.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                         std::size_t(length));
        offset += std::uint32_t(length) / 4;
        if (reply->bytes_after == 0) break;
    }
    if (out.bytes.size() > wanted) out.bytes.resize(wanted);
    if (remove) {
        xcb_delete_property(c, window, property);
        xcb_flush(c);
    }
    return out;
}

// How long the rest of a value not wanted may take to be let through.
constexpr std::chrono::seconds kDrainTime{10};

// Lets the rest of a value in pieces pass without reading it: each new
// piece's property is deleted unread until the empty one that ends it (or
// until kDrainTime, past the caller's deadline, ran out). Leaving in the
// middle instead destroys the window the owner writes to, and an owner that
// takes that for a fatal error (xclip, as any Xlib program with the default
// error handler) exits, so the clipboard it held is lost.
void drain(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
           Clock::time_point deadline) {
    const Clock::time_point until = std::max(deadline, Clock::now() + kDrainTime);
    for (;;) {
        auto event = nextEvent(c, until);
        if (!event) return;
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (change->window != window || change->atom != property ||
            change->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        const std::optional<Property> piece = readProperty(c, window, property, 0, true);
        if (!piece) return;
        if (piece->type == XCB_ATOM_NONE) continue;  // gone already: no piece
        if (piece->length == 0) return;
    }
}

}  // namespace

Connection::Connection(const std::string& display)
    : c(xcb_connect(display.empty() ? nullptr : display.c_str(), &screen)) {}

Connection::~Connection() {
    xcb_disconnect(c);
}

xcb_atom_t Connection::atom(std::string_view name) const {
    auto reply = owned(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string Connection::atomName(xcb_atom_t atom) const {
    auto reply = owned(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) return {};
    return std::string(xcb_get_atom_name_name(reply.get()),
                       std::size_t(xcb_get_atom_name_name_length(reply.get())));
}

Requestor::Requestor(Connection& x) : x_(x), window_(xcb_generate_id(x.c)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.c)).data;
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
}

Requestor::~Requestor() {
    // An owner still sending pieces (one without end) meets a window that is
    // gone and stops.
    xcb_destroy_window(x_.c, window_);
    xcb_flush(x_.c);
}

Answer convert(Connection& x, Requestor& requestor, xcb_atom_t selection, xcb_atom_t target,
               std::size_t max, bool prefix, Clock::time_point deadline) {
    using Status = Answer::Status;
    const xcb_atom_t into = x.atom("TARNIX_SELECTION");
    const xcb_atom_t incr = x.atom("INCR");
    const xcb_window_t window = requestor.window();
    xcb_delete_property(x.c, window, into);
    xcb_convert_selection(x.c, window, selection, target, into, XCB_CURRENT_TIME);
    xcb_flush(x.c);

    for (;;) {
        auto event = nextEvent(x.c, deadline);
        if (!event) return {};
        if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event.get());
        if (notify->requestor != window || notify->target != target) continue;
        if (notify->property == XCB_ATOM_NONE) return {Status::refused, XCB_ATOM_NONE, {}};
        break;
    }
    // One more byte than the bound tells a longer value apart.
    std::optional<Property> value = readProperty(x.c, window, into, max + 1, false);
    if (!value) return {Status::refused, XCB_ATOM_NONE, {}};
    if (value->type != incr) {
        xcb_delete_property(x.c, window, into);
        xcb_flush(x.c);
        if (value->bytes.size() > max) {
            value->bytes.resize(prefix ? max : 0);
            return {Status::tooLarge, value->type, std::move(value->bytes)};
        }
        return {Status::value, value->type, std::move(value->bytes)};
    }

    // A large value comes in pieces: deleting the INCR property asks for the
    // first, each new value of the property is the next, an empty one ends.
    // Its value is a lower bound of the whole length: one past the bound is
    // known too large before a byte of it is read.
    std::uint32_t atLeast = 0;
    if (value->bytes.size() >= 4) std::memcpy(&atLeast, value->bytes.data(), 4);
    xcb_delete_property(x.c, window, into);
    xcb_flush(x.c);
    if (atLeast > max && !prefix) {
        drain(x.c, window, into, deadline);
        return {Status::tooLarge, XCB_ATOM_NONE, {}};
    }
    std::string whole;
    xcb_atom_t type = XCB_ATOM_NONE;
    for (;;) {
        if (whole.size() > max || (atLeast > max && whole.size() >= max)) {
            drain(x.c, window, into, deadline);
            if (!prefix) whole.clear();
            whole.resize(std::min(whole.size(), max));
            return {Status::tooLarge, type, std::move(whole)};
        }
        auto event = nextEvent(x.c, deadline);
        if (!event) return {};
        if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
        if (change->window != window || change->atom != into ||
            change->state != XCB_PROPERTY_NEW_VALUE)
            continue;
        std::optional<Property> piece =
            readProperty(x.c, window, into, max + 1 - whole.size(), true);
        if (!piece) return {Status::refused, XCB_ATOM_NONE, {}};
        // A second notice of a piece already taken finds no property: the
        // end is an empty value of a type, not a missing one.
        if (piece->type == XCB_ATOM_NONE) continue;
        if (piece->length == 0) return {Status::value, type, std::move(whole)};
        type = piece->type;
        whole += piece->bytes;
        if (piece->length > piece->bytes.size()) whole.push_back('\0');  // past the bound
    }
}

}  // namespace tarnix::platform::selection::transfer
