// The fixture of the session's tests: a scripted backend, a mode kept in
// memory, a manual clock and the session, with the announcements heard.
#pragma once

#include <gtest/gtest.h>
#include <QStringList>

#include "assist/session/assist_session.h"
#include "assist/session/manual_session_clock.h"
#include "assist/session/scripted_backend.h"
#include "assist/session/test_session.h"
#include "testing/qt_test_app.h"

namespace tarnix::assist {

class SessionTest : public ::testing::Test {
  protected:
    explicit SessionTest(std::optional<AssistMode> mode = AssistMode::local)
        : modeStore(std::make_shared<MemoryModeStore>(mode)) {
        qt_test::qtTestApp();
    }

    TestSession& session() {
        if (!session_) {
            session_ = std::make_unique<TestSession>(std::make_shared<ScriptedBackends>(script),
                                                     modeStore, clock);
            session_->setAnnounce([this](QString text) { heard << text; });
            QObject::connect(session_.get(), &AssistSession::transcriptVersionChanged,
                             [this] { ++bumps; });
            settle();
        }
        return *session_;
    }

    // Lets queued work and finished worker tasks report.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Asks and waits until the turn leaves preparing (or the answer ends).
    const AssistTurn& askAndWait(const QString& question) {
        session().ask(question);
        const Uuid id = session().turns().back().id;
        EXPECT_TRUE(runUntil([&] {
            const AssistTurn* t = session().turn(id);
            return t->state.kind != AssistTurn::State::Case::preparing;
        }));
        settle();
        return *session().turn(id);
    }
    bool waitForIdle() {
        return runUntil([&] { return !session().activeTurnID(); });
    }

    std::shared_ptr<BackendScript> script = std::make_shared<BackendScript>();
    std::shared_ptr<MemoryModeStore> modeStore;
    std::shared_ptr<ManualSessionClock> clock = std::make_shared<ManualSessionClock>();
    QStringList heard;
    int bumps = 0;

  private:
    std::unique_ptr<TestSession> session_;
};

inline std::vector<AssistStreamItem> answer(
    std::initializer_list<QString> texts,
    AssistFinishReason finish = AssistFinishReason::complete()) {
    std::vector<AssistStreamItem> items;
    for (const QString& t : texts) items.emplace_back(AssistStreamEvent::piece(t));
    items.emplace_back(AssistStreamEvent::finished(finish));
    return items;
}

}  // namespace tarnix::assist
