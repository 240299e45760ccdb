// Asking and question preparation.
#include "assist/session/session_test_fixture.h"

#include <QLocale>

#include "assist/session/session_passages.h"

namespace tarnix::assist {
namespace {

using Case = AssistTurn::State::Case;

class AskTest : public SessionTest {};

TEST_F(AskTest, BlankQuestionChangesNothing) {
    session().setDraftQuestion(QStringLiteral("draft"));
    const int version = session().transcriptVersion();
    session().ask(QStringLiteral(" \n\t "));
    EXPECT_TRUE(session().turns().empty());
    EXPECT_EQ(session().transcriptVersion(), version);
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("draft"));
    EXPECT_EQ(script->backendsMade, 1);  // the chip's, at creation
}

class NoModeTest : public SessionTest {
  protected:
    NoModeTest() : SessionTest(std::nullopt) {}
};

TEST_F(NoModeTest, QuestionWaitsForTheModeAndIsAskedOnceChosen) {
    EXPECT_FALSE(session().needsModeChoice());
    EXPECT_TRUE(session().statusChip().isEmpty());
    session().ask(QStringLiteral("  What is due?\n"));
    EXPECT_TRUE(session().turns().empty());
    EXPECT_TRUE(session().needsModeChoice());
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("What is due?"));

    script->events = answer({QStringLiteral("Soon.")});
    session().setMode(AssistMode::local);
    EXPECT_EQ(modeStore->writes, 1);
    EXPECT_FALSE(session().needsModeChoice());
    ASSERT_EQ(session().turns().size(), 1u);
    EXPECT_EQ(session().turns()[0].question, QStringLiteral("What is due?"));
    EXPECT_TRUE(session().draftQuestion().isEmpty());
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(session().turns()[0].answer, QStringLiteral("Soon."));
}

TEST_F(AskTest, ParkingLeavesARunningTurnAlone) {
    script->holdEvents = true;
    session().ask(QStringLiteral("First"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    modeStore->setMode(std::nullopt);
    // A streaming turn is never withdrawn.
    session().refreshMode();
    EXPECT_FALSE(session().mode());
    session().ask(QStringLiteral("Second"));
    ASSERT_EQ(session().turns().size(), 1u);
    EXPECT_EQ(session().turns()[0].state.kind, Case::streaming);
    EXPECT_TRUE(session().activeTurnID());
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("Second"));
}

TEST_F(AskTest, NewerQuestionReplacesTheRunningTurn) {
    script->holdAvailability = true;
    session().ask(QStringLiteral("First"));
    const Uuid first = session().turns()[0].id;
    script->holdAvailability = false;
    script->events = answer({QStringLiteral("Second answer")});
    session().ask(QStringLiteral("Second"));
    EXPECT_EQ(session().turn(first)->state, AssistTurn::State::stopped(AssistSession::kReplaced));
    EXPECT_TRUE(heard.contains(QStringLiteral("Stopped")));
    // The second waits for the first task, which waits for its availability.
    settle();
    EXPECT_EQ(script->availabilityCalls, 1);
    script->answerAvailability(AssistAvailability::available());
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(script->availabilityCalls, 2);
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
    EXPECT_EQ(session().turns()[1].historyTurns, 1);
    EXPECT_EQ(session().turns()[1].state.kind, Case::failed);
    EXPECT_TRUE(session().turns()[1].prompt->user.contains(
        QStringLiteral("Earlier in this conversation:\nUser: Which letter?\nAssistant: It is "
                       "alpha.")));

    script->events = answer({QStringLiteral("Yes.")});
    askAndWait(QStringLiteral("Sure?"));
    ASSERT_TRUE(waitForIdle());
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
    EXPECT_EQ(script->budgetCalls, 0);
}

TEST_F(AskTest, FixedCostAboveTheBudgetFails) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    script->budget = {2500, 100};
    const QString question(200, u'x');
    const AssistTurn& t = askAndWait(question);
    ASSERT_EQ(t.state.kind, Case::failed);
    EXPECT_EQ(t.state.error->kind, AssistError::Kind::tooLarge);
    EXPECT_TRUE(t.state.error->recovery.empty());
    EXPECT_EQ(t.state.error->message,
              QStringLiteral("The question is too long for Ollama (200 characters). Shorten it, "
                             "or move the long part into the context."));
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
    script->measure = [](const AssistPrompt&) { return AssistPromptFit::tooLarge(0.5); };
    script->events = answer({QStringLiteral("Done.")});
    askAndWait(QStringLiteral("invoices"));
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(script->measureCalls, 3);
    ASSERT_EQ(script->streamed.size(), 1u);
    EXPECT_EQ(session().turns()[0].state.kind, Case::complete);
}

TEST_F(AskTest, NonFiniteRatioShrinksToNothing) {
    session().addText(QStringLiteral("Some words.\n\nMore words."), AssistSourceKind::pasted());
    int calls = 0;
    script->measure = [&](const AssistPrompt&) {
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
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("P1"), QStringLiteral("P2")}));
    EXPECT_EQ(session().sources()[1].title, QStringLiteral("Pasted text 2"));
}

TEST_F(AskTest, ModeChangedWhileBuildingStopsBeforeSending) {
    session().addText(QStringLiteral("Text."), AssistSourceKind::pasted());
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
    EXPECT_FALSE(script->streamOpen());
    EXPECT_FALSE(session().showsPDFPage());
    EXPECT_EQ(session().mode(), AssistMode::local);
    EXPECT_EQ(session().generation(), 1);

    script->holdEvents = false;
    script->events = answer({QStringLiteral("A.")});
    session().addText(QStringLiteral("Again."), AssistSourceKind::pasted());
    askAndWait(QStringLiteral("Q"));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(session().turns()[0].sentPassages.size(), 1u);
    EXPECT_EQ(session().turns()[0].sentPassages[0].id, QStringLiteral("P2"));
}

TEST(SessionPassagesTest, ComparisonSegmentsFollowBlankLines) {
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
