/*
 * Joins the session and the worksheet to the interfaces a controller works through. Their signals
 * are forwarded as the wrappers' own, and results are reshaped where the two sides differ: the
 * last answered turn becomes copy text with an optional earlier question, and the future of an
 * attachment read becomes a single callback.
 */
#include "assist/window/session_conversation.h"

#include <QFutureWatcher>

#include "assist/transcript/transcript_renderer.h"

namespace tarnix::assist {

QString answerCopyText(const AssistTurn& turn) {
    return AssistTranscriptRenderer::copyText(turn);
}

SessionConversation::SessionConversation(AssistSession& session, QObject* parent)
    : AssistConversation(parent), session_(session) {
    using S = AssistSession;
    using C = AssistConversation;
    // Signals are connected straight to signals, so arguments such as the new draft text pass
    // through unchanged.
    connect(&session_, &S::sourcesChanged, this, &C::sourcesChanged);
    connect(&session_, &S::selectedSourceIDChanged, this, &C::selectedSourceIDChanged);
    connect(&session_, &S::modeChanged, this, &C::modeChanged);
    connect(&session_, &S::needsModeChoiceChanged, this, &C::needsModeChoiceChanged);
    connect(&session_, &S::turnsChanged, this, &C::turnsChanged);
    connect(&session_, &S::draftQuestionChanged, this, &C::draftQuestionChanged);
}

void SessionConversation::setContextMessage(const QString& text) {
    session_.setContextMessage(text.isEmpty() ? std::nullopt : std::optional(text));
}

std::optional<AssistAnswerCopy> SessionConversation::lastAnswerCopy() const {
    const AssistTurn* turn = session_.lastAnswerTurn();
    if (!turn) return std::nullopt;
    AssistAnswerCopy copy{answerCopyText(*turn), std::nullopt};
    // lastAnswerTurn() points into turns(), so comparing addresses tells whether a newer turn
    // follows. With turn 1 answered and turn 2 failed, turn points at the first, differs from
    // back(), and its question goes along so the copy can be announced as an earlier answer.
    if (turn != &session_.turns().back()) copy.earlierQuestion = turn->question;
    return copy;
}

std::optional<QString> SessionConversation::questionOfTurn(const Uuid& turnID) const {
    const AssistTurn* turn = session_.turn(turnID);
    if (!turn) return std::nullopt;
    return turn->question;
}

WorksheetLink::WorksheetLink(AssistCalculationWorksheet& worksheet, QObject* parent)
    : AssistWorksheet(parent), worksheet_(worksheet) {
    connect(&worksheet_, &AssistCalculationWorksheet::isShownChanged, this,
            [this] { Q_EMIT shownChanged(worksheet_.isShown()); });
}

namespace {

// `done` with the read's outcome once it has finished, on the main thread.
void whenAttached(QFuture<AssistAttachOutcome> read,
                  std::function<void(AssistAttachOutcome)> done) {
    // The watcher has no parent and lives until its finished signal. It is the sender there, hence
    // deleteLater(), which also leaves it usable for reading the result below.
    auto* watcher = new QFutureWatcher<AssistAttachOutcome>();
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, done = std::move(done)] {
                         watcher->deleteLater();
                         // A cancelled read finishes without a result, and result() must not be
                         // asked for one then, so done gets discarded().
                         done(watcher->future().isValid() && watcher->future().resultCount() > 0
                                  ? watcher->result()
                                  : AssistAttachOutcome::discarded());
                     });
    // Set after the connection is made, so that a read which has already finished is still
    // reported.
    watcher->setFuture(std::move(read));
}

}  // namespace

void SessionDocumentLink::attachDocument(const QUrl& file,
                                         std::function<void(AssistAttachOutcome)> done) {
    whenAttached(session_.attachDocument(file), std::move(done));
}

void SessionDocumentLink::addClipboardImage(QByteArray data,
                                            std::function<void(AssistAttachOutcome)> done) {
    whenAttached(session_.addClipboardImage(data), std::move(done));
}

}  // namespace tarnix::assist

#include "moc_session_conversation.cpp"
