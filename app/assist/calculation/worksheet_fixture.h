// A worksheet over sources the test holds, read by the real amount reader
// behind a gate the test can close to hold a read while it changes things.
#pragma once

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDeadlineTimer>

#include <atomic>
#include <semaphore>

#include "assist/calculation/calculation_fixture.h"
#include "assist/calculation/calculation_worksheet.h"
#include "assist/sources/sources_test_support.h"

namespace tarnix::assist::testing {

// Passes start and reads report through posted events, which need an
// application.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "assist_worksheet_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) static QCoreApplication app(argc, argv);
}

struct WorksheetFixture {
    WorksheetFixture(const WorksheetFixture&) = delete;
    bool application = (ensureApplication(), true);
    FixedSources surroundings;
    std::vector<AssistSource>& sources = surroundings.sources;
    std::atomic<bool> gated = false;     // reads wait for `release`
    std::binary_semaphore started{0};    // a gated read began
    std::binary_semaphore release{0};    // lets a gated read go on
    std::atomic<bool> truncate = false;  // reads report the candidate limit
    int passes = 0;
    AssistCalculationWorksheet sheet{
        QLocale(QLocale::English, QLocale::UnitedStates),
        [this](const QString& text, std::span<const AssistPageSpan> pages, const QLocale& locale,
               const std::function<bool()>& isCancelled) {
            if (gated) {
                started.release();
                release.acquire();
            }
            auto e = AmountExtractor::extract(text, pages, locale, isCancelled);
            if (e && truncate) e->truncated = true;
            return e;
        }};

    WorksheetFixture() {
        sheet.setSurroundings(&surroundings);
        QObject::connect(&sheet, &AssistCalculationWorksheet::passFinished, [this] { ++passes; });
    }
    ~WorksheetFixture() {
        if (gated) release.release();
    }

    // Runs the event loop until `count` more passes ended.
    bool waitForPasses(int count = 1) {
        const int goal = passes + count;
        QDeadlineTimer deadline(30000);
        while (passes < goal) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        return true;
    }
    // Runs the event loop (where the pass starts) until a gated read began.
    bool waitForStart() {
        QDeadlineTimer deadline(30000);
        while (!started.try_acquire_for(std::chrono::milliseconds(10))) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents();
        }
        return true;
    }
    bool sync() {
        sheet.scheduleSync();
        return waitForPasses();
    }
    QStringList ids() const {
        QStringList out;
        for (const auto& e : sheet.entries()) out << e.id;
        return out;
    }
    const AssistCalculationEntry& row(const QString& id) const {
        for (const auto& e : sheet.entries())
            if (e.id == id) return e;
        static const AssistCalculationEntry none;
        ADD_FAILURE() << "no row " << id.toStdString();
        return none;
    }
};

}  // namespace tarnix::assist::testing
