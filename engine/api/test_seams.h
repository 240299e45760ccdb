// Tests only: the seams of a quiet engine, the starting point of every test
// that drives a whole engine. No maintenance tick runs during a test, no
// watcher thread starts, nothing is recorded in a history, and a full walk
// only marks the engine ready (the test fills the index itself). A test
// replaces the fields it needs after taking these.
#pragma once

#include <string_view>

#include "api/engine.h"
#include "api/seams.h"

namespace tarnix::enginetest {

inline tarnix::Seams quietSeams() {
    tarnix::Seams s = tarnix::defaultSeams();
    s.tick_ms = 3'600'000;  // ticks are driven by hand
    s.watcher.start = [](tarnix::Engine&) {};
    s.watcher.stop = [](tarnix::Engine&) {};
    s.watcher.flushSync = [](tarnix::Engine&) {};
    s.watcher.status = [](tarnix::Engine&) { return tarnix::WatcherStatus{}; };
    s.watcher.recordHistory = [](tarnix::Engine&, tarnix::HistoryKind, std::string_view,
                                 std::string_view) {};
    s.watcher.history = [](tarnix::Engine&) -> history::History* { return nullptr; };
    s.walk.runJob = [](tarnix::Engine& e, const tarnix::WalkJob& job) {
        if (!job.path) e.setState(tarnix::State::Ready);
    };
    return s;
}

}  // namespace tarnix::enginetest
