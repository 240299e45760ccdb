// SessionConversation: the assistant's session as its controller drives it.
// Every call goes straight to the AssistSession and its changes come back as
// the conversation's signals; nothing is kept here.
//
// ToolModelLink and WorksheetLink do the same for the Compare and Check
// models and the Calculate worksheet. Main thread only; the wrapped objects
// outlive the links.
#pragma once

#include "assist/calculation/calculation_worksheet.h"
#include "assist/session/assist_session.h"
#include "assist/window/assist_models.h"
#include "assist/window/context_intake.h"

namespace tarnix::assist {

// What "Copy Answer" puts on the clipboard: the trimmed answer and, when it
// cites passages that were sent, a "Sources:" list of them.
QString answerCopyText(const AssistTurn& turn);

// The getters ask the session again at each call, so a value holds for that moment. A caller that
// needs later values listens to the signals connected in the constructor.
class SessionConversation final : public AssistConversation {
    Q_OBJECT
  public:
    explicit SessionConversation(AssistSession& session, QObject* parent = nullptr);

    // Hands out a mutable session from a const method: the member is a reference, so the constness
    // of this object does not extend to the session.
    AssistSession& session() const { return session_; }

    std::vector<AssistSource> sources() const override { return session_.sources(); }
    std::optional<Uuid> selectedSourceID() const override { return session_.selectedSourceID(); }
    QString draftQuestion() const override { return session_.draftQuestion(); }
    void setDraftQuestion(const QString& text) override { session_.setDraftQuestion(text); }
    // An empty text clears the note.
    void setContextMessage(const QString& text) override;
    void advanceTranscriptVersion() override { session_.advanceTranscriptVersion(); }
    std::optional<AssistMode> mode() const override { return session_.mode(); }
    bool needsModeChoice() const override { return session_.needsModeChoice(); }
    void setMode(AssistMode mode) override { session_.setMode(mode); }
    // The interface declares this one non-const, so it cannot be asked through a const reference
    // to the conversation.
    std::optional<AssistBackendDescriptor> currentDescriptor() override {
        return session_.currentDescriptor();
    }
    // Tells whether a passage is open without handing it over; closeInspection() clears it.
    bool hasInspectedPassage() const override { return session_.inspectedPassage().has_value(); }
    bool hasInspectedRequest() const override {
        return session_.inspectedRequestTurnID().has_value();
    }
    void closeInspection() override { session_.closeInspection(); }
    void reset() override { session_.reset(); }
    bool hasTurns() const override { return !session_.turns().empty(); }
    // Empty while no turn has an answer to copy. The earlier question is set when a newer turn
    // follows the answered one, and left unset when the answer belongs to the latest turn.
    std::optional<AssistAnswerCopy> lastAnswerCopy() const override;
    // Empty when the session has no turn with this id, so a caller may ask with an id it has kept
    // for a while.
    std::optional<QString> questionOfTurn(const Uuid& turnID) const override;
    void ask(const QString& question) override { session_.ask(question); }
    // Empty when no answer is under way; otherwise the id that stop() takes.
    std::optional<Uuid> activeTurnID() const override { return session_.activeTurnID(); }
    void stop(const Uuid& turnID, const QString& reason) override { session_.stop(turnID, reason); }
    void cancelLoading() override { session_.cancelLoading(); }
    // One flag for PDF and image sources alike: true shows the page or the picture, false the text
    // taken from it.
    bool showsPDFPage() const override { return session_.showsPDFPage(); }
    void setShowsPDFPage(bool shows) override { session_.setShowsPDFPage(shows); }
    void setAnnounce(std::function<void(QString)> announce) override {
        session_.setAnnounce(std::move(announce));
    }

  private:
    AssistSession& session_;
};

// What the context intake adds to the session.
class SessionIntakeLink final : public AssistIntakeSession {
  public:
    explicit SessionIntakeLink(AssistSession& session) : session_(session) {}

    std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                        bool truncated) override {
        // The nullopt stands where SessionToolContext passes a title: text from the intake comes
        // without one, but with its truncated flag.
        return session_.addText(text, std::move(kind), std::nullopt, truncated);
    }
    int generation() const override { return session_.generation(); }
    std::optional<QString> contextMessage() const override { return session_.contextMessage(); }
    // Here nullopt clears the note, whereas SessionConversation::setContextMessage() takes an
    // empty string for that.
    void setContextMessage(std::optional<QString> message) override {
        session_.setContextMessage(std::move(message));
    }

  private:
    AssistSession& session_;
};

// The session's reading of files and clipboard pictures.
class SessionDocumentLink final : public AssistDocumentAttaching {
  public:
    explicit SessionDocumentLink(AssistSession& session) : session_(session) {}

    // Neither method waits for the read. done is called later, from the finished signal of the
    // session's future, and gets discarded() if the read ended without a result.
    void attachDocument(const QUrl& file, std::function<void(AssistAttachOutcome)> done) override;
    void addClipboardImage(QByteArray data, std::function<void(AssistAttachOutcome)> done) override;

  private:
    AssistSession& session_;
};

// The Compare, Convert and Check models share their controller-facing
// names; only the Convert model follows the selected source.
template <class Model>
class ToolModelLink final : public AssistToolModel {
  public:
    // The model is bound at compile time. The models need no common base class, just member
    // functions with these names, and a missing one shows up as a compile error where the link is
    // used.
    explicit ToolModelLink(Model& model) : model_(model) {}

    bool isActive() const override { return model_.isActive(); }
    void setActive(bool active) override { model_.setActive(active); }
    void setAnnounceNextResult(bool announce) override { model_.setAnnounceNextResult(announce); }
    void schedule() override { model_.schedule(); }
    void reset() override { model_.reset(); }
    // Counted anew at each call, so the number follows the model's candidates. The cast is there
    // because the interface counts in int.
    int candidateCount() const override { return int(model_.candidates().size()); }
    // The pointer is passed through and not kept here; the link takes no ownership of it.
    void setSurroundings(AssistToolSurroundings* surroundings) override {
        model_.setSurroundings(surroundings);
    }

  private:
    Model& model_;
};

// The session's side of the tool bridges.
class SessionToolContext final : public AssistToolContext {
  public:
    explicit SessionToolContext(AssistSession& session) : session_(session) {}

    std::vector<AssistSource> sources() const override { return session_.sources(); }
    std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                        const QString& title) override {
        // The truncated flag keeps its default here, unlike in SessionIntakeLink, which passes it
        // on.
        return session_.addText(text, std::move(kind), title);
    }
    // The text and the inputs go over in one call, so the session receives a result together with
    // what it was worked out from. The two setters below follow the same pattern.
    void setCalculation(const QString& text, Inputs inputs) override {
        session_.setCalculation(text, std::move(inputs));
    }
    void setComparison(const QString& text, Inputs inputs) override {
        session_.setComparison(text, std::move(inputs));
    }
    void setCheck(const QString& text, Inputs inputs) override {
        session_.setCheck(text, std::move(inputs));
    }
    // This also moves the session's selection to the passage's source, so selectedSourceID() may
    // differ after the call.
    void reveal(const AssistPassage& passage) override { session_.reveal(passage); }
    void closeInspection() override { session_.closeInspection(); }

  private:
    AssistSession& session_;
};

// Unlike the template above, this link has a signal to pass on, so it is a QObject with a
// connection made in its constructor. Q_OBJECT does not work in class templates, which is one
// reason to keep the two apart.
class WorksheetLink final : public AssistWorksheet {
    Q_OBJECT
  public:
    explicit WorksheetLink(AssistCalculationWorksheet& worksheet, QObject* parent = nullptr);

    bool isShown() const override { return worksheet_.isShown(); }
    // shownChanged is emitted from the worksheet's own signal and not from this call, so a change
    // made elsewhere is reported as well.
    void setShown(bool shown) override { worksheet_.setShown(shown); }
    void scheduleSync() override { worksheet_.scheduleSync(); }
    void discardPlaceholder() override { worksheet_.discardPlaceholder(); }
    void clearSplitMessage() override { worksheet_.clearSplitMessage(); }
    void reset() override { worksheet_.reset(); }
    int people() const override { return worksheet_.people(); }
    // The worksheet gets the surroundings as a pointer to const, while the tool models get one
    // through which they can make changes.
    void setSurroundings(const AssistToolSurroundings* surroundings) override {
        worksheet_.setSurroundings(surroundings);
    }

  private:
    AssistCalculationWorksheet& worksheet_;
};

}  // namespace tarnix::assist
