// A HotkeyGrabber for tests: chords listed as taken answer inUse, a scripted
// answer can be queued for the next grab, and press() delivers a press.
#pragma once

#include <deque>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/hotkey/hotkey_grabber.h"

namespace tarnix::platform::hotkey {

class FakeHotkeyGrabber final : public HotkeyGrabber {
  public:
    using Chord = std::pair<std::uint32_t, std::uint32_t>;

    GrabResult grab(std::uint32_t keyCode, std::uint32_t modifiers) override;
    void ungrab() override;
    void setPressHandler(PressHandler handler) override { onPress_ = std::move(handler); }
    int fd() const override { return -1; }
    void dispatchPending() override {}

    // Presses the grabbed chord; false (nothing delivered) when none is grabbed.
    bool press(std::uint32_t time = 0);

    std::set<Chord> taken;               // held by "another program"
    std::deque<GrabResult> nextResults;  // answers for the next grabs, in order
    std::optional<Chord> grabbed;
    std::vector<Chord> grabCalls;
    int ungrabCalls = 0;

  private:
    PressHandler onPress_;
};

}  // namespace tarnix::platform::hotkey
