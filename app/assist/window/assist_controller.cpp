/*
 * Turns keys, button presses and model signals of the assistant pane into calls on one
 * conversation and on optional parts: worksheet, tool models, intake, tool commands and opener. A
 * key goes through handleKey, which finds an action for the current pane, to runKey, which
 * performs it or leaves the key to the focused view. Two rules keep the current pane and the
 * worksheet's shown state in step, with a flag that stops them calling each other in a circle.
 * Changes of sources and selection reach the models one event-loop turn later. The conversation is
 * held by reference and must live as long as the controller is used.
 */
#include "assist/window/assist_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTimer>

#include "actions/announcer.h"
#include "assist/window/assist_key_map.h"
#include "assist/window/focus_ring.h"
#include "platform/apps/opener.h"
#include "style/focus_frame.h"
#include "style/glass.h"

namespace tarnix::assist {

namespace {

// Used both for the key context and by submitQuestion, so the two agree on what counts as an empty
// question: spaces and line breaks alone do.
bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

// Runs `work` on the next turn of the main queue, while `guard` lives.
void nextTurn(QObject* guard, std::function<void()> work) {
    // Queued explicitly, since the default would run the work at once when called from the guard's
    // own thread, inside the signal still being handled. Qt drops the call if the guard is
    // destroyed first, so the work may capture the guard's plain pointer.
    QMetaObject::invokeMethod(guard, std::move(work), Qt::QueuedConnection);
}

}  // namespace

// Spoken from the panel's window: a screen reader hears the status element
// there, never one in a window of its own that is not shown.
class AssistController::SpokenFeedback final : public AssistFeedback {
  public:
    explicit SpokenFeedback(const AssistController& controller) : controller_(controller) {}
    void notify(const QString& text) override {
        // The window is looked up for each announcement, so a host set or changed after
        // construction is followed.
        actions::AccessibilityAnnouncer::announce(text, controller_.hostWindow());
    }
    void beep() override { QApplication::beep(); }

  private:
    const AssistController& controller_;
};

// The conversation's sources and selection as the tools read them, and the
// controller's feedback sink for their announcements.
class AssistController::ToolSurroundings final : public AssistToolSurroundings {
  public:
    explicit ToolSurroundings(AssistController& controller)
        : controller_(controller), session_(&controller.session_) {}
    // The session is held weakly here: once it is gone the tools see no sources and no selection
    // instead of reaching into a dead object.
    std::vector<AssistSource> currentSources() const override {
        return session_ ? session_->sources() : std::vector<AssistSource>{};
    }
    std::optional<Uuid> selectedSourceID() const override {
        return session_ ? session_->selectedSourceID() : std::nullopt;
    }
    void announce(const QString& text) override { controller_.notify(text); }

  private:
    AssistController& controller_;
    QPointer<AssistConversation> session_;
};

// The helpers made in the initializer list get a controller that is not complete yet, so their
// constructors only store it. ToolSurroundings also takes the address of session_, which must
// therefore be initialised before it.
AssistController::AssistController(AssistConversation& session, AssistControllerParts parts,
                                   QObject* parent)
    : QObject(parent),
      session_(session),
      parts_(std::move(parts)),
      spoken_(std::make_unique<SpokenFeedback>(*this)),
      feedback_(spoken_.get()),
      toolSurroundings_(std::make_unique<ToolSurroundings>(*this)) {
    // The answer-source control: one segment, chosen while answers come
    // from the local model.
    modeControl_ =
        new AssistSegmentedControl(std::vector<QString>{QStringLiteral("Local AI")}, false);
    modeControl_->setSelectedBezel(panel::Glass::accent, panel::Glass::accentText);
    modeControl_->setHelp(
        QStringLiteral("Answers come from the local model set in Settings › Assist"));
    modeControl_->setAccessibilityLabel(QStringLiteral("Answer with Local AI"));
    // The index is ignored: with a single segment, a selection can only mean the local model.
    modeControl_->onSelect = [this](int) { modeChanged(); };
    // Index -1 leaves the segment unselected, which covers both a mode other than local and no
    // mode chosen. The direct call below sets the first state, since the signal reports later
    // changes only.
    const auto showMode = [this] {
        modeControl_->setSelected(session_.mode() == AssistMode::local ? 0 : -1);
    };
    connect(&session_, &AssistConversation::modeChanged, this, showMode);
    showMode();

    // The session's own words are spoken directly, not through notify.
    const QPointer<AssistController> self(this);
    session_.setAnnounce([self](QString text) {
        actions::AccessibilityAnnouncer::announce(text, self ? self->hostWindow() : nullptr);
    });
    connect(&focusTargets_, &AssistFocusTargets::cycleRequested, this,
            [this](bool backwards) { cycleFocus(backwards); });
    connect(&focusTargets_, &AssistFocusTargets::escapeRequested, this, [this] {
        // Escape works in two steps: the first closes an open inspection, and only when there was
        // none is the overlay dismissed.
        if (!handleEscape() && host_) host_->dismissOverlay();
    });

    if (parts_.worksheet) parts_.worksheet->setSurroundings(toolSurroundings_.get());
    // A pending request to focus the amounts is dropped once a question is
    // typed; the field shows every other change of the draft (sending empties
    // it).
    connect(&session_, &AssistConversation::draftQuestionChanged, this, [this] {
        focusTargets_.focusAmountsRequested.reset();
        if (host_) host_->showQuestion(session_.draftQuestion());
    });
    connect(&session_, &AssistConversation::sourcesChanged, this,
            &AssistController::scheduleAfterSourcesChange);
    connect(&session_, &AssistConversation::selectedSourceIDChanged, this, [this] {
        // Of the tool models only the conversion is rescheduled when the selection alone changes;
        // it runs after the session has finished its change.
        nextTurn(this, [this] {
            if (parts_.convert) parts_.convert->schedule();
        });
    });
    for (AssistToolModel* model : {parts_.compare, parts_.convert, parts_.check})
        if (model) model->setSurroundings(toolSurroundings_.get());

    connect(&panes_, &AssistPanes::currentChanged, this, &AssistController::applyPaneRule);
    // Signals report only changes, so both rules are run once by hand. The pane wins at the start:
    // if the conversation is current and the worksheet is shown, this call hides the worksheet.
    // Its signal is not yet connected then, so the worksheet rule is run separately afterwards
    // with the settled state.
    applyPaneRule(panes_.current());
    if (parts_.worksheet) {
        connect(parts_.worksheet, &AssistWorksheet::shownChanged, this,
                &AssistController::applyWorksheetRule);
        applyWorksheetRule(parts_.worksheet->isShown());
    }
}

// The sink is not owned: its owner must keep it alive or pass null, which returns to the spoken
// feedback, before deleting it.
void AssistController::setFeedback(AssistFeedback* feedback) {
    feedback_ = feedback ? feedback : spoken_.get();
}

AssistController::~AssistController() {
    // A widget that was placed in a parent is deleted by that parent; only one still standing
    // alone is the controller's to delete.
    for (QWidget* w :
         {static_cast<QWidget*>(rootView_.data()), static_cast<QWidget*>(modeControl_.data())})
        if (w && !w->parent()) delete w;
}

// The models read the session after its change is complete.
void AssistController::scheduleAfterSourcesChange() {
    nextTurn(this, [this] {
        // A hidden worksheet is left out, as applyWorksheetRule syncs it when it is next shown.
        // The tool models are scheduled whether or not their pane is current.
        if (parts_.worksheet && parts_.worksheet->isShown()) parts_.worksheet->scheduleSync();
        for (AssistToolModel* model : {parts_.compare, parts_.convert, parts_.check})
            if (model) model->schedule();
    });
}

// Makes the pane's own tool model the only active one, then brings the worksheet into line. Going
// from Compare to Check deactivates the first and activates the second; from Check to Calculate no
// tool model stays active.
void AssistController::applyPaneRule(AssistPane pane) {
    const std::pair<AssistToolModel*, AssistPane> tools[] = {{parts_.compare, AssistPane::compare},
                                                             {parts_.convert, AssistPane::convert},
                                                             {parts_.check, AssistPane::check}};
    for (const auto& [model, own] : tools) {
        if (!model) continue;
        const bool was = model->isActive();
        model->setActive(pane == own);
        // Only a model that has just become active recomputes and speaks; running the rule again
        // for the same pane does neither. The announcement is asked for before the schedule, so
        // that it covers the result being requested.
        if (!was && pane == own) {
            model->setAnnounceNextResult(true);
            model->schedule();
        }
    }
    // Set when the pane change came from applyWorksheetRule: the models above had to follow it,
    // but the worksheet already has its new state and must not be set again.
    if (syncingPanes_) return;
    syncingPanes_ = true;
    const bool calculate = pane == AssistPane::calculate;
    if (parts_.worksheet && parts_.worksheet->isShown() != calculate)
        parts_.worksheet->setShown(calculate);
    session_.closeInspection();
    syncingPanes_ = false;
}

// The reverse of applyPaneRule. Showing the worksheet from Compare sets the pane to Calculate,
// whose signal updates the models and stops at the flag. Connected and called only when a
// worksheet exists, hence no null check on it here.
void AssistController::applyWorksheetRule(bool shown) {
    if (!syncingPanes_) {
        syncingPanes_ = true;
        if (shown)
            panes_.setCurrent(AssistPane::calculate);
        else if (panes_.current() == AssistPane::calculate)
            panes_.setCurrent(AssistPane::conversation);
        syncingPanes_ = false;
    }
    // Runs for both directions, also when the change came from a pane switch, so amounts and
    // placeholders are tidied up however the worksheet was closed.
    if (shown) {
        parts_.worksheet->scheduleSync();
    } else {
        if (parts_.tools) parts_.tools->endAmountEdit();
        // A people count being typed shows the worksheet's value again and
        // gives up the focus.
        QWidget* window = hostWindow();
        QLineEdit* split = focusTargets_.splitField;
        if (window && split && QApplication::focusWidget() == split) {
            // The text is put back before the focus is given up, so whatever reacts to the field
            // losing focus finds the worksheet's number and not a half-typed one.
            split->setText(QString::number(parts_.worksheet->people()));
            split->clearFocus();
        }
        parts_.worksheet->discardPlaceholder();
        parts_.worksheet->clearSplitMessage();
    }
    session_.closeInspection();
}

QWidget* AssistController::view() {
    // Built on first use and then returned again. The pointer is weak: if the parent it was placed
    // in deletes the view, the next call builds a new one.
    if (!rootView_) {
        rootView_ = new AssistRootView(session_, panes_, focusTargets_,
                                       parts_.views ? *parts_.views : noViews_, *this);
        // Every view of the pane and the answer-source control shows the
        // keyboard focus with the same ring.
        new panel::KeyboardFocusTracker({rootView_.data(), modeControl_.data()});
    }
    return rootView_;
}

void AssistController::setHost(panel::AssistHost* host) {
    host_ = host;
    // The intake speaks through notify, so its messages go to whichever feedback sink is set at
    // that time.
    if (parts_.intake) parts_.intake->setHost(host_, [this](const QString& text) { notify(text); });
}

void AssistController::focusQuestion() const {
    if (host_) host_->focusQuestion();
}

bool AssistController::questionIsFocused() const {
    return host_ && host_->questionIsFocused();
}

QWidget* AssistController::hostWindow() const {
    return host_ ? host_->hostWindow() : nullptr;
}

// The host's and keys' way to change panes: besides switching, it saves the focus from a pane
// about to disappear and says where the user is. Asking for the current pane does nothing and says
// nothing.
void AssistController::show(AssistPane pane) {
    if (pane == AssistPane::calculate) {
        // Calculate is opened by showing the worksheet, not by setting the pane: the worksheet's
        // signal then moves the pane through applyWorksheetRule. The branch below is for a missing
        // worksheet or one already shown.
        if (parts_.worksheet && !parts_.worksheet->isShown()) {
            if (parts_.tools)
                parts_.tools->toggleCalculation();
            else
                parts_.worksheet->setShown(true);
            return;
        }
        if (panes_.current() != AssistPane::calculate) {
            moveFocusOutOfLeavingPane();
            panes_.setCurrent(AssistPane::calculate);
        }
        return;
    }
    if (panes_.current() == pane) return;
    // Done before the switch, while the leaving pane's widgets still exist on screen and it can be
    // told where the focus is.
    moveFocusOutOfLeavingPane();
    panes_.setCurrent(pane);
    const QString g = panel::keyLegend(QStringLiteral("⌘G"));
    switch (pane) {
        case AssistPane::conversation:
            notify(QStringLiteral("Conversation"));
            focusQuestion();
            break;
        case AssistPane::compare:
            // A missing model is treated like too few texts: with none or one the user is told to
            // add two. The key legend belongs to the other branch only, because the additions bind
            // tighter than the conditional.
            notify(!parts_.compare || parts_.compare->candidateCount() < 2
                       ? QStringLiteral("Compare. Add two texts to compare.")
                       : QStringLiteral("Compare. Tab to choose the texts; ") + g +
                             QStringLiteral(" moves through the changes."));
            break;
        case AssistPane::convert:
            notify(!parts_.convert || parts_.convert->candidateCount() < 1
                       ? QStringLiteral("Convert. Add a text to convert.")
                       : QStringLiteral("Convert. Tab to choose the text and the conversion."));
            break;
        case AssistPane::check:
            notify(!parts_.check || parts_.check->candidateCount() < 1
                       ? QStringLiteral("Check. Add the brief and your draft.")
                       : QStringLiteral("Check. Tab to choose the brief and the draft; ") + g +
                             QStringLiteral(" moves through the requirements."));
            break;
        case AssistPane::calculate:
            break;
    }
}

void AssistController::modeChanged() {
    session_.setMode(AssistMode::local);
    if (const std::optional<AssistBackendDescriptor> d = session_.currentDescriptor()) {
        // Both conditions must hold for the first sentence. A local mode whose destination is
        // another machine gets the second, naming provider and destination, since the text would
        // leave this computer. With no descriptor nothing is said.
        if (d->mode != AssistMode::cloud &&
            AssistBackendDescriptor::isOnThisComputer(d->destination))
            notify(QStringLiteral("Answers will be generated on this computer"));
        else
            notify(QStringLiteral("Answers will come from ") + d->provider +
                   QStringLiteral(" on ") + d->destination +
                   QStringLiteral("; Tarnix asks before sending context"));
    }
    focusQuestion();
}

void AssistController::newSession() {
    // The session is emptied before the models. Work that its signals put off to the next turn
    // runs after this method, so it finds every part already reset.
    session_.reset();
    if (parts_.worksheet) parts_.worksheet->reset();
    for (AssistToolModel* model : {parts_.compare, parts_.convert, parts_.check})
        if (model) model->reset();
    notify(QStringLiteral("New session"));
    focusQuestion();
}

void AssistController::copyAnswer() {
    const std::optional<AssistAnswerCopy> copy = session_.lastAnswerCopy();
    // Checked before the clipboard is touched, so a press with nothing to copy keeps what the user
    // had there.
    if (!copy) {
        beep();
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(copy->text);
    // The newest question has no answer: say whose answer this is.
    notify(copy->earlierQuestion
               ? QStringLiteral("Copied the answer to \u201C") + *copy->earlierQuestion +
                     QStringLiteral("\u201D, an earlier question")
               : QStringLiteral("Copied the answer"));
}

void AssistController::retry(const Uuid& turnID) {
    // Asks the recorded question's text again; a turn the session does not know gives no question,
    // and nothing happens.
    if (const std::optional<QString> question = session_.questionOfTurn(turnID))
        session_.ask(*question);
}

// Only web addresses leave the program from the assistant's views; any
// other scheme (file, a custom handler) is refused.
bool AssistController::openURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty() || !parts_.opener)
        return false;
    // Full encoding leaves plain ASCII, a space becoming %20, so the conversion to a std::string
    // changes nothing in the address.
    return parts_.opener->openUrl(url.toString(QUrl::FullyEncoded).toStdString());
}

void AssistController::chooseDocument() {
    if (parts_.intake) parts_.intake->chooseDocument();
}

void AssistController::pasteClipboard() {
    if (parts_.intake) parts_.intake->pasteClipboard();
}

void AssistController::readSelection() {
    if (parts_.intake) parts_.intake->readSelection();
}

std::optional<QString> AssistController::previousApplicationName() const {
    return parts_.intake ? parts_.intake->previousApplicationName() : std::nullopt;
}

void AssistController::openAssistSettings() {
    if (host_) host_->openAssistSettings();
}

// Returns true when the key was used up by closing an inspected passage or request; the caller
// does something else with Escape only on false.
bool AssistController::handleEscape() {
    if (session_.hasInspectedPassage() || session_.hasInspectedRequest()) {
        session_.closeInspection();
        return true;
    }
    return false;
}

void AssistController::cycleFocus(bool backwards) {
    QWidget* window = hostWindow();
    if (!window) return;
    AssistFocusAreas areas;
    areas.answerSource = modeControl_;
    if (rootView_) {
        areas.contextColumn = rootView_->contextColumn();
        areas.conversationColumn = rootView_->conversationColumn();
    }
    const std::vector<QWidget*> ring = assistFocusRing(focusTargets_, areas, window);
    const int members = int(ring.size());
    // Position 0 is the question field and position n is ring[n - 1], which is why one is taken
    // off at each access to the ring.
    int position = assistFocusPosition(ring, questionIsFocused(), QApplication::focusWidget());
    // A member with stops of its own (the transcript's links) moves among
    // them first.
    if (position > 0)
        if (auto* inner = dynamic_cast<AssistInnerStops*>(ring[std::size_t(position - 1)]);
            inner && inner->stepWithin(backwards))
            return;
    const Qt::FocusReason reason = backwards ? Qt::BacktabFocusReason : Qt::TabFocusReason;
    // A member that does not take the focus (its window lost it, a view it
    // hands the focus to refused) is passed over: Tab always moves on.
    for (int tries = 0; tries <= members; ++tries) {
        const int target = assistFocusTarget(position, members, backwards);
        if (target == 0) {
            focusQuestion();
            return;
        }
        QWidget* member = ring[std::size_t(target - 1)];
        member->setFocus(reason);
        const QWidget* focus = QApplication::focusWidget();
        // A member may hand the focus to a widget inside it, which counts as taken. Otherwise the
        // search goes on from the member that refused, not from where it began.
        if (focus && (focus == member || member->isAncestorOf(focus))) return;
        position = target;
    }
}

void AssistController::moveFocusOutOfLeavingPane() {
    QWidget* window = hostWindow();
    if (!window || questionIsFocused()) return;
    // Changing the pane closes an open inspection, so focus inside it would be left on a vanishing
    // view; the question field takes it first.
    if (session_.hasInspectedPassage() || session_.hasInspectedRequest()) {
        focusQuestion();
        return;
    }
    // The context column stays in every pane: its focus is kept.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == window) {
        for (QWidget* context : {focusTargets_.contextText.data(), focusTargets_.pdfView.data()})
            if (context && (context == focus || context->isAncestorOf(focus))) return;
    }
    focusQuestion();
}

void AssistController::submitQuestion() {
    // A copy, not a reference into the session: asking empties the draft, and the text being sent
    // must not change with it.
    const QString draft = session_.draftQuestion();
    if (blank(draft)) {
        beep();
        return;
    }
    // Switched before asking, so the answer appears in view; through applyPaneRule this also hides
    // the worksheet and closes an inspection. A blank draft has returned above and leaves the pane
    // alone.
    panes_.setCurrent(AssistPane::conversation);
    session_.ask(draft);
}

void AssistController::attach(std::vector<QUrl> urls) {
    if (!urls.empty() && parts_.intake) parts_.intake->attach(std::move(urls));
}

QString AssistController::draftQuestion() const {
    return session_.draftQuestion();
}
void AssistController::setDraftQuestion(const QString& text) {
    session_.setDraftQuestion(text);
}
void AssistController::setContextMessage(const QString& text) {
    session_.setContextMessage(text);
}
void AssistController::stopAnswering() {
    // A running answer comes first. Only when no turn is active is the loading cancelled, so with
    // both under way it takes two presses to stop both.
    if (const std::optional<Uuid> turn = session_.activeTurnID())
        session_.stop(*turn, QStringLiteral("Stopped."));
    else
        session_.cancelLoading();
}

void AssistController::advanceTranscriptVersion() {
    session_.advanceTranscriptVersion();
}

bool AssistController::handleKey(QKeyEvent* event) {
    const AssistKeyContext context{panes_.current(), questionIsFocused(),
                                   blank(session_.draftQuestion())};
    // Qt marks keys of the number pad with a modifier of their own; taking it off lets them match
    // the same shortcuts as the main keys.
    const std::optional<AssistKeyAction> action =
        assistKeyAction(event->key(), event->modifiers() & ~Qt::KeypadModifier, context);
    return action && runKey(int(*action));
}

// A command whose part does not exist yet is not taken: the key goes on to
// the focused view.
bool AssistController::runKey(int raw) {
    using A = AssistKeyAction;
    AssistToolCommands* tools = parts_.tools;
    AssistIntake* intake = parts_.intake;
    // The result tells handleKey whether the key was taken, so a missing part gives false without
    // running the command.
    const auto withTools = [tools](auto&& run) {
        if (!tools) return false;
        run(*tools);
        return true;
    };
    const auto withIntake = [intake](auto&& run) {
        if (!intake) return false;
        run(*intake);
        return true;
    };
    switch (A(raw)) {
        case A::submit:
            submitQuestion();
            return true;
        case A::beep:
            beep();
            return true;
        case A::cycleForwards:
        case A::cycleBackwards:
            cycleFocus(A(raw) == A::cycleBackwards);
            return true;
        case A::stop:
            stopAnswering();
            return true;
        case A::chooseDocument:
            return withIntake([](AssistIntake& i) { i.chooseDocument(); });
        case A::pasteClipboard:
            return withIntake([](AssistIntake& i) { i.pasteClipboard(); });
        case A::readSelection:
            return withIntake([](AssistIntake& i) { i.readSelection(); });
        case A::toggleCalculation:
            return withTools([](AssistToolCommands& t) { t.toggleCalculation(); });
        case A::showConversation:
        case A::showCalculate:
        case A::showCompare:
        case A::showConvert:
        case A::showCheck:
            // Relies on the five show actions being consecutive and in the order of AssistPane,
            // whose first value is 0: the action after showConversation opens pane 1. A pane
            // inserted in one enumeration only would make keys open the wrong pane.
            show(AssistPane(raw - int(A::showConversation)));
            return true;
        case A::nextRequirement:
        case A::previousRequirement:
            // The argument is the direction, true for backwards; the same holds for moveToChange
            // below.
            return withTools([&](AssistToolCommands& t) {
                t.moveToRequirement(A(raw) == A::previousRequirement);
            });
        case A::nextChange:
        case A::previousChange:
            return withTools(
                [&](AssistToolCommands& t) { t.moveToChange(A(raw) == A::previousChange); });
        case A::newSession:
            newSession();
            return true;
        case A::focusQuestion:
            focusQuestion();
            return true;
        case A::openSettings:
            if (host_) host_->openAssistSettings();
            return true;
        case A::copyAnswer:
            copyAnswer();
            return true;
        case A::copyCalculation:
            return withTools([](AssistToolCommands& t) { t.copyCalculation(); });
        case A::copyComparison:
            return withTools([](AssistToolCommands& t) { t.copyComparison(); });
        case A::copyConversion:
            return withTools([](AssistToolCommands& t) { t.copyConversion(); });
        case A::copyCheck:
            return withTools([](AssistToolCommands& t) { t.copyCheck(); });
        case A::addAmount:
            return withTools([](AssistToolCommands& t) { t.addAmount(); });
        case A::matchStatedTotal:
            return withTools([](AssistToolCommands& t) { t.matchStatedTotal(); });
        case A::showConversionError:
            return withTools([](AssistToolCommands& t) { t.showConversionError(); });
        case A::useCalculation:
            return withTools([](AssistToolCommands& t) { t.useCalculationInConversation(); });
        case A::useComparison:
            return withTools([](AssistToolCommands& t) { t.useComparisonInConversation(); });
        case A::addConversion:
            return withTools([](AssistToolCommands& t) { t.addConversionToContext(); });
        case A::useCheck:
            return withTools([](AssistToolCommands& t) { t.useCheckInConversation(); });
        case A::swapComparedTexts:
            return withTools([](AssistToolCommands& t) { t.swapComparedTexts(); });
        case A::swapCheckedTexts:
            return withTools([](AssistToolCommands& t) { t.swapCheckedTexts(); });
        case A::showRequirementInBrief:
            return withTools([](AssistToolCommands& t) { t.showCurrentRequirementInBrief(); });
        case A::showNextEvidence:
            return withTools([](AssistToolCommands& t) { t.showNextEvidence(); });
        case A::togglePageView:
            // Flips a setting of the session, which needs no optional part, so the key is taken in
            // every case.
            session_.setShowsPDFPage(!session_.showsPDFPage());
            return true;
    }
    // Reached by a number that matches no case above; the key is then left to the focused view.
    return false;
}

}  // namespace tarnix::assist

#include "moc_assist_controller.cpp"
#include "moc_assist_models.cpp"
