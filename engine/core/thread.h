// Engine threads: pthreads with an explicit stack and guard size.
//
//   auto t = tarnix::Thread::start("tarnix-maint", 8 << 20, 16 << 10, [&] { loop(); });
//   if (!t) return t.error();   // SystemResources, OutOfMemory or Unexpected
//   ...
//   t->join();
//
// A Thread that is still joinable when destroyed is joined, so an owner can
// never leave a thread running over freed state.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

#include "core/error.h"

namespace tarnix {

class Thread {
  public:
    Thread() = default;
    Thread(Thread&& o) noexcept : tid_(o.tid_), joinable_(o.joinable_) { o.joinable_ = false; }
    Thread& operator=(Thread&& o) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    ~Thread() { join(); }

    // Starts `body` on a new thread named `name` (at most 15 bytes are kept).
    // SystemResources when the system refuses the thread or its attributes,
    // OutOfMemory when the body cannot be boxed, Unexpected otherwise.
    static Result<Thread> start(const char* name, std::size_t stackBytes, std::size_t guardBytes,
                                std::function<void()> body);

    // Lowers the calling thread to background work: nice 19, the idle
    // scheduling class and the idle I/O class. Best effort; a refusal is
    // ignored (the thread just runs at its old priority).
    static void lowerToBackground() noexcept;

    // How many CPUs the calling thread may run on: its affinity mask (as
    // `taskset` or a container's cpuset narrows it), not the machine's count,
    // so pools are not sized for cores the process never gets. At least 1.
    static unsigned usableCpus() noexcept;

    bool joinable() const noexcept { return joinable_; }
    void join() noexcept;

  private:
    pthread_t tid_{};
    bool joinable_ = false;
};

}  // namespace tarnix
