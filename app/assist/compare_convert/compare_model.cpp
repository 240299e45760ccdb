/*
 * Resolves which two context texts to compare, keeps the comparison in step with them and walks
 * through its changes. Choices, swaps and option changes lead to schedule(), which cancels the
 * previous run and starts the wait; the wait calls startBuild(), the pool builds, and publish()
 * takes the answer back. key_ holds the inputs last scheduled and run_ the one run that may still
 * publish. Code that cancels a run in a live model must also replace or clear key_, or schedule()
 * would take the same inputs for up to date.
 */
#include "assist/compare_convert/compare_model.h"

#include <QCoreApplication>

#include <chrono>

#include "assist/compare_convert/comparison_builder.h"
#include "assist/compare_convert/tool_candidates.h"

namespace tarnix::assist {
namespace {

constexpr std::chrono::milliseconds kWait{120};

AssistComparisonInput inputOf(const AssistSource& source) {
    return {source.id, source.title, source.revision, source.text, source.pages};
}

}  // namespace

AssistCompareModel::AssistCompareModel(std::unique_ptr<AssistToolWait> wait, QThreadPool* pool,
                                       QObject* parent)
    : QObject(parent),
      wait_(wait ? std::move(wait) : std::make_unique<AssistTimerWait>(kWait)),
      pool_(pool ? pool : QThreadPool::globalInstance()) {}

AssistCompareModel::~AssistCompareModel() {
    // A run still going would find the model gone; it need not finish first.
    cancellation_->cancel();
}

std::vector<AssistSource> AssistCompareModel::candidates() const {
    if (!surroundings_) return {};
    return toolCandidates(surroundings_->currentSources());
}

// Resolves the choices against the context as it is now without altering them: a chosen text that
// has left is passed over, and counts again if it returns.
std::optional<AssistCompareModel::Sides> AssistCompareModel::sides() const {
    std::vector<AssistSource> list = candidates();
    if (list.size() < 2) return std::nullopt;
    const auto find = [&](const std::optional<Uuid>& id) -> const AssistSource* {
        if (!id) return nullptr;
        for (const AssistSource& s : list)
            if (s.id == *id) return &s;
        return nullptr;
    };
    const auto lastOtherThan = [&](const AssistSource* other) -> const AssistSource* {
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if (it->id != other->id) return &*it;
        return nullptr;
    };
    const AssistSource* original = find(originalChoice_);
    const AssistSource* changed = find(changedChoice_);
    if (!original && !changed) {
        // Context A, B, C gives original B and changed C. The size check above keeps size() - 2 in
        // range.
        original = &list[list.size() - 2];
        changed = &list.back();
    } else if (!original) {
        original = lastOtherThan(changed);
    } else if (!changed) {
        changed = lastOtherThan(original);
    }
    // Both choices may name the same text, which makes no pair.
    if (!original || !changed || original->id == changed->id) return std::nullopt;
    // The pointers lead into the local list, so the sources are copied out before it goes.
    return Sides{*original, *changed};
}

// Checks against the live sides rather than key_: after an edit key_ holds the old revision until
// schedule() runs, yet the result must already count as outdated.
bool AssistCompareModel::isCurrent() const {
    if (!comparison_ || isComparing_) return false;
    const std::optional<Sides> s = sides();
    if (!s) return false;
    const AssistComparison& c = *comparison_;
    return c.original.sourceID == s->original.id && c.original.revision == s->original.revision &&
           c.changed.sourceID == s->changed.id && c.changed.revision == s->changed.revision &&
           c.options == options_;
}

std::vector<std::pair<Uuid, int>> AssistCompareModel::inputRevisions() const {
    if (!comparison_) return {};
    return {{comparison_->original.sourceID, comparison_->original.revision},
            {comparison_->changed.sourceID, comparison_->changed.revision}};
}

// The sides are read before either choice is set, because the other side is kept from the pair in
// use. With B and C in use, choosing A gives A and C, and choosing C gives C and B. With no pair
// the other choice is cleared.
void AssistCompareModel::chooseOriginal(const Uuid& id) {
    const std::optional<Sides> s = sides();
    std::optional<Uuid> other;
    if (s) other = s->changed.id == id ? s->original.id : s->changed.id;
    setOriginalChoice(id);
    setChangedChoice(other);
    // While the pane is inactive schedule() returns at once, and this stays set for a later call.
    announceNextResult_ = true;
    schedule();
}

void AssistCompareModel::chooseChanged(const Uuid& id) {
    const std::optional<Sides> s = sides();
    std::optional<Uuid> other;
    if (s) other = s->original.id == id ? s->changed.id : s->original.id;
    setChangedChoice(id);
    setOriginalChoice(other);
    announceNextResult_ = true;
    schedule();
}

void AssistCompareModel::swapSides() {
    const std::optional<Sides> s = sides();
    if (!s) return;
    setOriginalChoice(s->changed.id);
    setChangedChoice(s->original.id);
    announceNextResult_ = true;
    schedule();
}

void AssistCompareModel::setOptions(AssistComparison::Options options) {
    if (options == options_) return;
    options_ = options;
    Q_EMIT optionsChanged();
    announceNextResult_ = true;
    schedule();
}

void AssistCompareModel::schedule() {
    if (!isActive_) return;
    const std::optional<Sides> s = sides();
    if (!s) {
        cancelRunning();
        // Without this, the same pair coming back would look up to date and never be compared
        // again.
        key_.reset();
        announceNextResult_ = false;
        if (comparison_) clearComparison();
        return;
    }
    Key key{s->original.id, s->original.revision, s->changed.id, s->changed.revision, options_};
    if (key_ && *key_ == key) {
        // Up to date: not announced again. A run for these inputs still
        // going keeps its pending announcement.
        if (!isComparing_) announceNextResult_ = false;
        return;
    }
    key_ = key;
    // Must come before run_ is read below, since it raises the number, and before
    // setIsComparing(true), since it turns that off.
    cancelRunning();
    if (comparison_) clearComparison();
    setIsComparing(true);
    const std::uint64_t run = run_;
    wait_->start([this, run, a = inputOf(s->original), b = inputOf(s->changed), key]() mutable {
        if (run != run_) return;
        startBuild(run, std::move(a), std::move(b), key);
    });
}

void AssistCompareModel::startBuild(std::uint64_t run, AssistComparisonInput a,
                                    AssistComparisonInput b, Key key) {
    // Taken on the model's thread: cancelRunning() puts another token in the member, so the worker
    // needs its own hold on this run's.
    std::shared_ptr<ReadCancellation> cancellation = cancellation_;
    QPointer<AssistCompareModel> model(this);
    pool_->start([model, run, cancellation, key, a = std::move(a), b = std::move(b)]() mutable {
        AssistComparison::Builder builder(std::move(a), std::move(b), key.options,
                                          AssistComparison::Builder::kModelWorkLimit,
                                          ReadCancellation::poll(cancellation));
        std::optional<AssistComparison> result = builder.build();
        // Posted to the application object because the model may be destroyed while the build
        // runs; the pointer to it is tested only once the call arrives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, run, cancellation, key, result = std::move(result)]() mutable {
                if (model) model->publish(run, cancellation, key, std::move(result));
            },
            Qt::QueuedConnection);
    });
}

void AssistCompareModel::publish(std::uint64_t run,
                                 const std::shared_ptr<ReadCancellation>& cancellation,
                                 const Key& key, std::optional<AssistComparison> result) {
    // An answer can already be queued when its run is cancelled. Returning leaves isComparing_
    // alone, as it may by then belong to a newer run.
    if (run != run_ || cancellation->isCancelled() || !key_ || !(*key_ == key) || !result) return;
    comparison_ = std::move(result);
    Q_EMIT comparisonChanged();
    // The position refers to the replaced list of changes, so it cannot carry over.
    setCurrentChange(std::nullopt);
    setIsComparing(false);
    ++version_;
    Q_EMIT versionChanged();
    if (announceNextResult_) {
        announceNextResult_ = false;
        if (surroundings_) surroundings_->announce(comparison_->summary());
    }
}

void AssistCompareModel::cancelRunning() {
    wait_->stop();
    ++run_;
    cancellation_->cancel();
    // The old worker keeps the cancelled token; the next run needs one that is not cancelled.
    cancellation_ = ReadCancellation::make();
    setIsComparing(false);
}

void AssistCompareModel::clearComparison() {
    comparison_.reset();
    Q_EMIT comparisonChanged();
    setCurrentChange(std::nullopt);
    ++version_;
    Q_EMIT versionChanged();
}

std::optional<AssistComparison::Change> AssistCompareModel::moveToChange(bool backwards) {
    if (!comparison_ || comparison_->changes.empty()) return std::nullopt;
    const int n = int(comparison_->changes.size());
    int next;
    // Adding n keeps the remainder from going negative: with three changes, backwards from 0 gives
    // (0 + 3 - 1) % 3 = 2, and forwards from 2 gives 0.
    if (!currentChange_)
        next = backwards ? n - 1 : 0;
    else
        next = backwards ? (*currentChange_ + n - 1) % n : (*currentChange_ + 1) % n;
    setCurrentChange(next);
    return comparison_->changes[std::size_t(next)];
}

// Turns an id into a position: with ids 1, 2, 3, id 2 makes position 1 current.
void AssistCompareModel::select(int changeID) {
    if (!comparison_) return;
    const auto& changes = comparison_->changes;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        if (changes[k].id == changeID) {
            setCurrentChange(int(k));
            return;
        }
    }
}

void AssistCompareModel::reset() {
    cancelRunning();
    key_.reset();
    setOriginalChoice(std::nullopt);
    setChangedChoice(std::nullopt);
    // May schedule a run if the options differ from the defaults, so the choices and key_ are
    // cleared first and that run compares the default sides.
    setOptions({});
    comparison_.reset();
    Q_EMIT comparisonChanged();
    setCurrentChange(std::nullopt);
    ++version_;
    Q_EMIT versionChanged();
    // Comes last because setOptions() can set it; a run started by the reset is then published
    // without being spoken.
    announceNextResult_ = false;
}

void AssistCompareModel::setOriginalChoice(std::optional<Uuid> id) {
    if (originalChoice_ == id) return;
    originalChoice_ = id;
    Q_EMIT originalChoiceChanged();
}

void AssistCompareModel::setChangedChoice(std::optional<Uuid> id) {
    if (changedChoice_ == id) return;
    changedChoice_ = id;
    Q_EMIT changedChoiceChanged();
}

void AssistCompareModel::setIsComparing(bool value) {
    if (isComparing_ == value) return;
    isComparing_ = value;
    Q_EMIT isComparingChanged();
}

void AssistCompareModel::setCurrentChange(std::optional<int> value) {
    if (currentChange_ == value) return;
    currentChange_ = value;
    Q_EMIT currentChangeChanged();
}

}  // namespace tarnix::assist

#include "moc_compare_model.cpp"
