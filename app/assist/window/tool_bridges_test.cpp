/*
 * Drives the tool bridges over real compare, check, convert and calculation models, while fakes
 * stand in for session, context and host and record what reaches them. A test puts sources into
 * the context, lets a model finish or deliberately leaves it behind, calls a bridge or clicks a
 * pane's button, then reads the spoken words, beeps, shown passages, stored results and clipboard.
 * The rigs build on one another, and a richer rig replaces the bridges with ones that know more
 * models. Reading the feedback also empties it, so every expectation covers only what was heard
 * since the last reading.
 */
#include "assist/window/tool_bridges.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>

#include "assist/calculation/pane/amount_table.h"
#include "assist/calculation/pane/calculation_view.h"
#include "assist/calculation/worksheet_fixture.h"
#include "assist/check/check_model.h"
#include "assist/check/check_test_support.h"
#include "assist/check/pane/check_view.h"
#include "assist/check/pane/checklist_surface.h"
#include "assist/compare_convert/test_print.h"
#include "assist/panes/tool_test_rig.h"
#include "assist/session/manual_session_clock.h"
#include "assist/ui/button_styles.h"
#include "assist/window/assist_controller.h"
#include "assist/window/assist_test_fakes.h"
#include "assist/window/session_conversation.h"
#include "assist/window/tool_panes.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// The bridges over a real compare model, with the controller's feedback and
// the session's side recorded.
struct BridgeRig : CompareTestRig {
    FakeConversation session;
    FakeToolContext context;
    FakeAssistHost host;
    RecordedFeedback recorded;
    // These two refer into the recorder above, which therefore has to be declared first.
    QStringList& spoken = recorded.spoken;
    int& beeps = recorded.beeps;
    // Declared before the bridges, which hold a reference to the controller: members go in reverse
    // order, so the bridges are destroyed while it still exists.
    std::unique_ptr<AssistController> controller;
    std::unique_ptr<AssistToolBridges> bridges;

    BridgeRig() {
        panel::panelTestApp();
        model->setSurroundings(&context);
        controller = std::make_unique<AssistController>(session, AssistControllerParts{});
        controller->setFeedback(&recorded);
        controller->setHost(&host);
        // The parts are filled by position: worksheet, compare, check, convert. The worksheet is
        // absent here, and the two left out fall back to null.
        bridges = std::make_unique<AssistToolBridges>(*controller, context,
                                                      AssistToolBridgeParts{nullptr, model.get()});
        controller->setTools(bridges.get());
    }

    // Two texts whose lines 2, 4 and 6 differ, compared.
    void compareThreeChanges() {
        context.sourceList = {text(u"Draft"_qs, u"1\nx\n3\nx\n5\nx"_qs),
                              text(u"Final"_qs, u"1\ny\n3\ny\n5\ny"_qs)};
        // schedule() only asks for a comparison; finish() carries it through. Tests that want a
        // comparison still outstanding call the first without the second.
        model->schedule();
        finish();
        // The assertion returns from the function it stands in, which is why this helper returns
        // void. A failure ends the helper, and the test that called it carries on.
        ASSERT_TRUE(model->isCurrent());
    }
    // What was heard since the last call, and how many beeps.
    std::pair<QStringList, int> feedback() {
        // Copied before the clearing, since spoken and beeps refer to the recorder itself.
        std::pair<QStringList, int> out{spoken, beeps};
        spoken.clear();
        beeps = 0;
        return out;
    }
};

using Feedback = std::pair<QStringList, int>;

TEST(ToolBridgesCompare, RefusesWhatIsNotCurrent) {
    BridgeRig rig;
    const QString addTwo = u"Add two texts to compare first."_qs;
    const QString again =
        u"The texts are being compared again after a change; try again in a moment."_qs;
    // Each of these needs a current comparison, so all three must refuse with the same words in
    // the same two states.
    const std::function<void(AssistToolBridges&)> bridges[] = {
        [](AssistToolBridges& b) { b.copyComparison(); },
        [](AssistToolBridges& b) { b.useComparisonInConversation(); },
        [](AssistToolBridges& b) { b.moveToChange(false); },
    };
    for (const auto& bridge : bridges) {
        // One rig serves every pass, so the list is set afresh: the pass before left two texts in
        // it.
        rig.context.sourceList = {BridgeRig::text(u"A"_qs, u"a"_qs)};
        bridge(*rig.bridges);
        EXPECT_EQ(rig.feedback(), (Feedback{{addTwo}, 1}));
        // Two texts, their comparison not made yet.
        rig.context.sourceList.push_back(BridgeRig::text(u"B"_qs, u"b"_qs));
        // Scheduled but not finished: there are enough texts now, so the refusal has to change
        // from asking for texts to asking for patience.
        rig.model->schedule();
        bridge(*rig.bridges);
        EXPECT_EQ(rig.feedback(), (Feedback{{again}, 1}));
    }
    // A click on a change header of a stale comparison does nothing at all.
    rig.bridges->showChange(1);
    // The pair is no words and no beeps. The commands above beep when they refuse; a followed
    // header does not.
    EXPECT_EQ(rig.feedback(), (Feedback{{}, 0}));
    EXPECT_TRUE(rig.context.revealed.empty());
    // Nothing to swap: a beep alone.
    rig.context.sourceList.clear();
    rig.bridges->swapComparedTexts();
    EXPECT_EQ(rig.feedback(), (Feedback{{}, 1}));
    // Covers the whole test: no refused use stored a result.
    EXPECT_TRUE(rig.context.results.empty());
}

TEST(ToolBridgesCompare, StepsThroughTheChangesAndShowsTheirLines) {
    BridgeRig rig;
    rig.compareThreeChanges();
    const Uuid finalText = rig.context.sourceList[1].id;
    // The expected numbers count from 1 as the spoken words do, while currentChange() counts from
    // 0. The fourth step wraps from change 3 to change 1, so index 0 is expected.
    for (int expected : {1, 2, 3, 1}) {
        rig.bridges->moveToChange(false);
        EXPECT_EQ(rig.model->currentChange(), expected - 1);
    }
    // One passage for each of the four steps, the one that wraps included.
    ASSERT_EQ(rig.context.revealed.size(), 4u);
    EXPECT_EQ(rig.context.revealed.back().sourceID, finalText);
    EXPECT_EQ(rig.context.revealed.back().lineStart, 2);
    EXPECT_EQ(rig.feedback().first[1], u"Change 2 of 3: original line 4 → changed line 4"_qs);

    // Backwards from no current change: the last one.
    rig.model->setOptions({AssistComparison::Granularity::lines, true});
    rig.finish();
    rig.bridges->moveToChange(true);
    // Index 2 is the third change, the last of the three.
    EXPECT_EQ(rig.model->currentChange(), 2);

    // A header followed: that change, its lines, no words.
    rig.feedback();
    const std::size_t shown = rig.context.revealed.size();
    rig.bridges->showChange(2);
    EXPECT_EQ(rig.model->currentChange(), 1);
    ASSERT_EQ(rig.context.revealed.size(), shown + 1);
    EXPECT_EQ(rig.context.revealed.back().lineStart, 4);
    // With three changes there is no ID 9. The current change stays as it was, and nothing is said
    // or shown.
    rig.bridges->showChange(9);
    EXPECT_EQ(rig.model->currentChange(), 1);
    EXPECT_EQ(rig.feedback(), (Feedback{{}, 0}));

    // A passage whose source changed since is not shown.
    AssistPassage stale = rig.context.revealed.back();
    // The source is still in the context and only the revision is one ahead, so the revision alone
    // keeps the passage from being shown.
    ++stale.sourceRevision;
    rig.bridges->reveal(stale);
    // The count is the one reached by showChange(2), so this also confirms that ID 9 showed no
    // passage.
    EXPECT_EQ(rig.context.revealed.size(), shown + 1);
}

TEST(ToolBridgesCompare, CopyUseAndSwap) {
    BridgeRig rig;
    rig.compareThreeChanges();
    rig.bridges->copyComparison();
    // The clipboard gets render(true), while the context below gets render(false): the two texts
    // are rendered differently on purpose and must not be merged.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), rig.model->comparison()->render(true));
    rig.bridges->useComparisonInConversation();
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Copied the comparison"_qs,
                                         u"Added the comparison to the context. Ask about it."_qs},
                                        0}));
    ASSERT_EQ(rig.context.results.size(), 1u);
    EXPECT_EQ(rig.context.results[0].kind, "comparison");
    EXPECT_EQ(rig.context.results[0].text, rig.model->comparison()->render(false));
    const std::vector<std::pair<Uuid, int>> revisions = rig.model->inputRevisions();
    // The stored result carries the ID and revision of each text it was made from, as the model
    // reports them.
    EXPECT_EQ(rig.context.results[0].inputs,
              AssistToolContext::Inputs(revisions.begin(), revisions.end()));
    // Using a result also leads the user on: the conversation pane becomes current and the
    // question field gets the focus once.
    EXPECT_EQ(rig.controller->panes().current(), AssistPane::conversation);
    EXPECT_EQ(rig.host.questionFocuses, 1);

    rig.bridges->swapComparedTexts();
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Comparing “Final” with “Draft”"_qs}, 0}));
    // Draft was the original before. The sides change with the swap itself, without waiting for a
    // new comparison to finish.
    EXPECT_EQ(rig.model->sides()->original.title, u"Final"_qs);

    // Equal texts: copied, but nothing to use or step through.
    rig.context.sourceList[1] = BridgeRig::text(u"Copy"_qs, rig.context.sourceList[0].text);
    rig.model->schedule();
    rig.finish();
    ASSERT_TRUE(rig.model->isCurrent());
    rig.bridges->copyComparison();
    rig.bridges->useComparisonInConversation();
    rig.bridges->moveToChange(false);
    // Three messages but two beeps: the copy succeeds, while the use and the step each refuse.
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Copied the comparison"_qs,
                                         u"The texts don't differ; there is nothing to add."_qs,
                                         u"No differences."_qs},
                                        2}));
    // Still the one result from the first use; the refused one added none.
    EXPECT_EQ(rig.context.results.size(), 1u);
}

// The bridges over a real requirements check on a manual clock.
struct CheckRig : BridgeRig {
    // Members are built in order, so this locale is in force before the check model is made and
    // until after it is gone. The base rig's compare model and controller are built earlier,
    // outside it.
    ScopedLocale english{"en_GB"};
    std::shared_ptr<ManualSessionClock> clock = std::make_shared<ManualSessionClock>();
    // Holds the work the check model hands out, which runs only when checkNow() calls it. Declared
    // before the model, whose callback writes into it.
    std::vector<std::function<void()>> pending;
    AssistCheckModel check{
        clock, [this](std::function<void()> work) { pending.push_back(std::move(work)); }};

    CheckRig() {
        check.setSurroundings(&context);
        check.setActive(true);
        // The base's bridges have no check model and would refuse every check command; these
        // replace them.
        bridges = std::make_unique<AssistToolBridges>(
            *controller, context, AssistToolBridgeParts{nullptr, model.get(), &check});
        context.sourceList = {
            text(u"Brief"_qs,
                 u"- Use the phrase “net zero”.\n- Be kind.\n- Include a Methods section.\n"_qs),
            text(u"Draft"_qs, u"# Methods\nnet zero\nnet zero\nnet zero\n"_qs)};
    }
    // Takes one check from request to report without threads or real waiting: the clock is moved
    // by hand, the queued work runs here, and events posted meanwhile are delivered at the end.
    // Leave out any of these steps and the report may not be there when the caller looks.
    void checkNow() {
        check.schedule();
        clock->advance(std::chrono::milliseconds(120));
        // The queue is moved out before it runs, so work that queues more cannot disturb the loop;
        // anything new waits for the next call.
        auto work = std::move(pending);
        pending.clear();
        for (auto& w : work) w();
        QCoreApplication::sendPostedEvents();
    }
};

TEST(ToolBridgesCheck, StepsThroughRequirementsAndTheirEvidence) {
    CheckRig rig;
    // No report yet: refused, and a check is asked for.
    rig.bridges->moveToRequirement(false);
    EXPECT_EQ(rig.feedback(),
              (Feedback{{u"The draft is being checked again after a change; try again in a "
                         u"moment."_qs},
                        1}));
    EXPECT_TRUE(rig.check.isChecking());
    rig.checkNow();
    ASSERT_TRUE(rig.check.isCurrent());

    // Without a current requirement.
    rig.bridges->showNextEvidence();
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Move to a requirement first with Ctrl+G."_qs}, 1}));

    // The first requirement shows its first evidence; the next evidence is the second.
    rig.bridges->moveToRequirement(false);
    ASSERT_FALSE(rig.context.revealed.empty());
    // The ID reads as requirement and evidence, both counted from 1: E1.1 is the first evidence of
    // requirement 1.
    EXPECT_EQ(rig.context.revealed.back().id, u"E1.1"_qs);
    EXPECT_TRUE(rig.feedback().first.front().startsWith(u"Requirement 1 of 3, "_qs));
    rig.bridges->showNextEvidence();
    // Moving to the requirement already counted as showing its first evidence, so the next one is
    // the second and not the first again.
    EXPECT_EQ(rig.context.revealed.back().id, u"E1.2"_qs);

    // A requirement without evidence: its line in the brief; no evidence to show.
    rig.bridges->moveToRequirement(false);
    // Source 0 is the brief. With no evidence to show in the draft, the step falls back to where
    // the requirement is written.
    EXPECT_EQ(rig.context.revealed.back().sourceID, rig.context.sourceList[0].id);
    rig.feedback();
    rig.bridges->showNextEvidence();
    EXPECT_EQ(rig.feedback(), (Feedback{{u"R2 has no lines in the draft to show."_qs}, 1}));
    rig.bridges->showCurrentRequirementInBrief();
    EXPECT_TRUE(rig.feedback().first.front().startsWith(u"R2 in the brief, "_qs));

    // One evidence line: each next evidence shows it again.
    rig.bridges->moveToRequirement(false);
    // Kept from the step itself, so that the two calls below are compared with what was shown
    // first. After the last evidence line the first follows, and here they are the same.
    const QString only = rig.context.revealed.back().id;
    rig.bridges->showNextEvidence();
    rig.bridges->showNextEvidence();
    EXPECT_EQ(rig.context.revealed.back().id, only);

    // Clicks in the checklist: silent.
    rig.feedback();
    // The index counts from 0, unlike the number in the ID: index 2 of requirement 1 is E1.3.
    rig.bridges->showEvidence(1, 2);
    EXPECT_EQ(rig.context.revealed.back().id, u"E1.3"_qs);
    rig.bridges->showRequirement(2);
    EXPECT_EQ(rig.check.current()->id(), 2);
    // Requirement 2 has no evidence, so even index 0 is out of range. A link that leads nowhere is
    // passed over without a beep.
    rig.bridges->showEvidence(2, 0);
    EXPECT_EQ(rig.feedback(), (Feedback{{}, 0}));
}

TEST(ToolBridgesCheck, CopyUseAndSwap) {
    CheckRig rig;
    rig.checkNow();
    rig.bridges->copyCheck();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), rig.check.report()->text());
    rig.bridges->useCheckInConversation();
    ASSERT_EQ(rig.context.results.size(), 1u);
    EXPECT_EQ(rig.context.results[0].kind, "check");
    // One input for the brief and one for the draft.
    EXPECT_EQ(rig.context.results[0].inputs.size(), 2u);
    EXPECT_EQ(rig.controller->panes().current(), AssistPane::conversation);
    rig.bridges->swapCheckedTexts();
    // The last message already names the swapped roles: the text titled “Draft” now serves as the
    // brief.
    EXPECT_EQ(rig.feedback(),
              (Feedback{{u"Copied the requirements check"_qs,
                         u"Added the requirements check to the context. Ask about it."_qs,
                         u"Checking “Brief” against the brief “Draft”"_qs},
                        0}));
    // A brief alone: nothing to swap.
    rig.context.sourceList.pop_back();
    rig.bridges->swapCheckedTexts();
    EXPECT_EQ(rig.feedback(), (Feedback{{}, 1}));
}

// The bridges over a real convert model.
struct ConvertRig : BridgeRig {
    // A rig within the rig: convert.finish() completes a conversion, while the inherited finish()
    // belongs to the comparison.
    ConvertTestRig convert;

    ConvertRig() {
        convert.model->setSurroundings(&context);
        // The convert model is the fourth part, so the absent check model needs its null written
        // out.
        bridges = std::make_unique<AssistToolBridges>(
            *controller, context,
            AssistToolBridgeParts{nullptr, model.get(), nullptr, convert.model.get()});
        // The session's change: the controller has the model look again on
        // the next turn.
        context.onChange = [this] {
            // Queued, so the model looks again only after the bridge that changed the context has
            // returned, and not while it is still adding its text. A test has to deliver posted
            // events to see the effect.
            QMetaObject::invokeMethod(
                qApp, [this] { convert.model->schedule(); }, Qt::QueuedConnection);
        };
    }
    void convertText(const QString& body) {
        context.sourceList.push_back(text(u"Notes"_qs, body));
        // The text is selected as well as added, since the added-result test depends on a later
        // change of selection.
        context.selected = context.sourceList.back().id;
        convert.model->schedule();
        convert.finish();
    }
};

TEST(ToolBridgesConvert, RefusesWhatIsNotCurrent) {
    // The refusals come in the order a user would meet them: no text, no conversion chosen, a
    // result still outstanding, and a finished result without output. Each step removes the reason
    // before it, so the order of the calls matters.
    ConvertRig rig;
    rig.bridges->copyConversion();
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Add a text to convert first."_qs}, 1}));
    rig.convertText(u"just words"_qs);  // nothing suggested
    rig.bridges->addConversionToContext();
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Choose a conversion first."_qs}, 1}));
    rig.convert.model->setConversionChoice(AssistConversion::formatJSON);
    // Asks for the run without finishing it, which leaves the choice made but the result
    // outstanding.
    rig.convert.model->schedule();
    rig.bridges->copyConversion();
    EXPECT_EQ(rig.feedback(),
              (Feedback{{u"Converting again after a change; try again in a moment."_qs}, 1}));
    rig.convert.finish();
    rig.bridges->copyConversion();  // the words are no JSON
    // The result is current but has failed, so the refusal speaks the result's own summary in
    // place of a fixed sentence.
    EXPECT_EQ(rig.feedback(), (Feedback{{rig.convert.model->result()->summary}, 1}));
}

TEST(ToolBridgesConvert, AddedResultKeepsTheSourceConverted) {
    ConvertRig rig;
    rig.convertText(u"{\"a\":1}"_qs);
    // Copied now, because after the addition back() is the new text and no longer the one
    // converted.
    const AssistSource json = rig.context.sourceList.back();
    rig.bridges->copyConversion();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), *rig.convert.model->result()->output);
    rig.bridges->addConversionToContext();
    ASSERT_EQ(rig.context.sourceList.size(), 2u);
    const AssistSource added = rig.context.sourceList.back();
    // The title joins the conversion's name and the title of the text it was made from.
    EXPECT_EQ(added.title, u"Format JSON — Notes"_qs);
    EXPECT_EQ(added.kind, AssistSourceKind::converted());
    EXPECT_EQ(rig.context.selected, added.id);
    EXPECT_EQ(
        rig.feedback(),
        (Feedback{{u"Copied the result"_qs, u"Added “Format JSON — Notes” to the context"_qs}, 0}));
    // The new text is selected, yet the pane still converts the old one:
    // its result stays, no new run starts.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(rig.convert.model->source()->id, json.id);
    EXPECT_FALSE(rig.convert.model->isConverting());
    EXPECT_TRUE(rig.convert.model->isCurrent());
    EXPECT_EQ(rig.controller->panes().current(), AssistPane::conversation);
}

TEST(ToolBridgesConvert, ShowsWhereReadingStopped) {
    ConvertRig rig;
    // Chosen before the text is converted, so the first finished run already uses it.
    rig.convert.model->setConversionChoice(AssistConversion::formatJSON);
    rig.convertText(u"[1,\n2,]"_qs);
    ASSERT_TRUE(rig.convert.model->isCurrent());
    rig.bridges->showConversionError();
    ASSERT_EQ(rig.context.revealed.size(), 1u);
    const AssistPassage shown = rig.context.revealed[0];
    EXPECT_EQ(shown.id, u"X1"_qs);
    EXPECT_EQ(shown.lineStart, 2);
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Notes, "_qs + shown.detailLabel()}, 0}));
    // A result that no longer belongs to the text: a beep alone.
    rig.context.sourceList.back().revision += 1;
    rig.bridges->showConversionError();
    EXPECT_EQ(rig.feedback(), (Feedback{{}, 1}));
}

TEST(ToolBridgesCalculate, TypedAmountsAndTheWorksheetPane) {
    BridgeRig rig;
    // The locale is fixed so that the point in “12.50” below is read as a decimal point wherever
    // the tests run.
    AssistCalculationWorksheet worksheet(QLocale(QLocale::English, QLocale::UnitedStates));
    worksheet.setSurroundings(&rig.context);
    rig.bridges = std::make_unique<AssistToolBridges>(
        *rig.controller, rig.context, AssistToolBridgeParts{&worksheet, rig.model.get()});

    rig.bridges->toggleCalculation();
    EXPECT_TRUE(worksheet.isShown());
    EXPECT_TRUE(rig.controller->focusTargets().focusAmountsRequested.has_value());
    // Nothing ticked: a beep, nothing copied.
    rig.bridges->copyCalculation();
    // The words come from opening the pane and the single beep from the copy, which says nothing
    // itself.
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Calculate. No amounts yet; add a document, or add an "
                                         u"amount with Ctrl+Shift+A."_qs},
                                        1}));

    // Rows typed by the user alone: current while nothing is read.
    rig.bridges->addAmount();
    ASSERT_TRUE(worksheet.placeholderID());
    // Fills the empty row that addAmount() made, by its ID and in one string with label and
    // amount. The test never ticks the row, yet the use below succeeds.
    worksheet.correct(*worksheet.placeholderID(), u"Taxi 12.50"_qs);
    rig.bridges->useCalculationInConversation();
    ASSERT_EQ(rig.context.results.size(), 1u);
    EXPECT_EQ(rig.context.results[0].kind, "calculation");
    // The amount came from no document, so there is no source revision to record.
    EXPECT_TRUE(rig.context.results[0].inputs.empty());
    // Using the calculation closes the worksheet that toggleCalculation() opened.
    EXPECT_FALSE(worksheet.isShown());
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Type a label and an amount, then press Return"_qs,
                                         u"Added the calculation to the context. Ask about it."_qs},
                                        0}));

    // A typed row shows no line: the inspector closes.
    rig.bridges->showAmount(&worksheet.entries().front());
    // Two calls and two closings: no selection is treated like a typed row.
    rig.bridges->showAmount(nullptr);
    EXPECT_EQ(rig.context.closedInspections, 2);
}

// Ctrl+2 with a document in the context: the pane says what it holds once
// the document's amounts are read, not before.
TEST(ToolBridgesCalculate, CtrlTwoSpeaksOnceTheAmountsAreRead) {
    struct Case {
        const char* name;
        QString text;
        QString spoken;
    };
    const Case cases[] = {
        {"a bill", u"Coffee 10.00 EUR\nCake 20.00 EUR"_qs,
         u"Calculate. Space ticks the selected amount."_qs},
        {"no amounts", u"Just words"_qs,
         u"Calculate. No amounts yet; add a document, or add an amount with Ctrl+Shift+A."_qs},
    };
    panel::panelTestApp();
    for (const Case& c : cases) {
        FakeConversation session;
        FakeToolContext context;
        testing::WorksheetFixture sheet;
        // Controller and bridges are given separate fakes, so both must list the same document.
        session.sourceList = context.sourceList = {testing::textSource(u"Bill"_qs, c.text)};
        WorksheetLink link(sheet.sheet);
        AssistControllerParts parts;
        parts.worksheet = &link;
        AssistController controller(session, std::move(parts));
        RecordedFeedback feedback;
        controller.setFeedback(&feedback);
        const QStringList& spoken = feedback.spoken;
        AssistToolBridges bridges(controller, context, AssistToolBridgeParts{&sheet.sheet});
        controller.setTools(&bridges);

        // Sent through the controller's key handling, so the test covers the way from the key to
        // the bridges and not just toggleCalculation().
        QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::ControlModifier);
        EXPECT_TRUE(controller.handleKey(&key)) << c.name;
        EXPECT_TRUE(sheet.sheet.isShown()) << c.name;
        EXPECT_TRUE(spoken.isEmpty()) << c.name << ": nothing said before the amounts are read";
        ASSERT_TRUE(sheet.waitForPasses()) << c.name;
        // Compares the whole list, so an announcement made twice would fail too.
        EXPECT_EQ(spoken, QStringList{c.spoken}) << c.name;
        // The bridges are destroyed before the controller, being declared after it, so the
        // controller has to let go of them first.
        controller.setTools(nullptr);
    }
}

// The Calculate and Check panes as the program makes them: the parts
// built over the bridges, with a real worksheet beside the check model.
struct PanesRig : CheckRig {
    testing::WorksheetFixture sheet;
    QWidget window;

    PanesRig() {
        // Drops the brief and draft of the check rig; each test adds the documents it needs.
        context.sourceList.clear();
        sheet.sheet.setSurroundings(&context);
        bridges = std::make_unique<AssistToolBridges>(
            *controller, context,
            AssistToolBridgeParts{&sheet.sheet, model.get(), &check, nullptr});
        controller->setTools(bridges.get());
        window.resize(640, 560);
    }
    // Runs before any member or base goes, so the controller gives up the bridges while they and
    // their models still exist.
    ~PanesRig() { controller->setTools(nullptr); }

    // Returns null when the pane made is not of the type asked for, so callers assert the result
    // before they use it.
    template <class View>
    View* pane(AssistPane which) {
        auto* view = qobject_cast<View*>(
            makeAssistToolPane(which, &window, session, controller->focusTargets(), *bridges));
        if (view) view->resize(window.size());
        window.show();
        // A value opened for typing needs a window that can take the keyboard.
        QApplication::setActiveWindow(&window);
        return view;
    }
    void add(const QString& title, const QString& body) {
        context.sourceList.push_back(text(title, body));
        // The pane is built over the session and the bridges read the context, so the two lists
        // are kept equal.
        session.sourceList = context.sourceList;
    }
    // The Calculate pane over one bill whose amounts were read.
    AssistCalculationView* calculate(const QString& bill) {
        add(u"Bill"_qs, bill);
        // A failed reading also gives null, so one assertion in the test covers both the amounts
        // and the pane.
        if (!sheet.sync()) return nullptr;
        return pane<AssistCalculationView>(AssistPane::calculate);
    }
};

TEST(ToolBridgesPanes, CalculateButtonsRunTheBridges) {
    PanesRig rig;
    auto* view =
        rig.calculate(u"Coffee 10.00 EUR\nCake 20.00 EUR\nTea 30.00 EUR\nTotal 30.00 EUR"_qs);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->showsRows());

    // Selecting a row shows its line in the document.
    view->table()->selectRow(1);
    ASSERT_EQ(rig.context.revealed.size(), 1u);
    EXPECT_EQ(rig.context.revealed[0].sourceID, rig.context.sourceList[0].id);
    EXPECT_EQ(rig.context.revealed[0].lineStart, 2);

    view->matchButton()->click();
    const auto [matched, matchBeeps] = rig.feedback();
    ASSERT_EQ(matched.size(), 1);
    // The total of 30.00 is met both by Coffee and Cake, 10.00 + 20.00, and by Tea alone. The
    // match is expected to tick the pair.
    EXPECT_TRUE(matched[0].startsWith(u"Ticked 2 amounts that add up to “Total”"_qs))
        << matched[0].toStdString();
    // The worksheet keeps the same sentence that was spoken.
    EXPECT_EQ(rig.sheet.sheet.message(), matched[0]);
    EXPECT_EQ(matchBeeps, 0);
    // A disabled button ignores click(), so this is settled before the copy is tried.
    ASSERT_TRUE(view->copyButton()->isEnabled());

    view->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), rig.sheet.sheet.copyText().value());
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Copied the calculation"_qs}, 0}));

    view->useButton()->click();
    ASSERT_EQ(rig.context.results.size(), 1u);
    EXPECT_EQ(rig.context.results[0].kind, "calculation");
    // Unlike a comparison, a calculation goes to the clipboard and the context as the same text.
    EXPECT_EQ(rig.context.results[0].text, rig.sheet.sheet.copyText().value());
    EXPECT_EQ(rig.feedback(),
              (Feedback{{u"Added the calculation to the context. Ask about it."_qs}, 0}));

    view->addButton()->click();
    EXPECT_TRUE(rig.sheet.sheet.placeholderID());
    EXPECT_TRUE(rig.sheet.sheet.isShown());
    EXPECT_EQ(rig.feedback(), (Feedback{{u"Type a label and an amount, then press Return"_qs}, 0}));
}

TEST(ToolBridgesPanes, CalculateRefusesALeftBehindWorksheet) {
    PanesRig rig;
    auto* view = rig.calculate(u"Coffee 10.00 EUR\nCake 20.00 EUR"_qs);
    ASSERT_TRUE(view);
    // One amount is ticked, so there is something to copy and send. What stops the buttons below
    // is the changed revision and not an empty choice.
    rig.sheet.sheet.toggleIncluded(rig.sheet.ids().front());
    // The document changed since the amounts were read: nothing is copied or sent.
    rig.context.sourceList[0].revision += 1;
    // A known text, so that an untouched clipboard can be told from one that was overwritten.
    QGuiApplication::clipboard()->setText(u"before"_qs);
    const QString again = u"Amounts are being read again after a change; try again in a moment."_qs;
    for (AssistButton* button : {view->copyButton(), view->useButton(), view->matchButton()}) {
        button->click();
        EXPECT_EQ(rig.feedback(), (Feedback{{again}, 1})) << button->text().toStdString();
    }
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"before"_qs);
    EXPECT_TRUE(rig.context.results.empty());
}

TEST(ToolBridgesPanes, CheckButtonsAndLinksRunTheBridges) {
    PanesRig rig;
    rig.add(u"Brief"_qs,
            u"- Use the phrase “net zero”.\n- Be kind.\n- Include a Methods section.\n"_qs);
    rig.add(u"Draft"_qs, u"# Methods\nnet zero\nnet zero\nnet zero\n"_qs);
    rig.checkNow();
    ASSERT_TRUE(rig.check.isCurrent());
    auto* view = rig.pane<AssistCheckView>(AssistPane::check);
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->nextButton()->isEnabled());

    view->nextButton()->click();
    EXPECT_EQ(rig.check.current()->id(), 1);
    EXPECT_EQ(rig.context.revealed.back().id, u"E1.1"_qs);
    view->nextButton()->click();
    // Forward twice and back once ends at requirement 1 by way of 2, which the three messages
    // below confirm.
    view->previousButton()->click();
    EXPECT_EQ(rig.check.current()->id(), 1);
    const auto [steps, stepBeeps] = rig.feedback();
    ASSERT_EQ(steps.size(), 3);
    EXPECT_TRUE(steps[0].startsWith(u"Requirement 1 of 3, "_qs));
    EXPECT_TRUE(steps[1].startsWith(u"Requirement 2 of 3, "_qs));
    EXPECT_TRUE(steps[2].startsWith(u"Requirement 1 of 3, "_qs));
    EXPECT_EQ(stepBeeps, 0);

    // The checklist's links: a requirement in the brief, an evidence line in the draft.
    Q_EMIT view->checklist()->anchorClicked(QUrl(u"tarnix-req:3"_qs));
    EXPECT_EQ(rig.check.current()->id(), 3);
    // The link shows the brief although requirement 3 has evidence in the draft; stepping to it
    // with the buttons would show the evidence.
    EXPECT_EQ(rig.context.revealed.back().sourceID, rig.context.sourceList[0].id);
    // The link carries the requirement's ID and then the evidence index from 0, so “1:2” leads to
    // E1.3.
    Q_EMIT view->checklist()->anchorClicked(QUrl(u"tarnix-evidence:1:2"_qs));
    EXPECT_EQ(rig.context.revealed.back().id, u"E1.3"_qs);
    EXPECT_EQ(rig.context.revealed.back().sourceID, rig.context.sourceList[1].id);

    view->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), rig.check.report()->text());
    view->useButton()->click();
    ASSERT_EQ(rig.context.results.size(), 1u);
    EXPECT_EQ(rig.context.results[0].kind, "check");
    view->swapButton()->click();
    EXPECT_EQ(rig.check.sides()->brief.title, u"Draft"_qs);
    // The feedback was last read before the links were followed, so the absence of further
    // messages shows that they stayed silent.
    EXPECT_EQ(rig.feedback(),
              (Feedback{{u"Copied the requirements check"_qs,
                         u"Added the requirements check to the context. Ask about it."_qs,
                         u"Checking “Brief” against the brief “Draft”"_qs},
                        0}));
}

}  // namespace
}  // namespace tarnix::assist
