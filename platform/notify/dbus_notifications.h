// Notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include "platform/notify/notifications.h"

namespace tarnix::platform {

class DBusNotifications final : public Notifications {
  public:
    // `appName` is the sender the desktop shows beside each notification.
    explicit DBusNotifications(std::string appName = "Tarnix");

    void post(const Notification& notification, Failed failed) override;

  private:
    std::string appName_;
};

}  // namespace tarnix::platform
