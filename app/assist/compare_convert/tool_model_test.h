// What the tool models' tests share: the wait before a run, fired by the
// test instead of a timer, and (from sources_test_support.h) a context text.
#pragma once

#include <functional>

#include "assist/compare_convert/tool_wait.h"
#include "assist/sources/sources_test_support.h"

namespace tarnix::assist {

class ManualWait final : public AssistToolWait {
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
