// A Notifications that records what was posted; `refuse` makes every post fail.
#pragma once

#include <optional>
#include <vector>

#include "platform/notify/notifications.h"

namespace tarnix::platform {

class FakeNotifications final : public Notifications {
  public:
    void post(const Notification& notification, Failed failed) override {
        posted.push_back(notification);
        if (refuse && failed) failed(*refuse);
    }

    std::vector<Notification> posted;
    std::optional<std::string> refuse;
};

}  // namespace tarnix::platform
