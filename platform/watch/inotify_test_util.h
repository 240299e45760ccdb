// Test helper for the inotify backend's read seam (InotifyOptions::readEvents).
#pragma once

#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Reads the inotify queue as read(2) does, except that while `lost` holds
// event bits, the events carrying any of them are dropped and one overflow
// notice stands in for them: what a full kernel queue does to events that
// come while it is full.
inline ssize_t readLosingEvents(const std::atomic<std::uint32_t>& lost, int fd, void* buf,
                                std::size_t len) {
    const std::uint32_t drop = lost.load();
    if (drop == 0) return ::read(fd, buf, len);
    std::vector<char> in(len);
    const ssize_t n = ::read(fd, in.data(), len - sizeof(inotify_event));
    if (n <= 0) return n;
    char* out = static_cast<char*>(buf);
    std::size_t kept = 0;
    bool dropped = false;
    for (std::size_t off = 0; off + sizeof(inotify_event) <= static_cast<std::size_t>(n);) {
        inotify_event ev;
        std::memcpy(&ev, in.data() + off, sizeof ev);
        const std::size_t size = sizeof ev + ev.len;
        if (ev.mask & drop) {
            dropped = true;
        } else {
            std::memcpy(out + kept, in.data() + off, size);
            kept += size;
        }
        off += size;
    }
    if (dropped) {
        inotify_event ev{};
        ev.wd = -1;
        ev.mask = IN_Q_OVERFLOW;
        std::memcpy(out + kept, &ev, sizeof ev);
        kept += sizeof ev;
    }
    return static_cast<ssize_t>(kept);
}

}  // namespace tarnix::platform::watch::testing
