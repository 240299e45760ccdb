// The state of the assistant's Compare pane: which two texts of the context
// are compared (the original and the changed one), with which options, the
// latest exact comparison of them, whether one is being computed, and the
// current change.
//
// While the pane is shown (`isActive`), `schedule()` brings the comparison up
// to date: a change of the inputs (source ids, their revisions, the options)
// drops the outdated comparison at once, waits 120 ms so that a burst of
// edits leads to one run, then builds the comparison on the given thread pool
// from copies of the two texts, sharing only the run's `ReadCancellation`.
// The answer comes back to the main thread by a queued call and is published
// only while the model exists, its run was not cancelled and the inputs are
// still the same; `version` then rises. A result the user asked for (a
// choice, a swap, an option, the pane shown) is announced once.
//
// A main-thread QObject: every published field has a change signal.
#pragma once

#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "assist/common/read_cancellation.h"
#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/text_lines.h"
#include "assist/compare_convert/tool_wait.h"
#include "assist/sources/assist_source.h"
#include "assist/sources/tool_surroundings.h"

namespace tarnix::assist {

class AssistCompareModel final : public QObject {
    Q_OBJECT

  public:
    struct Sides {
        AssistSource original;
        AssistSource changed;
    };

    // The wait before a run (a 120 ms timer when none is given) and the pool
    // the builder runs on (the global one when none is given).
    explicit AssistCompareModel(std::unique_ptr<AssistToolWait> wait = nullptr,
                                QThreadPool* pool = nullptr, QObject* parent = nullptr);
    ~AssistCompareModel() override;

    // Published fields.
    const std::optional<Uuid>& originalChoice() const { return originalChoice_; }
    const std::optional<Uuid>& changedChoice() const { return changedChoice_; }
    const AssistComparison::Options& options() const { return options_; }
    const std::optional<AssistComparison>& comparison() const { return comparison_; }
    bool isComparing() const { return isComparing_; }
    // Position in `comparison()->changes`, not a change id.
    std::optional<int> currentChange() const { return currentChange_; }
    // Rises by one each time `comparison` is replaced or cleared.
    std::uint64_t version() const { return version_; }

    // What the controller supplies.
    // The context the model compares and speaks to (not owned; none: no
    // candidates and nothing spoken).
    void setSurroundings(AssistToolSurroundings* surroundings) { surroundings_ = surroundings; }
    void setActive(bool active) { isActive_ = active; }
    bool isActive() const { return isActive_; }
    void setAnnounceNextResult(bool value) { announceNextResult_ = value; }
    bool announceNextResult() const { return announceNextResult_; }

    // The context's texts without the results of the assistant's own tools
    // (calculations, comparisons, requirements checks), in context order.
    std::vector<AssistSource> candidates() const;
    // The two texts in use: the chosen ones, else the last two of the context.
    std::optional<Sides> sides() const;
    // A comparison of exactly the current sides, revisions and options.
    bool isCurrent() const;
    // The compared sources' ids with the revisions compared; empty without a
    // comparison.
    std::vector<std::pair<Uuid, int>> inputRevisions() const;

    // A choice from a pop-up menu; choosing the other side's text swaps them.
    void chooseOriginal(const Uuid& id);
    void chooseChanged(const Uuid& id);
    void swapSides();
    // A different value schedules a comparison to announce; the same does nothing.
    void setOptions(AssistComparison::Options options);
    // Any time, as often as the caller likes.
    void schedule();
    // The next (or previous) change, wrapping; nothing without changes.
    std::optional<AssistComparison::Change> moveToChange(bool backwards);
    // Makes the change with this id current; an unknown id changes nothing.
    void select(int changeID);
    // Back to the initial state, apart from what the controller supplies.
    void reset();

  Q_SIGNALS:
    void originalChoiceChanged();
    void changedChoiceChanged();
    void optionsChanged();
    void comparisonChanged();
    void isComparingChanged();
    void currentChangeChanged();
    void versionChanged();

  private:
    struct Key {
        Uuid original;
        int originalRevision = 0;
        Uuid changed;
        int changedRevision = 0;
        AssistComparison::Options options;
        bool operator==(const Key&) const = default;
    };

    void cancelRunning();
    void clearComparison();
    void startBuild(std::uint64_t run, AssistComparisonInput a, AssistComparisonInput b, Key key);
    void publish(std::uint64_t run, const std::shared_ptr<ReadCancellation>& cancellation,
                 const Key& key, std::optional<AssistComparison> result);
    void setOriginalChoice(std::optional<Uuid> id);
    void setChangedChoice(std::optional<Uuid> id);
    void setIsComparing(bool value);
    void setCurrentChange(std::optional<int> value);

    std::unique_ptr<AssistToolWait> wait_;
    QThreadPool* pool_;

    std::optional<Uuid> originalChoice_;
    std::optional<Uuid> changedChoice_;
    AssistComparison::Options options_;
    std::optional<AssistComparison> comparison_;
    bool isComparing_ = false;
    std::optional<int> currentChange_;
    std::uint64_t version_ = 0;

    AssistToolSurroundings* surroundings_ = nullptr;
    bool isActive_ = false;
    std::optional<Key> key_;
    // Rises whenever the scheduled or running run is cancelled: a wait or an
    // answer of an older run finds it changed and does nothing.
    std::uint64_t run_ = 0;
    std::shared_ptr<ReadCancellation> cancellation_ = ReadCancellation::make();
    bool announceNextResult_ = false;
};

}  // namespace tarnix::assist
