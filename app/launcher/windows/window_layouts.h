// The 17 window layouts: the focused window of the application that was in
// front before the panel moves to a half, third or quarter of its screen, is
// maximized, centred, moved to the next screen, or restored to the frame it
// had before the first layout command. Frames are in the window manager
// layer's coordinates (origin at the primary screen's bottom left, y up).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "launcher/launcher_action.h"
#include "launcher/launcher_actions.h"
#include "platform/window/window_manager.h"

namespace tarnix::launcher {

// The frame of a layout on `screen` (an index into `screens`) for a window
// whose frame is `window`.
platform::Rect targetFrame(WindowCommand command, const platform::Rect& window, std::size_t screen,
                           std::span<const platform::Screen> screens);

// The screen a window is laid out on: the first containing its centre, else
// the first it overlaps, else the primary one; none without screens.
std::optional<std::size_t> chooseScreen(const platform::Rect& window,
                                        std::span<const platform::Screen> screens);

class WindowLayouts {
  public:
    explicit WindowLayouts(platform::WindowManager& windows) : windows_(windows) {}

    // Applies the command to the focused window of `pid`; a message (and
    // failed) when it could not.
    LauncherOutcome perform(WindowCommand command, std::optional<std::int64_t> pid);

  private:
    platform::WindowManager& windows_;
    // Per application, its focused window's frame before the first layout
    // command since the last restore.
    std::map<std::int64_t, platform::Rect> lastFrameByPID_;
};

}  // namespace tarnix::launcher
