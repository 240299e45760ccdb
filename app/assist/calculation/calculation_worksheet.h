// The state behind the Calculate pane: the rows of amounts read from the
// assistant's context sources, the user's ticks, operations and
// corrections, typed rows, the split settings, the stated-total match, the
// cached result and its plain-text copy.
//
// A main-thread object. Each source whose revision changed is read by the
// amount reader on the worksheet's own pool, one source at a time; passes
// run strictly one after another, and a read is applied only while the
// worksheet's generation is the one it started under. `reset()` cancels the
// running read through its `ReadCancellation` and replaces that object.
// Every change raises `version`; each published field has its signal.
#pragma once

#include <QFutureWatcher>
#include <QLocale>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "assist/calculation/assist_calculator.h"
#include "assist/common/read_cancellation.h"
#include "assist/sources/tool_surroundings.h"

namespace tarnix::assist {

class AssistCalculationWorksheet final : public QObject {
    Q_OBJECT
  public:
    using MatchOutcome = AssistCalculationMatchOutcome;
    // The amount reader; a test may hand in one it controls.
    using Extract = std::function<std::optional<AmountExtractor::Extraction>(
        const QString& text, std::span<const AssistPageSpan> pages, const QLocale& locale,
        const std::function<bool()>& isCancelled)>;

    // What the people field puts into `message` for text that is not a
    // whole number from 1 to 99.
    static const QString kSplitMessage;
    static constexpr int kMaxPeople = 99;

    explicit AssistCalculationWorksheet(QLocale locale, QObject* parent = nullptr);
    AssistCalculationWorksheet(QLocale locale, Extract extract, QObject* parent = nullptr);
    ~AssistCalculationWorksheet() override;

    // ---- published state
    const std::vector<AssistCalculationEntry>& entries() const { return entries_; }
    int people() const { return people_; }
    const QString& shareSpec() const { return shareSpec_; }
    const std::optional<QString>& selectedID() const { return selectedID_; }
    const std::optional<QString>& editRequest() const { return editRequest_; }
    const std::optional<QString>& message() const { return message_; }
    bool isShown() const { return isShown_; }
    bool isReading() const { return isReading_; }
    const std::vector<AssistStatedPeriod>& periods() const { return periods_; }
    int version() const { return version_; }
    const QLocale& locale() const { return locale_; }
    const std::optional<QString>& placeholderID() const { return placeholderID_; }

    // The owner's view of the context sources as they are now (not owned).
    // Without it scheduled reading does nothing.
    void setSurroundings(const AssistToolSurroundings* surroundings) {
        surroundings_ = surroundings;
    }
    void setShown(bool shown);
    void setMessage(std::optional<QString> message);
    void clearEditRequest();

    // ---- reading
    // Brings the rows up to date with the current sources, after the passes
    // already scheduled; returns at once.
    void scheduleSync();
    // The rows follow the current sources: no reading runs or waits, and
    // every source that may hold amounts was read at its revision.
    bool isUpToDate() const;
    // The titles of sources whose reading stopped at the candidate limit.
    std::vector<QString> truncatedSources() const;
    // One sentence per amount of the sources written with more significant
    // digits than can be added exactly: where it stands and why it is not
    // listed.
    std::vector<QString> tooLongAmounts() const;

    // ---- editing
    void select(const std::optional<QString>& id);
    void toggleIncluded(const QString& id);
    void setOperation(const QString& id, AssistCalculationEntry::Operation operation);
    void clearTicks();
    bool hasIncluded() const;
    void removeManual(const QString& id);
    void revert(const QString& id);
    // A message for the user when the typed text is no amount.
    std::optional<QString> correct(const QString& id, const QString& typed);
    QString addPlaceholder();
    void discardPlaceholder();
    void setPeople(int people);
    void setShareSpec(const QString& spec);
    void clearSplitMessage();
    // Ticks a run of amounts that adds up to a stated total.
    MatchOutcome matchStatedTotal();
    // The calculation of the current rows, computed once per `version`.
    const AssistCalculationResult& result();
    // The plain-text calculation; nothing when no row is ticked.
    std::optional<QString> copyText();
    // Source id to revision for the ticked read amounts.
    std::unordered_map<Uuid, int, UuidHash> inputRevisions() const;
    void reset();

  Q_SIGNALS:
    void entriesChanged();
    void peopleChanged();
    void shareSpecChanged();
    void selectedIDChanged();
    void editRequestChanged();
    void messageChanged();
    void isShownChanged();
    void isReadingChanged();
    void periodsChanged();
    void versionChanged();
    // A reading pass ended (completed, stopped or cancelled).
    void passFinished();

  private:
    struct Record {
        int revision = 0;
        std::vector<AssistAmount> amounts;
        std::optional<AssistStatedPeriod> period;
        bool truncated = false;
        std::vector<QString> tooLong;  // tooLongAmounts() of this source
    };
    struct Pass {
        int generation = 0;
        std::shared_ptr<ReadCancellation> cancellation;
        std::vector<AssistSource> sources;  // as handed to the pass
        std::vector<AssistSource> toRead;
        std::size_t next = 0;
        std::vector<QString> changedTitles;
    };

    void startNextPass();
    void readNext();
    void applyRead(std::optional<AmountExtractor::Extraction> extraction, int revision);
    void finishPass();
    std::vector<AssistSource> sourcesNow(const std::vector<AssistSource>& fallback) const;
    void rebuild();
    void bump();
    void setReading(bool reading);
    void setEntries(std::vector<AssistCalculationEntry> entries);
    AssistCalculationEntry* find(const QString& id);
    void removeRows(const QString& id);

    QLocale locale_;
    Extract extract_;
    std::vector<AssistCalculationEntry> entries_;
    int people_ = 1;
    QString shareSpec_;
    std::optional<QString> selectedID_;
    std::optional<QString> editRequest_;
    std::optional<QString> message_;
    bool isShown_ = false;
    bool isReading_ = false;
    std::vector<AssistStatedPeriod> periods_;
    int version_ = 0;
    int generation_ = 0;
    int amountCounter_ = 0;
    int manualCounter_ = 0;
    std::unordered_map<Uuid, Record, UuidHash> read_;
    std::vector<Uuid> order_;
    std::shared_ptr<ReadCancellation> readCancelled_ = ReadCancellation::make();
    std::optional<QString> placeholderID_;
    std::optional<std::pair<int, AssistCalculationResult>> cachedResult_;
    const AssistToolSurroundings* surroundings_ = nullptr;
    // Passes asked for and not yet started; the running one, if any.
    int pendingPasses_ = 0;
    std::optional<Pass> pass_;
    // Declared last: destroyed first, it waits for a read still winding down.
    QThreadPool pool_;
};

}  // namespace tarnix::assist
