// An OpenWith with set answers that records each launch.
#pragma once

#include <map>

#include "platform/apps/open_with.h"

namespace tarnix::platform {

// The answers are public fields a test sets beforehand. Look-ups ignore the path, so one answer
// serves all files.
class FakeOpenWith final : public OpenWith {
  public:
    std::vector<AppEntry> apps;
    std::optional<AppEntry> defaultApp;
    bool launchSucceeds = true;
    struct Launch {
        std::string appId, path;
        bool operator==(const Launch&) const = default;
    };
    std::vector<Launch> launches;

    std::vector<AppEntry> appsFor(const std::string&) override { return apps; }
    std::optional<AppEntry> defaultFor(const std::string&) override { return defaultApp; }
    bool launch(const std::string& appId, const std::string& path) override {
        // The launch is recorded before the result is returned, so an attempt set to fail through
        // launchSucceeds also appears in launches.
        launches.push_back({appId, path});
        return launchSucceeds;
    }
};

}  // namespace tarnix::platform
