// A real compare model driven by a test: its wait ended by hand, its runs on
// a pool of the test's, its sources a list the test edits. Header only, for
// tests.
#pragma once

#include <QCoreApplication>
#include <QThreadPool>

#include <memory>
#include <vector>

#include "assist/compare_convert/compare_model.h"
#include "assist/compare_convert/manual_tool_wait.h"

namespace tarnix::assist {

struct CompareTestRig {
    CompareTestRig() {
        auto manual = std::make_unique<ManualToolWait>();
        wait = manual.get();
        model = std::make_unique<AssistCompareModel>(std::move(manual), &pool);
        model->setCurrentSources([this] { return sources; });
        model->setActive(true);
    }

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
    ManualToolWait* wait = nullptr;
    std::unique_ptr<AssistCompareModel> model;
    std::vector<AssistSource> sources;
};

}  // namespace tarnix::assist
