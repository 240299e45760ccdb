// A real tool model driven by a test: its wait ended by hand, its runs on
// a pool of the test's, its sources a list the test edits. Header only, for
// tests.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <vector>

#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/convert_model.h"
#include "assist/compare_convert/tool_model_test.h"
#include "assist/panes/tool_actions.h"

namespace tarnix::assist {

// The wait, the pool and the texts every tool model's rig shares.
struct ToolTestRig {
    ToolTestRig() : waitOwned(std::make_unique<ManualWait>()), wait(waitOwned.get()) {}

    static AssistSource text(const QString& title, const QString& body) {
        AssistSource s = testing::textSource(title, body);
        s.characterCount = body.size();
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
    std::unique_ptr<ManualWait> waitOwned;
    ManualWait* wait;
    FixedSources surroundings;
    std::vector<AssistSource>& sources = surroundings.sources;
};

// The panes' actions, each call recorded by a short name.
struct RecordedToolActions final : AssistToolActions {
    QStringList calls;

    void copyComparison() override { calls << QStringLiteral("copy"); }
    void useComparisonInConversation() override { calls << QStringLiteral("use"); }
    void moveToChange(bool back) override {
        calls << (back ? QStringLiteral("previous") : QStringLiteral("next"));
    }
    void showChange(int id) override { calls << QStringLiteral("change %1").arg(id); }
    void swapComparedTexts() override { calls << QStringLiteral("swap"); }
    void copyConversion() override { calls << QStringLiteral("copy"); }
    void addConversionToContext() override { calls << QStringLiteral("add"); }
    void showConversionError() override { calls << QStringLiteral("show"); }
};

struct CompareTestRig : ToolTestRig {
    CompareTestRig() : model(std::make_unique<AssistCompareModel>(std::move(waitOwned), &pool)) {
        model->setSurroundings(&surroundings);
        model->setActive(true);
    }
    std::unique_ptr<AssistCompareModel> model;
};

// In UTC and English, whatever the machine's zone and language.
struct ConvertTestRig : ToolTestRig {
    ConvertTestRig()
        : model(std::make_unique<AssistConvertModel>(std::move(waitOwned), &pool, [] {
              return AssistConvertModel::Environment{QStringLiteral("UTC"),
                                                     QStringLiteral("en_US")};
          })) {
        model->setSurroundings(&surroundings);
        model->setActive(true);
    }
    std::unique_ptr<AssistConvertModel> model;
};

}  // namespace tarnix::assist
