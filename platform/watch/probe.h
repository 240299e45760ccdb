// Once-per-process check that the kernel offers what the inotify backend
// runs on. The first engine that starts a watcher calls probe(); its result
// holds for the rest of the process, and without it the engine runs without
// live updates (walks and rescans keep the index current).
//
// States: not attempted, then exactly one of loaded (ok), inotify unavailable
// (inotify_init1 fails; nothing is logged here) or a facility missing (the
// err line "inotify: missing symbol <name>" for the first one that fails,
// then MissingSymbol). A facility that fails for want of file descriptors
// (EMFILE, ENFILE) leaves the state not attempted: the warning names the call
// and the cause, the result is ProcessFdQuotaExceeded / SystemFdQuotaExceeded,
// and the next start probes again.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>

#include "core/error.h"

namespace tarnix::platform::watch {

enum class ProbeState : std::uint8_t { NotAttempted, Loaded, InotifyUnavailable, MissingSymbol };

// Ok, or InotifyUnavailable / MissingSymbol (kept for the process), or a
// descriptor quota error (not kept). Thread-safe; probes once it has an answer.
tarnix::Status probe();
ProbeState probeState() noexcept;

// What a probe checks, in order: a name and a test that the facility works
// (on failure errno tells why). The first entry is inotify itself.
struct Facility {
    std::string_view name;
    bool (*works)();
};

// The probe with its facilities given, so tests can make one fail. probe()
// is one process-wide Prober over the real facilities.
class Prober {
  public:
    explicit Prober(std::span<const Facility> facilities) : facilities_(facilities) {}
    tarnix::Status run();
    ProbeState state() const noexcept;

  private:
    std::span<const Facility> facilities_;
    std::mutex mu_;  // serialises the attempt
    std::atomic<ProbeState> state_{ProbeState::NotAttempted};
};

}  // namespace tarnix::platform::watch
