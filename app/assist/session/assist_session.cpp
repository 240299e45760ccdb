/*
 * Runs a question session over text sources: it keeps the sources and turns, cuts sources into
 * numbered passages, builds a prompt within the backend's budget and streams the answer into its
 * turn. A question passes from ask through prepare, prepareWithBudget, prepareWithPassages and
 * buildAndFit to sendPrepared and generate, with one shared Preparation carrying its state. Each
 * wait goes through whenReady, so other events can run in between. Results that come too late are
 * dropped by checking the active turn and its cancellation, or a generation counter for the status
 * chip and the fit estimate.
 */
#include "assist/session/assist_session.h"

#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "assist/backends/local_server.h"
#include "assist/session/session_passages.h"
#include "assist/sources/text_units.h"

namespace tarnix::assist {

// These sentences are the reasons handed to stop(), which stores them in the stopped turn's state.
const QString AssistSession::kStopped = QStringLiteral("Stopped.");
const QString AssistSession::kReplaced =
    QStringLiteral("Stopped \u2014 replaced by a newer question.");
const QString AssistSession::kModeChangedBeforeSent =
    QStringLiteral("Not sent \u2014 the mode changed before it was sent.");
const QString AssistSession::kModelCancelled =
    QStringLiteral("Stopped \u2014 the model cancelled the request.");
const QString AssistSession::kModeChangedBeforeApproval =
    QStringLiteral("Not sent \u2014 the mode changed before approval.");
const QString AssistSession::kModeChangedInSettings =
    QStringLiteral("Not sent \u2014 the mode changed in Settings.");

namespace {

// Both causes of a rebuild, a prompt over the character budget and a backend's verdict of too
// large, count towards this. After three rebuilds the fourth build is sent whatever its size, so
// the loop must end.
constexpr int kMaxRebuilds = 3;
// A prompt longer than its budget is rebuilt with this much more taken off.
constexpr qsizetype kOvershootMargin = 64;
// Caps the share a backend reports, so a too-large verdict shrinks the passages even when the
// share is 1 or more: 6,000 characters at a share of 1.5 become 6,000 × 0.95 × 0.9 = 5,130.
constexpr double kMaxFitRatio = 0.95;
constexpr double kFitSafety = 0.9;

// ask() recognises the pin note by this beginning and clears it once the pin is used up, so the
// note's wording and this prefix have to change together.
const QString kPagePinNote = QStringLiteral("The next question asks about page");

// Finishing it lets the next question's task begin; the last step of a
// question task to let go of it finishes it.
class TaskEnd {
  public:
    TaskEnd() { promise_.start(); }
    ~TaskEnd() { promise_.finish(); }
    QFuture<void> future() { return promise_.future(); }

  private:
    QPromise<void> promise_;
};

// An image counts even without text. Whether the chosen backend can take it is decided later, in
// prepareWithBudget.
bool usable(const AssistSource& source) {
    return source.image || !trimmedSpaces(source.text).isEmpty();
}

bool isWhitespaceOnly(const QString& text) {
    return trimmedSpaces(text).isEmpty();
}

// A derived source's wording in the notes.
struct DerivedNoun {
    // The calculation has no entry in the table because it gets one note of its own, without a
    // count of parts.
    AssistSourceKind::Case kind;
    const char* name;
    const char* unit;
    const char* tool;
};
constexpr DerivedNoun kDerived[] = {
    {AssistSourceKind::Case::comparison, "comparison", "changes", "Compare"},
    {AssistSourceKind::Case::check, "requirements check", "requirements", "Check"},
};

// A note an earlier question left about a calculation or derived source.
bool isEarlierNote(const QString& message) {
    // Notes are known by their wording, so these patterns must follow derivedSourceNote. "Only 5
    // of the comparison's 8 changes fit" matches through "Only " and "of the comparison's". When
    // several notes are joined, the first one decides, as it begins the message.
    if (message.startsWith(QLatin1StringView("The calculation is too long"))) return true;
    for (const DerivedNoun& d : kDerived) {
        const QString name = QLatin1StringView(d.name);
        if (message.startsWith(QStringLiteral("The ") + name + QStringLiteral(" is too long")) ||
            message.startsWith(QStringLiteral("The ") + name +
                               QStringLiteral("'s summary didn't fit")) ||
            (message.startsWith(QLatin1StringView("Only ")) &&
             message.contains(QStringLiteral("of the ") + name + QStringLiteral("'s"))))
            return true;
    }
    return false;
}

// Passages cut from sources on a worker, numbered after `start`.
struct CutPassages {
    // The counter as it stood when the work was queued. passagesFor compares it with the current
    // counter to learn whether the numbers given on the worker can still be used.
    int start = 0;
    int end = 0;
    // A source that yields no passages still has its empty entry, so index i here is index i of
    // the sources handed in.
    std::vector<std::vector<AssistPassage>> passages;  // per source
};

// The sources are moved into the task, so the worker reads its own list and touches no session
// state.
QFuture<CutPassages> cutOnPool(QThreadPool& pool, std::vector<AssistSource> sources, int start) {
    return QtConcurrent::run(&pool, [sources = std::move(sources), start] {
        // The end begins at the start and is passed along from source to source, so the numbering
        // runs on across them instead of beginning again for each.
        CutPassages cut{start, start, {}};
        for (const AssistSource& s : sources) cut.passages.push_back(passagesOf(s, cut.end));
        return cut;
    });
}

}  // namespace

// What one question carries from step to step.
struct AssistSession::Preparation {
    Uuid turnID;
    QString question;
    // Chosen once in ask() and kept for the whole question. A change of mode does not swap it;
    // sendPrepared compares the modes and stops the turn instead.
    std::shared_ptr<AssistBackend> backend;
    AssistBackendDescriptor descriptor;
    std::vector<AssistSource> sources;  // usable, then sendable
    std::vector<AssistTurn> history;
    // The question, preceded by nothing but followed by the latest answered question if there is
    // one. It serves the choice of passages; the prompt gets the plain question.
    QString retrievalQuery;
    std::vector<QString> citedIDs;
    std::optional<QString> openPassageID;
    std::optional<AssistPagePin> pagePin;
    // The same object as in activeTask_, so cancelling there is seen by each step that holds this
    // Preparation.
    std::shared_ptr<ReadCancellation> cancellation;
    // Keeps the task open for as long as a continuation or the stream's callback holds this
    // Preparation. A stray reference kept elsewhere would hold up the next question.
    std::shared_ptr<TaskEnd> end;

    AssistBudget budget;
    // Shared by every build of the question, never copied.
    std::shared_ptr<const std::vector<PassageRetriever::SourcePassages>> retrievable;
    PassageRetriever::Pins pins;
    AssistPromptBuilder::History historyBlock;
    // Characters left for passages once the fixed parts of the prompt are paid for. buildAndFit
    // lowers it before each rebuild.
    qsizetype passageBudget = 0;
    int rebuilds = 0;
};

// Runs `then` when the future finishes, cancelled or not, which is why callers check resultCount()
// before they read a result that may be missing. The watcher is a child of the session, so if the
// session goes first, `then` is not called.
template <class T, class F>
void AssistSession::whenReady(QFuture<T> future, F then) {
    auto* watcher = new QFutureWatcher<T>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [watcher, then = std::move(then)]() mutable {
                // The watcher is still delivering its signal and is read on the next line, so it
                // can be deleted only later, from the event loop.
                watcher->deleteLater();
                then(watcher->future());
            });
    // Set after the connection is made, so that a future which has already finished cannot slip
    // past unnoticed.
    watcher->setFuture(std::move(future));
}

// Edits one turn in place between the change signals and raises its revision. The turn is looked
// up by id on each call because reset() may have removed it since the caller was queued; then
// nothing happens and nothing is signalled. The reference given to `change` is good only during
// the call.
template <class F>
void AssistSession::changeTurn(const Uuid& turnID, F change) {
    auto it = std::find_if(turns_.begin(), turns_.end(),
                           [&](const AssistTurn& t) { return t.id == turnID; });
    if (it == turns_.end()) return;
    Q_EMIT willChange();
    change(*it);
    it->revision += 1;
    Q_EMIT turnsChanged();
    bumpTranscript();
}

// Called also where no turn has changed but the transcript should be read again, such as when a
// mode has to be chosen.
void AssistSession::bumpTranscript() {
    Q_EMIT willChange();
    transcriptVersion_ += 1;
    Q_EMIT transcriptVersionChanged();
}

void AssistSession::announce(const QString& text) const {
    if (announce_) announce_(text);
}

AssistSession::AssistSession(std::shared_ptr<AssistBackendProviding> backends,
                             std::shared_ptr<AssistModeStoring> modeStore,
                             std::shared_ptr<SessionClock> clock, QObject* parent)
    : QObject(parent),
      backends_(std::move(backends)),
      modeStore_(std::move(modeStore)),
      clock_(std::move(clock)) {
    // Question work and estimates have separate pools, so an estimate started by typing cannot
    // take a thread from a question being prepared.
    userPool_.setMaxThreadCount(2);
    utilityPool_.setMaxThreadCount(1);
    utilityPool_.setThreadPriority(QThread::LowPriority);
    mode_ = modeStore_->mode();
    refreshStatusChip();
}

// Owners stop what runs before they let a session go; what is left ends
// here without effect: the watchers go with the session, the pools wait for
// their pure work.
AssistSession::~AssistSession() {
    stream_.reset();
    waitTimer_.reset();
    fitDelay_.reset();
}

void AssistSession::setShowsPDFPage(bool shows) {
    publish(showsPDFPage_, shows, &AssistSession::showsPDFPageChanged);
}

void AssistSession::setDraftQuestion(const QString& text) {
    // Unchanged text returns here, so it does not restart the delay before the next estimate.
    if (text == draftQuestion_) return;
    draftQuestion_ = text;
    Q_EMIT draftQuestionChanged(draftQuestion_);
    scheduleFitEstimate();
}

// The pointer leads into turns_ and is good only until a turn is added or the list is reset. Null
// means there is no such turn.
const AssistTurn* AssistSession::turn(const Uuid& turnID) const {
    for (const AssistTurn& t : turns_)
        if (t.id == turnID) return &t;
    return nullptr;
}

std::optional<AssistSource> AssistSession::selectedSource() const {
    if (!selectedSourceID_) return std::nullopt;
    for (const AssistSource& s : sources_)
        if (s.id == *selectedSourceID_) return s;
    return std::nullopt;
}

void AssistSession::select(const Uuid& sourceID) {
    publish(selectedSourceID_, std::optional<Uuid>(sourceID),
            &AssistSession::selectedSourceIDChanged);
    // Runs even when the same source is selected again, so choosing a source also leaves an open
    // passage or request.
    closeInspection();
}

void AssistSession::closeInspection() {
    publish(inspectedPassage_, std::optional<AssistPassage>(),
            &AssistSession::inspectedPassageChanged);
    publish(inspectedRequestTurnID_, std::optional<Uuid>(),
            &AssistSession::inspectedRequestTurnIDChanged);
}

// A passage and a request are not inspected together, so the request is cleared before the passage
// is set. The source is published directly because select() would close the passage just opened.
void AssistSession::reveal(const AssistPassage& passage) {
    publish(inspectedRequestTurnID_, std::optional<Uuid>(),
            &AssistSession::inspectedRequestTurnIDChanged);
    publish(inspectedPassage_, std::optional<AssistPassage>(passage),
            &AssistSession::inspectedPassageChanged);
    publish(selectedSourceID_, std::optional<Uuid>(passage.sourceID),
            &AssistSession::selectedSourceIDChanged);
}

void AssistSession::setContextMessage(std::optional<QString> message) {
    publish(contextMessage_, std::move(message), &AssistSession::contextMessageChanged);
}

// Searches from the newest turn back. Any text counts, so a turn that is still streaming or was
// stopped partway can be the one returned.
const AssistTurn* AssistSession::lastAnswerTurn() const {
    for (auto it = turns_.rbegin(); it != turns_.rend(); ++it)
        if (!it->answer.isEmpty()) return &*it;
    return nullptr;
}

void AssistSession::reset() {
    // Comes before the turns are cleared, since stop() needs the turn to be there to mark it and
    // end its stream.
    if (activeTurnID_) stop(*activeTurnID_, kStopped);
    // A task can outlast its turn, for example after a failure, so it is cancelled here even with
    // no active turn. With activeTask_ empty, the next question starts without waiting for it.
    if (activeTask_) {
        activeTask_->cancellation->cancel();
        activeTask_.reset();
    }
    endStream();
    cancelLoading();
    generation_ += 1;
    publish(sources_, {}, &AssistSession::sourcesChanged);
    publish(turns_, {}, &AssistSession::turnsChanged);
    publish(selectedSourceID_, {}, &AssistSession::selectedSourceIDChanged);
    setDraftQuestion(QString());
    closeInspection();
    publish(contextMessage_, {}, &AssistSession::contextMessageChanged);
    // The passage counter is not set back with the cache, so passages cut after a reset get new
    // numbers instead of repeating those of earlier ones.
    passageCache_.clear();
    calculationInputs_.clear();
    comparisonInputs_.clear();
    checkInputs_.clear();
    publish(needsModeChoice_, false, &AssistSession::needsModeChoiceChanged);
    questionAwaitingMode_.reset();
    publish(pinnedPage_, {}, &AssistSession::pinnedPageChanged);
    publish(fitEstimate_, {}, &AssistSession::fitEstimateChanged);
    stopWaitingClock();
    // Makes an estimate already under way stale, so it cannot publish over the cleared one.
    // setDraftQuestion does this only when the draft actually changes.
    scheduleFitEstimate();
    bumpTranscript();
}

// ---- Text sources ----

QString AssistSession::uniqueTitle(const QString& title) const {
    // Titles are compared in composed form, so an accented letter matches whether it is stored as
    // one character or as two. The title returned keeps the form it came in.
    const QString wanted = title.normalized(QString::NormalizationForm_C);
    const QString prefix = wanted + u' ';
    // Zero means the title is free, one that it is taken without a number, and more the highest
    // number in use. With "Report" and "Report 4" present, a new "Report" becomes "Report 5". With
    // only "Report 2" present it becomes "Report 3", as gaps are not filled.
    qlonglong highest = 0;
    for (const AssistSource& s : sources_) {
        const QString existing = s.title.normalized(QString::NormalizationForm_C);
        if (existing == wanted) {
            highest = std::max<qlonglong>(highest, 1);
        } else if (existing.startsWith(prefix)) {
            const QStringView rest = QStringView(existing).sliced(prefix.size());
            const QStringView digits =
                !rest.isEmpty() && (rest[0] == u'+' || rest[0] == u'-') ? rest.sliced(1) : rest;
            // Only plain ASCII digits after an optional sign count as a number, so "Report 2
            // final" does not affect the numbering.
            bool ok = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
                return c >= u'0' && c <= u'9';
            });
            // A number too large for the type clears `ok`, and the title is then passed over like
            // one without a number.
            const qlonglong n = ok ? rest.toLongLong(&ok) : 0;
            if (ok) highest = std::max(highest, n);
        }
    }
    if (highest == 0) return title;
    return title + u' ' + QString::number(highest + 1);
}

QString AssistSession::defaultTitle(const AssistSourceKind& kind) const {
    switch (kind.kind()) {
        case AssistSourceKind::Case::selection:
            return uniqueTitle(QStringLiteral("Selection from ") + kind.app());
        case AssistSourceKind::Case::document:
            return uniqueTitle(kind.url().fileName());
        case AssistSourceKind::Case::pasted:
            return uniqueTitle(QStringLiteral("Pasted text"));
        case AssistSourceKind::Case::clipboard:
            return uniqueTitle(QStringLiteral("Clipboard text"));
        case AssistSourceKind::Case::calculation:
            return uniqueTitle(QStringLiteral("Calculation"));
        case AssistSourceKind::Case::comparison:
            return uniqueTitle(QStringLiteral("Comparison"));
        case AssistSourceKind::Case::converted:
            return uniqueTitle(QStringLiteral("Converted text"));
        case AssistSourceKind::Case::check:
            return uniqueTitle(QStringLiteral("Requirements check"));
    }
    // Reached only by a kind without a case above, which would get an empty title.
    return {};
}

std::optional<AssistSource> AssistSession::addText(const QString& text, AssistSourceKind kind,
                                                   std::optional<QString> title, bool truncated) {
    // Refuses blank text before any source is made; the message is the only thing that changes.
    if (isWhitespaceOnly(text)) {
        publish(contextMessage_,
                std::optional<QString>(kind.kind() == AssistSourceKind::Case::clipboard
                                           ? QStringLiteral("The clipboard has no text to add.")
                                           : QStringLiteral("There is no text to add.")),
                &AssistSession::contextMessageChanged);
        return std::nullopt;
    }
    AssistSource source;
    source.id = Uuid::random();
    // Must come before the next line, which moves `kind` away.
    source.title = title ? uniqueTitle(*title) : defaultTitle(kind);
    source.kind = std::move(kind);
    source.text = text;
    source.characterCount = graphemeCount(text);
    source.truncated = truncated;
    Q_EMIT willChange();
    sources_.push_back(source);
    Q_EMIT sourcesChanged();
    publish(selectedSourceID_, std::optional<Uuid>(source.id),
            &AssistSession::selectedSourceIDChanged);
    closeInspection();
    publish(contextMessage_, {}, &AssistSession::contextMessageChanged);
    scheduleFitEstimate();
    return source;
}

// ---- Asking ----

void AssistSession::ask(const QString& text) {
    const QString question = trimmedSpaces(text).toString();
    // A blank question is ignored before anything else happens, so it does not stop an answer that
    // is under way.
    if (question.isEmpty()) return;
    // Without a mode the question is kept twice. setMode() asks the waiting copy by itself; if the
    // mode comes from the settings instead, refreshMode() drops that copy and the draft is what
    // remains for the user to send.
    if (!mode_) {
        questionAwaitingMode_ = question;
        setDraftQuestion(question);
        publish(needsModeChoice_, true, &AssistSession::needsModeChoiceChanged);
        bumpTranscript();
        return;
    }
    // Done before the new turn is added and before the last turn's citations are read below,
    // because stop() works out the citations of the partial answer.
    if (activeTurnID_) stop(*activeTurnID_, kReplaced);
    publish(needsModeChoice_, false, &AssistSession::needsModeChoiceChanged);
    questionAwaitingMode_.reset();

    auto p = std::make_shared<Preparation>();
    p->question = question;
    if (!turns_.empty()) p->citedIDs = turns_.back().citations.valid;
    // The open passage is pinned only while its source is present at the same revision. After an
    // edit the source is cut again, and the old id would no longer name a passage of it.
    if (inspectedPassage_ && inspectedPassage_->id.startsWith(u'P') &&
        std::any_of(sources_.begin(), sources_.end(), [&](const AssistSource& s) {
            return s.id == inspectedPassage_->sourceID &&
                   s.revision == inspectedPassage_->sourceRevision;
        }))
        p->openPassageID = inspectedPassage_->id;
    // A page pin serves one question: it moves into the Preparation, and the session's own pin and
    // its note are cleared.
    p->pagePin = pinnedPage_;
    publish(pinnedPage_, {}, &AssistSession::pinnedPageChanged);
    if (contextMessage_ && contextMessage_->startsWith(kPagePinNote))
        publish(contextMessage_, {}, &AssistSession::contextMessageChanged);

    p->backend = std::shared_ptr<AssistBackend>(backends_->backend(*mode_));
    p->descriptor = p->backend->descriptor();

    AssistTurn turn;
    turn.id = Uuid::random();
    turn.question = question;
    turn.backend = p->descriptor;
    turn.state = AssistTurn::State::preparing();
    p->turnID = turn.id;
    Q_EMIT willChange();
    turns_.push_back(turn);
    Q_EMIT turnsChanged();

    activeTurnID_ = turn.id;
    setDraftQuestion(QString());
    publish(inspectedRequestTurnID_, {}, &AssistSession::inspectedRequestTurnIDChanged);
    bumpTranscript();

    // Copies the sources as they are now, so later additions or a reset do not alter what this
    // question sends.
    for (const AssistSource& s : sources_)
        if (usable(s)) p->sources.push_back(s);
    // Only completed turns with an answer become history; failed and stopped ones are left out,
    // partial answer included.
    for (const AssistTurn& t : turns_)
        if (t.id != turn.id && t.state.kind == AssistTurn::State::Case::complete &&
            !t.answer.isEmpty())
            p->history.push_back(t);
    p->retrievalQuery = question;
    // Adding the latest answered question lets a short follow-up such as "and the second one?"
    // still find passages on the earlier subject.
    if (!p->history.empty()) p->retrievalQuery += u' ' + p->history.back().question;

    // One question is prepared at a time: this task begins when the one
    // before it has finished.
    const std::optional<QuestionTask> previous = activeTask_;
    p->cancellation = ReadCancellation::make();
    p->end = std::make_shared<TaskEnd>();
    // Holds only the token and the future, not the TaskEnd itself; otherwise the session would
    // keep the task open and the next question would wait on it.
    activeTask_ = QuestionTask{p->cancellation, p->end->future()};
    // A stopped question may still have a continuation waiting or a worker running. Letting it
    // finish keeps two preparations from advancing the passage counter at once.
    if (previous && !previous->finished.isFinished()) {
        whenReady(previous->finished, [this, p](const QFuture<void>&) { prepare(p); });
    } else {
        prepare(p);
    }
}

// Both tests matter: the turn may have failed or been replaced, and the task may have been
// cancelled. Steps that continue after a wait use this before they change the turn.
bool AssistSession::stillWanted(const Preparation& p) const {
    return isCurrent(p.turnID) && !p.cancellation->isCancelled();
}

void AssistSession::prepare(std::shared_ptr<Preparation> p) {
    whenReady(p->backend->checkAvailability(), [this, p](const QFuture<AssistAvailability>& f) {
        if (!stillWanted(*p)) return;
        // A future that ends without a result counts as available, so preparation goes on. The
        // budget below is handled alike, with a default one in its place.
        const AssistAvailability availability =
            f.resultCount() > 0 ? f.result() : AssistAvailability::available();
        if (!availability.isAvailable()) {
            fail(p->turnID, *availability.unavailableBecause);
            return;
        }
        whenReady(p->backend->budget(), [this, p](const QFuture<AssistBudget>& b) {
            prepareWithBudget(p, b.resultCount() > 0 ? b.result() : AssistBudget{});
        });
    });
}

void AssistSession::prepareWithBudget(std::shared_ptr<Preparation> p, AssistBudget budget) {
    p->budget = budget;
    QStringList unreadable;
    std::vector<AssistSource> sendable;
    for (AssistSource& s : p->sources) {
        // Holds back an image without recognised text when the backend takes no images, as nothing
        // of it could be sent. An image with text stays and goes as text.
        if (s.image && isWhitespaceOnly(s.text) && !p->descriptor.acceptsImages) {
            unreadable << s.title;
        } else {
            sendable.push_back(std::move(s));
        }
    }
    p->sources = std::move(sendable);
    // A message already showing is kept, so in that case the sources held back are not named.
    if (!unreadable.isEmpty() && !contextMessage_)
        publish(contextMessage_,
                std::optional<QString>(imageRefusalSentence(p->descriptor.provider) +
                                       QStringLiteral(" No text was recognized in ") +
                                       unreadable.join(QStringLiteral(", ")) + u'.'),
                &AssistSession::contextMessageChanged);
    passagesFor(p->sources, [this, p](std::vector<PassageRetriever::SourcePassages> entries) {
        if (!stillWanted(*p)) return;
        prepareWithPassages(p, std::move(entries));
    });
}

void AssistSession::prepareWithPassages(std::shared_ptr<Preparation> p,
                                        std::vector<PassageRetriever::SourcePassages> entries) {
    std::vector<PassageRetriever::SourcePassages> retrievable;
    // Sources without passages, such as images with no text, leave the retrieval list but stay in
    // p->sources, which the prompt builder also receives.
    for (auto& entry : entries)
        if (!entry.passages.empty()) retrievable.push_back(std::move(entry));
    p->retrievable = std::make_shared<const std::vector<PassageRetriever::SourcePassages>>(
        std::move(retrievable));
    p->pins.citedIDs = p->citedIDs;
    p->pins.openPassageID = p->openPassageID;
    if (p->pagePin) {
        // Turns the pinned page into passage ids. One page may be spread over several passages,
        // and all of them in that source are pinned.
        for (const auto& entry : *p->retrievable) {
            if (entry.source.id != p->pagePin->sourceID) continue;
            for (const AssistPassage& passage : entry.passages)
                if (passage.page == p->pagePin->page) p->pins.pagePassageIDs.push_back(passage.id);
            break;
        }
    }
    std::vector<AssistPromptBuilder::Exchange> exchanges;
    for (const AssistTurn& t : p->history) exchanges.push_back({t.question, t.answer});
    // Earlier exchanges are limited to a fifth of the prompt budget, so a long conversation cannot
    // crowd out the passages: 4,000 of 20,000 characters.
    p->historyBlock = AssistPromptBuilder::history(exchanges, p->budget.promptCharacters / 5);
    const qsizetype fixed = AssistPromptBuilder::fixedCost(p->question, p->historyBlock, p->sources,
                                                           p->descriptor.acceptsImages);
    // What is left after the question, history and other fixed parts goes to passages: a budget of
    // 20,000 with 6,000 fixed leaves 14,000. An exact match passes and leaves zero; anything less
    // fails the turn, since dropping passages could not make it fit.
    if (p->budget.promptCharacters < fixed) {
        fail(p->turnID,
             AssistError{AssistError::Kind::tooLarge,
                         QStringLiteral("The question is too long for ") + p->descriptor.provider +
                             QStringLiteral(" (") + QLocale().toString(p->question.size()) +
                             QStringLiteral(" characters). Shorten it, or move the long part into "
                                            "the context."),
                         {}});
        return;
    }
    p->passageBudget = p->budget.promptCharacters - fixed;
    buildAndFit(p);
}

void AssistSession::buildAndFit(std::shared_ptr<Preparation> p) {
    // Takes its inputs by value or as shared constant data, so the worker never reads the
    // Preparation while the session's thread may be changing it.
    auto build =
        [retrievable = p->retrievable, query = p->retrievalQuery, budget = p->passageBudget,
         pins = p->pins, question = p->question, sources = p->sources, history = p->historyBlock,
         maxOutput = p->budget.maxOutputTokens, images = p->descriptor.acceptsImages]() -> Build {
        Build b;
        b.selection = PassageRetriever::select(*retrievable, query, budget, pins);
        b.prompt =
            AssistPromptBuilder::prompt(question, b.selection, sources, history, maxOutput, images);
        return b;
    };
    whenReady(QtConcurrent::run(&userPool_, std::move(build)), [this, p](const QFuture<Build>& f) {
        Build b = f.result();
        // Ends the loop after the last allowed rebuild, or when no passages are left whose removal
        // could shorten the prompt.
        if (p->rebuilds == kMaxRebuilds || b.selection.passages.empty()) {
            sendPrepared(p, std::move(b));
            return;
        }
        const qsizetype length = PassageRetriever::budgetLength(b.prompt.system) +
                                 PassageRetriever::budgetLength(b.prompt.user);
        // The character budget is checked before the backend is asked to measure, so a prompt
        // known to be too long costs no measurement.
        if (length > p->budget.promptCharacters) {
            // Counts down from the characters actually chosen, not from the old budget, which the
            // choice may not have filled. With a budget of 10,000, a prompt of 10,300 and 6,000
            // characters of passages, the next budget is 6,000 − 300 − 64 = 5,636.
            p->passageBudget = std::max<qsizetype>(0, b.selection.characterCount -
                                                          (length - p->budget.promptCharacters) -
                                                          kOvershootMargin);
            p->rebuilds += 1;
            buildAndFit(p);
            return;
        }
        const qsizetype characters = b.selection.characterCount;
        whenReady(p->backend->measure(b.prompt),
                  [this, p, b = std::move(b), characters](const QFuture<AssistPromptFit>& m) {
                      const AssistPromptFit fit =
                          m.resultCount() > 0 ? m.result() : AssistPromptFit::unknown();
                      // Only a clear verdict of too large leads to another build. An unknown fit,
                      // which also stands in for a measurement without a result, is sent as it is.
                      if (fit.kind != AssistPromptFit::Case::tooLarge) {
                          sendPrepared(p, b);
                          return;
                      }
                      // A share that is not a number would make the budget one too.
                      const double ratio = std::isfinite(fit.fraction) ? fit.fraction : 0.0;
                      // A share of 0.8 with 6,000 characters of passages gives 6,000 × 0.8 × 0.9 =
                      // 4,320 for the next build. The safety factor allows for text that does not
                      // shrink evenly with its characters.
                      const double reduced = std::min(ratio, kMaxFitRatio) *
                                             static_cast<double>(characters) * kFitSafety;
                      // A share of zero or less, or one that was not finite, leaves no budget for
                      // passages.
                      p->passageBudget = reduced > 0 ? static_cast<qsizetype>(reduced) : 0;
                      p->rebuilds += 1;
                      buildAndFit(p);
                  });
    });
}

// Says which calculation, comparison or check did not go out whole. It looks at the first source
// of each kind, and several notes are joined into one message. No value means there is nothing to
// report, which lets sendPrepared clear an older note.
std::optional<QString> AssistSession::derivedSourceNote(const Preparation& p,
                                                        const Build& build) const {
    QStringList notes;
    const QString& provider = p.descriptor.provider;
    auto sentFrom = [&](const Uuid& id) {
        std::vector<QString> ids;
        for (const AssistPassage& passage : build.selection.passages)
            if (passage.sourceID == id) ids.push_back(passage.id);
        return ids;
    };
    const auto calculation = std::find_if(p.sources.begin(), p.sources.end(), [](const auto& s) {
        return s.kind.kind() == AssistSourceKind::Case::calculation;
    });
    if (calculation != p.sources.end() && sentFrom(calculation->id).empty())
        notes << QStringLiteral("The calculation is too long for ") + provider +
                     QStringLiteral(
                         " and was not sent with this question. Copy it instead "
                         "(Ctrl+Shift+C in Calculate), or untick some amounts.");
    for (const DerivedNoun& d : kDerived) {
        const auto source = std::find_if(p.sources.begin(), p.sources.end(),
                                         [&](const auto& s) { return s.kind.kind() == d.kind; });
        if (source == p.sources.end()) continue;
        const auto coverage =
            std::find_if(build.selection.coverage.begin(), build.selection.coverage.end(),
                         [&](const auto& c) { return c.sourceID == source->id; });
        // Nothing is said about a source that has no coverage entry or whose passages were all
        // sent.
        if (coverage == build.selection.coverage.end() ||
            coverage->sentPassages >= coverage->totalPassages)
            continue;
        const std::vector<QString> sent = sentFrom(source->id);
        auto wasSent = [&](const QString& id) {
            return std::find(sent.begin(), sent.end(), id) != sent.end();
        };
        const auto cached = passageCache_.find(source->id);
        bool summaryKept = false;
        int kept = 0;
        // The first passage of a derived source is taken as its summary and the rest as its
        // changes or requirements, so a change in how these sources are cut would make the counts
        // below wrong.
        if (cached != passageCache_.end() && !cached->second.passages.empty()) {
            const auto& passages = cached->second.passages;
            summaryKept = wasSent(passages.front().id);
            kept = static_cast<int>(std::count_if(passages.begin() + 1, passages.end(),
                                                  [&](const auto& x) { return wasSent(x.id); }));
        }
        // Leaves the summary out of the total. With 9 passages there are 8 changes: 5 sent gives
        // "Only 5 of the comparison's 8 changes", while all 8 sent means the summary is what was
        // left out.
        const int others = std::max(0, coverage->totalPassages - 1);
        const QString name = QLatin1StringView(d.name);
        const QString unit = QLatin1StringView(d.unit);
        const QString tool = QLatin1StringView(d.tool);
        if (kept == 0) {
            notes << QStringLiteral("The ") + name + QStringLiteral(" is too long for ") +
                         provider +
                         QStringLiteral(
                             " and was not sent with this question. Copy it instead "
                             "(Ctrl+Shift+C in ") +
                         tool + QStringLiteral(").");
        } else if (kept == coverage->totalPassages - 1) {
            notes << QStringLiteral("The ") + name + QStringLiteral("'s summary didn't fit ") +
                         provider + QStringLiteral("; all ") + QString::number(others) +
                         QStringLiteral(" of its ") + unit +
                         QStringLiteral(" were sent without it.");
        } else {
            notes << QStringLiteral("Only ") + QString::number(kept) + QStringLiteral(" of the ") +
                         name + QStringLiteral("'s ") + QString::number(others) + u' ' + unit +
                         QStringLiteral(" fit ") + provider + QStringLiteral(" and were sent") +
                         (summaryKept ? QString() : QStringLiteral(", without its summary")) +
                         QStringLiteral(". Ask about the others separately, or copy the ") + name +
                         QStringLiteral(" (Ctrl+Shift+C in ") + tool + QStringLiteral(").");
        }
    }
    if (notes.isEmpty()) return std::nullopt;
    return notes.join(u' ');
}

void AssistSession::sendPrepared(std::shared_ptr<Preparation> p, Build build) {
    if (!stillWanted(*p)) return;
    // The last check before sending. The backend belongs to the mode at the time of asking, so if
    // the mode has changed since, the turn is stopped rather than sent to the old destination.
    if (!mode_ || *mode_ != p->descriptor.mode) {
        stop(p->turnID, kModeChangedBeforeSent);
        return;
    }
    if (std::optional<QString> note = derivedSourceNote(*p, build)) {
        publish(contextMessage_, std::move(note), &AssistSession::contextMessageChanged);
    } else if (contextMessage_ && isEarlierNote(*contextMessage_)) {
        publish(contextMessage_, {}, &AssistSession::contextMessageChanged);
    }
    // Records in the turn what is about to be sent. It has to come before generate(), which is
    // handed the prompt by move.
    changeTurn(p->turnID, [&](AssistTurn& t) {
        t.prompt = build.prompt;
        t.sentPassages = build.selection.passages;
        t.coverage = build.selection.coverage;
        t.historyTurns = p->historyBlock.exchanges;
    });
    generate(p, std::move(build.prompt));
}

std::vector<AssistSource> AssistSession::uncutSources(
    const std::vector<AssistSource>& sources) const {
    std::vector<AssistSource> uncut;
    for (const AssistSource& s : sources) {
        const auto cached = passageCache_.find(s.id);
        // A source whose revision differs from the cached one counts as uncut, so edited text is
        // cut again and replaces the old entry.
        if (cached == passageCache_.end() || cached->second.revision != s.revision)
            uncut.push_back(s);
    }
    return uncut;
}

void AssistSession::passagesFor(
    std::vector<AssistSource> sources,
    std::function<void(std::vector<PassageRetriever::SourcePassages>)> then) {
    std::vector<AssistSource> uncut = uncutSources(sources);
    // Numbered on the worker after the counter as it stands; only this
    // question's task advances it, so it is normally unchanged on return.
    whenReady(cutOnPool(userPool_, uncut, passageCounter_),
              [this, sources = std::move(sources), uncut,
               then = std::move(then)](QFuture<CutPassages> f) {
                  CutPassages cut = f.takeResult();
                  // If the counter has moved since the work was queued, the worker's numbers could
                  // clash with ones already given. The passages are then numbered again from the
                  // current value: with the counter at 20 they become P21, P22 and so on.
                  const bool renumber = cut.start != passageCounter_;
                  for (std::size_t i = 0; i < uncut.size(); ++i) {
                      std::vector<AssistPassage>& passages = cut.passages[i];
                      if (renumber)
                          for (AssistPassage& passage : passages)
                              passage.id = u'P' + QString::number(++passageCounter_);
                      // Cached even if the question was stopped meanwhile, so the next question
                      // can use the passages without cutting the source again.
                      passageCache_[uncut[i].id] = {uncut[i].revision, std::move(passages)};
                  }
                  if (!renumber) passageCounter_ = cut.end;
                  // By now each source was either cached before or has just been cut. If a reset
                  // emptied the cache during the wait, a lookup gives an empty list, and the
                  // caller's stillWanted check drops the result.
                  std::vector<PassageRetriever::SourcePassages> entries;
                  for (const AssistSource& s : sources)
                      entries.push_back({s, passageCache_[s.id].passages});
                  then(std::move(entries));
              });
}

// Gives the estimate its passages without writing to the cache or the counter, so typing cannot
// change the numbers a real question will use. Its numbering starts from a separate value for the
// same reason.
void AssistSession::previewPassages(
    std::vector<AssistSource> sources,
    std::function<void(std::vector<PassageRetriever::SourcePassages>)> then) {
    std::vector<AssistSource> uncut = uncutSources(sources);
    std::vector<Uuid> uncutIDs;
    for (const AssistSource& s : uncut) uncutIDs.push_back(s.id);
    whenReady(cutOnPool(utilityPool_, std::move(uncut), kPreviewCounterStart),
              [this, sources = std::move(sources), uncutIDs = std::move(uncutIDs),
               then = std::move(then)](QFuture<CutPassages> f) {
                  CutPassages cut = f.takeResult();
                  std::vector<PassageRetriever::SourcePassages> entries;
                  for (const AssistSource& s : sources) {
                      // What was cut stands, even if a question cached the source meanwhile.
                      const auto at = std::find(uncutIDs.begin(), uncutIDs.end(), s.id);
                      // The ids were collected in the order of the uncut sources, so a position
                      // found here is also the position in cut.passages.
                      if (at != uncutIDs.end()) {
                          std::vector<AssistPassage>& passages =
                              cut.passages[std::size_t(at - uncutIDs.begin())];
                          if (!passages.empty()) entries.push_back({s, std::move(passages)});
                          continue;
                      }
                      const auto cached = passageCache_.find(s.id);
                      if (cached != passageCache_.end())
                          entries.push_back({s, cached->second.passages});
                  }
                  then(std::move(entries));
              });
}

// ---- Answering ----

void AssistSession::generate(std::shared_ptr<Preparation> p, AssistPrompt prompt) {
    if (!stillWanted(*p)) return;
    changeTurn(p->turnID, [](AssistTurn& t) {
        t.state = AssistTurn::State::streaming();
        t.waitingSeconds = 0;
    });
    startWaiting(p->turnID);
    // The earlier stream is ended before the new turn's id is set, because endStream() clears that
    // id.
    endStream();
    streamTurnID_ = p->turnID;
    // The callback may still be held by the stream when the session is gone; the guarded pointer
    // then reads null and the item is dropped.
    QPointer<AssistSession> self(this);
    // The stream holds the task's end: the task finishes when the stream is released.
    stream_ = p->backend->stream(prompt, [self, p](AssistStreamItem item) {
        if (self) self->applyStreamItem(p->turnID, p->cancellation, std::move(item));
    });
}

// The id and the token are taken by value because ending the stream below may destroy the callback
// that owns the originals.
void AssistSession::applyStreamItem(Uuid turnID, std::shared_ptr<ReadCancellation> cancellation,
                                    AssistStreamItem item) {
    if (!isCurrent(turnID) || cancellation->isCancelled()) {
        // A late item ends the stream only if it is still this turn's, so a newer question's
        // stream is left alone.
        if (streamTurnID_ == turnID) endStream();
        return;
    }
    if (const auto* error = std::get_if<AssistError>(&item)) {
        fail(turnID, *error);
        return;
    }
    const AssistStreamEvent& event = std::get<AssistStreamEvent>(item);
    switch (event.kind) {
        case AssistStreamEvent::Case::text: {
            // The stripped text replaces the answer instead of being added to it, so each text
            // event has to carry the whole text so far.
            const QString answer = ReasoningText::stripped(event.text);
            changeTurn(turnID, [&](AssistTurn& t) { t.answer = answer; });
            // While only reasoning or blank text has arrived the stripped answer is empty, so the
            // waiting time goes on counting.
            if (!isWhitespaceOnly(answer)) stopWaitingClock();
            break;
        }
        case AssistStreamEvent::Case::servedBy:
            changeTurn(turnID, [&](AssistTurn& t) { t.servedBy = event.text; });
            break;
        case AssistStreamEvent::Case::finished:
            // A backend's finished event is the last it delivers.
            finishStream(turnID, event.finish);
            break;
    }
}

void AssistSession::finishStream(const Uuid& turnID, const AssistFinishReason& finish) {
    const AssistTurn* t = turn(turnID);
    const QString provider = t != nullptr ? t->backend.provider : QString();
    if (finish.kind == AssistFinishReason::Case::refused) {
        // Text that arrived before the refusal is removed, so the failed turn does not show it as
        // an answer.
        changeTurn(turnID, [](AssistTurn& x) { x.answer.clear(); });
        QString message = provider + QStringLiteral(" declined to answer this request");
        if (finish.refusal) message += QStringLiteral(" (") + *finish.refusal + u')';
        fail(turnID, {AssistError::Kind::refused,
                      message + QStringLiteral(". Rephrase the question or change the context."),
                      {}});
        return;
    }
    const bool truncated = finish.kind == AssistFinishReason::Case::truncated;
    // A finish without visible text is a failure, also when the length limit was the cause. A
    // cut-off answer that has text goes on below as complete, with the cut recorded in its finish.
    if (t == nullptr || isWhitespaceOnly(t->answer)) {
        fail(turnID,
             {AssistError::Kind::badResponse,
              truncated ? QStringLiteral("The model reached its length limit before writing an "
                                         "answer. Reasoning models can use the whole limit "
                                         "thinking. Try again, or choose a model without "
                                         "reasoning in Settings \u203A Assist.")
                        : QStringLiteral("The model finished without writing an answer. Try "
                                         "again, or choose a different model in Settings \u203A "
                                         "Assist."),
              {AssistRecovery::retry(), AssistRecovery::openAssistSettings()}});
        return;
    }
    changeTurn(turnID, [&](AssistTurn& x) {
        x.finish = finish;
        x.citations = citationsFor(x);
        x.state = AssistTurn::State::complete();
    });
    stopWaitingClock();
    activeTurnID_.reset();
    // Releasing the stream lets go of its hold on the Preparation, which in turn lets a waiting
    // question begin.
    endStream();
    announce(truncated ? QStringLiteral("Answer ready, cut off at the length limit")
                       : QStringLiteral("Answer ready"));
}

// Serves a turn in preparation as well as one that is streaming. Once the turn is no longer
// active, steps still waiting for it stop at their stillWanted check. The error's message is also
// announced.
void AssistSession::fail(const Uuid& turnID, const AssistError& error) {
    stopWaitingClock();
    changeTurn(turnID, [&](AssistTurn& t) { t.state = AssistTurn::State::failed(error); });
    if (activeTurnID_ == turnID) activeTurnID_.reset();
    if (streamTurnID_ == turnID) endStream();
    announce(error.message);
}

void AssistSession::stop(const Uuid& turnID, const QString& reason) {
    stopWaitingClock();
    changeTurn(turnID, [&](AssistTurn& t) {
        using Case = AssistTurn::State::Case;
        // A turn that is already complete, failed or stopped keeps its state. One that is cut
        // short keeps its partial answer and has its citations worked out.
        if (t.state.kind == Case::preparing || t.state.kind == Case::streaming) {
            t.state = AssistTurn::State::stopped(reason);
            t.citations = citationsFor(t);
        }
    });
    if (activeTurnID_ != turnID) return;
    activeTurnID_.reset();
    if (activeTask_) activeTask_->cancellation->cancel();
    // The request ends now rather than at the next event.
    if (streamTurnID_ == turnID) endStream();
    announce(QStringLiteral("Stopped"));
}

// Withdraws a question only while it is being prepared; one that is streaming has already been
// sent and carries on. Without a mode to match, any question in preparation is withdrawn, while
// with one a question already meant for that mode is left alone.
void AssistSession::withdrawRequests(std::optional<AssistMode> notMatching, const QString& reason) {
    if (!activeTurnID_) return;
    const AssistTurn* t = turn(*activeTurnID_);
    if (t == nullptr || t->state.kind != AssistTurn::State::Case::preparing) return;
    if (!notMatching || t->backend.mode != *notMatching) stop(t->id, reason);
}

void AssistSession::endStream() {
    streamTurnID_.reset();
    // Destroying a stream may happen inside its own delivery; backends allow it.
    std::unique_ptr<AssistStream> ending = std::move(stream_);
}

void AssistSession::startWaiting(const Uuid& turnID) {
    // Drops the earlier timer first, so no more than one is counting.
    stopWaitingClock();
    streamingStarted_ = clock_->now();
    QPointer<AssistSession> self(this);
    waitTimer_ = clock_->repeat(kWaitingTick, [self, turnID] {
        if (self) self->tickWaiting(turnID);
    });
}

void AssistSession::tickWaiting(const Uuid& turnID) {
    if (activeTurnID_ != turnID) {
        stopWaitingClock();
        return;
    }
    const AssistTurn* t = turn(turnID);
    // Leaves the count as it is once the turn is not streaming or visible text has arrived.
    if (t == nullptr || t->state.kind != AssistTurn::State::Case::streaming ||
        !isWhitespaceOnly(t->answer) || !streamingStarted_)
        return;
    const auto elapsed = clock_->now() - *streamingStarted_;
    // Whole seconds, rounded down and not below zero: 2.9 seconds shows as 2. The comparison that
    // follows keeps several ticks within one second from updating the transcript more than once.
    const int seconds = static_cast<int>(
        std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()));
    if (seconds == t->waitingSeconds) return;
    changeTurn(turnID, [&](AssistTurn& x) { x.waitingSeconds = seconds; });
}

void AssistSession::stopWaitingClock() {
    waitTimer_.reset();
    streamingStarted_.reset();
}

// ---- Mode, chip and estimate ----

void AssistSession::setMode(AssistMode mode) {
    // Picking the current mode again has an effect only while a choice is being asked for.
    if (mode_ == mode && !needsModeChoice_) return;
    withdrawRequests(mode, kModeChangedBeforeApproval);
    publish(mode_, std::optional<AssistMode>(mode), &AssistSession::modeChanged);
    // Comes after mode_ is set. If saving signals a settings change, refreshMode() then finds the
    // stored mode equal to the current one and does not treat it as a change made in the settings.
    modeStore_->setMode(mode);
    publish(needsModeChoice_, false, &AssistSession::needsModeChoiceChanged);
    refreshStatusChip();
    scheduleFitEstimate();
    bumpTranscript();
    // The waiting question is copied and cleared before it is asked, because ask() takes a
    // reference and clears the stored question itself. The mode is set by now, so it does not end
    // up waiting again.
    if (questionAwaitingMode_) {
        const QString question = *questionAwaitingMode_;
        questionAwaitingMode_.reset();
        ask(question);
    }
}

// Takes over a mode saved elsewhere and, unlike setMode(), neither writes it back nor asks a
// waiting question. A stored value of none clears the mode, and the next question then asks for a
// choice.
void AssistSession::refreshMode() {
    const std::optional<AssistMode> stored = modeStore_->mode();
    if (stored != mode_) {
        withdrawRequests(stored, kModeChangedInSettings);
        publish(mode_, stored, &AssistSession::modeChanged);
        if (stored) {
            publish(needsModeChoice_, false, &AssistSession::needsModeChoiceChanged);
            questionAwaitingMode_.reset();
        }
        bumpTranscript();
    }
    // Runs even when the mode is the same, because the server or model behind it may have changed.
    refreshStatusChip();
    scheduleFitEstimate();
}

std::optional<AssistBackendDescriptor> AssistSession::currentDescriptor() {
    if (!mode_) return std::nullopt;
    return backends_->backend(*mode_)->descriptor();
}

void AssistSession::refreshStatusChip() {
    // Raised before the early return too, so a report requested for an earlier mode cannot fill
    // the chip again after the mode was cleared.
    const int generation = ++chipGeneration_;
    if (!mode_) {
        publish(statusChip_, QString(), &AssistSession::statusChipChanged);
        return;
    }
    std::shared_ptr<AssistBackend> backend(backends_->backend(*mode_));
    const AssistBackendDescriptor descriptor = backend->descriptor();
    const AssistMode mode = *mode_;
    // The callback holds the backend, which nothing else here keeps alive until the report
    // arrives.
    whenReady(backend->window(),
              [this, backend, descriptor, generation, mode](const QFuture<AssistWindowReport>& f) {
                  if (generation != chipGeneration_ || mode_ != mode) return;
                  QString chip = AssistStatusText::chip(
                      descriptor, f.resultCount() > 0 ? f.result() : AssistWindowReport{0, true});
                  // A backend that refused its address sends nothing anywhere, so it
                  // gets no destination note.
                  if (descriptor.mode != AssistMode::cloud &&
                      AssistBackendDescriptor::isOnThisComputer(descriptor.destination))
                      chip += itemSeparator() + QStringLiteral("stays on this computer");
                  publish(statusChip_, chip, &AssistSession::statusChipChanged);
              });
}

// Each call replaces the pending timer and raises the generation, so a run of keystrokes leads to
// one estimate after the last, and an estimate already under way is dropped at its next check.
void AssistSession::scheduleFitEstimate() {
    const int generation = ++fitGeneration_;
    QPointer<AssistSession> self(this);
    fitDelay_ = clock_->once(kFitDebounce, [self, generation] {
        if (self) self->runFitEstimate(generation);
    });
}

void AssistSession::runFitEstimate(int generation) {
    if (generation != fitGeneration_) return;
    const QString question = draftQuestion_;
    std::vector<AssistSource> sources = sources_;
    const std::optional<AssistPagePin> pin = pinnedPage_;
    // The citation, open passage and page pins follow the same rules as in ask() and
    // prepareWithPassages. If those change, these should too, or the estimate will differ from
    // what is sent.
    PassageRetriever::Pins pins;
    if (!turns_.empty()) pins.citedIDs = turns_.back().citations.valid;
    if (inspectedPassage_ && inspectedPassage_->id.startsWith(u'P') &&
        std::any_of(sources_.begin(), sources_.end(), [&](const AssistSource& s) {
            return s.id == inspectedPassage_->sourceID &&
                   s.revision == inspectedPassage_->sourceRevision;
        }))
        pins.openPassageID = inspectedPassage_->id;
    // With no mode or no sources there is nothing to fit, so an estimate left from before is
    // removed.
    if (!mode_ || sources.empty()) {
        publish(fitEstimate_, {}, &AssistSession::fitEstimateChanged);
        return;
    }
    std::shared_ptr<AssistBackend> backend(backends_->backend(*mode_));
    whenReady(backend->budget(), [this, generation, backend, question, sources, pin,
                                  pins](const QFuture<AssistBudget>& b) mutable {
        // Checked again after each wait, since the draft, the sources or the mode may have changed
        // while the backend or a worker was busy.
        if (generation != fitGeneration_) return;
        const AssistBudget budget = b.resultCount() > 0 ? b.result() : AssistBudget{};
        const bool images = backend->descriptor().acceptsImages;
        previewPassages(
            sources, [this, generation, question, sources, pin, pins, budget,
                      images](std::vector<PassageRetriever::SourcePassages> entries) mutable {
                if (generation != fitGeneration_) return;
                // The page is matched against the preview's passages, since a source that has not
                // been cut for a question has ids only there.
                if (pin) {
                    for (const auto& entry : entries) {
                        if (entry.source.id != pin->sourceID) continue;
                        for (const AssistPassage& passage : entry.passages)
                            if (passage.page == pin->page)
                                pins.pagePassageIDs.push_back(passage.id);
                        break;
                    }
                }
                // Owns all it needs, so the worker can describe the fit without reading the
                // session. The entries can be moved in because the page pin has already been
                // resolved from them.
                auto describe = [question, sources, entries = std::move(entries), budget, images,
                                 pins]() {
                    return AssistFitEstimate::describe(question, sources, entries, budget, images,
                                                       pins, AssistPromptBuilderCost());
                };
                whenReady(QtConcurrent::run(&utilityPool_, std::move(describe)),
                          [this, generation](const QFuture<std::optional<QString>>& f) {
                              if (generation != fitGeneration_) return;
                              publish(fitEstimate_, f.result(), &AssistSession::fitEstimateChanged);
                          });
            });
    });
}

}  // namespace tarnix::assist

#include "moc_assist_session.cpp"
