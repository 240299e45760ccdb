// FakeOpenRecords: the records of an open as tests see them, one line each
// in the order made ("engine PATH", "recents PATH", "activity PATH",
// "counts PATH").
#pragma once

#include <string>
#include <vector>

#include "usage/open_flow.h"

namespace tarnix::actions {

class FakeOpenRecords final : public OpenRecords {
  public:
    void recordEngineOpen(const std::string& path) override { steps.push_back("engine " + path); }
    void recordRecent(const std::string& path) override { steps.push_back("recents " + path); }
    void recordActivity(const std::string& path, std::chrono::system_clock::time_point) override {
        steps.push_back("activity " + path);
    }
    void countOpen(const std::string& path) override { steps.push_back("counts " + path); }

    std::vector<std::string> steps;
};

}  // namespace tarnix::actions
