// A real tool model driven by a test: its wait ended by hand, its runs on
// a pool of the test's, its sources a list the test edits. Header only, for
// tests.
#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <vector>

#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/tool_wait.h"

namespace tarnix::assist {

// The wait before a run, fired by the test.
class ManualToolWait final : public AssistToolWait {
  public:
    void start(std::function<void()> fire) override { fire_ = std::move(fire); }
    void stop() override { fire_ = nullptr; }
    void fire() {
        std::function<void()> f = std::move(fire_);
        fire_ = nullptr;
        if (f) f();
    }

  private:
    std::function<void()> fire_;
};

// The wait, the pool and the texts every tool model's rig shares.
struct ToolTestRig {
    ToolTestRig() : waitOwned(std::make_unique<ManualToolWait>()), wait(waitOwned.get()) {}

    static AssistSource text(const QString& title, const QString& body) {
        AssistSource s;
        s.id = Uuid::random();
        s.kind = AssistSourceKind::pasted();
        s.title = title;
        s.text = body;
        s.characterCount = body.size();
        s.revision = 1;
        return s;
    }

    // The wait over and the run's answer delivered.
    void finish() {
        wait->fire();
        pool.waitForDone();
        QCoreApplication::sendPostedEvents();
    }

    QThreadPool pool;
    // Handed to the model, which owns it from then on.
    std::unique_ptr<ManualToolWait> waitOwned;
    ManualToolWait* wait;
    std::vector<AssistSource> sources;
};

struct CompareTestRig : ToolTestRig {
    CompareTestRig() : model(std::make_unique<AssistCompareModel>(std::move(waitOwned), &pool)) {
        model->setCurrentSources([this] { return sources; });
        model->setActive(true);
    }
    std::unique_ptr<AssistCompareModel> model;
};

}  // namespace tarnix::assist
