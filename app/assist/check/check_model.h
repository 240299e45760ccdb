// The state behind the Check pane: which context source is the brief and
// which the draft, the last report, whether a check is running, and which
// requirement and evidence line the user stepped to. It runs the draft
// checker on a worker thread 120 ms after the inputs last changed, applies
// the result only while its inputs are still the current ones and its
// cancellation was not set, and announces the summary when asked to.
//
// Main thread only. The owner (the assistant window's controller) installs
// `currentSources` and `announce`, calls `schedule()` whenever the sources
// change, and marks the model active while the Check pane is shown.
#pragma once

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <unicode/timezone.h>
#include <unicode/utypes.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "assist/check/check_report.h"
#include "assist/common/read_cancellation.h"
#include "assist/session/session_clock.h"
#include "assist/sources/tool_surroundings.h"

namespace tarnix::assist {

class AssistCheckModel : public QObject {
    Q_OBJECT

  public:
    // Runs the check's work off the main thread; the work posts its result
    // back to the model. The default is a pool of the model's own; tests
    // pass a runner that runs the work when they say.
    using Runner = std::function<void(std::function<void()> work)>;

    struct Sides {
        AssistSource brief;
        std::optional<AssistSource> draft;
    };

    explicit AssistCheckModel(std::shared_ptr<SessionClock> clock = qtSessionClock(),
                              Runner runner = {}, QObject* parent = nullptr);
    ~AssistCheckModel() override;

    // Published state; `changed` follows every assignment.
    const std::optional<Uuid>& briefChoice() const { return briefChoice_; }
    const std::optional<Uuid>& draftChoice() const { return draftChoice_; }
    const std::optional<AssistCheckReport>& report() const { return report_; }
    bool isChecking() const { return isChecking_; }
    const std::optional<int>& currentResult() const { return currentResult_; }
    int version() const { return version_; }

    // The context the check reads and speaks to (not owned; none: no
    // candidates and nothing spoken).
    void setSurroundings(AssistToolSurroundings* surroundings) { surroundings_ = surroundings; }
    bool isActive() const { return isActive_; }
    void setActive(bool active) { isActive_ = active; }
    void setAnnounceNextResult(bool announce) { announceNextResult_ = announce; }
    // The zone whose days the check counts in; the system's by default.
    void setTimeZone(std::unique_ptr<icu::TimeZone> zone);

    // What the check reads of a source: its text, pages and file name.
    static AssistCheckInput input(const AssistSource& source);

    // The context sources without the assistant's own results.
    std::vector<AssistSource> candidates() const;
    std::optional<Sides> sides() const;
    // The file documents among the candidates besides the brief.
    std::vector<AssistSource> documents(const AssistSource& brief) const;

    void schedule();
    bool isCurrent() const;
    std::unordered_map<Uuid, int, UuidHash> inputRevisions() const;

    std::optional<AssistCheckReport::Result> current() const;
    std::optional<AssistCheckReport::Result> moveToResult(bool backwards);
    std::optional<AssistCheckReport::Evidence> nextEvidence();
    void select(int resultID);
    std::optional<AssistCheckReport::Evidence> evidence(int resultID, int index);

    void chooseBrief(const Uuid& id);
    void chooseDraft(const Uuid& id);
    void swapSides();
    void reset();

  Q_SIGNALS:
    void changed();

  private:
    struct Key {
        Uuid brief;
        int briefRevision = 0;
        std::optional<Uuid> draft;
        std::optional<int> draftRevision;
        std::vector<QString> documents;
        UDate day = 0;
        bool operator==(const Key&) const = default;
    };

    std::optional<Key> wantedKey() const;
    UDate startOfDay(UDate moment) const;
    void cancelRunning();
    void clearReport();
    void apply(std::uint64_t run, const Key& key,
               std::shared_ptr<const ReadCancellation> cancellation,
               std::optional<AssistCheckReport> report);

    std::shared_ptr<SessionClock> clock_;
    Runner runner_;
    std::unique_ptr<icu::TimeZone> zone_;

    std::optional<Uuid> briefChoice_;
    std::optional<Uuid> draftChoice_;
    std::optional<AssistCheckReport> report_;
    bool isChecking_ = false;
    std::optional<int> currentResult_;
    int version_ = 0;

    AssistToolSurroundings* surroundings_ = nullptr;
    bool isActive_ = false;
    std::optional<Key> key_;
    std::unique_ptr<SessionTimer> wait_;
    std::uint64_t run_ = 0;  // the newest check started; older ones are stale
    std::shared_ptr<ReadCancellation> cancellation_ = ReadCancellation::make();
    bool announceNextResult_ = false;
    std::optional<int> currentEvidence_;
    // Last, so it is destroyed first: its end waits for a running check.
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace tarnix::assist
