// The status bar, the recovery bar and the mode chooser over the real
// session, and the conversation column that shows them.
#include <QAbstractButton>
#include <QAccessible>
#include <QTest>

#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/conversation_views.h"
#include "assist/window/mode_chooser.h"
#include "assist/window/recovery_bar.h"
#include "assist/window/session_conversation.h"
#include "assist/window/session_rig.h"
#include "assist/window/status_bar.h"

namespace tarnix::assist {
namespace {

using namespace std::chrono_literals;

// Views in these tests get `recorded` as their commands. A click is noted there and goes no
// further, so the session changes only through what a test asks of it or pushes into the script.
class ConversationViewsTest : public SessionRig {
  protected:
    FakeViewCommands recorded;
};

TEST_F(ConversationViewsTest, StatusOfATurn) {
    using S = AssistTurn::State;
    struct Row {
        S state;
        QString answer;
        int waiting;
        QString status;
    };
    // The seconds count only while a turn is streaming and its answer is blank: "  \n " with 12
    // seconds still says "No answer text yet · 12s", while "Hi" with 4 seconds gives the general
    // line. A stopped turn gives the general line as well, even with no answer and 2 seconds
    // waited.
    const Row rows[] = {
        {S::preparing(), {}, 0, QStringLiteral("Preparing the request…")},
        {S::streaming(), {}, 3, QStringLiteral("No answer text yet · 3s")},
        {S::streaming(), QStringLiteral("  \n "), 12, QStringLiteral("No answer text yet · 12s")},
        {S::streaming(), QStringLiteral("Hi"), 4, QStringLiteral("Generating on this computer…")},
        {S::complete(), QStringLiteral("Hi"), 0, QStringLiteral("Generating on this computer…")},
        {S::stopped(QStringLiteral("Stopped.")),
         {},
         2,
         QStringLiteral("Generating on this computer…")},
    };
    for (const Row& row : rows) {
        // The status is worked out from the turn alone, so no bar or session is needed.
        AssistTurn turn;
        turn.state = row.state;
        turn.answer = row.answer;
        turn.waitingSeconds = row.waiting;
        EXPECT_EQ(AssistStatusBar::status(turn), row.status) << row.status.toStdString();
    }
}

TEST_F(ConversationViewsTest, StatusBarSaysWhoAnswersWhenNothingRuns) {
    struct Row {
        const char* name;
        std::optional<AssistMode> mode;
        QString destination;
        QString symbol;
        QString text;  // before the chip is known
    };
    // The destination decides the ending: the loopback address "stays on this computer", any other
    // host here is named after "sends to". Without a mode the destination is not mentioned and
    // there is no symbol.
    const Row rows[] = {
        {"no mode", std::nullopt, QStringLiteral("127.0.0.1:11434"), QString(),
         QStringLiteral("No mode chosen yet")},
        {"this computer", AssistMode::local, QStringLiteral("127.0.0.1:11434"),
         QStringLiteral("desktopcomputer"),
         QStringLiteral("Local AI · Ollama · llama3.2 · stays on this computer")},
        {"elsewhere", AssistMode::local, QStringLiteral("gpu.lan:11434"), QStringLiteral("network"),
         QStringLiteral("Local AI · Ollama · llama3.2 · sends to gpu.lan:11434")},
    };
    for (const Row& row : rows) {
        // The script and the store are replaced before the session is built over them. The local
        // `session` hides the rig's session(), so each row is checked against a session of its
        // own.
        script = std::make_shared<BackendScript>();
        script->descriptor.destination = row.destination;
        modeStore = std::make_shared<MemoryModeStore>(row.mode);
        AssistSession session(std::make_shared<ScriptedBackends>(script), modeStore, clock);
        AssistStatusBar bar(session, recorded, false);
        // Checked before settle(), while the chip is still unknown and the bar has to make its
        // text from the mode and the backend's description.
        EXPECT_EQ(bar.text(), row.text) << row.name;
        EXPECT_EQ(bar.symbol(), row.symbol) << row.name;
        EXPECT_FALSE(bar.showsSpinner()) << row.name;
        // The bar is never shown in this test, so isVisible() would be false for every child.
        // isVisibleTo() asks whether the button would appear if the bar did.
        EXPECT_FALSE(bar.stopButton()->isVisibleTo(&bar)) << row.name;
        EXPECT_FALSE(bar.copyButton()->isEnabled()) << row.name << ": no answer yet";
        EXPECT_TRUE(bar.newSessionButton()->isEnabled()) << row.name;
        // Once the session knows its chip, the chip is what is said.
        settle();
        if (row.mode) {
            ASSERT_FALSE(session.statusChip().isEmpty()) << row.name;
            settle();
            EXPECT_EQ(bar.text(), session.statusChip()) << row.name;
        }
    }
}

TEST_F(ConversationViewsTest, StatusBarFollowsAnAnswer) {
    AssistStatusBar bar(session(), recorded, false);
    // The stream is held open, so the turn keeps running until the test pushes its end.
    askHeld(QStringLiteral("When does the lease end?"));
    settle();
    EXPECT_TRUE(bar.showsSpinner());
    EXPECT_TRUE(bar.stopButton()->isVisibleTo(&bar));
    EXPECT_EQ(bar.text(), QStringLiteral("No answer text yet · 0s"));
    // The wait is measured on the test's clock, so one second passes without real waiting;
    // settle() then lets the bar take up the new count.
    clock->advance(1s);
    settle();
    EXPECT_EQ(bar.text(), QStringLiteral("No answer text yet · 1s"));
    clock->advance(1s);
    settle();
    EXPECT_EQ(bar.text(), QStringLiteral("No answer text yet · 2s"));
    EXPECT_FALSE(bar.copyButton()->isEnabled());
    script->push(AssistStreamEvent::piece(QStringLiteral(" \n")));
    settle();
    EXPECT_EQ(bar.text(), QStringLiteral("No answer text yet · 2s")) << "blank text is none";
    script->push(AssistStreamEvent::piece(QStringLiteral(" \nIn August")));
    settle();
    EXPECT_EQ(bar.text(), QStringLiteral("Generating on this computer…"));
    // Copying becomes possible with the first text that is not blank, before the answer is
    // complete.
    EXPECT_TRUE(bar.copyButton()->isEnabled());
    bar.stopButton()->click();
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"stop"});
    // The click on Stop was only recorded, so the turn is still running and has to be finished
    // here before the bar can go idle.
    script->push(AssistStreamEvent::finished(AssistFinishReason::complete()));
    ASSERT_TRUE(waitForIdle());
    settle();
    EXPECT_FALSE(bar.showsSpinner());
    EXPECT_FALSE(bar.stopButton()->isVisibleTo(&bar));

    // A later question that fails keeps the earlier answer to copy.
    script->holdEvents = false;
    script->availability = AssistAvailability::unavailable(
        {AssistError::Kind::unreachable, QStringLiteral("Ollama is not running."), {}});
    session().ask(QStringLiteral("And the rent?"));
    ASSERT_TRUE(waitForIdle());
    settle();
    // The button depends on there being an answer in the session, not on the latest turn: the
    // second turn failed, but the first still has its text.
    EXPECT_TRUE(bar.copyButton()->isEnabled());
    bar.copyButton()->click();
    bar.newSessionButton()->click();
    // The list has gathered calls since the start of the test, which is why "stop" comes first.
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"stop", "copyAnswer", "newSession"}));
}

TEST_F(ConversationViewsTest, StatusBarToolTips) {
    AssistStatusBar conversation(session(), recorded, false);
    AssistStatusBar tool(session(), recorded, true);
    EXPECT_EQ(conversation.copyButton()->toolTip(),
              QStringLiteral("Copy the latest answer with its sources (Ctrl+Shift+C)"));
    // The bar in a tool pane leaves the shortcut out of the copy button's tip; Stop and the new
    // session button name theirs there too.
    EXPECT_EQ(tool.copyButton()->toolTip(),
              QStringLiteral("Copy the latest answer with its sources"));
    EXPECT_EQ(tool.stopButton()->toolTip(), QStringLiteral("Stop generating (Ctrl+.)"));
    EXPECT_EQ(tool.newSessionButton()->toolTip(),
              QStringLiteral("Clear the context and conversation (Ctrl+N)"));
}

TEST_F(ConversationViewsTest, RecoveryBarOffersTheFailedTurnsRecoveriesInOrder) {
    AssistRecoveryBar bar(session(), recorded);
    EXPECT_FALSE(bar.isVisibleTo(nullptr)) << "nothing failed";
    const QUrl page(QStringLiteral("https://example.org/settings"));
    // Retry is listed twice on purpose, at both ends, to show that the bar neither merges nor
    // sorts what the backend offers.
    script->availability = AssistAvailability::unavailable(
        {AssistError::Kind::unreachable,
         QStringLiteral("Ollama is not running."),
         {AssistRecovery::retry(),
          AssistRecovery::openSystemSettings(page, QStringLiteral("Open "
                                                                  "Page")),
          AssistRecovery::openAssistSettings(), AssistRecovery::retry()}});
    session().ask(QStringLiteral("When does the lease end?"));
    ASSERT_TRUE(waitForIdle());
    const Uuid failed = session().turns().back().id;
    // The bar must name the failed turn, since that ID is what a retry is sent with.
    ASSERT_EQ(bar.turnID(), failed);
    const std::vector<QAbstractButton*> buttons = bar.buttons();
    QStringList titles;
    for (QAbstractButton* b : buttons) titles << b->text();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Try Again"), QStringLiteral("Open Page"),
                           QStringLiteral("Open Assist Settings"), QStringLiteral("Try Again")}))
        << "list order, the duplicate kept";
    // The pointers were taken once before the loop. They stay good through it because the recorded
    // commands leave the session alone and give the bar no reason to rebuild its buttons.
    for (QAbstractButton* b : buttons) b->click();
    // The four clicks end up in three places: two retries with the turn's ID, one page opened, one
    // call for the settings.
    EXPECT_EQ(recorded.retried, (std::vector<Uuid>{failed, failed}));
    EXPECT_EQ(recorded.opened, std::vector<QUrl>{page});
    EXPECT_EQ(recorded.calls, std::vector<std::string>{"openSettings"});
    EXPECT_EQ(session().turns().size(), 1u) << "the bar does not change the turn itself";

    // A failure without recoveries, or a later answer, hides it.
    script->availability = AssistAvailability::unavailable(
        {AssistError::Kind::unreachable, QStringLiteral("Ollama is not running."), {}});
    session().ask(QStringLiteral("And the rent?"));
    ASSERT_TRUE(waitForIdle());
    // The earlier failure had recoveries, but they are not kept on offer: the newest turn decides.
    EXPECT_FALSE(bar.turnID());
    EXPECT_TRUE(bar.isHidden());
}

// The column over the controller and the real session, as the program makes it.
class ColumnTest : public SessionRig {
  protected:
    ColumnTest() {
        // Set before session() is used below, so that the session starts without a mode and the
        // column has to show the chooser.
        modeStore = std::make_shared<MemoryModeStore>(std::nullopt);
        conversation = std::make_unique<SessionConversation>(session());
        // Made without tool bridges, so these views give no tool panes; only the conversation
        // column is tested.
        views = std::make_unique<AssistSessionViews>(session(), *conversation);
        AssistControllerParts parts;
        parts.views = views.get();
        controller = std::make_unique<AssistController>(*conversation, std::move(parts));
        controller->setFeedback(&feedback);
        controller->view()->resize(900, 600);
    }
    ~ColumnTest() override {
        // The controller was given the conversation by reference and the views by pointer, so it
        // goes first. The conversation follows while the rig's session, which it was made over,
        // still exists.
        controller.reset();
        conversation.reset();
    }
    template <class T>
    T* find() {
        // Pending changes are applied first, then the views given up with deleteLater() are really
        // deleted; otherwise findChild() could return one that has already been replaced. The
        // result is null when there is no such view, and it is good only until the column is
        // rebuilt.
        settle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // views replaced
        return controller->view()->findChild<T*>();
    }

    std::unique_ptr<SessionConversation> conversation;
    std::unique_ptr<AssistSessionViews> views;
    RecordedFeedback feedback;
    std::unique_ptr<AssistController> controller;
};

TEST_F(ColumnTest, ChoosingLocalAISendsTheWaitingQuestionOnce) {
    // Set before anything is asked, because the answer is fetched as soon as the mode is chosen.
    script->events = answer({QStringLiteral("In August.")});
    // Showing the view makes the layout give the button its size, from which the click's position
    // is worked out.
    controller->view()->show();
    AssistModeChooser* chooser = find<AssistModeChooser>();
    ASSERT_TRUE(chooser) << "no mode yet";
    session().ask(QStringLiteral("When does the lease end?"));
    EXPECT_TRUE(session().turns().empty()) << "the question waits for the choice";
    EXPECT_TRUE(session().needsModeChoice());

    // A click in the rectangle's corner, away from its texts, chooses.
    AssistModeChoiceButton* local = chooser->localChoice();
    // Guards the click below: in a collapsed button the corner would lie on the texts, and the
    // click would prove nothing about the empty area.
    ASSERT_GT(local->height(), 20);
    // Three pixels in from the bottom right: in a button of 200 by 60 this is the point (197, 57).
    QTest::mouseClick(local, Qt::LeftButton, {}, QPoint(local->width() - 3, local->height() - 3));
    EXPECT_EQ(session().mode(), AssistMode::local);
    EXPECT_EQ(modeStore->mode(), AssistMode::local) << "stored";
    // The turn exists right after the click, before any waiting: setting the mode is what sends
    // the held question.
    ASSERT_EQ(session().turns().size(), 1u);
    EXPECT_EQ(session().turns()[0].question, QStringLiteral("When does the lease end?"));
    // find() carries out the deferred deletions, so `chooser` and `local` must not be used after
    // this line.
    EXPECT_FALSE(find<AssistModeChooser>()) << "the card goes once the mode is set";
    EXPECT_TRUE(find<AssistStatusBar>());
    ASSERT_TRUE(waitForIdle());
    // Counted again once all is idle, since a second sending of the question could come later than
    // the click.
    EXPECT_EQ(session().turns().size(), 1u) << "asked once";
}

TEST_F(ColumnTest, TheChoiceIsReadAsOneButton) {
    AssistModeChooser* chooser = find<AssistModeChooser>();
    ASSERT_TRUE(chooser);
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(chooser->localChoice());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::Button);
    // The title and the description form a single name, so a screen reader says the whole choice
    // in one go.
    EXPECT_EQ(face->text(QAccessible::Name),
              QStringLiteral("Use Local AI. Uses the local model set in Settings (Ollama or "
                             "another local server). Context stays on this computer."));
    // The texts drawn inside are not offered as elements of their own, or they would be read a
    // second time.
    EXPECT_EQ(face->childCount(), 0);
}

TEST_F(ColumnTest, StreamingKeepsTheColumnsViews) {
    session().setMode(AssistMode::local);
    askHeld(QStringLiteral("When does the lease end?"));
    // A QPointer turns null when its widget is destroyed, so a rebuilt column can be noticed; a
    // plain pointer would just dangle. They are taken after the mode is set and the question
    // asked, as the chooser's removal changes the column.
    const QPointer<AssistStatusBar> bar = find<AssistStatusBar>();
    const QPointer<AssistRecoveryBar> recovery = find<AssistRecoveryBar>();
    ASSERT_TRUE(bar && recovery);
    for (const QString& text : {QStringLiteral("In"), QStringLiteral("In August")})
        script->push(AssistStreamEvent::piece(text));
    settle();
    EXPECT_TRUE(bar && recovery) << "an answer streaming in rebuilds nothing";
    // The bar that was there before the first piece also has to follow the stream, not merely
    // survive it.
    EXPECT_EQ(bar->text(), QStringLiteral("Generating on this computer…"));
}

}  // namespace
}  // namespace tarnix::assist
