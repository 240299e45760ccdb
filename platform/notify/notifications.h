// Desktop notifications: a short message the desktop shows outside the
// program's windows (a bubble, a sound) while nothing of the program is in
// front. Main thread only.
#pragma once

#include <functional>
#include <string>

namespace tarnix::platform {

struct Notification {
    std::string title;
    std::string body;
    std::string icon;   // a freedesktop icon name; may be empty
    std::string sound;  // a freedesktop sound name played with it; empty: silent
};

class Notifications {
  public:
    // Called on the main thread with the reason when the desktop refused or
    // could not be reached.
    using Failed = std::function<void(const std::string& reason)>;

    virtual ~Notifications() = default;
    // Hands the notification to the desktop without waiting for it.
    virtual void post(const Notification& notification, Failed failed) = 0;
};

}  // namespace tarnix::platform
