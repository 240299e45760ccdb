/*
 * Drives a real AssistController from outside, through key presses, direct calls and hand-emitted
 * session signals, and checks what reaches the fakes around it. A Rig builds the fakes first, then
 * the controller on top of them, then gives it a recording feedback and a host. The models write
 * into the session's one log, so a single list shows the order of calls across several objects.
 * Tests that compare the focused widget must call showWindow() first, since Qt reports a focus
 * widget just for an active window; the others count the host's focus requests.
 */
#include "assist/window/assist_controller.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "actions/announcer.h"
#include "actions/delayed_call.h"
#include "assist/window/assist_test_fakes.h"
#include "platform/apps/opener.h"
#include "testing/panel_test_app.h"

namespace tarnix::assist {
namespace {

// The controller with every part faked and its feedback recorded; a window
// with a question field stands in for the panel.
struct Rig {
    // Declared before the models because their constructors take its log, and members are
    // initialised in declaration order. The controller, further down, keeps a reference to it and
    // so has to be destroyed earlier.
    FakeConversation session;
    FakeWorksheet worksheet{session.log};
    FakeToolModel compare{"compare", session.log};
    FakeToolModel convert{"convert", session.log};
    FakeToolModel check{"check", session.log};
    FakeToolCommands tools{&worksheet};
    FakeIntake intake;
    platform::FakeOpener opener;
    FakeAssistHost host;
    // The controller's feedback, recorded.
    struct Recorded final : AssistFeedback {
        void notify(const QString& text) override { spoken.push_back(text); }
        void beep() override { ++beeps; }
        std::vector<QString> spoken;
        int beeps = 0;
    } feedback;
    // Aliases into `feedback`, so that a test can write `rig.spoken`; clearing one clears the
    // recorded list itself.
    std::vector<QString>& spoken = feedback.spoken;
    int& beeps = feedback.beeps;
    std::unique_ptr<AssistController> controller;
    // Comes after the controller, so it is destroyed first and takes with it the widgets a test
    // has placed in it. The controller holds its two views by QPointer, which then read null
    // instead of dangling.
    QWidget window;
    QLineEdit* question = new QLineEdit(&window);

    // With `withParts` false the worksheet, tools and intake stay null, as for parts that do not
    // exist yet; the opener and the view factory are passed in both cases.
    explicit Rig(bool withParts = true, AssistViewFactory* views = nullptr) {
        panel::panelTestApp();
        new QVBoxLayout(&window);
        window.layout()->addWidget(question);
        AssistControllerParts parts;
        parts.views = views;
        if (withParts) {
            parts.worksheet = &worksheet;
            parts.compare = &compare;
            parts.convert = &convert;
            parts.check = &check;
            parts.tools = &tools;
            parts.intake = &intake;
        }
        parts.opener = &opener;
        controller = std::make_unique<AssistController>(session, std::move(parts));
        // Set once the controller exists, so anything it says while being constructed is not in
        // `spoken`, and a test starts with what follows.
        controller->setFeedback(&feedback);
        host.question = question;
        host.window = &window;
        // Comes last, when the host already has its question field and window, so the controller
        // is not handed a half-filled host.
        controller->setHost(&host);
    }

    // Focus can be compared with QApplication::focusWidget() once the window is active, hence the
    // wait before the question field takes the focus.
    void showWindow() {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        question->setFocus();
    }

    // Hands the event straight to the controller, past Qt's own delivery. The result says whether
    // the key was taken; false means that the focused view would get it.
    bool key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, k, m);
        return controller->handleKey(&event);
    }
};

TEST(AssistControllerTest, CreationState) {
    for (const std::optional<AssistMode> stored :
         {std::optional<AssistMode>{}, std::optional(AssistMode::local),
          std::optional(AssistMode::cloud)}) {
        Rig rig;
        // The field is written directly, which tells nobody, so the signal is emitted by hand to
        // make the control follow.
        rig.session.currentMode = stored;
        Q_EMIT rig.session.modeChanged();
        EXPECT_EQ(rig.controller->panes().current(), AssistPane::conversation);
        EXPECT_FALSE(rig.compare.active || rig.convert.active || rig.check.active);
        EXPECT_FALSE(rig.worksheet.shown);
        // An empty optional compares unequal to `local`, so no stored mode and `cloud` both expect
        // -1, no segment selected, while `local` expects segment 0.
        EXPECT_EQ(rig.controller->modeSegments()->selected(), stored == AssistMode::local ? 0 : -1);
    }
    Rig rig;
    EXPECT_EQ(rig.controller->modeSegments()->accessibleName(),
              QStringLiteral("Answer with Local AI"));
    EXPECT_TRUE(rig.session.announce) << "the session speaks for itself";
    // The tools read the conversation and speak through the controller.
    ASSERT_TRUE(rig.convert.surroundings && rig.worksheet.surroundings);
    // One surroundings object serves the three tool models, so comparing the pointers is enough
    // and the announcement below needs trying through one of them.
    EXPECT_EQ(rig.compare.surroundings, rig.convert.surroundings);
    EXPECT_EQ(rig.check.surroundings, rig.convert.surroundings);
    rig.spoken.clear();
    rig.convert.surroundings->announce(QStringLiteral("Converted"));
    EXPECT_EQ(rig.spoken, std::vector<QString>{QStringLiteral("Converted")});
    // Changed long after the wiring: the surroundings have to read the session at the time of the
    // call, not a value kept from creation.
    rig.session.selected = Uuid::random();
    EXPECT_EQ(rig.convert.surroundings->selectedSourceID(), rig.session.selected);
    EXPECT_EQ(rig.controller->view(), rig.controller->view()) << "built once";
}

TEST(AssistControllerTest, PaneAndWorksheetRulesThroughTheGuard) {
    Rig rig;
    EXPECT_EQ(rig.tools.calls, std::vector<std::string>{"endAmountEdit"})
        << "the hidden worksheet's rule runs once at creation";
    // Removes the call made at creation, so that the list below holds what show() causes.
    rig.tools.calls.clear();
    auto& panes = rig.controller->panes();
    // Ctrl+2 with the worksheet hidden goes through the calculation toggle.
    rig.controller->show(AssistPane::calculate);
    EXPECT_EQ(rig.tools.calls, std::vector<std::string>{"toggleCalculation"});
    EXPECT_TRUE(rig.worksheet.shown);
    EXPECT_EQ(panes.current(), AssistPane::calculate);
    // While it is shown, Calculate only sets the pane.
    panes.setCurrent(AssistPane::calculate);
    // A second toggle here would hide the worksheet again. The count staying at 1 shows that
    // show() looks at whether the worksheet is shown before it chooses the toggle.
    rig.controller->show(AssistPane::calculate);
    EXPECT_EQ(rig.tools.calls.size(), 1u);

    // Calculate → Compare hides the worksheet without the worksheet rule
    // switching the pane back; Compare becomes active and is scheduled.
    rig.session.log.clear();
    // Two rules meet here: the new pane hides the worksheet, and a hidden worksheet normally sends
    // the pane back to Conversation. The first must hold off the second, or the pane would end on
    // Conversation instead of Compare.
    rig.controller->show(AssistPane::compare);
    EXPECT_FALSE(rig.worksheet.shown);
    EXPECT_EQ(panes.current(), AssistPane::compare);
    EXPECT_TRUE(rig.compare.active);
    EXPECT_TRUE(rig.compare.announceNext);
    EXPECT_EQ(rig.compare.schedules, 1);
    // Searched for rather than compared with the whole log, because the pane change may log other
    // calls around it.
    EXPECT_NE(
        std::find(rig.session.log.begin(), rig.session.log.end(), "worksheet.discardPlaceholder"),
        rig.session.log.end());

    // Leaving Compare deactivates it without a reset.
    rig.controller->show(AssistPane::convert);
    EXPECT_FALSE(rig.compare.active);
    EXPECT_TRUE(rig.convert.active);
    // Deactivating is not resetting: the model keeps its state when its pane is left, and
    // newSession() is what resets it.
    EXPECT_EQ(std::count(rig.session.log.begin(), rig.session.log.end(), "compare.reset"), 0);

    // The Calculate pane's own controls: shown → the pane follows; hidden
    // from Calculate → back to Conversation; hidden elsewhere → unchanged.
    rig.worksheet.setShown(true);
    EXPECT_EQ(panes.current(), AssistPane::calculate);
    EXPECT_FALSE(rig.convert.active);
    rig.worksheet.setShown(false);
    EXPECT_EQ(panes.current(), AssistPane::conversation);
    // Sets up the third case, hiding from a pane other than Calculate. The direct write to `shown`
    // skips the rule that would move the pane to Calculate, so the worksheet counts as shown while
    // Check is current.
    panes.setCurrent(AssistPane::check);
    rig.worksheet.shown = true;  // out of step on purpose, then hidden
    rig.worksheet.setShown(false);
    EXPECT_EQ(panes.current(), AssistPane::check);
    // Pane changes close open inspections; the exact number is left open, as it depends on how
    // many changes the steps above made.
    EXPECT_GT(rig.session.closedInspections, 0);
}

TEST(AssistControllerTest, ShowAnnouncesByCandidates) {
    // `candidates` is how many texts the tool model reports. The hint changes at a threshold that
    // differs by tool: one text is still too few for Compare, which asks for two, but enough for
    // Convert.
    struct Case {
        const char* name;
        AssistPane pane;
        int candidates;
        QString expected;
    };
    const Case cases[] = {
        {"compare, none", AssistPane::compare, 0, "Compare. Add two texts to compare."},
        {"compare, one", AssistPane::compare, 1, "Compare. Add two texts to compare."},
        {"compare, two", AssistPane::compare, 2,
         "Compare. Tab to choose the texts; Ctrl+G moves through the changes."},
        {"convert, none", AssistPane::convert, 0, "Convert. Add a text to convert."},
        {"convert, one", AssistPane::convert, 1,
         "Convert. Tab to choose the text and the conversion."},
        {"check, none", AssistPane::check, 0, "Check. Add the brief and your draft."},
        {"check, two", AssistPane::check, 2,
         "Check. Tab to choose the brief and the draft; Ctrl+G moves through the requirements."},
    };
    for (const Case& c : cases) {
        Rig rig;
        // The models get the same count, so it does not matter which of them the pane in the case
        // reads.
        rig.compare.candidates = rig.convert.candidates = rig.check.candidates = c.candidates;
        rig.controller->show(c.pane);
        // Comparing the whole list also shows that the pane's name and its hint arrive as one
        // announcement, not as two that could cut each other off.
        EXPECT_EQ(rig.spoken, std::vector<QString>{c.expected}) << c.name;
        // Again: already current, nothing said, no focus moved.
        const int focuses = rig.host.questionFocuses;
        rig.controller->show(c.pane);
        EXPECT_EQ(rig.spoken.size(), 1u) << c.name;
        EXPECT_EQ(rig.host.questionFocuses, focuses) << c.name;
    }
    Rig rig;
    rig.showWindow();
    rig.controller->show(AssistPane::check);
    rig.spoken.clear();
    // With no context text registered and no widget focused, show() has no focus it could leave in
    // place and must ask for the question field.
    rig.controller->focusTargets().contextText = nullptr;
    rig.question->clearFocus();
    const int before = rig.host.questionFocuses;
    rig.controller->show(AssistPane::conversation);
    EXPECT_EQ(rig.spoken, std::vector<QString>{QStringLiteral("Conversation")});
    EXPECT_GT(rig.host.questionFocuses, before) << "back in the conversation, the question field";
    EXPECT_EQ(QApplication::focusWidget(), rig.question);
}

// A screen reader hears a notification in a shown window: the panel's.
TEST(AssistControllerTest, SpeaksFromThePanelWindow) {
    Rig rig;
    rig.showWindow();
    // The announcer reads this clock by reference, and its delayed call runs when the test fires
    // it, so no real time passes.
    std::chrono::steady_clock::time_point now{};
    actions::FakeDelayedCall later;
    actions::AccessibleAnnouncer announcer([&now] { return now; }, &later);
    // Puts the earlier announcer back on leaving the test, also when an ASSERT returns early. It
    // is declared after `announcer`, so it is destroyed first and the program is not left pointing
    // at a dead object.
    const struct Installed {
        actions::Announcer* previous;
        ~Installed() { actions::AccessibilityAnnouncer::install(previous); }
    } installed{actions::AccessibilityAnnouncer::install(&announcer)};
    rig.controller->setFeedback(nullptr);  // the program's own
    rig.key(Qt::Key_5, Qt::ControlModifier);
    // The clock has to move past the settling time before the call is fired; the announcer looks
    // at the clock to decide whether the text is due.
    now += actions::AccessibleAnnouncer::kSettle;
    later.fire();
    QWidget* note = announcer.lastNotification();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->window(), &rig.window);
    EXPECT_TRUE(note->isVisible());
    // Reads the name through the accessibility interface, which is where a screen reader gets it,
    // instead of through the widget's own text.
    const auto name = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
    };
    EXPECT_EQ(name(note), QStringLiteral("Check. Add the brief and your draft."));
    // The session's own words too.
    now += actions::AccessibleAnnouncer::kGap;
    rig.session.announce(QStringLiteral("Read bill.txt"));
    later.fire();
    // Asked for again instead of reusing `note`, since a new announcement may come from another
    // widget.
    EXPECT_EQ(announcer.lastNotification()->window(), &rig.window);
    EXPECT_EQ(name(announcer.lastNotification()), QStringLiteral("Read bill.txt"));
}

TEST(AssistControllerTest, NewSessionResetsEveryModelBeforeSpeaking) {
    Rig rig;
    // Drops what creation logged, so the comparison below covers newSession() alone and fixes the
    // order: the conversation first, then the worksheet and the tools.
    rig.session.log.clear();
    rig.controller->newSession();
    EXPECT_EQ(rig.session.log,
              (std::vector<std::string>{"session.reset", "worksheet.reset", "compare.reset",
                                        "convert.reset", "check.reset"}));
    EXPECT_EQ(rig.spoken, std::vector<QString>{QStringLiteral("New session")});
    EXPECT_EQ(rig.host.questionFocuses, 1);
}

TEST(AssistControllerTest, CopyAnswerRetryAndStop) {
    Rig rig;
    // A known text in the clipboard makes a refused copy visible: had an empty answer been
    // written, "before" would be gone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    rig.controller->copyAnswer();
    EXPECT_EQ(rig.beeps, 1) << "no answer yet";
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_TRUE(rig.spoken.empty());
    rig.session.lastAnswer = AssistAnswerCopy{QStringLiteral("The total is 12."), std::nullopt};
    // Goes through the key table this time. Conversation is the current pane, so Ctrl+Shift+C
    // means the answer; in another pane the same keys copy that pane's result.
    EXPECT_TRUE(rig.key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("The total is 12."));
    EXPECT_EQ(rig.spoken, std::vector<QString>{QStringLiteral("Copied the answer")});

    const Uuid known = Uuid::random();
    rig.session.turns = {{known, QStringLiteral("What is due?")}};
    // A random id matches no turn, so there is no question text to ask again and nothing is sent.
    rig.controller->retry(Uuid::random());
    EXPECT_TRUE(rig.session.asked.empty()) << "an unknown turn is not retried";
    rig.controller->retry(known);
    EXPECT_EQ(rig.session.asked, std::vector<QString>{QStringLiteral("What is due?")});

    // Ctrl+. stops the answer, or else the loads.
    EXPECT_TRUE(rig.key(Qt::Key_Period, Qt::ControlModifier));
    EXPECT_EQ(rig.session.cancelledLoads, 1);
    rig.session.activeTurn = known;
    EXPECT_TRUE(rig.key(Qt::Key_Period, Qt::ControlModifier));
    EXPECT_EQ(rig.session.stopped, std::vector<QString>{QStringLiteral("Stopped.")});
}

TEST(AssistControllerTest, KeysSubmitEscapeAndMissingParts) {
    Rig rig;
    rig.showWindow();
    // A blank question beeps; a typed one is asked from the conversation.
    rig.controller->panes().setCurrent(AssistPane::compare);
    // The key table answers plain Enter in the question field with submit even for a blank draft;
    // the beep comes from the submission refusing it.
    EXPECT_TRUE(rig.key(Qt::Key_Return));
    EXPECT_EQ(rig.beeps, 1);
    rig.session.setDraftQuestion(QStringLiteral("  What changed?  "));
    EXPECT_TRUE(rig.key(Qt::Key_Return));
    // The spaces around the text are kept: blankness is judged without changing what is asked.
    EXPECT_EQ(rig.session.asked, std::vector<QString>{QStringLiteral("  What changed?  ")});
    EXPECT_EQ(rig.controller->panes().current(), AssistPane::conversation);

    // The field follows the draft: what the session writes into it (an
    // emptied draft after sending) reaches the panel.
    rig.host.shown.clear();
    rig.session.setDraftQuestion(QString());
    EXPECT_EQ(rig.host.shown, std::vector<QString>{QString()});

    // Escape closes an inspector first, then says it did nothing.
    rig.session.inspectedPassage = true;
    EXPECT_TRUE(rig.controller->handleEscape());
    EXPECT_FALSE(rig.controller->handleEscape());
    rig.session.inspectedRequest = true;
    // The views' way to the same Escape. While a request is open it is closed and the panel stays;
    // the next call has nothing to close and dismisses the panel, so the count goes from 0 to 1.
    rig.controller->focusTargets().escape();
    EXPECT_EQ(rig.host.dismissals, 0);
    rig.controller->focusTargets().escape();
    EXPECT_EQ(rig.host.dismissals, 1);

    EXPECT_TRUE(rig.key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_FALSE(rig.session.showsPage);
    EXPECT_TRUE(rig.key(Qt::Key_O, Qt::ControlModifier));
    EXPECT_EQ(rig.intake.calls, std::vector<std::string>{"chooseDocument"});

    // Parts not built yet: their keys fall through to the focused view.
    Rig bare(false);
    EXPECT_FALSE(bare.key(Qt::Key_O, Qt::ControlModifier));
    EXPECT_FALSE(bare.key(Qt::Key_K, Qt::ControlModifier));
    // Ctrl+G has table rows for Compare and Check alone, so in Conversation it would be refused by
    // the table and the missing tool would not be tried.
    bare.controller->panes().setCurrent(AssistPane::compare);
    EXPECT_FALSE(bare.key(Qt::Key_G, Qt::ControlModifier));
    EXPECT_TRUE(bare.key(Qt::Key_3, Qt::ControlModifier)) << "already current, still taken";
}

TEST(AssistControllerTest, TabGoesRoundTheRingAndLeavingAPaneMovesTheFocus) {
    // Declared before the factory and the rig, which refer to them. When the rig's window deletes
    // the views, these pointers become null by themselves.
    QPointer<QPlainTextEdit> context, transcript;
    QPointer<QAbstractButton> fresh;
    // A local class cannot use the test's local variables directly, so it carries references to
    // them and reports each view it makes. The views belong to `site.parent`.
    struct Views final : AssistViewFactory {
        QPointer<QPlainTextEdit>& context;
        QPointer<QPlainTextEdit>& transcriptView;
        QPointer<QAbstractButton>& fresh;
        Views(QPointer<QPlainTextEdit>& c, QPointer<QPlainTextEdit>& t,
              QPointer<QAbstractButton>& f)
            : context(c), transcriptView(t), fresh(f) {}
        QWidget* contextColumn(const AssistViewSite& site) override {
            context = new QPlainTextEdit(site.parent);
            return context.data();
        }
        QWidget* transcript(const AssistViewSite& site) override {
            transcriptView = new QPlainTextEdit(site.parent);
            return transcriptView.data();
        }
        QWidget* statusBar(const AssistViewSite& site, bool) override {
            fresh = new QPushButton(QStringLiteral("New Session"), site.parent);
            // Set explicitly so that the button's place in the ring does not depend on a
            // platform's default focus policy for buttons.
            fresh->setFocusPolicy(Qt::TabFocus);
            return fresh.data();
        }
    } views(context, transcript, fresh);
    Rig rig(true, &views);
    rig.session.turns = {{Uuid::random(), QStringLiteral("What?")}};
    rig.window.layout()->addWidget(rig.controller->modeControl());
    // Adding a view to the layout makes the window its parent and owner. The factory has run by
    // the time view() returns, which is why `context` can be registered on the next line.
    rig.window.layout()->addWidget(rig.controller->view());
    rig.controller->focusTargets().contextText = context;
    rig.showWindow();
    // The ring is walked from here, so a different start would make each expectation after it
    // meaningless; the test stops instead.
    ASSERT_EQ(QApplication::focusWidget(), rig.question);
    ASSERT_TRUE(context && transcript && fresh);

    // Question field → the answer source → the context column → the pane
    // switch → the transcript → the status bar → the question field.
    const QWidget* paneSwitch =
        rig.controller->rootView()->conversationColumn()->paneSwitch()->segment(0);
    // Focus lands on a segment, not on the control around it, so the first segment is what the
    // ring is compared with.
    const QWidget* answerSource = rig.controller->modeSegments()->segment(0);
    for (const QWidget* expected :
         {answerSource, static_cast<const QWidget*>(context.data()), paneSwitch,
          static_cast<const QWidget*>(transcript.data()), static_cast<const QWidget*>(fresh.data()),
          static_cast<const QWidget*>(rig.question)}) {
        EXPECT_TRUE(rig.key(Qt::Key_Tab));
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    // Qt reports Shift+Tab as Key_Backtab. From the question field, the end of the walk, one step
    // back gives the status bar's button again.
    EXPECT_TRUE(rig.key(Qt::Key_Backtab, Qt::ShiftModifier));
    EXPECT_EQ(QApplication::focusWidget(), fresh.data());

    // A focused view that goes (its part of the pane hidden) hands the focus
    // on round the ring, not to whatever Qt's chain names next.
    transcript->setFocus();
    // Hides the parent, not the transcript itself, so the focus is lost through an ancestor. It is
    // shown again below because a hidden view cannot take the focus for the next step.
    transcript->parentWidget()->hide();
    EXPECT_EQ(QApplication::focusWidget(), rig.question);
    transcript->parentWidget()->show();

    // Leaving the conversation from the transcript: the question field; from
    // the context text: the focus stays.
    transcript->setFocus();
    rig.controller->show(AssistPane::compare);
    EXPECT_EQ(QApplication::focusWidget(), rig.question);
    // The context text stays visible beside each pane, so a pane change need not take the focus
    // from it. With an inspected passage open the last change does move it, although the same view
    // is focused.
    context->setFocus();
    rig.controller->show(AssistPane::convert);
    EXPECT_EQ(QApplication::focusWidget(), context);
    rig.session.inspectedPassage = true;
    rig.controller->show(AssistPane::check);
    EXPECT_EQ(QApplication::focusWidget(), rig.question) << "an open inspector";
}

TEST(AssistControllerTest, ModeControlSaysWhereAnswersComeFrom) {
    struct Case {
        const char* name;
        std::optional<AssistBackendDescriptor> descriptor;
        std::vector<QString> expected;
    };
    AssistBackendDescriptor local{AssistMode::local, "Ollama", "llama3.2", "127.0.0.1:11434",
                                  false};
    AssistBackendDescriptor rejected{AssistMode::local, "OpenAI-compatible server", "",
                                     "http://example.com/v1", false};
    const Case cases[] = {
        {"on this computer", local, {"Answers will be generated on this computer"}},
        {"a rejected address",
         rejected,
         {"Answers will come from OpenAI-compatible server on http://example.com/v1; Tarnix asks "
          "before sending context"}},
        {"no descriptor", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.session.descriptor = c.descriptor;
        // A click on the segment, so the path from the control's signal to modeChanged() is
        // covered too.
        QTest::mouseClick(rig.controller->modeSegments()->segment(0), Qt::LeftButton);
        EXPECT_EQ(rig.session.currentMode, AssistMode::local) << c.name;
        EXPECT_EQ(rig.controller->modeSegments()->selected(), 0) << c.name;
        // Without a descriptor there is nothing true to say about the source, so the list stays
        // empty, yet the mode still changes and the focus still returns to the question field.
        EXPECT_EQ(rig.spoken, c.expected) << c.name;
        EXPECT_EQ(rig.host.questionFocuses, 1) << c.name;
    }
}

TEST(AssistControllerTest, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://ollama.com/download", true},
        {"HTTP://localhost:11434/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"x-scheme-handler://run", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Rig rig;
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(rig.controller->openURL(url), c.opened) << c.url;
        // A refused address must not reach the opener at all; the return value alone would not
        // show that.
        EXPECT_EQ(rig.opener.urls.size(), c.opened ? 1u : 0u) << c.url;
    }
}

TEST(AssistControllerTest, SourceChangesScheduleTheModelsOnTheNextTurn) {
    Rig rig;
    // The worksheet is shown so that its own update belongs to the expected calls; the log is
    // cleared afterwards because showing it writes there too.
    rig.worksheet.setShown(true);
    rig.session.log.clear();
    // Directly connected slots run inside the emit, so an empty log right after it proves that the
    // work was put off. processEvents() then runs the waiting call.
    Q_EMIT rig.session.sourcesChanged();
    EXPECT_TRUE(rig.session.log.empty()) << "not inside the change";
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.session.log,
              (std::vector<std::string>{"worksheet.scheduleSync", "compare.schedule",
                                        "convert.schedule", "check.schedule"}));
    rig.session.log.clear();
    // A new selection matters to Convert alone here, so the comparison with a one-entry list also
    // fails if another model is scheduled.
    Q_EMIT rig.session.selectedSourceIDChanged();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.session.log, std::vector<std::string>{"convert.schedule"});

    // A pending request to move the focus to the amounts is dropped as soon as the draft changes,
    // so it cannot pull the focus away from someone typing a question.
    rig.controller->focusTargets().focusAmountsRequested = QDateTime::currentDateTime();
    rig.session.setDraftQuestion(QStringLiteral("w"));
    EXPECT_FALSE(rig.controller->focusTargets().focusAmountsRequested);
}

}  // namespace
}  // namespace tarnix::assist
