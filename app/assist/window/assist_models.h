// What the assistant's controller drives, as narrow interfaces: the
// conversation session, the Calculate worksheet, the Compare, Convert and
// Check models, the tool commands behind their keys and the intake of
// context. Each is implemented by its own part of the assistant; the
// controller's tests run on fakes of them.
//
// Main thread only. Changes are published as signals.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "assist/sources/assist_backend.h"
#include "assist/sources/assist_source.h"
#include "assist/sources/tool_surroundings.h"
#include "panel/assist_link.h"

namespace tarnix::assist {

// The plain-text copy of the latest answer, with the question it answers
// when a later question has no answer of its own (failed, stopped before any
// text, or still being asked), so the copy is never taken for that one's.
struct AssistAnswerCopy {
    QString text;
    std::optional<QString> earlierQuestion;
    bool operator==(const AssistAnswerCopy&) const = default;
};

// The conversation: sources, turns, draft question, inspectors, mode.
class AssistConversation : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    virtual std::vector<AssistSource> sources() const = 0;
    virtual std::optional<Uuid> selectedSourceID() const = 0;
    virtual QString draftQuestion() const = 0;
    virtual void setDraftQuestion(const QString& text) = 0;
    virtual void setContextMessage(const QString& text) = 0;
    virtual void advanceTranscriptVersion() = 0;
    virtual std::optional<AssistMode> mode() const = 0;
    virtual bool needsModeChoice() const = 0;
    virtual void setMode(AssistMode mode) = 0;
    virtual std::optional<AssistBackendDescriptor> currentDescriptor() = 0;
    virtual bool hasInspectedPassage() const = 0;
    virtual bool hasInspectedRequest() const = 0;
    virtual void closeInspection() = 0;
    virtual void reset() = 0;
    virtual bool hasTurns() const = 0;
    // The copy of the latest answer; none before any answer.
    virtual std::optional<AssistAnswerCopy> lastAnswerCopy() const = 0;
    // The question of a turn; none when the turn is gone.
    virtual std::optional<QString> questionOfTurn(const Uuid& turnID) const = 0;
    virtual void ask(const QString& question) = 0;
    virtual std::optional<Uuid> activeTurnID() const = 0;
    virtual void stop(const Uuid& turnID, const QString& reason) = 0;
    virtual void cancelLoading() = 0;
    virtual bool showsPDFPage() const = 0;
    virtual void setShowsPDFPage(bool shows) = 0;
    // What the session itself speaks (its "Stopped").
    virtual void setAnnounce(std::function<void(QString)> announce) = 0;

  Q_SIGNALS:
    void sourcesChanged();
    void selectedSourceIDChanged();
    void modeChanged();
    void needsModeChoiceChanged();
    void turnsChanged();
    void draftQuestionChanged(const QString& draft);
};

// Where the controller's feedback goes: what it says and its refusal beep.
// Tests record them.
class AssistFeedback {
  public:
    virtual ~AssistFeedback() = default;
    virtual void notify(const QString& text) = 0;
    virtual void beep() = 0;
};

// The Compare, Convert and Check models as the controller drives them.
class AssistToolModel {
  public:
    virtual ~AssistToolModel() = default;
    virtual bool isActive() const = 0;
    virtual void setActive(bool active) = 0;
    virtual void setAnnounceNextResult(bool announce) = 0;
    virtual void schedule() = 0;
    virtual void reset() = 0;
    // How many texts of the context it can use.
    virtual int candidateCount() const = 0;
    // The context it reads and speaks to (not owned); only the Convert
    // model follows the selected source.
    virtual void setSurroundings(AssistToolSurroundings* surroundings) = 0;
};

// The Calculate pane's worksheet.
class AssistWorksheet : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;
    virtual bool isShown() const = 0;
    virtual void setShown(bool shown) = 0;
    virtual void scheduleSync() = 0;
    virtual void discardPlaceholder() = 0;
    virtual void clearSplitMessage() = 0;
    virtual void reset() = 0;
    virtual int people() const = 0;
    // The context it reads (not owned).
    virtual void setSurroundings(const AssistToolSurroundings* surroundings) = 0;

  Q_SIGNALS:
    void shownChanged(bool shown);
};

// The tool commands behind the assistant's keys; each gives its own
// feedback (a beep and a spoken reason when its result is not current).
class AssistToolCommands {
  public:
    virtual ~AssistToolCommands() = default;
    virtual void toggleCalculation() = 0;
    virtual void copyCalculation() = 0;
    virtual void addAmount() = 0;
    virtual void matchStatedTotal() = 0;
    virtual void useCalculationInConversation() = 0;
    virtual void copyComparison() = 0;
    virtual void useComparisonInConversation() = 0;
    virtual void moveToChange(bool backwards) = 0;
    virtual void swapComparedTexts() = 0;
    virtual void copyConversion() = 0;
    virtual void addConversionToContext() = 0;
    virtual void showConversionError() = 0;
    virtual void copyCheck() = 0;
    virtual void useCheckInConversation() = 0;
    virtual void moveToRequirement(bool backwards) = 0;
    virtual void swapCheckedTexts() = 0;
    virtual void showCurrentRequirementInBrief() = 0;
    virtual void showNextEvidence() = 0;
    // The amount edit in the worksheet ends (the focus back to the table).
    virtual void endAmountEdit() = 0;
};

// What the tool bridges change in the context: the session's operations.
class AssistToolContext {
  public:
    // The sources a tool result was made from, with their revisions then.
    using Inputs = std::unordered_map<Uuid, int, UuidHash>;

    virtual ~AssistToolContext() = default;
    virtual std::vector<AssistSource> sources() const = 0;
    // A new text at the end of the context, selected; none when refused.
    virtual std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                                const QString& title) = 0;
    // The tools' results: at most one of each, a new one replacing the old.
    virtual void setCalculation(const QString& text, Inputs inputs) = 0;
    virtual void setComparison(const QString& text, Inputs inputs) = 0;
    virtual void setCheck(const QString& text, Inputs inputs) = 0;
    // Shows a passage in the context column: no request inspected, the
    // passage inspected, its source selected.
    virtual void reveal(const AssistPassage& passage) = 0;
    virtual void closeInspection() = 0;
};

// Adding context: documents (the open dialog, a list of files), the
// clipboard and another application's selection.
class AssistIntake {
  public:
    virtual ~AssistIntake() = default;
    // The panel's side and the controller's feedback, handed on by the
    // controller whenever it gets its host.
    virtual void setHost(panel::AssistHost* host, std::function<void(const QString&)> notify) = 0;
    virtual void chooseDocument() = 0;
    virtual void attach(std::vector<QUrl> urls) = 0;
    virtual void pasteClipboard() = 0;
    virtual void readSelection() = 0;
    // The name of the program that was in front before the panel opened.
    virtual std::optional<QString> previousApplicationName() const = 0;
};

}  // namespace tarnix::assist
