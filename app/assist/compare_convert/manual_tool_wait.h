// The wait before a tool model's run, ended by the test that drives the
// model (tests never sleep). Header only, for tests.
#pragma once

#include <functional>

#include "assist/compare_convert/tool_wait.h"

namespace tarnix::assist {

class ManualToolWait final : public AssistToolWait {
  public:
    void start(std::function<void()> fire) override {
        fire_ = std::move(fire);
        ++starts;
    }
    void stop() override { fire_ = nullptr; }
    bool pending() const { return bool(fire_); }
    void fire() {
        std::function<void()> f = std::move(fire_);
        fire_ = nullptr;
        if (f) f();
    }
    int starts = 0;

  private:
    std::function<void()> fire_;
};

}  // namespace tarnix::assist
