// Asking and question preparation.
#include "assist/session/session_test_fixture.h"

#include <QLocale>

#include "assist/session/session_passages.h"

namespace tarnix::assist {
namespace {

using Case = AssistTurn::State::Case;

// Runs a session against a scripted backend and checks what becomes of a question from asking to
// answer: parked as a draft, replaced, failed, stopped, or shrunk to fit the budget. The fixture
// supplies the session, the script, the mode store and the waiting helpers. The backend reads the
// script when it is called, so a test sets the budget, events and holds before the step that uses
// them, then runs the event loop until the session is idle. The later tests derive budgets from
// the builder's and retriever's own costs, so that a chosen number of passages fits.
class AskTest : public SessionTest {};

TEST_F(AskTest, BlankQuestionChangesNothing) {
    session().setDraftQuestion(QStringLiteral("draft"));
    // Read after the draft is set, so that whatever setting the draft does to the version is not
    // counted against the blank question.
    const int version = session().transcriptVersion();
    session().ask(QStringLiteral(" \n\t "));
    EXPECT_TRUE(session().turns().empty());
    EXPECT_EQ(session().transcriptVersion(), version);
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("draft"));
    EXPECT_EQ(script->backendsMade, 1);  // the chip's, at creation
}

// Passes no mode to the fixture, so the session starts with none chosen and a question has to
// wait.
class NoModeTest : public SessionTest {
  protected:
    NoModeTest() : SessionTest(std::nullopt) {}
};

TEST_F(NoModeTest, QuestionWaitsForTheModeAndIsAskedOnceChosen) {
    EXPECT_FALSE(session().needsModeChoice());
    EXPECT_TRUE(session().statusChip().isEmpty());
    // The surrounding whitespace is trimmed before the question is parked in the draft, and the
    // mode choice is requested at this point, not when the session is created.
    session().ask(QStringLiteral("  What is due?\n"));
    EXPECT_TRUE(session().turns().empty());
    EXPECT_TRUE(session().needsModeChoice());
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("What is due?"));

    // Must be scripted before the mode is set, because setMode asks the parked question at once:
    // the turn already exists when it returns.
    script->events = answer({QStringLiteral("Soon.")});
    session().setMode(AssistMode::local);
    // MemoryModeStore counts a write when the value differs from the stored one, so 1 means the
    // choice was saved without being changed again.
    EXPECT_EQ(modeStore->writes, 1);
    EXPECT_FALSE(session().needsModeChoice());
    ASSERT_EQ(session().turns().size(), 1u);
    EXPECT_EQ(session().turns()[0].question, QStringLiteral("What is due?"));
    EXPECT_TRUE(session().draftQuestion().isEmpty());
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(session().turns()[0].answer, QStringLiteral("Soon."));
}

TEST_F(AskTest, ParkingLeavesARunningTurnAlone) {
    // With events held, the stream opens but delivers nothing, so the turn stays in the streaming
    // state for the rest of the test.
    script->holdEvents = true;
    session().ask(QStringLiteral("First"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    // Changes the store behind the session's back; the session picks this up in refreshMode.
    modeStore->setMode(std::nullopt);
    // A streaming turn is never withdrawn.
    session().refreshMode();
    EXPECT_FALSE(session().mode());
    // Without a mode the new question is parked before it can replace the running one, unlike in
    // NewerQuestionReplacesTheRunningTurn, where a mode is set.
    session().ask(QStringLiteral("Second"));
    ASSERT_EQ(session().turns().size(), 1u);
    EXPECT_EQ(session().turns()[0].state.kind, Case::streaming);
    EXPECT_TRUE(session().activeTurnID());
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("Second"));
}

TEST_F(AskTest, NewerQuestionReplacesTheRunningTurn) {
    // Leaves the first turn waiting at its availability check, so it is still running when the
    // second question arrives.
    script->holdAvailability = true;
    session().ask(QStringLiteral("First"));
    const Uuid first = session().turns()[0].id;
    // The hold is looked at when checkAvailability is called. Clearing it lets the second check
    // answer at once, while the first promise stays pending until answerAvailability.
    script->holdAvailability = false;
    script->events = answer({QStringLiteral("Second answer")});
    session().ask(QStringLiteral("Second"));
    EXPECT_EQ(session().turn(first)->state, AssistTurn::State::stopped(AssistSession::kReplaced));
    EXPECT_TRUE(heard.contains(QStringLiteral("Stopped")));
    // The second waits for the first task, which waits for its availability.
    settle();
    // Still 1 after the event loop has settled: the second question has not begun its own check
    // while the first task is unfinished.
    EXPECT_EQ(script->availabilityCalls, 1);
    script->answerAvailability(AssistAvailability::available());
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(script->availabilityCalls, 2);
    // The late availability answer does not revive the replaced turn, so the one prompt streamed
    // belongs to the second question.
    EXPECT_EQ(script->streamed.size(), 1u);
    EXPECT_EQ(session().turns()[1].answer, QStringLiteral("Second answer"));
    EXPECT_EQ(session().turn(first)->state.kind, Case::stopped);
}

TEST_F(AskTest, PinsHistoryAndQuery) {
    session().addText(QStringLiteral("Alpha beta gamma."), AssistSourceKind::pasted());
    script->events = answer({QStringLiteral("It is alpha [P1].")});
    askAndWait(QStringLiteral("Which letter?"));
    ASSERT_TRUE(waitForIdle());
    const AssistTurn& first = session().turns()[0];
    EXPECT_EQ(first.citations.valid, std::vector<QString>{QStringLiteral("P1")});
    EXPECT_EQ(first.historyTurns, 0);

    // A failed turn is never history, but the last turn's citations are pinned.
    script->events = {AssistError{AssistError::Kind::network, QStringLiteral("Lost."), {}}};
    askAndWait(QStringLiteral("And then?"));
    ASSERT_TRUE(waitForIdle());
    // The history count is fixed per turn when it is asked: the first turn is complete, so it
    // counts here even though this turn goes on to fail.
    EXPECT_EQ(session().turns()[1].historyTurns, 1);
    EXPECT_EQ(session().turns()[1].state.kind, Case::failed);
    // The citation marker is taken out of the earlier answer along with the space before it: "It
    // is alpha [P1]." goes into the history as "It is alpha."
    EXPECT_TRUE(session().turns()[1].prompt->user.contains(
        QStringLiteral("Earlier in this conversation:\nUser: Which letter?\nAssistant: It is "
                       "alpha.")));

    script->events = answer({QStringLiteral("Yes.")});
    askAndWait(QStringLiteral("Sure?"));
    ASSERT_TRUE(waitForIdle());
    // Two turns come before this one, but the second failed, which leaves one.
    EXPECT_EQ(session().turns()[2].historyTurns, 1);
}

TEST_F(AskTest, UnavailableBackendFailsTheTurn) {
    const AssistError down{AssistError::Kind::unreachable,
                           QStringLiteral("Ollama is not running."),
                           {AssistRecovery::retry()}};
    script->availability = AssistAvailability::unavailable(down);
    const AssistTurn& t = askAndWait(QStringLiteral("Hi"));
    EXPECT_EQ(t.state, AssistTurn::State::failed(down));
    EXPECT_FALSE(session().activeTurnID());
    EXPECT_EQ(heard.back(), down.message);
    // Availability is checked first, and a failure there ends the turn before the budget is
    // requested.
    EXPECT_EQ(script->budgetCalls, 0);
}

TEST_F(AskTest, FixedCostAboveTheBudgetFails) {
    // Sets the default locale for the whole process, so the expected message with its number does
    // not depend on the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Too small for the fixed cost even with no sources added, so there are no passages to drop
    // and the turn has to fail.
    script->budget = {2500, 100};
    const QString question(200, u'x');
    const AssistTurn& t = askAndWait(question);
    ASSERT_EQ(t.state.kind, Case::failed);
    EXPECT_EQ(t.state.error->kind, AssistError::Kind::tooLarge);
    EXPECT_TRUE(t.state.error->recovery.empty());
    EXPECT_EQ(t.state.error->message,
              QStringLiteral("The question is too long for Ollama (200 characters). Shorten it, "
                             "or move the long part into the context."));
    // A question six times as long passes once the budget is large, so the limit comes from the
    // budget and not from a set length. No events are scripted, hence the check is just that the
    // turn did not fail.
    script->budget = {2000000, 100};
    const AssistTurn& big = askAndWait(QString(1200, u'y'));
    EXPECT_NE(big.state.kind, Case::failed);
}

TEST_F(AskTest, BudgetShrinksAtMostThreeTimes) {
    QString text;
    for (int i = 0; i < 60; ++i)
        text += QStringLiteral("Paragraph %1 about invoices and dates.\n\n").arg(i);
    session().addText(text, AssistSourceKind::pasted());
    script->budget = {3400, 100};
    // Each measurement says too large, so no result can end the shrinking. The mild ratio and the
    // 60 paragraphs leave passages over after the third round, and the prompt is then sent anyway.
    script->measure = [](const AssistPrompt&) { return AssistPromptFit::tooLarge(0.95); };
    script->events = answer({QStringLiteral("Done.")});
    askAndWait(QStringLiteral("invoices"));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(script->measureCalls, 3);
    ASSERT_EQ(script->streamed.size(), 1u);
    // Still passages to send: the loop ended on its count, not on an empty selection.
    EXPECT_FALSE(session().turns()[0].sentPassages.empty());
    EXPECT_EQ(session().turns()[0].state.kind, Case::complete);
}

TEST_F(AskTest, NonFiniteRatioShrinksToNothing) {
    session().addText(QStringLiteral("Some words.\n\nMore words."), AssistSourceKind::pasted());
    int calls = 0;
    script->measure = [&](const AssistPrompt&) {
        // A NaN ratio gives no usable size to shrink to, so the session drops the passages
        // altogether. A second call would report a fit, but it would also raise the count checked
        // below.
        return ++calls == 1 ? AssistPromptFit::tooLarge(std::numeric_limits<double>::quiet_NaN())
                            : AssistPromptFit::fits();
    };
    script->events = answer({QStringLiteral("Done.")});
    const AssistTurn& t = askAndWait(QStringLiteral("words"));
    ASSERT_TRUE(waitForIdle());
    // The rebuilt prompt has no passages, so it is sent without measuring again.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(t.sentPassages.empty());
    EXPECT_TRUE(t.prompt->user.startsWith(QStringLiteral("Context was supplied, but none")));
}

TEST_F(AskTest, PassagesAreNumberedOnceAndKeptAcrossQuestions) {
    session().addText(QStringLiteral("One."), AssistSourceKind::pasted());
    session().addText(QStringLiteral("Two."), AssistSourceKind::pasted());
    script->events = answer({QStringLiteral("A.")});
    askAndWait(QStringLiteral("Q1"));
    ASSERT_TRUE(waitForIdle());
    askAndWait(QStringLiteral("Q2"));
    ASSERT_TRUE(waitForIdle());
    std::vector<QString> ids;
    for (const AssistPassage& p : session().turns()[1].sentPassages) ids.push_back(p.id);
    // The second question reuses the numbers given for the first. Numbering afresh for each
    // question would give P3 and P4 here.
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("P1"), QStringLiteral("P2")}));
    EXPECT_EQ(session().sources()[1].title, QStringLiteral("Pasted text 2"));
}

TEST_F(AskTest, ModeChangedWhileBuildingStopsBeforeSending) {
    session().addText(QStringLiteral("Text."), AssistSourceKind::pasted());
    // The session is in local mode, while the backend now describes itself as cloud. The mismatch
    // has to be caught before the stream is opened, or the text would go to a mode the user did
    // not choose.
    script->descriptor.mode = AssistMode::cloud;  // prepared for another mode
    session().ask(QStringLiteral("Q"));
    const Uuid id = session().turns()[0].id;
    ASSERT_TRUE(runUntil([&] { return !session().activeTurnID(); }));
    EXPECT_EQ(session().turn(id)->state,
              AssistTurn::State::stopped(AssistSession::kModeChangedBeforeSent));
    EXPECT_TRUE(script->streamed.empty());
}

TEST_F(AskTest, ResetStopsTheTurnAndKeepsNumbering) {
    session().addText(QStringLiteral("One."), AssistSourceKind::pasted());
    script->holdEvents = true;
    session().ask(QStringLiteral("Q"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    session().setShowsPDFPage(false);
    session().reset();
    EXPECT_TRUE(session().turns().empty());
    EXPECT_TRUE(session().sources().empty());
    EXPECT_FALSE(session().activeTurnID());
    // The scripted stream clears its delivery function in its destructor, so this shows that reset
    // has already destroyed the stream when it returns.
    EXPECT_FALSE(script->streamOpen());
    // The page setting and the mode outlive a reset, while turns, sources and the active turn do
    // not.
    EXPECT_FALSE(session().showsPDFPage());
    EXPECT_EQ(session().mode(), AssistMode::local);
    EXPECT_EQ(session().generation(), 1);

    script->holdEvents = false;
    script->events = answer({QStringLiteral("A.")});
    session().addText(QStringLiteral("Again."), AssistSourceKind::pasted());
    askAndWait(QStringLiteral("Q"));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(session().turns()[0].sentPassages.size(), 1u);
    // "One." took P1 before the reset and the counter carries on, so an old P1 cannot come to mean
    // the new text.
    EXPECT_EQ(session().turns()[0].sentPassages[0].id, QStringLiteral("P2"));
}

TEST(SessionPassagesTest, ComparisonSegmentsFollowBlankLines) {
    // The offsets are a at 0, line breaks at 1 and 2, b at 3 and c at 5. The second segment
    // therefore starts at 3 and is 3 long, and its lines, counted from 1 with the blank one
    // included, are 3 to 4.
    const auto segments = comparisonSegments(u"a\n\nb\nc");
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].range, (TextRange{0, 1}));
    EXPECT_EQ(segments[0].lineStart, 1);
    EXPECT_EQ(segments[0].lineEnd, 1);
    EXPECT_EQ(segments[1].range, (TextRange{3, 3}));
    EXPECT_EQ(segments[1].lineStart, 3);
    EXPECT_EQ(segments[1].lineEnd, 4);
    EXPECT_TRUE(comparisonSegments(u"\n\n\n\n").empty());
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::assist {
namespace {

// Budgets measured in the units the session uses: the fixed cost of the
// question over all sources, plus the cost of the given passages.
class NotesTest : public SessionTest {
  protected:
    // Call it after the sources are added, since the fixed cost covers them. It passes an empty
    // history, so the result matches a session that has no completed turn yet.
    qsizetype budgetFor(const QString& question, std::initializer_list<qsizetype> passageCosts) {
        qsizetype total = AssistPromptBuilder::fixedCost(question, {}, session().sources(), false);
        for (qsizetype c : passageCosts) total += c;
        return total;
    }
    // What each passage of the source will cost, numbered from P1 as the
    // session's first question numbers them.
    static std::vector<qsizetype> passageCosts(const AssistSource& source) {
        int counter = 0;
        std::vector<qsizetype> costs;
        for (const AssistPassage& p :
             PassageSegmenter::passages(source, segmentsOf(source), counter))
            costs.push_back(PassageRetriever::cost(p));
        return costs;
    }
};

TEST_F(NotesTest, CalculationThatDoesNotFitIsNamedThenCleared) {
    // 3000 digits against a spare budget of 100 beyond the fixed cost, so the calculation cannot
    // be sent.
    session().addText(QString(3000, u'7'), AssistSourceKind::calculation());
    const QString q = QStringLiteral("total?");
    script->budget = {budgetFor(q, {100}), 100};
    script->events = answer({QStringLiteral("Fine.")});
    askAndWait(q);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(session().contextMessage(),
              QStringLiteral("The calculation is too long for Ollama and was not sent with this "
                             "question. Copy it instead (Ctrl+Shift+C in Calculate), or untick "
                             "some amounts."));
    EXPECT_EQ(script->streamed.size(), 1u);  // sent all the same

    // Room for everything now, so the same question sends the calculation and the earlier message
    // has to go.
    script->budget = {200000, 100};
    askAndWait(q);
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(session().contextMessage());
}

TEST_F(NotesTest, ComparisonCutByTheBudget) {
    QStringList blocks{QStringLiteral("Summary: 5 changes.")};
    for (int i = 1; i <= 5; ++i) blocks << QStringLiteral("- old line %1\n+ new line %1").arg(i);
    const QString text = blocks.join(QStringLiteral("\n\n"));
    session().addText(text, AssistSourceKind::comparison());
    const std::vector<qsizetype> costs = passageCosts(session().sources()[0]);
    // The summary and the five changes are separated by blank lines and become one passage each.
    ASSERT_EQ(costs.size(), 6u);
    const QString q = QStringLiteral("What changed?");
    // Pays for the summary and two changes; the 10 left over is too little for a third. Three
    // passages are sent, but the message counts changes, hence 2 of 5.
    script->budget = {budgetFor(q, {costs[0], costs[1], costs[2], 10}), 100};
    // A failed answer leaves no history, so the next fixed cost stays the same.
    script->events = {AssistError{AssistError::Kind::network, QStringLiteral("Lost."), {}}};
    askAndWait(q);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(session().contextMessage(),
              QStringLiteral("Only 2 of the comparison's 5 changes fit Ollama and were sent. Ask "
                             "about the others separately, or copy the comparison (Ctrl+Shift+C "
                             "in Compare)."));
    EXPECT_EQ(session().turns().back().sentPassages.size(), 3u);

    // A spare 5 does not cover even the summary, so nothing is sent and the message changes from
    // partly sent to not sent.
    script->budget = {budgetFor(q, {5}), 100};
    askAndWait(q);
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(session().contextMessage(),
              QStringLiteral("The comparison is too long for Ollama and was not sent with this "
                             "question. Copy it instead (Ctrl+Shift+C in Compare)."));
}

// Lines that would open a source block are escaped, so the prompt comes out
// longer than the passages' cost: it is rebuilt smaller before measuring.
TEST_F(NotesTest, PromptLongerThanItsBudgetIsRebuiltBeforeMeasuring) {
    QStringList blocks;
    // Each block is 40 lines that all need escaping, so the prompt grows well beyond what the
    // passages were costed at.
    for (int i = 0; i < 6; ++i) blocks << QStringList(40, QStringLiteral("<source x")).join(u'\n');
    session().addText(blocks.join(QStringLiteral("\n\n")), AssistSourceKind::pasted());
    const std::vector<qsizetype> costs = passageCosts(session().sources()[0]);
    ASSERT_GT(costs.size(), 1u);
    qsizetype all = 0;
    for (qsizetype c : costs) all += c;
    // Exactly the fixed cost plus every passage, so selection accepts them all and the growth from
    // escaping alone takes the prompt over the budget.
    script->budget = {budgetFor(QStringLiteral("x"), {all}), 100};
    script->events = answer({QStringLiteral("Ok.")});
    const AssistTurn& t = askAndWait(QStringLiteral("x"));
    ASSERT_TRUE(waitForIdle());
    // One measurement, although the prompt was built more than once: the length check comes first
    // and does not use up a measurement.
    EXPECT_EQ(script->measureCalls, 1);
    ASSERT_TRUE(t.prompt);
    EXPECT_LE(PassageRetriever::budgetLength(t.prompt->system) +
                  PassageRetriever::budgetLength(t.prompt->user),
              script->budget.promptCharacters);
    EXPECT_FALSE(t.sentPassages.empty());
}

}  // namespace
}  // namespace tarnix::assist
