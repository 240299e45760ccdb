// A window system that records what was asked of it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/window/window_system.h"

namespace tarnix::platform {

// Plays a window system in memory, with no display behind it. Queries answer from public fields
// the caller fills in, while requests are appended to public vectors in call order. The two sides
// are not linked: closeWindow() records the id but leaves `listed` as it was.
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
        // Reports success whatever the window, unlike sendPaste(), whose answer follows
        // `pasteWorks`.
        return true;
    }
    bool hasCompositor() override { return compositor; }
    // Unset stands for a list that cannot be read; an empty vector means no windows.
    std::optional<std::vector<ListedWindow>> listed;
    std::optional<std::vector<ListedWindow>> windowList() override { return listed; }
    std::map<std::uint32_t, std::string> classes;  // WM_CLASS by window
    std::string windowClass(std::uint32_t window) override {
        const auto it = classes.find(window);
        return it == classes.end() ? std::string() : it->second;
    }
    std::vector<std::uint32_t> closed;
    bool closeWindow(std::uint32_t window) override {
        closed.push_back(window);
        return true;
    }
    std::vector<PasteKeys> pastes;
    bool pasteWorks = true;
    bool sendPaste(PasteKeys keys) override {
        pastes.push_back(keys);
        return pasteWorks;
    }
};

}  // namespace tarnix::platform
