/*
 * Reads PRIMARY in a fixed order: the window must still exist, the selection must have an owner,
 * that owner must match the window's program, and only then is the text requested. Each failed
 * step returns its own status, so a foreign owner is never sent a conversion request. The transfer
 * itself, with its byte bound and deadline, is left to transfer::convert.
 */
#include "platform/selection/primary_selection.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/selection/selection_transfer.h"

namespace tarnix::platform::selection {
namespace {

using transfer::Clock;
using transfer::Connection;
using transfer::owned;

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
    // A missing property comes back with format 0 and gives 0, and the length check keeps the copy
    // below inside the reply.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
    std::uint32_t pid = 0;
    std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
    return pid;
}

}  // namespace

XcbPrimarySelectionReader::XcbPrimarySelectionReader(std::string display)
    : display_(std::move(display)) {}

PrimaryRead XcbPrimarySelectionReader::read(const SelectionSourceWindow& window,
                                            std::chrono::milliseconds timeout) {
    // Fixed before connecting, so time spent on the checks is taken off the wait for the owner.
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
    // With a mask of 0x1fffff, window 0x3a00007 and owner 0x3a00012 both leave 0x3a00000: one
    // client.
    const bool sameClient = (owner->owner & ~mask) == (window.id & ~mask);
    // An unknown source pid ends the comparison here, otherwise two windows without a pid would
    // match as 0 == 0.
    if (!sameClient && (window.pid == 0 || windowPid(x, owner->owner) != window.pid))
        return {Status::otherClient, {}};

    transfer::Requestor requestor(x);
    const xcb_atom_t utf8 = x.atom("UTF8_STRING");
    transfer::Answer answer =
        transfer::convert(x, requestor, XCB_ATOM_PRIMARY, utf8, kMaxPrimaryBytes, true, deadline);
    using A = transfer::Answer::Status;
    if (answer.status == A::noAnswer) return {Status::noAnswer, {}};
    // A tooLarge answer passes this test and goes on as cut text.
    if (answer.status == A::refused || answer.type != utf8) return {Status::refused, {}};
    PrimaryRead out{Status::text, std::move(answer.bytes)};
    out.cut = answer.status == A::tooLarge;
    return out;
}

}  // namespace tarnix::platform::selection
