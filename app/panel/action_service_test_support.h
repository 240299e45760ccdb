// Tests only: a Quick Look that is never shown, for fakes of the file
// actions whose tests do not use it.
#pragma once

#include "panel/action_service.h"

namespace tarnix::panel {

class NullQuickLook final : public QuickLookService {
  public:
    void toggle(std::vector<QUrl>, int) override {}
    void update(std::vector<QUrl>, int) override {}
    void close() override {}
    bool isVisible() const override { return false; }
};

}  // namespace tarnix::panel
