// Processor time of this process's threads by thread name, for telling which
// of a walk's threads grows with the tree (workers, job thread, watch thread).
//
// A thread's times are read from /proc/self/task while it lives, so call
// sample() now and then during the measured run: a thread that ends keeps
// the times of its last sample (what it ran after that is not counted).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace tarnix::bench {

class ThreadCpu {
  public:
    // Reads the times of every live thread.
    void sample();
    // One line a thread name: how many threads, user and system seconds, the
    // seconds they waited for a processor while runnable, and the rest of
    // `seconds` a thread (the run's length) that they slept: waiting for
    // work, for room in a queue, for a lock or for the disk. A thread that
    // lived for part of the run only shows too long a sleep.
    void print(double seconds) const;

  private:
    struct Times {
        std::uint64_t userTicks = 0;
        std::uint64_t systemTicks = 0;
        std::uint64_t waitNs = 0;
    };
    std::map<std::pair<pid_t, std::string>, Times> threads_;
};

}  // namespace tarnix::bench
