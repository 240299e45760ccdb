// A root source for tests and benchmarks, which have no bookmarks: the
// settings' enabled roots as stored. Counts the activations it was asked for.
#pragma once

#include <string>
#include <vector>

#include "engine_client/client_links.h"

namespace tarnix::engine_client {

class StoredRoots : public RootSource {
  public:
    void activate(const settings::Settings&) override { ++activations; }
    std::vector<std::string> activeRootPaths(const settings::Settings& s) override {
        std::vector<std::string> out;
        for (const auto& r : s.roots)
            if (r.enabled) out.push_back(r.path);
        return out;
    }
    void stopAll() override {}

    int activations = 0;
};

// Fixed folders first, whatever the settings, then the settings' enabled
// roots when `withStored`.
class FixedRoots final : public StoredRoots {
  public:
    explicit FixedRoots(std::vector<std::string> folders, bool withStored = false)
        : folders_(std::move(folders)), withStored_(withStored) {}
    std::vector<std::string> activeRootPaths(const settings::Settings& s) override {
        std::vector<std::string> out = folders_;
        if (withStored_)
            for (std::string& path : StoredRoots::activeRootPaths(s))
                out.push_back(std::move(path));
        return out;
    }

  private:
    std::vector<std::string> folders_;
    bool withStored_;
};

}  // namespace tarnix::engine_client
