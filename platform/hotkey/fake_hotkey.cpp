/*
 * Records each grab and release and keeps the granted chord, so that a test can inspect the calls
 * and trigger the handler itself.
 */
#include "platform/hotkey/fake_hotkey.h"

namespace tarnix::platform::hotkey {

GrabResult FakeHotkeyGrabber::grab(std::uint32_t keyCode, std::uint32_t modifiers) {
    grabCalls.emplace_back(keyCode, modifiers);
    GrabResult result;
    // A queued answer wins over `taken`, so a test can grant even a chord listed there.
    if (!nextResults.empty()) {
        result = nextResults.front();
        nextResults.pop_front();
    } else if (taken.contains({keyCode, modifiers})) {
        result = {GrabStatus::inUse, 10, {}};
    }
    // A refused grab leaves the earlier chord in place.
    if (result.status == GrabStatus::ok) grabbed = Chord{keyCode, modifiers};
    return result;
}

void FakeHotkeyGrabber::ungrab() {
    ++ungrabCalls;
    grabbed.reset();
}

bool FakeHotkeyGrabber::press(std::uint32_t time) {
    if (!grabbed || !onPress_) return false;
    onPress_(time);
    return true;
}

}  // namespace tarnix::platform::hotkey
