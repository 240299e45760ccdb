// The assistant's conversation model: the context sources, the turns of the
// conversation, the chosen answer mode, the inspectors' state and the
// notices above the question field, with every operation on them.
//
// A main-thread QObject. Before any published property changes it emits
// willChange(); after the change the property's own signal. Views read and
// never write, except `draftQuestion`, `showsPDFPage` and the announce
// callback.
//
// A question: ask() records a turn and starts one question task (a chain of
// steps on the main thread, each checking that its turn is still the active
// one and the task not cancelled); segmenting and building run on a worker
// pool on copied inputs; the answer's events arrive one at a time and change
// the turn. The session never keeps a backend: every use asks the provider
// for a new one built from the settings of that moment.
#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "assist/backends/live_backends.h"
#include "assist/common/read_cancellation.h"
#include "assist/prompt/assist_prompt_builder.h"
#include "assist/reading/text_document_loader.h"
#include "assist/session/assist_mode_store.h"
#include "assist/session/session_clock.h"
#include "assist/sources/assist_turn.h"
#include "assist/sources/passage_retriever.h"

namespace tarnix::assist {

class AssistSession : public QObject {
    Q_OBJECT
  public:
    // Stop reasons shown in the transcript.
    static const QString kStopped;   // "Stopped."
    static const QString kReplaced;  // "Stopped — replaced by a newer question."
    static const QString kModeChangedBeforeSent;
    static const QString kModelCancelled;
    static const QString kModeChangedBeforeApproval;
    static const QString kModeChangedInSettings;

    // The waiting clock's tick and the pause in typing before an estimate.
    static constexpr std::chrono::milliseconds kWaitingTick{1000};
    static constexpr std::chrono::milliseconds kFitDebounce{250};
    // Preview passages are numbered after this, never from the session's counter.
    static constexpr int kPreviewCounterStart = 1000000;

    AssistSession(std::shared_ptr<AssistBackendProviding> backends,
                  std::shared_ptr<AssistModeStoring> modeStore,
                  std::shared_ptr<SessionClock> clock = qtSessionClock(),
                  QObject* parent = nullptr);
    ~AssistSession() override;

    // Published state.
    const std::vector<AssistSource>& sources() const { return sources_; }
    const std::optional<Uuid>& selectedSourceID() const { return selectedSourceID_; }
    const std::vector<AssistTurn>& turns() const { return turns_; }
    const std::optional<AssistMode>& mode() const { return mode_; }
    bool needsModeChoice() const { return needsModeChoice_; }
    const std::optional<AssistPassage>& inspectedPassage() const { return inspectedPassage_; }
    const std::optional<Uuid>& inspectedRequestTurnID() const { return inspectedRequestTurnID_; }
    const std::optional<QString>& contextMessage() const { return contextMessage_; }
    bool showsPDFPage() const { return showsPDFPage_; }
    void setShowsPDFPage(bool shows);
    const std::optional<AssistPagePin>& pinnedPage() const { return pinnedPage_; }
    const std::optional<QString>& fitEstimate() const { return fitEstimate_; }
    const QString& statusChip() const { return statusChip_; }
    int transcriptVersion() const { return transcriptVersion_; }
    const std::optional<QString>& loadingMessage() const { return loadingMessage_; }

    // The question field's text. Every change is sent on draftQuestionChanged
    // and schedules a fit estimate; writing the same text does nothing.
    const QString& draftQuestion() const { return draftQuestion_; }
    void setDraftQuestion(const QString& text);

    // Short texts to be spoken: failures, "Answer ready", "Stopped".
    void setAnnounce(std::function<void(QString)> announce) { announce_ = std::move(announce); }

    // The turn being prepared or answered.
    const std::optional<Uuid>& activeTurnID() const { return activeTurnID_; }
    bool isCurrent(const Uuid& turnID) const { return activeTurnID_ == turnID; }
    // Counts resets; work started before a reset drops its result.
    int generation() const { return generation_; }
    const AssistTurn* turn(const Uuid& turnID) const;
    // The source with the selected id, when there is one.
    std::optional<AssistSource> selectedSource() const;

    // A new conversation in place: stops the active turn, empties the
    // context and the transcript; keeps the mode, the chip and the passage
    // numbering.
    void reset();
    void select(const Uuid& sourceID);
    // Closes the passage and the request inspectors.
    void closeInspection();
    // Shows a passage in the context column: no request inspected, the
    // passage inspected, its source selected.
    void reveal(const AssistPassage& passage);
    // Asks every document and picture read in flight to stop; each ends on
    // its own later. With none, does nothing.
    void cancelLoading();
    // A note about the context, shown in the context column; none clears it.
    void setContextMessage(std::optional<QString> message);
    // Has the transcript drawn again without a change of its turns.
    void advanceTranscriptVersion() { bumpTranscript(); }
    // The latest turn with answer text; none when no turn has any.
    const AssistTurn* lastAnswerTurn() const;

    // Asks a question: parks it while no mode is chosen, else replaces a
    // running turn and starts the new one.
    void ask(const QString& text);
    // Stops a turn with a reason shown in the transcript; for the active turn
    // also ends its request and announces "Stopped".
    void stop(const Uuid& turnID, const QString& reason);

    // Adds a text source at the end and selects it; none (and a notice in
    // contextMessage) when the text is blank. `title` is made unique; without
    // one the kind's default title is used. `truncated`: the text is the
    // first part of a longer one (the source's coverage says so).
    std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                        std::optional<QString> title = std::nullopt,
                                        bool truncated = false);
    // `title`, or `title` and the number after the highest one in use.
    QString uniqueTitle(const QString& title) const;
    QString defaultTitle(const AssistSourceKind& kind) const;
    // An empty pasted text to type into, added and selected; a notice stays.
    void addBlankText();
    // The new text of an editable source; what was derived from it goes.
    void updateText(const Uuid& sourceID, const QString& text);

    // For a tool's result: the revision of each source it was computed from.
    using DerivedInputs = std::unordered_map<Uuid, int, UuidHash>;
    // A tool's result as the one source of its kind, added or with its text
    // replaced, and selected; none (nothing changed) for an empty text.
    std::optional<AssistSource> setCalculation(const QString& text, DerivedInputs inputs);
    std::optional<AssistSource> setComparison(const QString& text, DerivedInputs inputs);
    std::optional<AssistSource> setCheck(const QString& text, DerivedInputs inputs);
    const DerivedInputs& calculationInputs() const { return calculationInputs_; }
    const DerivedInputs& comparisonInputs() const { return comparisonInputs_; }
    const DerivedInputs& checkInputs() const { return checkInputs_; }

    // What attaching a file or a clipboard picture came to.
    struct AttachOutcome {
        enum class Kind { added, alreadyAdded, failed, discarded };
        Kind kind = Kind::discarded;
        // added: the title, with a note on what was read; alreadyAdded: the
        // title; failed: why, in plain sentences; discarded: nothing (a
        // reset came first, so nothing is reported).
        QString text;

        static AttachOutcome added(QString text) { return {Kind::added, std::move(text)}; }
        static AttachOutcome alreadyAdded(QString title) {
            return {Kind::alreadyAdded, std::move(title)};
        }
        static AttachOutcome failed(QString why) { return {Kind::failed, std::move(why)}; }
        static AttachOutcome discarded() { return {Kind::discarded, {}}; }
        bool operator==(const AttachOutcome&) const = default;
    };
    // How files and pictures are read; the owner sets it before any attach.
    void setDocumentLoader(std::shared_ptr<DocumentLoader> loader);
    // Reads a file into a document source (a file already in the context is
    // selected instead); finishes on the main thread.
    QFuture<AttachOutcome> attachDocument(const QUrl& url);
    // Reads a picture from the clipboard into a source of its recognized text.
    QFuture<AttachOutcome> addClipboardImage(const QByteArray& data);
    // Reads a document source's file again; a changed text steps its revision.
    QFuture<void> reloadDocument(const Uuid& sourceID);
    // Takes a source out of the context, and what was derived from it.
    void removeSource(const Uuid& sourceID);
    // How many reads are in flight.
    std::size_t loadCount() const { return loads_.size(); }

    // The user's correction of one recognized line of a source.
    void updateOCRLine(const Uuid& sourceID, int lineID, const QString& text);
    // The next question asks about this page (from 1) of a paged source.
    void pinOpenPage(int page, const Uuid& sourceID);

    // The inspectors: one sent passage of a turn, or a turn's request; at
    // most one is open.
    void inspect(const QString& passageID, const Uuid& turnID);
    void inspectRequest(const Uuid& turnID);
    // Advanced by every scheduled fit estimate.
    int fitGeneration() const { return fitGeneration_; }

    // The user's choice of mode, saved.
    void setMode(AssistMode mode);
    // The saved mode read again (Settings may have changed it).
    void refreshMode();
    // The backend that would answer now; none without a mode.
    std::optional<AssistBackendDescriptor> currentDescriptor();

  Q_SIGNALS:
    // Before any published property changes.
    void willChange();
    void sourcesChanged();
    void selectedSourceIDChanged();
    void turnsChanged();
    void modeChanged();
    void needsModeChoiceChanged();
    void inspectedPassageChanged();
    void inspectedRequestTurnIDChanged();
    void contextMessageChanged();
    void showsPDFPageChanged();
    void pinnedPageChanged();
    void fitEstimateChanged();
    void statusChipChanged();
    void transcriptVersionChanged();
    void loadingMessageChanged();
    void draftQuestionChanged(const QString& draft);

  protected:
    // The question task: its cancelled flag and the future that finishes
    // when its last step has run.
    struct QuestionTask {
        std::shared_ptr<ReadCancellation> cancellation;
        QFuture<void> finished;
    };
    struct Preparation;
    struct Build {
        AssistPrompt prompt;
        PassageRetriever::Selection selection;
    };

    // Runs `then` with the finished future on the main thread, never after
    // the session is gone.
    template <class T, class F>
    void whenReady(QFuture<T> future, F then);

    // Question preparation.
    void prepare(std::shared_ptr<Preparation> p);
    void prepareWithBudget(std::shared_ptr<Preparation> p, AssistBudget budget);
    void prepareWithPassages(std::shared_ptr<Preparation> p,
                             std::vector<PassageRetriever::SourcePassages> entries);
    void buildAndFit(std::shared_ptr<Preparation> p);
    void sendPrepared(std::shared_ptr<Preparation> p, Build build);
    bool stillWanted(const Preparation& p) const;
    // Cuts the sources into passages (cached per revision) and calls `then`.
    void passagesFor(std::vector<AssistSource> sources,
                     std::function<void(std::vector<PassageRetriever::SourcePassages>)> then);
    // The sources without passages cut at their current revision.
    std::vector<AssistSource> uncutSources(const std::vector<AssistSource>& sources) const;
    void previewPassages(std::vector<AssistSource> sources,
                         std::function<void(std::vector<PassageRetriever::SourcePassages>)> then);
    std::optional<QString> derivedSourceNote(const Preparation& p, const Build& build) const;

    // Answer generation.
    void generate(std::shared_ptr<Preparation> p, AssistPrompt prompt);
    void applyStreamItem(Uuid turnID, std::shared_ptr<ReadCancellation> cancellation,
                         AssistStreamItem item);
    // A backend's finished event is the last it delivers: it ends the answer.
    void finishStream(const Uuid& turnID, const AssistFinishReason& finish);
    void fail(const Uuid& turnID, const AssistError& error);
    void withdrawRequests(std::optional<AssistMode> notMatching, const QString& reason);
    void endStream();
    void startWaiting(const Uuid& turnID);
    void tickWaiting(const Uuid& turnID);
    void stopWaitingClock();

    // Documents and pictures.
    using Reader =
        std::function<QFuture<SourceRead>(LoadProgress, std::shared_ptr<ReadCancellation>)>;
    // Registers one read, shows its progress while it is in flight, and
    // lets it go when it ends, however it ends.
    QFuture<SourceRead> load(Reader reader);
    // Whether the backend of the moment takes pictures without text.
    bool imageSwitch();
    // The refusal of a picture without text, with why the backend cannot take it.
    std::optional<QString> imageRefusal(const AssistError& error);
    QString documentTitle(const QUrl& url) const;
    void addLoadedSource(AssistSource source);

    // Text and derived sources.
    AssistSource* findSource(const Uuid& sourceID);
    std::optional<AssistSource> setDerived(const AssistSourceKind& kind, const QString& text,
                                           const QString& title);
    // Removes each derived source computed from `sourceID` while it had a
    // revision it no longer has (or before it went), with a notice naming
    // `reason` and the tool to use again.
    void invalidateDerived(const Uuid& sourceID, const QString& reason);
    // Writes the changed source list, then its signal.
    template <class F>
    void changeSources(F change);

    // Mode, chip and estimate.
    void refreshStatusChip();
    void scheduleFitEstimate();
    void runFitEstimate(int generation);

    // Every change of a turn: the change, then its revision, then the transcript.
    template <class F>
    void changeTurn(const Uuid& turnID, F change);
    void bumpTranscript();
    void announce(const QString& text) const;

    template <class T, class Signal>
    void publish(T& field, T value, Signal changed);

    std::shared_ptr<AssistBackendProviding> backends_;
    std::shared_ptr<AssistModeStoring> modeStore_;
    std::shared_ptr<SessionClock> clock_;
    // Segmenting and building; the fit estimate's work at low priority.
    QThreadPool userPool_;
    QThreadPool utilityPool_;

    std::vector<AssistSource> sources_;
    std::optional<Uuid> selectedSourceID_;
    std::vector<AssistTurn> turns_;
    QString draftQuestion_;
    std::optional<AssistMode> mode_;
    bool needsModeChoice_ = false;
    std::optional<AssistPassage> inspectedPassage_;
    std::optional<Uuid> inspectedRequestTurnID_;
    std::optional<QString> contextMessage_;
    bool showsPDFPage_ = true;
    std::optional<AssistPagePin> pinnedPage_;
    std::optional<QString> fitEstimate_;
    QString statusChip_;
    int transcriptVersion_ = 0;
    std::optional<QString> loadingMessage_;

    std::optional<QuestionTask> activeTask_;
    std::optional<Uuid> activeTurnID_;
    int passageCounter_ = 0;
    struct CachedPassages {
        int revision = 0;
        std::vector<AssistPassage> passages;
    };
    std::unordered_map<Uuid, CachedPassages, UuidHash> passageCache_;
    std::optional<QString> questionAwaitingMode_;
    DerivedInputs calculationInputs_;
    DerivedInputs comparisonInputs_;
    DerivedInputs checkInputs_;
    int generation_ = 0;
    int fitGeneration_ = 0;
    int chipGeneration_ = 0;
    std::unique_ptr<SessionTimer> waitTimer_;
    std::optional<std::chrono::milliseconds> streamingStarted_;
    std::unique_ptr<SessionTimer> fitDelay_;
    std::function<void(QString)> announce_;
    // The answer being read: its turn and the backend's stream, whose
    // release ends the request.
    std::optional<Uuid> streamTurnID_;
    std::unique_ptr<AssistStream> stream_;
    std::shared_ptr<DocumentLoader> loader_;
    // The reads in flight by load id, with the flag that stops each.
    std::unordered_map<Uuid, std::shared_ptr<ReadCancellation>, UuidHash> loads_;
};

template <class T, class Signal>
void AssistSession::publish(T& field, T value, Signal changed) {
    if (field == value) return;
    Q_EMIT willChange();
    field = std::move(value);
    Q_EMIT(this->*changed)();
}

}  // namespace tarnix::assist
