// The controller over the real session: what Copy Answer takes, what Ctrl+.
// stops, the context note, and the signals the conversation passes on.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/session_conversation.h"
#include "assist/window/session_rig.h"

namespace tarnix::assist {
namespace {

// Drives a real AssistController over a SessionConversation and the rig's session, with beeps and
// announcements recorded in feedback. Tests prepare script, ask through the session or press keys
// through key(), and then compare the session, the clipboard and the record.
class SessionConversationTest : public SessionRig {
  protected:
    AssistController& controller() {
        // Made on first use, so a test can still change the rig's parts before session() is
        // created. The conversation comes first because the controller takes a reference to it.
        if (!controller_) {
            conversation_ = std::make_unique<SessionConversation>(session());
            controller_ =
                std::make_unique<AssistController>(*conversation_, AssistControllerParts{});
            controller_->setFeedback(&feedback);
        }
        return *controller_;
    }
    SessionConversation& conversation() {
        // Making the controller makes the conversation too, so the pointer is set whichever
        // accessor a test calls first.
        controller();
        return *conversation_;
    }
    bool key(Qt::Key k, Qt::KeyboardModifiers m) {
        // The event goes straight to handleKey(), so no window needs the focus. The result tells
        // whether the controller took the key.
        QKeyEvent press(QEvent::KeyPress, k, m);
        return controller().handleKey(&press);
    }

    RecordedFeedback feedback;
    // These are references into feedback, so takeLast() on spoken removes the entry from the
    // record itself.
    int& beeps = feedback.beeps;
    QStringList& spoken = feedback.spoken;

  private:
    // Members are destroyed in reverse order, so the controller goes before the conversation it
    // refers to, and both go before the session in the base class.
    std::unique_ptr<SessionConversation> conversation_;
    std::unique_ptr<AssistController> controller_;
};

TEST_F(SessionConversationTest, CopyAnswerTakesTheLatestAnswerWithItsCitedSources) {
    // A known text on the clipboard shows that a refused copy leaves it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    controller().copyAnswer();
    EXPECT_EQ(beeps, 1) << "no answer yet";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    session().addText(QStringLiteral("The total is 45 euros."), AssistSourceKind::pasted(),
                      QStringLiteral("Invoice"));
    // The blank space around the answer tests the trimming. [P9] names no passage that was sent:
    // its mark stays in the copied text, but the Sources list holds P1 alone.
    script->events = answer({QStringLiteral("\n  The total is 45 euros [P1]. Also [P9].  \n")});
    session().ask(QStringLiteral("What is the total?"));
    ASSERT_TRUE(waitForIdle());
    // A newer question still without answer text is passed over.
    script->events.clear();
    // With the events held, the second turn stays active with an empty answer, which makes the
    // first turn the last one that has an answer.
    script->holdEvents = true;
    session().ask(QStringLiteral("And the tax?"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    ASSERT_EQ(session().turns().size(), 2u);
    // The addresses are compared, not the contents, because lastAnswerCopy() relies on the pointer
    // leading into turns().
    ASSERT_EQ(session().lastAnswerTurn(), &session().turns()[0]);

    controller().copyAnswer();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("The total is 45 euros [P1]. Also [P9].\n\nSources:\n[P1] Invoice, "
                             "line 1"))
        << "only the cited passages that were sent are listed";
    EXPECT_EQ(spoken, QStringList{QStringLiteral(
                          "Copied the answer to \u201CWhat is the total?\u201D, an earlier "
                          "question")})
        << "not taken for the answer to the newer one";

    // Ctrl+. stops the answer being given.
    EXPECT_TRUE(key(Qt::Key_Period, Qt::ControlModifier));
    EXPECT_FALSE(session().activeTurnID());
    EXPECT_EQ(session().turns()[1].state, AssistTurn::State::stopped(QStringLiteral("Stopped.")));
}

// After a failed question, Copy Answer never passes the earlier answer off
// as the latest one; a stopped answer is copied with the note that it is
// incomplete.
TEST_F(SessionConversationTest, CopyAnswerAfterAFailedOrStoppedQuestion) {
    session().addText(QStringLiteral("Rent: 950.00 per month."), AssistSourceKind::pasted(),
                      QStringLiteral("Lease"));
    script->events = answer({QStringLiteral("The rent is 950.00 a month [P1].")});
    session().ask(QStringLiteral("What is the rent?"));
    ASSERT_TRUE(waitForIdle());
    controller().copyAnswer();
    // takeLast() also removes the announcement, so a later check cannot pass on an old one.
    EXPECT_EQ(spoken.takeLast(), QStringLiteral("Copied the answer"));

    // The scripted stream holds an error and no piece, so this turn fails without answer text and
    // the copy falls back to the first turn.
    script->events = {AssistError{
        AssistError::Kind::unreachable, QStringLiteral("The server could not be reached."), {}}};
    session().ask(QStringLiteral("What is the deposit?"));
    ASSERT_TRUE(waitForIdle());
    ASSERT_EQ(session().turns().back().state.kind, AssistTurn::State::Case::failed);
    controller().copyAnswer();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("The rent is 950.00 a month [P1].")));
    EXPECT_EQ(spoken.takeLast(),
              QStringLiteral("Copied the answer to \u201CWhat is the rent?\u201D, an earlier "
                             "question"));

    // The stream stays open after the piece, so the turn is still active when the key stops it.
    // Waiting for answer text first makes sure there is something to copy.
    askHeld(QStringLiteral("How long is the lease?"));
    script->push(AssistStreamEvent::piece(QStringLiteral("The lease runs for two")));
    ASSERT_TRUE(runUntil([&] { return !session().turns().back().answer.isEmpty(); }));
    EXPECT_TRUE(key(Qt::Key_Period, Qt::ControlModifier));
    controller().copyAnswer();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("The lease runs for two\n\nStopped. The answer above is incomplete."));
    // The stopped turn is the latest, so no earlier question is named. That the answer is
    // incomplete is said in the copied text instead.
    EXPECT_EQ(spoken.takeLast(), QStringLiteral("Copied the answer"));
}

TEST_F(SessionConversationTest, AnswerWithoutSentCitationsIsCopiedAlone) {
    // The turn is built by hand, without a session. Its citation counts as valid, yet there is no
    // sent passage to list, so no Sources part is added.
    AssistTurn turn;
    turn.answer = QStringLiteral("  Nothing cited [P2].\n");
    turn.citations.valid = {QStringLiteral("P2")};  // but no passage P2 was sent
    EXPECT_EQ(answerCopyText(turn), QStringLiteral("Nothing cited [P2]."));
}

TEST_F(SessionConversationTest, ContextNoteAndChangesPassOn) {
    int sourcesChanged = 0;
    QStringList drafts;
    // The handlers listen to the conversation and not to the session, so they prove the
    // forwarding. A signal connected twice would make the count 2.
    QObject::connect(&conversation(), &AssistConversation::sourcesChanged,
                     [&] { ++sourcesChanged; });
    QObject::connect(&conversation(), &AssistConversation::draftQuestionChanged,
                     [&](const QString& d) { drafts << d; });
    controller().setContextMessage(QStringLiteral("Folders can't be added."));
    EXPECT_EQ(session().contextMessage(), QStringLiteral("Folders can't be added."));
    // A null QString is empty too, so it takes the clearing path.
    controller().setContextMessage(QString());
    EXPECT_FALSE(session().contextMessage()) << "an empty note clears it";

    session().addText(QStringLiteral("a"), AssistSourceKind::pasted());
    controller().setDraftQuestion(QStringLiteral("why?"));
    EXPECT_EQ(sourcesChanged, 1);
    EXPECT_EQ(drafts, QStringList{QStringLiteral("why?")});
    EXPECT_EQ(session().draftQuestion(), QStringLiteral("why?"));

    // Compared with the value just before, since the steps above may have moved the version
    // already.
    const int before = session().transcriptVersion();
    controller().advanceTranscriptVersion();
    EXPECT_EQ(session().transcriptVersion(), before + 1);
}

}  // namespace
}  // namespace tarnix::assist

namespace tarnix::assist {
namespace {

// The tool bridges' side of the session: a passage shown selects its source
// and replaces an open request.
TEST_F(SessionConversationTest, ToolContextRevealsAPassage) {
    // This works on the session directly; neither the conversation nor the controller is made in
    // this test.
    SessionToolContext context(session());
    const std::optional<AssistSource> notes =
        context.addText(QStringLiteral("one\ntwo"), AssistSourceKind::pasted(), u"Notes"_qs);
    const std::optional<AssistSource> other =
        context.addText(QStringLiteral("three"), AssistSourceKind::pasted(), u"Other"_qs);
    ASSERT_TRUE(notes && other);
    // Adding a source selects it, so the first one is not selected here and the check after
    // reveal() sees a real change.
    EXPECT_EQ(session().selectedSourceID(), other->id);
    AssistPassage passage;
    passage.id = u"X1"_qs;
    passage.sourceID = notes->id;
    passage.sourceRevision = notes->revision;
    passage.lineStart = passage.lineEnd = 2;
    context.reveal(passage);
    EXPECT_EQ(session().selectedSourceID(), notes->id);
    EXPECT_EQ(session().inspectedPassage(), passage);
    EXPECT_FALSE(session().inspectedRequestTurnID());
    context.closeInspection();
    EXPECT_FALSE(session().inspectedPassage());
}

}  // namespace
}  // namespace tarnix::assist
