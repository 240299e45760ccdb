// Test helper for the inotify backend's read seam (InotifyOptions::readEvents).
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>

namespace tarnix::platform::watch::testing {

// Reads the inotify queue as read(2) does, putting one overflow notice in
// front of what it reads once `inject` is set (the kernel's own overflow
// needs a queue of fs.inotify.max_queued_events, the same for every process).
inline ssize_t readInjectingOverflow(std::atomic<bool>& inject, int fd, void* buf,
                                     std::size_t len) {
    if (!inject.exchange(false)) return ::read(fd, buf, len);
    inotify_event ev{};
    ev.wd = -1;
    ev.mask = IN_Q_OVERFLOW;
    std::memcpy(buf, &ev, sizeof ev);
    const ssize_t n = ::read(fd, static_cast<char*>(buf) + sizeof ev, len - sizeof ev);
    return static_cast<ssize_t>(sizeof ev) + (n > 0 ? n : 0);
}

}  // namespace tarnix::platform::watch::testing
