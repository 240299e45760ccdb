// What the engine client needs of parts that live elsewhere, each as a narrow
// interface: the bookmark store's folder access and the indexing-helper
// supervisor. The program hands in the real parts; tests hand in recorders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace tarnix::engine_client {

// The folders the user let the program index.
class RootSource {
  public:
    virtual ~RootSource() = default;
    // (Re)opens the access of the bookmarked folders of the settings.
    virtual void activate(const settings::Settings& settings) = 0;
    // The folders to index, in order; empty when no root is enabled.
    virtual std::vector<std::string> activeRootPaths(const settings::Settings& settings) = 0;
    // Ends every folder access opened by activate.
    virtual void stopAll() = 0;
};

// The supervisor of the indexing helper, as the engine client drives it.
class HelperLink {
  public:
    virtual ~HelperLink() = default;
    // Whether the helper program exists (whether or not it runs).
    virtual bool present() const = 0;
    virtual void apply(const settings::Settings& settings) = 0;
    // Called on every successful status poll with the engine's progress.
    virtual void update(std::uint64_t snapshotGeneration, std::uint64_t lastEventMs) = 0;
    // Counts of the helper's last status reply.
    virtual std::uint32_t files() const = 0;
    virtual std::uint32_t pending() const = 0;
};

}  // namespace tarnix::engine_client
