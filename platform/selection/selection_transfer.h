// One X11 selection read over a connection of its own, within a byte bound:
// the conversion request, its answer in one property or in pieces (INCR),
// and the property's value read only up to the bound. Shared by the readers
// of PRIMARY and of the clipboard; any thread.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarnix::platform::selection::transfer {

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
    explicit Connection(const std::string& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return xcb_connection_has_error(c) == 0; }
    xcb_atom_t atom(std::string_view name) const;
    // The name of `atom`; empty when the server knows none.
    std::string atomName(xcb_atom_t atom) const;

    xcb_connection_t* c;
    int screen = 0;
};

// An input-only window of the connection that receives the answers, made
// on first use and destroyed with the requestor.
class Requestor {
  public:
    explicit Requestor(Connection& x);
    ~Requestor();
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;
    xcb_window_t window() const { return window_; }

  private:
    Connection& x_;
    xcb_window_t window_;
};

struct Answer {
    enum class Status {
        value,     // `bytes` holds the whole value, of type `type`
        tooLarge,  // longer than the bound: `bytes` holds its first `max` bytes when asked
        refused,   // the owner answered without a value of the target
        noAnswer,  // no answer before the deadline, or the connection broke
    };
    Status status = Status::noAnswer;
    xcb_atom_t type = XCB_ATOM_NONE;
    std::string bytes;
};

// Asks the owner of `selection` for `target` and reads its answer, at most
// `max` bytes of it: with `prefix` the first `max` bytes of a longer value,
// else none (one whose announced length is past the bound is refused before
// a byte of it is read). The rest of a longer one sent in pieces is let
// through unread, up to its end, so that its owner finishes the transfer
// (some owners exit when their requestor goes away mid-way).
Answer convert(Connection& x, Requestor& requestor, xcb_atom_t selection, xcb_atom_t target,
               std::size_t max, bool prefix, Clock::time_point deadline);

}  // namespace tarnix::platform::selection::transfer
