/*
 * Turns a layout command into a frame and applies it to an application's focused window. perform
 * looks up the window and the screens, chooseScreen picks a screen index, targetFrame computes the
 * new frame from that screen's visible area, and the window is then moved and raised. The frame
 * before the first layout is remembered per process, so a restore can go back to it. chooseScreen
 * and targetFrame work from their arguments alone.
 */
#include "launcher/windows/window_layouts.h"

#include <algorithm>

namespace tarnix::launcher {

using platform::Rect;

std::optional<std::size_t> chooseScreen(const Rect& window,
                                        std::span<const platform::Screen> screens) {
    if (screens.empty()) return std::nullopt;
    // Centres are tried on all screens before any overlap counts, so a window straddling two
    // screens goes to the one holding its middle.
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].frame.contains(window.midX(), window.midY())) return i;
    for (std::size_t i = 0; i < screens.size(); ++i)
        if (screens[i].frame.intersects(window)) return i;
    return 0;  // the primary screen stands for the main one
}

Rect targetFrame(WindowCommand command, const Rect& window, std::size_t screen,
                 std::span<const platform::Screen> screens) {
    // The index is not checked here: it must be below screens.size(), as chooseScreen's result is.
    const Rect v = screens[screen].visible;
    const double x = v.x, y = v.y, w = v.width, h = v.height;
    using C = WindowCommand;
    switch (command) {
        case C::leftHalf:
            return {x, y, w * 0.5, h};
        case C::rightHalf:
            return {x + w / 2, y, w * 0.5, h};
        case C::topHalf:
            return {x, y + h / 2, w, h * 0.5};
        case C::bottomHalf:
            return {x, y, w, h * 0.5};
        case C::leftThird:
            return {x, y, w / 3, h};
        case C::centerThird:
            return {x + w / 3, y, w / 3, h};
        case C::rightThird:
            // Measured back from the right edge: 0 + 1200 - 400 gives 800.
            return {(x + w) - w / 3, y, w / 3, h};
        case C::topLeftQuarter:
            return {x, y + h / 2, w * 0.5, h * 0.5};
        case C::topRightQuarter:
            return {x + w / 2, y + h / 2, w * 0.5, h * 0.5};
        case C::bottomLeftQuarter:
            return {x, y, w * 0.5, h * 0.5};
        case C::bottomRightQuarter:
            return {x + w / 2, y, w * 0.5, h * 0.5};
        case C::maximize:
            return v;
        case C::center: {
            // A window larger than the area shrinks to it: 1500 wide on 1200 gives cw 1200 and x
            // 0.
            const double cw = std::min(window.width, w), ch = std::min(window.height, h);
            return {x + w / 2 - cw * 0.5, y + h / 2 - ch * 0.5, cw, ch};
        }
        case C::almostMaximize:
            return {x + 0.05 * w, y + 0.05 * h, w - 2 * (0.05 * w), h - 2 * (0.05 * h)};
        case C::nextDisplay:
        case C::previousDisplay: {
            const std::size_t n = screens.size();
            if (n < 2) return window;
            // Adding n before taking one off keeps the unsigned index from wrapping: from screen 0
            // of 2, (0 + 2 - 1) % 2 is 1.
            const std::size_t to =
                command == C::nextDisplay ? (screen + 1) % n : (screen + n - 1) % n;
            const Rect t = screens[to].visible;
            const double cw = std::min(window.width, t.width),
                         ch = std::min(window.height, t.height);
            return {t.midX() - cw * 0.5, t.midY() - ch * 0.5, cw, ch};
        }
        case C::restore:
            return window;
    }
    return window;
}

LauncherOutcome WindowLayouts::perform(WindowCommand command, std::optional<std::int64_t> pid) {
    if (const auto why = windows_.unavailable()) return {*why, true};
    if (!pid) return {"No window to move", true};
    const std::optional<platform::ManagedWindow> window = windows_.focusedWindow(*pid);
    if (!window) return {"That app has no focused window", true};
    const std::vector<platform::Screen> screens = windows_.screens();
    const std::optional<std::size_t> screen = chooseScreen(window->frame, screens);
    if (!screen) return {"No screen to lay the window out on", true};
    Rect target;
    if (command == WindowCommand::restore) {
        const auto saved = lastFrameByPID_.find(*pid);
        if (saved == lastFrameByPID_.end())
            return {"No earlier frame for this app in this session", true};
        target = saved->second;
        // Forgotten once used, so the next layout command records a new starting frame.
        lastFrameByPID_.erase(saved);
    } else {
        // An existing entry is left alone: after a left half and then a maximize, the frame from
        // before the left half is still the one saved.
        lastFrameByPID_.try_emplace(*pid, window->frame);
        target = targetFrame(command, window->frame, *screen, screens);
    }
    windows_.setFrame(window->id, target);
    windows_.raise(window->id);
    return {};
}

}  // namespace tarnix::launcher
