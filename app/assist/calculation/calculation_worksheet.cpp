/*
 * Keeps a table of amounts in step with the text sources they are read from, lets the user edit
 * that table, and evaluates it on demand. A sync request is counted, then startNextPass, readNext,
 * applyRead and finishPass carry it through: extraction runs on a worker thread, and its results
 * land in `read_` back on the object's own thread. rebuild then merges those records with
 * `entries_`, so user edits survive for amounts whose ids are still there. Editing methods change
 * `entries_` or the split settings and then call bump, because result() recomputes only when
 * `version_` has moved.
 */
#include "assist/calculation/calculation_worksheet.h"

#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <unordered_set>

namespace tarnix::assist {
namespace {

using numeric::Decimal;
using Category = AssistAmount::Category;
using Entry = AssistCalculationEntry;
using Op = Entry::Operation;

// The outputs of the assistant's own tools are never read for amounts.
bool isReadForAmounts(const AssistSource& source) {
    switch (source.kind.kind()) {
        case AssistSourceKind::Case::calculation:
        case AssistSourceKind::Case::comparison:
        case AssistSourceKind::Case::check:
            return false;
        default:
            return true;
    }
}

// Applied when a pass picks its sources and again in isUpToDate. Without it there, a tool output
// would count as never read and isUpToDate would stay false.
std::vector<AssistSource> readable(std::vector<AssistSource> sources) {
    std::erase_if(sources, [](const AssistSource& s) { return !isReadForAmounts(s); });
    return sources;
}

// Builds the unticked row for an amount that has none yet. A subtracted row negates its value, so
// only a positive amount gets that operation: a discount of 5.00 is subtracted and counts as
// −5.00, while one written as −5.00 stays an addition and also counts as −5.00.
Entry rowFor(const AssistAmount& a) {
    Entry e;
    e.id = a.id;
    e.amount = a;
    e.label = a.label;
    e.value = a.value;
    e.currency = a.currency;
    e.fractionDigits = a.fractionDigits;
    const bool positive = !a.value.isNegative() && !a.value.isZero();
    // For table amounts the credit flag alone decides; the category matters only outside a table.
    const bool subtracts =
        a.fromTable ? a.creditRow
                    : (a.category == Category::discount || a.category == Category::payment);
    e.operation = subtracts && positive ? Op::subtract : Op::add;
    return e;
}

// Whether a row's amount may take part in a run that adds up to a stated total.
bool isTerm(Category c) {
    return c == Category::charge || c == Category::tax || c == Category::discount ||
           c == Category::payment || c == Category::previousBalance;
}

// Limits the totals tried in one call over all sources together, not per source.
constexpr int kMaxStatedTotals = 6;
// Longest run that may be ticked. It stays below kDistanceWeight, so run length cannot outweigh
// even one row of distance.
constexpr int kMaxRunTerms = 400;
// Added to the distance of a run that ends below its total, so a run above the total wins unless
// it is more than 10000 rows away.
constexpr int kAfterTotal = 10000;
constexpr int kDistanceWeight = 1000;

}  // namespace

const QString AssistCalculationWorksheet::kSplitMessage =
    u"Split needs a whole number of people from 1 to "_qs + QString::number(kMaxPeople) + u'.';

AssistCalculationWorksheet::AssistCalculationWorksheet(QLocale locale, QObject* parent)
    : AssistCalculationWorksheet(std::move(locale), &AmountExtractor::extract, parent) {}

AssistCalculationWorksheet::AssistCalculationWorksheet(QLocale locale, Extract extract,
                                                       QObject* parent)
    : QObject(parent), locale_(std::move(locale)), extract_(std::move(extract)) {
    // One read at a time; a cancelled one still winding down delays the next.
    pool_.setMaxThreadCount(1);
}

// Cancelling first lets a running read stop early; the wait then blocks until the worker is done.
AssistCalculationWorksheet::~AssistCalculationWorksheet() {
    readCancelled_->cancel();
    pool_.waitForDone();
}

// ---- small setters

void AssistCalculationWorksheet::bump() {
    // `version_` is the key of the cached result. A change to the rows, the people or the share
    // spec that skips this call leaves result() returning the old calculation.
    ++version_;
    Q_EMIT versionChanged();
}

void AssistCalculationWorksheet::setReading(bool reading) {
    if (isReading_ == reading) return;
    isReading_ = reading;
    Q_EMIT isReadingChanged();
}

// Replaces the whole vector, so pointers from find() and references into `entries_` are dead
// afterwards. It does not raise the version; callers do that once their other fields agree.
void AssistCalculationWorksheet::setEntries(std::vector<Entry> entries) {
    entries_ = std::move(entries);
    Q_EMIT entriesChanged();
}

void AssistCalculationWorksheet::setShown(bool shown) {
    if (isShown_ == shown) return;
    isShown_ = shown;
    Q_EMIT isShownChanged();
}

void AssistCalculationWorksheet::setMessage(std::optional<QString> message) {
    if (message_ == message) return;
    message_ = std::move(message);
    Q_EMIT messageChanged();
}

void AssistCalculationWorksheet::clearEditRequest() {
    if (!editRequest_) return;
    editRequest_.reset();
    Q_EMIT editRequestChanged();
}

// The pointer leads into `entries_` and holds only until rows are added, removed or replaced. An
// unknown id gives null, which the editing methods treat as nothing to do.
AssistCalculationEntry* AssistCalculationWorksheet::find(const QString& id) {
    for (auto& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

// ---- reading

void AssistCalculationWorksheet::scheduleSync() {
    // Counted here and not in the timer callback, so isUpToDate is already false when this call
    // returns.
    ++pendingPasses_;
    // Returns at once; the pass starts from the event loop, after any pass
    // that is still running.
    QTimer::singleShot(0, this, [this] { startNextPass(); });
}

std::vector<AssistSource> AssistCalculationWorksheet::sourcesNow(
    const std::vector<AssistSource>& fallback) const {
    return surroundings_ ? surroundings_->currentSources() : fallback;
}

// Starts waiting passes until one has something to read. A pass with nothing to read finishes
// inside the loop and the next follows; otherwise `pass_` stays set, which ends the loop, and
// readNext or applyRead calls back here when that pass is over.
void AssistCalculationWorksheet::startNextPass() {
    while (!pass_ && pendingPasses_ > 0) {
        --pendingPasses_;
        if (!surroundings_) continue;
        Pass pass;
        pass.sources = readable(surroundings_->currentSources());
        std::unordered_set<Uuid, UuidHash> kept;
        for (const auto& s : pass.sources) kept.insert(s.id);
        // Forgets sources that are gone, so one that returns later is read afresh even at the same
        // revision.
        std::erase_if(read_, [&](const auto& item) { return !kept.contains(item.first); });
        pass.generation = generation_;
        pass.cancellation = readCancelled_;
        for (const auto& s : pass.sources) {
            const auto it = read_.find(s.id);
            if (it == read_.end() || it->second.revision != s.revision) pass.toRead.push_back(s);
        }
        // Must be stored before finishPass or readNext runs, as both work on `pass_`.
        pass_ = std::move(pass);
        if (pass_->toRead.empty()) {
            finishPass();
        } else {
            setReading(true);
            readNext();
        }
    }
}

// Needs a running pass. It starts the read at `next` and returns; applyRead advances `next` and
// calls it again, so sources are read one by one until the list is used up.
void AssistCalculationWorksheet::readNext() {
    if (pass_->next == pass_->toRead.size()) {
        finishPass();
        startNextPass();
        return;
    }
    const AssistSource& source = pass_->toRead[pass_->next];
    auto* watcher = new QFutureWatcher<std::optional<AmountExtractor::Extraction>>(this);
    // Copied now because the pass may have been reset or replaced by the time the read finishes.
    const int generation = pass_->generation;
    const int revision = source.revision;
    // Connected before setFuture so that a read which finishes at once is not missed. With `this`
    // as context, the handler runs on the worksheet's thread and may touch its state.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, revision] {
        auto extraction = watcher->result();
        watcher->deleteLater();
        // A reset dropped the pass this read belonged to.
        if (!pass_ || pass_->generation != generation) return;
        applyRead(std::move(extraction), revision);
    });
    // The worker gets its own copies of the reader, text, pages and locale, so it never touches
    // `pass_`, which the main thread may drop meanwhile. The poll comes from the pass's own
    // cancellation object, which reset() cancels before putting a new one in `readCancelled_`.
    watcher->setFuture(QtConcurrent::run(
        &pool_, [extract = extract_, text = source.text,
                 pages = source.pages.value_or(std::vector<AssistPageSpan>{}), locale = locale_,
                 poll = ReadCancellation::poll(pass_->cancellation)] {
            return extract(text, pages, locale, poll);
        }));
}

void AssistCalculationWorksheet::applyRead(std::optional<AmountExtractor::Extraction> extraction,
                                           int revision) {
    Pass& pass = *pass_;
    // A read without a result ends the whole pass and leaves the rows as they are. Records stored
    // earlier in the pass stay in `read_`, and the sources not reached are picked up by a later
    // pass.
    if (generation_ != pass.generation || !extraction) {
        pass_.reset();
        setReading(false);
        Q_EMIT passFinished();
        startNextPass();
        return;
    }
    const AssistSource& readSource = pass.toRead[pass.next++];
    // The sources are looked up again because they may have changed while the worker ran. A
    // vanished source loses its record. One with a newer revision keeps its old record, whose
    // revision no longer matches, so the next pass reads it again.
    const auto now = sourcesNow(pass.sources);
    const auto found = std::find_if(now.begin(), now.end(),
                                    [&](const AssistSource& s) { return s.id == readSource.id; });
    if (found == now.end()) {
        read_.erase(readSource.id);
    } else if (found->revision == revision) {
        const auto before = read_.find(found->id);
        if (before != read_.end()) {
            // Only a source that was read before can have rows the user ticked or corrected. Its
            // title is kept for the message finishPass shows.
            const bool touched = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
                return e.amount && e.amount->sourceID == found->id &&
                       (e.included || !(e.value == e.amount->value) ||
                        e.currency != e.amount->currency);
            });
            if (touched) pass.changedTitles.push_back(found->title);
        }
        Record record;
        record.revision = revision;
        record.amounts = AmountExtractor::amounts(*found, *extraction, amountCounter_);
        if (extraction->period)
            record.period = AssistStatedPeriod{found->id, found->title, extraction->period->page,
                                               extraction->period->line, extraction->period->text};
        record.truncated = extraction->truncated;
        for (const AmountExtractor::Found& f : extraction->tooLong)
            record.tooLong.push_back(found->title +
                                     (f.page ? u", page "_qs + QString::number(*f.page)
                                             : u", line "_qs + QString::number(f.line)) +
                                     u": "_qs + AmountExtractor::tooLongText(f.raw) +
                                     u", so it is not listed."_qs);
        read_[found->id] = std::move(record);
    }
    readNext();
}

// Takes the pass out of `pass_` first, so slots run by the signals below find no pass running.
// Sources are fetched once more, and one that appeared during the pass has no record yet and is
// left out of `order_` until it is read.
void AssistCalculationWorksheet::finishPass() {
    Pass pass = std::move(*pass_);
    pass_.reset();
    setReading(false);
    const auto now = readable(sourcesNow(pass.sources));
    std::unordered_set<Uuid, UuidHash> kept;
    for (const auto& s : now) kept.insert(s.id);
    std::erase_if(read_, [&](const auto& item) { return !kept.contains(item.first); });
    order_.clear();
    for (const auto& s : now)
        if (read_.contains(s.id)) order_.push_back(s.id);
    rebuild();
    if (!pass.changedTitles.empty()) {
        std::vector<QString> quoted;
        for (const auto& t : pass.changedTitles) quoted.push_back(u"“"_qs + t + u"”"_qs);
        setMessage(AssistCalculator::list(quoted) + u" changed, so "_qs +
                   (quoted.size() == 1 ? u"its"_qs : u"their"_qs) +
                   u" amounts were read again. Tick the ones to include again."_qs);
    }
    Q_EMIT passFinished();
}

// Puts the rows in source order, then the typed rows in their existing order. A row whose amount
// id is still present is copied with its tick, operation and correction; other amounts start from
// rowFor.
void AssistCalculationWorksheet::rebuild() {
    // Points into `entries_`, so the rows must be copied out before setEntries replaces the
    // vector.
    std::unordered_map<QString, const Entry*> current;
    for (const auto& e : entries_) current.emplace(e.id, &e);
    std::vector<Entry> rows;
    std::vector<AssistStatedPeriod> periods;
    for (const Uuid& id : order_) {
        const Record& record = read_.at(id);
        for (const auto& a : record.amounts) {
            const auto it = current.find(a.id);
            rows.push_back(it != current.end() ? *it->second : rowFor(a));
        }
        if (record.period) periods.push_back(*record.period);
    }
    for (const auto& e : entries_)
        if (e.isManual()) rows.push_back(e);
    setEntries(std::move(rows));
    if (periods != periods_) {
        periods_ = std::move(periods);
        Q_EMIT periodsChanged();
    }
    if (selectedID_ && !find(*selectedID_)) {
        selectedID_.reset();
        Q_EMIT selectedIDChanged();
    }
    bump();
}

// The title is taken from the first amount, so a source that yielded no amounts does not appear.
std::vector<QString> AssistCalculationWorksheet::truncatedSources() const {
    std::vector<QString> out;
    for (const Uuid& id : order_) {
        const Record& record = read_.at(id);
        if (record.truncated && !record.amounts.empty())
            out.push_back(record.amounts.front().sourceTitle);
    }
    return out;
}

std::vector<QString> AssistCalculationWorksheet::tooLongAmounts() const {
    std::vector<QString> out;
    for (const Uuid& id : order_) {
        const Record& record = read_.at(id);
        out.insert(out.end(), record.tooLong.begin(), record.tooLong.end());
    }
    return out;
}

// ---- editing

void AssistCalculationWorksheet::select(const std::optional<QString>& id) {
    // The id is not checked against the rows; rebuild clears a selection that matches none.
    if (selectedID_ == id) return;
    selectedID_ = id;
    Q_EMIT selectedIDChanged();
}

void AssistCalculationWorksheet::toggleIncluded(const QString& id) {
    Entry* e = find(id);
    if (!e) return;
    e->included = !e->included;
    Q_EMIT entriesChanged();
    bump();
}

void AssistCalculationWorksheet::setOperation(const QString& id, Op operation) {
    Entry* e = find(id);
    if (!e) return;
    e->operation = operation;
    Q_EMIT entriesChanged();
    bump();
}

// Removes ticks only; corrections, operations and typed rows stay.
void AssistCalculationWorksheet::clearTicks() {
    for (auto& e : entries_) e.included = false;
    Q_EMIT entriesChanged();
    bump();
}

// Without surroundings there are no sources to compare, so the answer depends only on whether a
// pass runs or waits.
bool AssistCalculationWorksheet::isUpToDate() const {
    if (pass_ || pendingPasses_ > 0) return false;
    for (const AssistSource& source : readable(sourcesNow({}))) {
        const auto it = read_.find(source.id);
        if (it == read_.end() || it->second.revision != source.revision) return false;
    }
    return true;
}

bool AssistCalculationWorksheet::hasIncluded() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) { return e.included; });
}

// Also clears the placeholder and the selection when they name the removed row, so neither refers
// to a row that no longer exists.
void AssistCalculationWorksheet::removeRows(const QString& id) {
    std::erase_if(entries_, [&](const Entry& e) { return e.id == id; });
    Q_EMIT entriesChanged();
    if (placeholderID_ == id) placeholderID_.reset();
    if (selectedID_ == id) {
        selectedID_.reset();
        Q_EMIT selectedIDChanged();
    }
    bump();
}

// Read rows are refused: their amount is still in `read_`, so the next rebuild would bring them
// back.
void AssistCalculationWorksheet::removeManual(const QString& id) {
    if (std::none_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.id == id && e.isManual(); }))
        return;
    removeRows(id);
}

// Restores what the source said about value, currency and digits, and makes an ambiguity note show
// again. The tick and the operation are kept.
void AssistCalculationWorksheet::revert(const QString& id) {
    Entry* e = find(id);
    if (!e) return;
    if (e->amount) {
        e->value = e->amount->value;
        e->currency = e->amount->currency;
        e->fractionDigits = e->amount->fractionDigits;
        e->confirmed = false;
        Q_EMIT entriesChanged();
    }
    bump();
}

// Returns nothing on success and also for an unknown id. A refused text returns before the row or
// the placeholder changes, so the user can simply type again.
std::optional<QString> AssistCalculationWorksheet::correct(const QString& id,
                                                           const QString& typed) {
    Entry* e = find(id);
    if (!e) return std::nullopt;
    bool tooLong = false;
    const auto parsed = AmountExtractor::parseTyped(typed, locale_, &tooLong);
    // An amount too long to hold is refused for what it is, not as no amount.
    if (!parsed && tooLong)
        return AmountExtractor::tooLongText(typed.trimmed()) + u". Type a shorter amount."_qs;
    if (e->amount) {
        if (!parsed) return u"“"_qs + typed + u"” isn't an amount. Type a number such as 96.40."_qs;
        e->value = parsed->value;
        // Text without a currency keeps the row's own: typing 96.40 over a EUR amount leaves it in
        // EUR.
        if (parsed->currency) e->currency = parsed->currency;
        e->fractionDigits = parsed->fractionDigits;
        // Set even when the typed value equals the one read, which is how a user settles an
        // ambiguous amount without changing it.
        e->confirmed = true;
        e->included = true;
    } else {
        // Remembered before the placeholder is cleared, because a currency is assumed only on the
        // first entry of a typed row, not on later edits.
        const bool wasPlaceholder = placeholderID_ == id;
        if (!parsed) return u"Type a label and an amount, for example “Gas 45.20”."_qs;
        if (wasPlaceholder) placeholderID_.reset();
        // The distinct currencies of the other ticked rows. With two EUR rows ticked, a new row
        // typed without a currency takes EUR; with one EUR and one USD row the choice is unclear
        // and it gets none.
        std::vector<QString> others;
        for (const auto& other : entries_)
            if (&other != e && other.included && other.currency &&
                std::find(others.begin(), others.end(), *other.currency) == others.end())
                others.push_back(*other.currency);
        if (!parsed->label.isEmpty()) e->label = parsed->label;
        if (parsed->currency) {
            e->currency = parsed->currency;
            e->currencyAssumed = false;
        } else if (wasPlaceholder && others.size() == 1) {
            e->currency = others.front();
            e->currencyAssumed = true;
        }
        e->value = parsed->value;
        e->fractionDigits = parsed->fractionDigits;
        e->included = true;
    }
    Q_EMIT entriesChanged();
    bump();
    return std::nullopt;
}

QString AssistCalculationWorksheet::addPlaceholder() {
    if (placeholderID_) removeManual(*placeholderID_);
    // The counter is not set back by reset(), so an id is not given out twice in the worksheet's
    // lifetime.
    const QString id = u"M"_qs + QString::number(++manualCounter_);
    Entry e;
    e.id = id;
    e.label = u"Amount you entered"_qs;
    entries_.push_back(std::move(e));
    Q_EMIT entriesChanged();
    // Until correct() accepts an amount, this marks the row as one that discardPlaceholder may
    // remove.
    placeholderID_ = id;
    select(id);
    editRequest_ = id;
    Q_EMIT editRequestChanged();
    bump();
    return id;
}

void AssistCalculationWorksheet::discardPlaceholder() {
    if (placeholderID_) {
        // Copied out because removeManual takes a reference and still uses it after the
        // placeholder is cleared.
        const QString id = *placeholderID_;
        placeholderID_.reset();
        removeManual(id);
    }
    clearEditRequest();
}

void AssistCalculationWorksheet::setPeople(int people) {
    // Out-of-range numbers are pulled in, not refused: 0 becomes 1 and 150 becomes 99.
    const int clamped = std::clamp(people, 1, kMaxPeople);
    if (clamped == people_) return;
    people_ = clamped;
    Q_EMIT peopleChanged();
    bump();
}

void AssistCalculationWorksheet::setShareSpec(const QString& spec) {
    const QString trimmed = spec.trimmed();
    if (trimmed == shareSpec_) return;
    shareSpec_ = trimmed;
    Q_EMIT shareSpecChanged();
    bump();
}

void AssistCalculationWorksheet::clearSplitMessage() {
    // Recognised by its text, so a message about something else, such as changed sources, is left
    // standing.
    if (message_ == kSplitMessage) setMessage(std::nullopt);
}

// Looks for consecutive terms of one source whose signed values add up to a total stated in that
// source, and ticks them. Corrected values and chosen operations count; present ticks do not. The
// first total with a fitting run wins, and the search ends there.
AssistCalculationWorksheet::MatchOutcome AssistCalculationWorksheet::matchStatedTotal() {
    int taken = 0;
    for (const Uuid& sourceID : order_) {
        std::vector<std::size_t> rows;  // indexes into entries_
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].amount && entries_[i].amount->sourceID == sourceID) rows.push_back(i);
        // Totals with due wording are tried before the others, and within each group the one
        // lowest in the source comes first.
        std::vector<std::size_t> due, others;  // positions among `rows`, last first
        for (std::size_t p = rows.size(); p-- > 0;) {
            const Entry& e = entries_[rows[p]];
            if (e.amount->category != Category::total) continue;
            (AmountExtractor::hasDueWords(e.label) ? due : others).push_back(p);
        }
        due.insert(due.end(), others.begin(), others.end());
        for (const std::size_t s : due) {
            if (++taken > kMaxStatedTotals) break;
            const Entry& stated = entries_[rows[s]];
            std::vector<std::size_t> terms;  // positions among `rows`
            for (std::size_t p = 0; p < rows.size(); ++p) {
                const Entry& e = entries_[rows[p]];
                // Only terms in the total's currency are summed; an unknown currency matches only
                // another unknown one.
                if (isTerm(e.amount->category) && e.currency == stated.currency) terms.push_back(p);
            }
            if (terms.size() < 2) continue;
            // `sums[u]` is the sum of the first u terms, so terms u to k−1 add up to `sums[k] -
            // sums[u]`. For 10, 20, −5 and a total of 25 the sums are 0, 10, 30, 25; at k = 3 the
            // search is for 25 − 25 = 0, found at u = 0, so all three terms form the run.
            std::vector<Decimal> sums{Decimal()};
            for (const std::size_t p : terms)
                sums.push_back(sums.back() + entries_[rows[p]].signedValue());
            // The positions of each running sum, ascending. For an end k the
            // distance depends on k alone, so its best start is the smallest
            // u in range with S(u) = S(k) − total: the longest run.
            std::unordered_map<Decimal, std::vector<std::size_t>> at;
            for (std::size_t u = 0; u < sums.size(); ++u) at[sums[u]].push_back(u);
            std::optional<std::pair<std::size_t, std::size_t>> best;  // u, k
            long long bestScore = 0;
            const long long sPos = static_cast<long long>(s);
            for (std::size_t k = 2; k <= terms.size(); ++k) {
                const auto found = at.find(sums[k] - stated.value);
                if (found == at.end()) continue;
                // Keeps the run between 2 and kMaxRunTerms terms: at k = 450 the start u must lie
                // from 50 to 448.
                const std::size_t lowest = k > kMaxRunTerms ? k - kMaxRunTerms : 0;
                const auto u = std::lower_bound(found->second.begin(), found->second.end(), lowest);
                if (u == found->second.end() || *u > k - 2) continue;
                const long long p = static_cast<long long>(terms[k - 1]);
                // Measured from the run's last term to the total. With the total at position 5, a
                // run ending at 4 has distance 1 and one ending at 6 has 10001.
                const long long distance = p < sPos ? sPos - p : p - sPos + kAfterTotal;
                const long long score = static_cast<long long>(k - *u) - kDistanceWeight * distance;
                // Ties keep the earlier run.
                if (!best || score > bestScore) {
                    best = std::pair(*u, k);
                    bestScore = score;
                }
            }
            if (!best) continue;
            std::unordered_set<std::size_t> inRun;
            for (std::size_t t = best->first; t < best->second; ++t) inRun.insert(rows[terms[t]]);
            // Copied before the signals, since a slot may change `entries_` and leave `stated`
            // dangling.
            const AssistAmount total = *stated.amount;
            // Every row of this source is set, so earlier ticks outside the run, and one on the
            // total itself, are removed. Rows of other sources and typed rows keep theirs.
            for (const std::size_t i : rows) entries_[i].included = inRun.contains(i);
            Q_EMIT entriesChanged();
            bump();
            return MatchOutcome::matched(static_cast<int>(inRun.size()), total);
        }
    }
    return taken == 0 ? MatchOutcome::noStatedTotal() : MatchOutcome::noMatch(taken);
}

// The reference points into the cache and is good only until a call after a version change
// computes a new result.
const AssistCalculationResult& AssistCalculationWorksheet::result() {
    if (!cachedResult_ || cachedResult_->first != version_)
        cachedResult_.emplace(version_,
                              AssistCalculator::evaluate(entries_, people_, shareSpec_, locale_));
    return cachedResult_->second;
}

std::optional<QString> AssistCalculationWorksheet::copyText() {
    const AssistCalculationResult& r = result();
    if (r.lines.empty()) return std::nullopt;
    std::unordered_set<Uuid, UuidHash> sources;
    for (const auto& line : r.lines)
        if (line.amount) sources.insert(line.amount->sourceID);
    // Only periods of sources with a ticked row are quoted, so the text names no period for a
    // source it does not use.
    std::vector<AssistStatedPeriod> periods;
    for (const auto& p : periods_)
        if (sources.contains(p.sourceID)) periods.push_back(p);
    QString text = AssistCalculator::text(r, periods, locale_);
    // A total is read with what it left out.
    for (const QString& line : tooLongAmounts()) text += u'\n' + line;
    return text;
}

// Gives the revision the ticked amounts were read at, which may be older than the source is now.
// Typed rows have no source and add nothing.
std::unordered_map<Uuid, int, UuidHash> AssistCalculationWorksheet::inputRevisions() const {
    std::unordered_map<Uuid, int, UuidHash> out;
    for (const auto& e : entries_)
        if (e.included && e.amount) out[e.amount->sourceID] = e.amount->sourceRevision;
    return out;
}

// Returns the worksheet to its empty state. A timer still queued finds no pending pass and does
// nothing, and a read still running is dropped by the generation check in its handler.
void AssistCalculationWorksheet::reset() {
    pendingPasses_ = 0;
    pass_.reset();
    readCancelled_->cancel();
    // A new object is needed because later passes share it; with the cancelled one their reads
    // would be told to stop from the start.
    readCancelled_ = ReadCancellation::make();
    ++generation_;
    setEntries({});
    if (!periods_.empty()) {
        periods_.clear();
        Q_EMIT periodsChanged();
    }
    read_.clear();
    order_.clear();
    if (people_ != 1) {
        people_ = 1;
        Q_EMIT peopleChanged();
    }
    if (!shareSpec_.isEmpty()) {
        shareSpec_.clear();
        Q_EMIT shareSpecChanged();
    }
    placeholderID_.reset();
    clearEditRequest();
    select(std::nullopt);
    setMessage(std::nullopt);
    setShown(false);
    setReading(false);
    bump();
}

}  // namespace tarnix::assist

#include "moc_calculation_worksheet.cpp"
