// Answer generation, stopping and the waiting clock.
#include "assist/session/session_test_fixture.h"

namespace tarnix::assist {
namespace {

using Case = AssistTurn::State::Case;
using Finish = AssistFinishReason;

class GenerateTest : public SessionTest {};

// Each row streams its events into a new turn of the same session, then compares the turn's final
// state, what was announced and how often the transcript version stepped. The rows cover normal
// ends, refusals, answers without visible text and a broken connection.
TEST_F(GenerateTest, EventSequences) {
    // Used both as the stream item that breaks the answer and as the error expected in the failed
    // state, so the row also shows that message and recoveries arrive unchanged.
    const AssistError lost{AssistError::Kind::network,
                           QStringLiteral("The connection closed."),
                           {AssistRecovery::retry()}};
    // The two rows that end without visible text offer the same recoveries: trying again and
    // opening the settings.
    const std::vector<AssistRecovery> retrySettings{AssistRecovery::retry(),
                                                    AssistRecovery::openAssistSettings()};
    struct Row {
        const char* name;
        std::vector<AssistStreamItem> events;
        AssistTurn::State state;
        QString answer;
        // Empty in each row that ends as failed; a finish reason is expected just for completed
        // turns, including those cut off at the limit.
        std::optional<AssistFinishReason> finish;
        QString announced;
        // For two texts and a normal end: 1 for the start, 2 for the texts, 1 for the end, so 4.
        // The refused rows expect one step more than start, texts and end: 3 with no text at all,
        // 4 after one text, which is gone from the answer afterwards.
        int bumps;  // from the first event on: streaming start, texts, the end
        std::optional<QString> servedBy = std::nullopt;
    };
    // A text event carries the whole answer so far, not an addition: "Hello" followed by "Hello
    // world" must leave "Hello world". The reasoning row relies on this too: its second event
    // replaces the unfinished think block, and just the part after the closing tag shows.
    const Row rows[] = {
        {"two texts and complete", answer({QStringLiteral("Hello"), QStringLiteral("Hello world")}),
         AssistTurn::State::complete(), QStringLiteral("Hello world"), Finish::complete(),
         QStringLiteral("Answer ready"), 4},
        {"truncated with text", answer({QStringLiteral("Part")}, Finish::truncated()),
         AssistTurn::State::complete(), QStringLiteral("Part"), Finish::truncated(),
         QStringLiteral("Answer ready, cut off at the length limit"), 3},
        {"reasoning hidden",
         answer({QStringLiteral("<think>pla"), QStringLiteral("<think>plan</think>\n\nAnswer")}),
         AssistTurn::State::complete(), QStringLiteral("Answer"), Finish::complete(),
         QStringLiteral("Answer ready"), 4},
        {"served by",
         {AssistStreamEvent::servedBy(QStringLiteral("qwen3")),
          AssistStreamEvent::piece(QStringLiteral("Hi")),
          AssistStreamEvent::finished(Finish::complete())},
         AssistTurn::State::complete(),
         QStringLiteral("Hi"),
         Finish::complete(),
         QStringLiteral("Answer ready"),
         4,
         QStringLiteral("qwen3")},
        {"refused without detail", answer({QStringLiteral("Partial")}, Finish::refused()),
         AssistTurn::State::failed({AssistError::Kind::refused,
                                    QStringLiteral("Ollama declined to answer this request. "
                                                   "Rephrase the question or change the context."),
                                    {}}),
         QString(), std::nullopt,
         QStringLiteral("Ollama declined to answer this request. Rephrase the question or change "
                        "the context."),
         4},
        {"refused with detail", answer({}, Finish::refused(QStringLiteral("safety"))),
         AssistTurn::State::failed({AssistError::Kind::refused,
                                    QStringLiteral("Ollama declined to answer this request "
                                                   "(safety). Rephrase the question or change "
                                                   "the context."),
                                    {}}),
         QString(), std::nullopt,
         QStringLiteral("Ollama declined to answer this request (safety). Rephrase the question "
                        "or change the context."),
         3},
        {"complete but empty", answer({QStringLiteral("  ")}),
         AssistTurn::State::failed(
             {AssistError::Kind::badResponse,
              QStringLiteral("The model finished without writing an answer. Try again, or choose "
                             "a different model in Settings \u203A Assist."),
              retrySettings}),
         QStringLiteral("  "), std::nullopt,
         QStringLiteral("The model finished without writing an answer. Try again, or choose a "
                        "different model in Settings \u203A Assist."),
         3},
        {"truncated and empty", answer({}, Finish::truncated()),
         AssistTurn::State::failed(
             {AssistError::Kind::badResponse,
              QStringLiteral("The model reached its length limit before writing an answer. "
                             "Reasoning models can use the whole limit thinking. Try again, or "
                             "choose a model without reasoning in Settings \u203A Assist."),
              retrySettings}),
         QString(), std::nullopt,
         QStringLiteral("The model reached its length limit before writing an answer. Reasoning "
                        "models can use the whole limit thinking. Try again, or choose a model "
                        "without reasoning in Settings \u203A Assist."),
         2},
        {"error keeps the partial answer",
         {AssistStreamEvent::piece(QStringLiteral("Half")), lost},
         AssistTurn::State::failed(lost),
         QStringLiteral("Half"),
         std::nullopt,
         lost.message,
         3},
    };
    for (const Row& row : rows) {
        // Holding the events keeps the stream open and silent until the test pushes, so the
        // counters can be read between the streaming start and the first event.
        script->holdEvents = true;
        session().ask(QStringLiteral("Question"));
        // Earlier rows leave their turns in the session, so the new turn is the last one, not the
        // first.
        const Uuid id = session().turns().back().id;
        ASSERT_TRUE(runUntil([&] { return script->streamOpen(); })) << row.name;
        // The streaming start has already stepped the counter by now, so one is taken off to
        // include it. If the counter reads 7 here, the base is 6; two texts and the end bring it
        // to 10, and the row counts 4.
        const int before = bumps - 1;  // the streaming start is counted
        // Drops what was announced while the question was prepared, so the later comparison sees
        // just what the events cause.
        heard.clear();
        for (const AssistStreamItem& item : row.events) script->push(item);
        // No event loop runs between the last push and this check, so the turn must have ended
        // within the push itself. The row stops the test here if it did not, because the checks
        // below need a finished turn.
        ASSERT_FALSE(session().activeTurnID()) << row.name;
        const AssistTurn& t = *session().turn(id);
        EXPECT_EQ(t.state, row.state) << row.name;
        EXPECT_EQ(t.answer, row.answer) << row.name;
        EXPECT_EQ(t.finish, row.finish) << row.name;
        EXPECT_EQ(t.servedBy, row.servedBy) << row.name;
        // Compares the whole list: a second announcement, for example one for each text, would
        // fail as well as a wrong one.
        EXPECT_EQ(heard, QStringList{row.announced}) << row.name;
        EXPECT_EQ(bumps - before, row.bumps) << row.name;
        // The request must be closed after a normal end, a refusal and an error alike; a stream
        // left open would also upset the next row.
        EXPECT_EQ(script->openStreams, 0) << row.name;
    }
}

// The three lists are not exclusive. P1 names a passage that was sent, so it is valid, but that
// passage says 40 and the answer 45, so it is listed as unsupported too. P9 names no passage and
// is invalid.
TEST_F(GenerateTest, CitationsAreCheckedWhenComplete) {
    session().addText(QStringLiteral("The total is 40 euros."), AssistSourceKind::pasted());
    // Set before the question is asked, since here the script plays its events by itself instead
    // of waiting for pushes.
    script->events = answer({QStringLiteral("The total is 45 euros [P1]. Also [P9].")});
    session().ask(QStringLiteral("total"));
    ASSERT_TRUE(waitForIdle());
    const AssistCitations& c = session().turns()[0].citations;
    EXPECT_EQ(c.valid, std::vector<QString>{QStringLiteral("P1")});
    EXPECT_EQ(c.invalid, std::vector<QString>{QStringLiteral("P9")});
    EXPECT_EQ(c.unsupported, std::vector<QString>{QStringLiteral("P1")});
}

// Stopping is tested in two steps: first on a streaming turn, then on the same turn once it has
// ended, where the state and its reason must not be overwritten.
TEST_F(GenerateTest, StopKeepsThePartialAnswerAndEndsTheRequest) {
    script->holdEvents = true;
    session().ask(QStringLiteral("Q"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    script->push(AssistStreamEvent::piece(QStringLiteral("Partial [P1]")));
    const Uuid id = session().turns()[0].id;
    heard.clear();
    session().stop(id, AssistSession::kStopped);
    EXPECT_EQ(session().turn(id)->state, AssistTurn::State::stopped(AssistSession::kStopped));
    EXPECT_EQ(session().turn(id)->answer, QStringLiteral("Partial [P1]"));
    // The partial answer has its citations checked as well. No source was added in this test, so
    // there is no passage for P1 to name.
    EXPECT_EQ(session().turn(id)->citations.invalid, std::vector<QString>{QStringLiteral("P1")});
    EXPECT_FALSE(session().activeTurnID());
    // Stopping the turn must also close the request, not merely ignore what it still delivers.
    EXPECT_FALSE(script->streamOpen());
    EXPECT_EQ(heard, QStringList{QStringLiteral("Stopped")});

    // A finished turn stays as it is, still counted as changed, and says nothing.
    const int revision = session().turn(id)->revision;
    // Taken after the first stop, so the steps measured below belong to the second call alone.
    const int version = session().transcriptVersion();
    session().stop(id, QStringLiteral("Again"));
    EXPECT_EQ(session().turn(id)->state, AssistTurn::State::stopped(AssistSession::kStopped));
    EXPECT_EQ(session().turn(id)->revision, revision + 1);
    EXPECT_EQ(session().transcriptVersion(), version + 1);
    // The one entry left is "Stopped" from the first call.
    EXPECT_EQ(heard.size(), 1);
}

// Time line in milliseconds: ticks at 1000, 2000, 3000 and 4000 give 1 to 4. At 4500 the opening
// think tag changes the transcript but shows no text, so the clock goes on and 4 is recorded
// again. At 4900, before the fifth tick, "Now" arrives, records 4 a third time and stops the
// clock. The last 3000 add nothing.
TEST_F(GenerateTest, WaitingClockCountsUntilTheFirstText) {
    script->holdEvents = true;
    session().ask(QStringLiteral("Q"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    const Uuid id = session().turns()[0].id;
    std::vector<int> seen;
    // Connected after the stream has opened, so the version steps of asking and of the streaming
    // start are not in the list. Each later step records the seconds the turn shows at that
    // moment.
    QObject::connect(&session(), &AssistSession::transcriptVersionChanged,
                     [&] { seen.push_back(session().turn(id)->waitingSeconds); });
    using std::chrono::milliseconds;
    clock->advance(milliseconds(4500));
    script->push(AssistStreamEvent::piece(QStringLiteral("<think>")));  // nothing visible yet
    clock->advance(milliseconds(400));
    script->push(AssistStreamEvent::piece(QStringLiteral("<think></think>Now")));
    clock->advance(milliseconds(3000));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 4, 4}));
    EXPECT_EQ(session().turn(id)->waitingSeconds, 4);
    // The timer must be gone, not just ignored: one still pending would keep waking the session
    // after the text has begun.
    EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(GenerateTest, ClockOfATurnStillPreparingNeverCounts) {
    // Without an answer about availability the turn stays in preparation and no request is opened.
    // Three seconds on the manual clock must then leave the count at 0.
    script->holdAvailability = true;
    session().ask(QStringLiteral("Q"));
    clock->advance(std::chrono::milliseconds(3000));
    EXPECT_EQ(session().turns()[0].waitingSeconds, 0);
}

// The turn is held in preparation so that a mode change can still withdraw it. Setting the mode it
// already has must leave it alone; a mode that is gone from the settings must stop it with its own
// reason.
TEST_F(GenerateTest, WithdrawOnlyPreparingTurnsOfAnotherMode) {
    script->holdAvailability = true;
    session().ask(QStringLiteral("Q"));
    const Uuid id = session().turns()[0].id;
    session().setMode(AssistMode::local);  // same mode: nothing happens
    EXPECT_EQ(session().turn(id)->state.kind, Case::preparing);
    // Changes the stored setting behind the session's back, as the settings window would; the
    // refresh that follows makes the session compare it with the mode in use.
    modeStore->setMode(std::nullopt);
    session().refreshMode();
    EXPECT_EQ(session().turn(id)->state,
              AssistTurn::State::stopped(AssistSession::kModeChangedInSettings));
    EXPECT_TRUE(session().statusChip().isEmpty());
}

}  // namespace
}  // namespace tarnix::assist
