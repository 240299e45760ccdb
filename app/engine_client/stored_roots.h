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

}  // namespace tarnix::engine_client
