// The Check pane's tests: a widgets application, the check model on a
// manual clock with a runner that holds its work until the test runs it,
// and actions that record what the pane asks the controller for.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <chrono>

#include "assist/check/check_model.h"
#include "assist/check/check_test_support.h"
#include "assist/check/pane/check_actions.h"
#include "assist/session/manual_session_clock.h"
#include "assist/sources/sources_test_support.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist::testing {

struct RecordedCheckActions final : AssistCheckActions {
    std::vector<std::string> calls;
    std::vector<std::pair<int, int>> evidence;
    std::vector<int> requirements;

    void copyCheck() override { calls.push_back("copy"); }
    void useCheckInConversation() override { calls.push_back("useInConversation"); }
    void moveToRequirement(bool backwards) override {
        calls.push_back(backwards ? "previous" : "next");
    }
    void swapCheckedTexts() override { calls.push_back("swapSides"); }
    void showRequirement(int id) override { requirements.push_back(id); }
    void showEvidence(int id, int index) override { evidence.emplace_back(id, index); }
};

struct CheckModelHarness {
    QApplication& app = panel::panelTestApp();
    ScopedLocale locale{"en_GB"};
    FixedSources surroundings;
    std::vector<AssistSource>& sources = surroundings.sources;
    std::vector<std::function<void()>> pending;
    std::shared_ptr<ManualSessionClock> clock =
        std::make_shared<ManualSessionClock>(std::chrono::milliseconds(1741946400000));
    AssistCheckModel model{
        clock, [this](std::function<void()> work) { pending.push_back(std::move(work)); }};

    CheckModelHarness() {
        model.setSurroundings(&surroundings);
        model.setActive(true);
    }
    // Schedules a check, lets its wait pass and delivers its result.
    void check() {
        model.schedule();
        clock->advance(std::chrono::milliseconds(120));
        auto work = std::move(pending);
        pending.clear();
        for (auto& w : work) w();
        QCoreApplication::sendPostedEvents();
    }
};

}  // namespace tarnix::assist::testing
