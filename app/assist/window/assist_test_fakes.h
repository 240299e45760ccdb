// Fakes of the parts the assistant's controller drives, for its tests: each
// records what it was asked and answers as its fields say.
#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

#include <string>
#include <vector>

#include "assist/window/assist_models.h"
#include "assist/window/context_intake.h"
#include "assist/window/view_commands.h"
#include "panel/assist_link.h"

namespace tarnix::assist {

// A conversation whose answers are public fields. A test that assigns a field directly raises no
// signal; setDraftQuestion and setMode do. The actions mostly record the call and leave the rest
// alone: asking adds no turn, and stopping ends none.
class FakeConversation final : public AssistConversation {
  public:
    std::vector<AssistSource> sources() const override { return sourceList; }
    std::optional<Uuid> selectedSourceID() const override { return selected; }
    QString draftQuestion() const override { return draft; }
    // Stores before it emits, so a slot that reads draftQuestion() gets the new text. It emits
    // even when the text is unchanged, so a slot that writes the draft back unconditionally would
    // recurse without end.
    void setDraftQuestion(const QString& text) override {
        draft = text;
        Q_EMIT draftQuestionChanged(text);
    }
    void setContextMessage(const QString& text) override { contextMessage = text; }
    void advanceTranscriptVersion() override { ++transcriptVersion; }
    std::optional<AssistMode> mode() const override { return currentMode; }
    bool needsModeChoice() const override { return needsChoice; }
    // Logged before the signal, so entries that slots add to the log come after "setMode".
    // needsChoice is left as it was; a test that wants the choice settled clears it itself.
    void setMode(AssistMode m) override {
        log.push_back("setMode");
        currentMode = m;
        Q_EMIT modeChanged();
    }
    std::optional<AssistBackendDescriptor> currentDescriptor() override { return descriptor; }
    bool hasInspectedPassage() const override { return inspectedPassage; }
    bool hasInspectedRequest() const override { return inspectedRequest; }
    // Counts calls even when nothing is open, and clears both flags at once, so one call closes a
    // passage and a request together.
    void closeInspection() override {
        ++closedInspections;
        inspectedPassage = inspectedRequest = false;
    }
    // Leaves its mark in the log but clears nothing: turns, draft and mode survive, so tests can
    // check the order of a reset, not its effect on the session.
    void reset() override { log.push_back("session.reset"); }
    bool hasTurns() const override { return !turns.empty(); }
    std::optional<AssistAnswerCopy> lastAnswerCopy() const override { return lastAnswer; }
    // The first turn with this id wins; an unknown id gives nullopt, which differs from a turn
    // whose question is empty.
    std::optional<QString> questionOfTurn(const Uuid& id) const override {
        for (const auto& [turn, question] : turns)
            if (turn == id) return question;
        return std::nullopt;
    }
    void ask(const QString& question) override { asked.push_back(question); }
    std::optional<Uuid> activeTurnID() const override { return activeTurn; }
    // Keeps the reason and drops the id. activeTurn stays set, so activeTurnID() still names the
    // turn afterwards.
    void stop(const Uuid&, const QString& reason) override { stopped.push_back(reason); }
    void cancelLoading() override { ++cancelledLoads; }
    bool showsPDFPage() const override { return showsPage; }
    void setShowsPDFPage(bool shows) override { showsPage = shows; }
    void setAnnounce(std::function<void(QString)> a) override { announce = std::move(a); }

    std::vector<AssistSource> sourceList;
    std::optional<Uuid> selected;
    QString draft;
    // Empty until the first setContextMessage, so a test can tell "never set" from "set to an
    // empty text".
    std::optional<QString> contextMessage;
    int transcriptVersion = 0;
    std::optional<AssistMode> currentMode;
    bool needsChoice = false;
    std::optional<AssistBackendDescriptor> descriptor;
    bool inspectedPassage = false;
    bool inspectedRequest = false;
    int closedInspections = 0;
    std::vector<std::pair<Uuid, QString>> turns;
    std::optional<AssistAnswerCopy> lastAnswer;
    std::vector<QString> asked;
    std::optional<Uuid> activeTurn;
    std::vector<QString> stopped;
    int cancelledLoads = 0;
    bool showsPage = true;
    std::function<void(QString)> announce;
    // The tool and worksheet fakes take a log by reference. Given this one, they write into a
    // single sequence, which lets a test check order across objects, such as "setMode" before
    // "worksheet.reset".
    std::vector<std::string> log;  // shared with the other fakes
};

// The controller's feedback, recorded: nothing spoken, no beep.
class RecordedFeedback final : public AssistFeedback {
  public:
    void notify(const QString& text) override { spoken << text; }
    void beep() override { ++beeps; }
    QStringList spoken;
    int beeps = 0;
};

// A tool model that computes nothing. Its name prefixes its log entries, so several models can
// share one log: one named "compare" writes "compare.schedule".
class FakeToolModel final : public AssistToolModel {
  public:
    FakeToolModel(std::string name, std::vector<std::string>& log)
        : name_(std::move(name)), log_(log) {}
    bool isActive() const override { return active; }
    void setActive(bool a) override { active = a; }
    void setAnnounceNextResult(bool a) override { announceNext = a; }
    // The count tells how often, the log tells when relative to other calls. No result follows,
    // and announceNext stays as last set.
    void schedule() override {
        ++schedules;
        log_.push_back(name_ + ".schedule");
    }
    void reset() override { log_.push_back(name_ + ".reset"); }
    int candidateCount() const override { return candidates; }
    void setSurroundings(AssistToolSurroundings* s) override { surroundings = s; }

    bool active = false;
    bool announceNext = false;
    int schedules = 0;
    int candidates = 0;
    AssistToolSurroundings* surroundings = nullptr;

  private:
    std::string name_;
    // Held by reference: the log must outlive this model.
    std::vector<std::string>& log_;
};

class FakeWorksheet final : public AssistWorksheet {
  public:
    explicit FakeWorksheet(std::vector<std::string>& log) : log_(log) {}
    bool isShown() const override { return shown; }
    // An unchanged value returns early, so shownChanged fires on real changes alone and two-way
    // connections come to rest. The field is set before the signal, so slots reading isShown() see
    // the new state. Nothing goes to the log here.
    void setShown(bool s) override {
        if (s == shown) return;
        shown = s;
        Q_EMIT shownChanged(s);
    }
    void scheduleSync() override { log_.push_back("worksheet.scheduleSync"); }
    void discardPlaceholder() override { log_.push_back("worksheet.discardPlaceholder"); }
    void clearSplitMessage() override { log_.push_back("worksheet.clearSplitMessage"); }
    void reset() override { log_.push_back("worksheet.reset"); }
    // A fixed number, which reset() does not change either.
    int people() const override { return 3; }
    void setSurroundings(const AssistToolSurroundings* s) override { surroundings = s; }
    bool shown = false;
    const AssistToolSurroundings* surroundings = nullptr;

  private:
    std::vector<std::string>& log_;
};

// Records each tool command by name; toggleCalculation shows or hides the
// worksheet as the real bridge does.
class FakeToolCommands final : public AssistToolCommands {
  public:
    // Without a worksheet, toggleCalculation is still recorded but shows nothing. The pointer is
    // not owned and must stay valid while toggles can arrive.
    explicit FakeToolCommands(AssistWorksheet* worksheet = nullptr) : worksheet_(worksheet) {}
    void toggleCalculation() override {
        calls.push_back("toggleCalculation");
        if (worksheet_) worksheet_->setShown(!worksheet_->isShown());
    }
    void copyCalculation() override { calls.push_back("copyCalculation"); }
    void addAmount() override { calls.push_back("addAmount"); }
    void matchStatedTotal() override { calls.push_back("matchStatedTotal"); }
    // The recorded word is shorter than the method's name here and in some others:
    // "useComparison", "addConversion", "useCheck", "showRequirementInBrief". Expectations must
    // use the recorded form.
    void useCalculationInConversation() override { calls.push_back("useCalculation"); }
    void copyComparison() override { calls.push_back("copyComparison"); }
    void useComparisonInConversation() override { calls.push_back("useComparison"); }
    // The direction is folded into the word: true records "previousChange", false "nextChange".
    // moveToRequirement does likewise.
    void moveToChange(bool back) override {
        calls.push_back(back ? "previousChange" : "nextChange");
    }
    void swapComparedTexts() override { calls.push_back("swapComparedTexts"); }
    void copyConversion() override { calls.push_back("copyConversion"); }
    void addConversionToContext() override { calls.push_back("addConversion"); }
    void showConversionError() override { calls.push_back("showConversionError"); }
    void copyCheck() override { calls.push_back("copyCheck"); }
    void useCheckInConversation() override { calls.push_back("useCheck"); }
    void moveToRequirement(bool back) override {
        calls.push_back(back ? "previousRequirement" : "nextRequirement");
    }
    void swapCheckedTexts() override { calls.push_back("swapCheckedTexts"); }
    void showCurrentRequirementInBrief() override { calls.push_back("showRequirementInBrief"); }
    void showNextEvidence() override { calls.push_back("showNextEvidence"); }
    void endAmountEdit() override { calls.push_back("endAmountEdit"); }
    std::vector<std::string> calls;

  private:
    AssistWorksheet* worksheet_;
};

// The session's side of the tool bridges: sources the test sets, and a log
// of what the bridges changed.
// The session's side of the bridges, and the same sources as the tools'
// models read them, their announcements recorded.
class FakeToolContext final : public AssistToolContext, public AssistToolSurroundings {
  public:
    // This and currentSources() return the same list, so a text added through addText is at once
    // visible to the tools' models.
    std::vector<AssistSource> sources() const override { return sourceList; }
    std::vector<AssistSource> currentSources() const override { return sourceList; }
    std::optional<Uuid> selectedSourceID() const override { return selected; }
    void announce(const QString& text) override { announced.push_back(text); }
    std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                        const QString& title) override {
        // A blank text is refused before anything changes: no source, no new selection, no
        // onChange.
        if (text.trimmed().isEmpty()) return std::nullopt;
        AssistSource s;
        s.id = Uuid::random();
        s.kind = std::move(kind);
        s.title = title;
        s.text = text;
        // The length of the untrimmed text in UTF-16 units: "  ab " counts 5, and a character
        // outside the basic plane counts 2.
        s.characterCount = text.size();
        s.revision = 1;
        sourceList.push_back(s);
        selected = s.id;
        // Called last, when the list and the selection already hold the new source, so the
        // callback can read both.
        if (onChange) onChange();
        return s;
    }
    // Results are appended, not replaced: setting a calculation twice leaves two entries, in call
    // order with comparisons and checks.
    void setCalculation(const QString& text, Inputs inputs) override {
        results.push_back({"calculation", text, std::move(inputs)});
    }
    void setComparison(const QString& text, Inputs inputs) override {
        results.push_back({"comparison", text, std::move(inputs)});
    }
    void setCheck(const QString& text, Inputs inputs) override {
        results.push_back({"check", text, std::move(inputs)});
    }
    // Selects the passage's source without checking that sourceList contains it.
    void reveal(const AssistPassage& passage) override {
        revealed.push_back(passage);
        selected = passage.sourceID;
    }
    void closeInspection() override { ++closedInspections; }

    struct Result {
        std::string kind;
        QString text;
        Inputs inputs;
    };
    std::vector<AssistSource> sourceList;
    std::optional<Uuid> selected;
    std::vector<Result> results;
    std::vector<AssistPassage> revealed;
    QStringList announced;
    int closedInspections = 0;
    // Called after a text is added (the session's change signal).
    std::function<void()> onChange;
};

class FakeIntake final : public AssistIntake {
  public:
    // Drops both the host and the callback, so nothing this fake does reaches either.
    void setHost(panel::AssistHost*, std::function<void(const QString&)>) override {}
    void chooseDocument() override { calls.push_back("chooseDocument"); }
    // One entry for each call, not for each file: two files attached together make one inner list
    // of two.
    void attach(std::vector<QUrl> urls) override { attached.push_back(std::move(urls)); }
    void pasteClipboard() override { calls.push_back("pasteClipboard"); }
    void readSelection() override { calls.push_back("readSelection"); }
    std::optional<QString> previousApplicationName() const override { return previousApp; }
    std::vector<std::string> calls;
    std::optional<QString> previousApp;
    std::vector<std::vector<QUrl>> attached;
};

// The panel as the assistant sees it: the window and question field a
// test gives, and what was asked of it, recorded.
// The session as the intake sees it: texts kept, a blank one refused.
class FakeIntakeSession final : public AssistIntakeSession {
  public:
    std::optional<AssistSource> addText(const QString& text, AssistSourceKind kind,
                                        bool truncated) override {
        // A refusal leaves a message and adds nothing. A success does not clear an earlier
        // message, so a test that reuses the session resets it first.
        if (text.trimmed().isEmpty()) {
            message = QStringLiteral("The clipboard has no text to add.");
            return std::nullopt;
        }
        // Text, kind and truncation are filled in; the id, title and counts keep their defaults,
        // unlike the sources FakeToolContext makes.
        AssistSource s;
        s.text = text;
        s.kind = std::move(kind);
        s.truncated = truncated;
        texts.push_back(s);
        return s;
    }
    // Never advances by itself: a test changes gen to make the generation differ between two
    // reads.
    int generation() const override { return gen; }
    std::optional<QString> contextMessage() const override { return message; }
    void setContextMessage(std::optional<QString> m) override { message = std::move(m); }

    std::vector<AssistSource> texts;
    std::optional<QString> message;
    int gen = 0;
};

class FakeAssistHost final : public panel::AssistHost {
  public:
    std::optional<platform::ForeignWindow> previousApplication() const override { return previous; }
    void focusQuestion() override {
        // Counted before the null check, so a request for the focus is recorded even when the test
        // gave no question field.
        ++questionFocuses;
        if (question) question->setFocus();
    }
    bool questionIsFocused() const override {
        // The null check matters: with no field given and no widget focused, null would equal null
        // and report a focused question. Qt names a focus widget only while one of the
        // application's windows is active, so the test's window must be active for this to be
        // true.
        return question && QApplication::focusWidget() == question;
    }
    void openAssistSettings() override { ++settingsOpened; }
    // Keeps the sequence of states, so a dialog that opens and closes properly reads true, then
    // false.
    void setModalPresented(bool up) override { modal.push_back(up); }
    QWidget* hostWindow() const override { return window; }
    void dismissOverlay() override { ++dismissals; }
    void showQuestion(const QString& text) override { shown.push_back(text); }

    std::optional<platform::ForeignWindow> previous;
    // Neither widget is owned. Both are plain pointers, so a test must clear them before it
    // destroys the widgets and uses the host again.
    QWidget* window = nullptr;
    QWidget* question = nullptr;
    int questionFocuses = 0;
    int settingsOpened = 0;
    std::vector<bool> modal;
    int dismissals = 0;
    std::vector<QString> shown;
};

// The controller as the views see it: what they ask for, recorded.
class FakeViewCommands final : public AssistViewCommands {
  public:
    void chooseDocument() override { calls.push_back("chooseDocument"); }
    void pasteClipboard() override { calls.push_back("pasteClipboard"); }
    void readSelection() override { calls.push_back("readSelection"); }
    std::optional<QString> previousApplicationName() const override { return previousApp; }
    // Attached files, retried turns and opened URLs have lists of their own, so their order
    // relative to the entries in calls is not recorded.
    void attach(std::vector<QUrl> urls) override { attached.push_back(std::move(urls)); }
    void copyAnswer() override { calls.push_back("copyAnswer"); }
    void newSession() override { calls.push_back("newSession"); }
    // Recorded as "stop", and openAssistSettings as "openSettings", not under the method names.
    void stopAnswering() override { calls.push_back("stop"); }
    void retry(const Uuid& turnID) override { retried.push_back(turnID); }
    void openAssistSettings() override { calls.push_back("openSettings"); }
    // Reports success without opening anything, so a view under test takes its path for a URL that
    // opened.
    bool openURL(const QUrl& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> calls;
    std::vector<Uuid> retried;
    std::vector<QUrl> opened;
    std::vector<std::vector<QUrl>> attached;
    std::optional<QString> previousApp;
};

}  // namespace tarnix::assist
