// A window system that records what was asked of it.
#pragma once

#include <vector>

#include "platform/window/window_system.h"

namespace tarnix::platform {

class FakeWindowSystem final : public WindowSystem {
  public:
    std::optional<ForeignWindow> active;
    bool compositor = true;
    std::vector<std::uintptr_t> prepared;
    struct Activation {
        std::uintptr_t window;
        std::uint32_t timestamp;
    };
    std::vector<Activation> activations;

    std::optional<ForeignWindow> activeWindow() override { return active; }
    void prepareFloatingPanel(std::uintptr_t window) override { prepared.push_back(window); }
    bool activate(std::uintptr_t window, std::uint32_t timestamp) override {
        activations.push_back({window, timestamp});
        return true;
    }
    bool hasCompositor() override { return compositor; }
    std::optional<std::vector<ListedWindow>> listed;
    std::optional<std::vector<ListedWindow>> windowList() override { return listed; }
};

}  // namespace tarnix::platform
