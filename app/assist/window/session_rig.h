// The real session over a scripted backend, a mode kept in memory and a
// manual clock, with a Qt application that can show widgets: what the
// tests of the views over the session build on.
#pragma once

#include <gtest/gtest.h>

#include "assist/session/assist_session.h"
#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {

inline std::vector<AssistStreamItem> answer(std::initializer_list<QString> texts) {
    std::vector<AssistStreamItem> items;
    for (const QString& t : texts) items.emplace_back(AssistStreamEvent::piece(t));
    items.emplace_back(AssistStreamEvent::finished(AssistFinishReason::complete()));
    return items;
}

class SessionRig : public ::testing::Test {
  protected:
    SessionRig() { panel::panelTestApp(); }

    AssistSession& session() {
        if (!session_)
            session_ = std::make_unique<AssistSession>(std::make_shared<ScriptedBackends>(script),
                                                       modeStore, clock);
        return *session_;
    }
    bool waitForIdle() {
        return runUntil([&] { return !session().activeTurnID(); });
    }
    // Asks with the answer held back until the test pushes it.
    void askHeld(const QString& question) {
        script->holdEvents = true;
        session().ask(question);
        ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    std::shared_ptr<MemoryModeStore> modeStore =
        std::make_shared<MemoryModeStore>(AssistMode::local);
    std::shared_ptr<ManualSessionClock> clock = std::make_shared<ManualSessionClock>();

  private:
    std::unique_ptr<AssistSession> session_;
};

}  // namespace tarnix::assist
