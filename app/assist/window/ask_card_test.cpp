// The Ask-about-this-file card over its own session: asking, closing
// through the host, stopping, the file it is handed, and a card that goes
// away while its answer streams.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPromise>
#include <QTest>
#include <QTextBlock>

#include "assist/window/ask_card.h"
#include "assist/window/session_rig.h"
#include "panel/ask_selection_card_host.h"
#include "platform/appearance/fake_appearance.h"
#include "preview/core/line_pieces.h"
#include "preview/ui/preview_chrome.h"
#include "style/glass.h"

namespace tarnix::assist {
namespace {

// Real sessions and cards are tested here; answers come from the rig's `script`, and a file's
// reading is replaced by the closure in makeCard. Tests therefore set up `script` and `reading`,
// act through key events, and look at the session and the card's widgets.
class AskCardTest : public SessionRig {
  protected:
    using Outcome = AssistSession::AttachOutcome;

    // The caller owns a card made without a parent; with one, Qt's parent deletes it. The closure
    // captures the fixture, so a card must not outlive its test.
    AskSelectionCard* makeCard(QWidget* parent = nullptr) {
        return new AskSelectionCard(
            std::make_unique<AssistSession>(std::make_shared<ScriptedBackends>(script), modeStore,
                                            clock),
            [this](AssistSession&, const QUrl& file) {
                // The file is recorded before the choice below, so `attached` lists it even while
                // its reading is held. Without holdReading the future is already finished with
                // success, and a question has nothing to wait for.
                attached.push_back(file);
                if (reading) return reading->future();
                return QtFuture::makeReadyFuture(Outcome::added(file.fileName()));
            },
            parent);
    }
    // The file's reading, held until the test ends it.
    void holdReading() {
        // To be called before the card is shown a file: the attach closure looks at `reading` only
        // at that moment, and a file handed earlier has got a finished future.
        reading.emplace();
        reading->start();
    }
    // Needs holdReading first, since the optional is empty until then. The result goes in before
    // finish, because a finished promise ignores results added later; settle then lets the card
    // act on the outcome before the test looks.
    void endReading(const Outcome& outcome) {
        reading->addResult(outcome);
        reading->finish();
        settle();
    }
    // The text is typed at the cursor and the field is not cleared first, so a question left there
    // by an earlier try would be added to, not replaced.
    void typeAndReturn(AskSelectionCard& card, const QString& text) {
        QTest::keyClicks(card.questionField(), text);
        QTest::keyClick(card.questionField(), Qt::Key_Return);
    }

    std::vector<QUrl> attached;
    std::optional<QPromise<Outcome>> reading;
};

TEST_F(AskCardTest, ReturnAsksAndEmptiesTheFieldButAnEmptyQuestionStartsNothing) {
    std::unique_ptr<AskSelectionCard> card(makeCard());
    QTest::keyClick(card->questionField(), Qt::Key_Return);
    EXPECT_TRUE(card->session().turns().empty());
    script->events = answer({QStringLiteral("On 31 August 2026.")});
    typeAndReturn(*card, QStringLiteral("When does the lease end?"));
    // Checked straight after the key press, with nothing run in between: the field is emptied and
    // the turn made within the press itself. The answer arrives later, hence the wait below and
    // the settle for the transcript to catch up.
    EXPECT_EQ(card->questionField()->text(), QString());
    ASSERT_EQ(card->session().turns().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return !card->session().activeTurnID(); }));
    settle();
    EXPECT_TRUE(card->transcript()->toPlainText().contains(QStringLiteral("On 31 August 2026.")));
    EXPECT_TRUE(
        card->transcript()->toPlainText().contains(QStringLiteral("When does the lease end?")));
}

// With no answer source chosen (the card has no chooser) the question is
// not sent and the card says where to choose; once one is chosen in
// Settings, Return sends the question still in the field.
TEST_F(AskCardTest, WithNoAnswerSourceTheCardSaysWhereToChooseOne) {
    // Set before the card is made, so that its session starts with no answer source.
    modeStore->setMode(std::nullopt);
    std::unique_ptr<AskSelectionCard> card(makeCard());
    typeAndReturn(*card, QStringLiteral("When does the lease end?"));
    settle();
    EXPECT_TRUE(card->session().turns().empty());
    EXPECT_FALSE(card->contextLine()->isHidden());
    EXPECT_EQ(card->contextLine()->text(),
              QStringLiteral("Choose where answers are generated in Settings \u203A Assist, "
                             "under Answer with. Your question was not sent."));
    EXPECT_EQ(card->questionField()->text(), QStringLiteral("When does the lease end?"));

    modeStore->setMode(AssistMode::local);
    // The store is changed from outside the card, as Settings would do it; refreshMode has the
    // session take up the new mode before the next Return.
    card->session().refreshMode();
    script->events = answer({QStringLiteral("On 31 August 2026.")});
    // Only Return is pressed: the first try left the question in the field, and typing it again
    // would double it.
    QTest::keyClick(card->questionField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(card->session().turns().size(), 1u);
    EXPECT_EQ(card->questionField()->text(), QString());
    EXPECT_TRUE(card->contextLine()->isHidden());
}

// An answer of one line without end is shown in pieces the view lays out
// one at a time, never as one paragraph of its whole length.
TEST_F(AskCardTest, AnAnswerOfOneLongLineIsShownInPieces) {
    std::unique_ptr<AskSelectionCard> card(makeCard());
    // Eight characters 2000 times give 16,000 characters with no line break, so every break found
    // below was made by the card.
    const QString line = QStringLiteral("endless ").repeated(2000);
    script->events = answer({line});
    typeAndReturn(*card, QStringLiteral("Go on?"));
    ASSERT_TRUE(runUntil([&] { return !card->session().activeTurnID(); }));
    settle();
    int longest = 0;
    for (QTextBlock b = card->transcript()->document()->begin(); b.isValid(); b = b.next())
        longest = std::max(longest, b.length());
    // A block's length counts its closing separator too, so a full piece of kPieceLength
    // characters measures one more than that.
    EXPECT_LE(longest, preview::LinePieces::kPieceLength + 1);
    EXPECT_TRUE(card->transcript()->toPlainText().contains(QStringLiteral("endless endless")));
}

// A file that gives no text (a Word document) is said so as soon as its
// reading ends, and no question is sent without it: it would be answered
// from the model's general knowledge. The field is named with the file.
TEST_F(AskCardTest, AFileThatGivesNoTextIsSaidSoAndNoQuestionGoes) {
    std::unique_ptr<AskSelectionCard> card(makeCard());
    holdReading();
    card->show(QUrl::fromLocalFile(QStringLiteral("/tmp/report.docx")), [] {});
    // The name is the last part of the path, /tmp/report.docx giving report.docx, and it is set by
    // show while the reading is still held.
    EXPECT_EQ(card->questionField()->accessibleName(),
              QStringLiteral("Question about report.docx"));
    const QString why = QStringLiteral(
        "\u201Creport.docx\u201D is an Office or iWork document. These are not supported yet; "
        "export it as plain text or paste the text.");

    // Asked while the file is read: the question waits in the field.
    typeAndReturn(*card, QStringLiteral("What is the total?"));
    EXPECT_EQ(card->questionField()->text(), QStringLiteral("What is the total?"));
    EXPECT_TRUE(card->session().turns().empty());

    endReading(Outcome::failed(why));
    EXPECT_FALSE(card->contextLine()->isHidden());
    // The reason comes from the failed outcome unchanged; the second sentence is there because a
    // question was waiting when the reading failed.
    EXPECT_EQ(card->contextLine()->text(), why + QStringLiteral(" Your question was not sent."));
    EXPECT_EQ(card->questionField()->text(), QStringLiteral("What is the total?"));
    EXPECT_TRUE(card->session().turns().empty());

    // Return again sends nothing either.
    QTest::keyClick(card->questionField(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(card->session().turns().empty());
    // Having no turns shows only that the session kept none; this checks the backends' side, that
    // no request reached them.
    EXPECT_TRUE(script->streamed.empty()) << "nothing was sent";
}

// A question asked while the file is read goes once it is, with it.
TEST_F(AskCardTest, AQuestionAskedWhileTheFileIsReadGoesOnceItIs) {
    std::unique_ptr<AskSelectionCard> card(makeCard());
    holdReading();
    card->show(QUrl::fromLocalFile(QStringLiteral("/tmp/lease.txt")), [] {});
    // Set before the reading ends, because the waiting question is sent inside endReading, with no
    // second Return.
    script->events = answer({QStringLiteral("On 31 August 2026.")});
    typeAndReturn(*card, QStringLiteral("When does the lease end?"));
    EXPECT_TRUE(card->session().turns().empty());
    endReading(Outcome::added(QStringLiteral("lease.txt")));
    ASSERT_EQ(card->session().turns().size(), 1u);
    EXPECT_EQ(card->session().turns()[0].question, QStringLiteral("When does the lease end?"));
    EXPECT_EQ(card->questionField()->text(), QString());
    EXPECT_TRUE(card->contextLine()->isHidden());
}

TEST_F(AskCardTest, TheHostHandsItTheFileAndCloseHidesTheHost) {
    QWidget panel;
    int closes = 0;
    // The host is the card's parent and may discard it, so the test holds it weakly and asserts it
    // is there before each use.
    QPointer<AskSelectionCard> made;
    panel::AskSelectionCardHost host(
        [&](QWidget* parent) {
            AskSelectionCard* card = makeCard(parent);
            made = card;
            panel::AskCard c;
            c.view = card;
            c.show = [card](const QUrl& file, std::function<void()> onClose) {
                card->show(file, std::move(onClose));
            };
            return c;
        },
        &panel);
    panel.show();
    // The focus widget is looked up below, and Qt reports one only in the active window, so the
    // panel is shown and activated before the card.
    QApplication::setActiveWindow(&panel);
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/lease.txt"));
    host.show(file, [&] { ++closes; });
    ASSERT_TRUE(made);
    // Comparing the whole list also shows that the file was handed over once and not read twice.
    EXPECT_EQ(attached, std::vector<QUrl>{file}) << "the file becomes the card's source";
    EXPECT_TRUE(host.isShowingCard());
    EXPECT_EQ(QApplication::focusWidget(), made->questionField());

    // Escape in the field closes: the host hides and the panel is told.
    QTest::keyClick(made->questionField(), Qt::Key_Escape);
    EXPECT_FALSE(host.isShowingCard());
    EXPECT_EQ(closes, 1);

    host.show(file, [&] { ++closes; });
    ASSERT_TRUE(made);
    // The search covers all descendants, so a count of one means that Close is the only button
    // anywhere in the card.
    const auto buttons = made->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons.front()->text(), QStringLiteral("Close"));
    buttons.front()->click();
    EXPECT_FALSE(host.isShowingCard());
    EXPECT_EQ(closes, 2);
}

TEST_F(AskCardTest, EscapeWhileAnsweringStopsItAndNothingRunningStopsNothing) {
    std::unique_ptr<AskSelectionCard> card(makeCard());
    int closes = 0;
    // No file is handed, so the question typed further down has no reading to wait for.
    card->show(QUrl(), [&] { ++closes; });
    card->close();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(card->session().turns().empty());

    // Held events keep the stream open, so the turn is still being answered when Escape arrives.
    script->holdEvents = true;
    typeAndReturn(*card, QStringLiteral("When does the lease end?"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    // One Escape both stops the turn and closes the card: the close count goes from 1 to 2,
    // through the handler given to show at the start. The state is read without a settle, so the
    // stop must take effect at once.
    QTest::keyClick(card->questionField(), Qt::Key_Escape);
    EXPECT_EQ(card->session().turns()[0].state,
              AssistTurn::State::stopped(QStringLiteral("Stopped.")));
    EXPECT_EQ(script->openStreams, 0) << "the request ended";
    EXPECT_EQ(closes, 2);
}

TEST_F(AskCardTest, TheStatusLineWaitsWhileATurnIsAnswered) {
    std::unique_ptr<AskSelectionCard> card(makeCard());
    settle();
    // With an empty chip the comparison below would hold for a blank line and prove nothing, so
    // the test ends here in that case.
    ASSERT_FALSE(card->session().statusChip().isEmpty());
    EXPECT_FALSE(card->statusLine()->isHidden());
    EXPECT_EQ(card->statusLine()->text(), card->session().statusChip());
    script->holdEvents = true;
    typeAndReturn(*card, QStringLiteral("When does the lease end?"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    settle();
    EXPECT_TRUE(card->statusLine()->isHidden());
    // The stream is held, so the test must send the finishing event itself to end the turn and
    // bring the line back.
    script->push(AssistStreamEvent::finished(AssistFinishReason::complete()));
    ASSERT_TRUE(runUntil([&] { return !card->session().activeTurnID(); }));
    settle();
    EXPECT_FALSE(card->statusLine()->isHidden());
}

TEST_F(AskCardTest, ACardDiscardedMidAnswerStopsTheRequestFirst) {
    // A raw pointer, because the moment of deletion is what is tested.
    AskSelectionCard* card = makeCard();
    script->holdEvents = true;
    typeAndReturn(*card, QStringLiteral("When does the lease end?"));
    ASSERT_TRUE(runUntil([&] { return script->streamOpen(); }));
    delete card;
    // Looked at directly after the delete, without a settle: the destructor itself must end the
    // request. The late piece and the settle below would then expose a callback that still pointed
    // at the dead card.
    EXPECT_FALSE(script->streamOpen()) << "the request ended with the card";
    EXPECT_EQ(script->openStreams, 0);
    script->push(AssistStreamEvent::piece(QStringLiteral("late")));  // nowhere to go
    settle();
}

TEST_F(AskCardTest, TheConversationTextFollowsTheAppearance) {
    using platform::ColorScheme;
    // Declared outside the card's scope so that the card goes first; the global pointer to this
    // local is put back to null before the test returns.
    platform::FakeAppearance appearance;
    appearance.set(ColorScheme::dark, false);
    panel::Glass::setAppearance(&appearance);
    {
        std::unique_ptr<AskSelectionCard> card(makeCard());
        const auto text = [&] { return card->transcript()->palette().color(QPalette::Text); };
        EXPECT_EQ(text(), preview::PreviewGlass::labelColor(true)) << "started dark";
        // The card starts dark, so light and then dark are both real changes, and the colour must
        // follow each at once, with no settle.
        for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
            appearance.set(scheme, false);
            EXPECT_EQ(text(), preview::PreviewGlass::labelColor(scheme == ColorScheme::dark));
        }
    }
    panel::Glass::setAppearance(nullptr);
}

}  // namespace
}  // namespace tarnix::assist
