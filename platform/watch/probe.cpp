/*
 * Tries each kernel facility by opening a descriptor and closing it again, and turns the outcome
 * into a state that later calls answer from. The free functions go through one shared Prober,
 * whose run() does the work under a mutex and publishes the state atomically, so state() needs no
 * lock.
 */
#include "platform/watch/probe.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "core/log.h"

namespace tarnix::platform::watch {
namespace {

// On failure it returns before any other call, so errno still holds the cause that run() reads.
bool closeIfOpen(int fd) {
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool inotifyWorks() {
    return closeIfOpen(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
}
bool epollWorks() {
    return closeIfOpen(::epoll_create1(EPOLL_CLOEXEC));
}
bool eventfdWorks() {
    return closeIfOpen(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}
bool timerfdWorks() {
    return closeIfOpen(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
}

// Order matters: run() treats index 0 as inotify itself and reports the others as missing symbols.
constexpr std::array<Facility, 4> kFacilities{{
    {"inotify_init1", &inotifyWorks},
    {"epoll_create1", &epollWorks},
    {"eventfd", &eventfdWorks},
    {"timerfd_create", &timerfdWorks},
}};

Prober& processProber() {
    static Prober prober(kFacilities);
    return prober;
}

tarnix::Status resultOf(ProbeState s) {
    switch (s) {
        case ProbeState::Loaded:
            return {};
        case ProbeState::InotifyUnavailable:
            return tarnix::Error::InotifyUnavailable;
        case ProbeState::MissingSymbol:
            return tarnix::Error::MissingSymbol;
        case ProbeState::NotAttempted:
            break;
    }
    return tarnix::Error::Unexpected;
}

}  // namespace

tarnix::Status Prober::run() {
    ProbeState s = state_.load(std::memory_order_acquire);
    if (s != ProbeState::NotAttempted) return resultOf(s);
    std::lock_guard lock(mu_);
    s = state_.load(std::memory_order_acquire);
    if (s != ProbeState::NotAttempted) return resultOf(s);  // another thread finished first
    s = ProbeState::Loaded;
    for (std::size_t i = 0; i < facilities_.size(); ++i) {
        // Cleared so that a leftover EMFILE from earlier work is not taken for the cause when a
        // test fails without setting errno.
        errno = 0;
        if (facilities_[i].works()) continue;
        // Out of file descriptors says nothing about the kernel: the state is
        // not kept, so the next start probes again.
        if (const int err = errno; err == EMFILE || err == ENFILE) {
            tlog::warn("inotify probe: ", facilities_[i].name, " failed: ", std::strerror(err),
                       "; probing again at the next start");
            return err == EMFILE ? tarnix::Error::ProcessFdQuotaExceeded
                                 : tarnix::Error::SystemFdQuotaExceeded;
        }
        if (i == 0) {
            s = ProbeState::InotifyUnavailable;
        } else {
            tlog::err("inotify: missing symbol ", facilities_[i].name);
            s = ProbeState::MissingSymbol;
        }
        // Stops at the first failure, so at most one missing facility is logged.
        break;
    }
    // Stored only once the outcome is final; the quota return above skips it, which leaves
    // NotAttempted in place.
    state_.store(s, std::memory_order_release);
    return resultOf(s);
}

ProbeState Prober::state() const noexcept {
    return state_.load(std::memory_order_acquire);
}

tarnix::Status probe() {
    return processProber().run();
}

ProbeState probeState() noexcept {
    return processProber().state();
}

}  // namespace tarnix::platform::watch
