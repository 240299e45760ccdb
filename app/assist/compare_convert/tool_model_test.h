// What the tool models' tests share: the wait before a run, fired by the
// test instead of a timer, and a context text.
#pragma once

#include <functional>

#include "assist/compare_convert/tool_wait.h"
#include "assist/sources/assist_source.h"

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

inline AssistSource source(const QString& title, const QString& text,
                           AssistSourceKind kind = AssistSourceKind::pasted()) {
    AssistSource s;
    s.id = Uuid::random();
    s.kind = std::move(kind);
    s.title = title;
    s.text = text;
    s.revision = 1;
    return s;
}

}  // namespace tarnix::assist
