/*
 * Turns the sources in the current context into a brief and a draft, and keeps a check report in
 * step with them. schedule() asks sides() for the pair, condenses the inputs into a Key, and
 * starts a delayed check when that key differs from key_. The work runs on copies through runner_
 * and posts its report back to apply(), which compares run number, cancellation flag and key
 * before storing it. Stepping through results and evidence then works on the stored report by
 * index. Methods that change the choice read sides() first, store both ids and end in schedule().
 */
#include "assist/check/check_model.h"

#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <unicode/gregocal.h>

#include "assist/check/check_pattern.h"
#include "assist/check/draft_checker.h"

namespace tarnix::assist {

using namespace check_rules;

namespace {

// Counted from the last change of the key: schedule() replaces the timer when the inputs differ
// and leaves it running when they are the same.
constexpr std::chrono::milliseconds kWait(120);

// Whole words only, so "Brief 2" matches and "Briefing" does not. The pattern is compiled once, on
// first use.
const CheckPattern& briefTitle() {
    static const CheckPattern p(
        uR"(\b(brief|requirements?|instructions?|criteria|guidelines?|rubric|specification|spec|task|assignment|job description|call for|tender|checklist)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Works as a veto in sides(): "Final task brief" matches briefTitle() too, but is passed over as a
// brief because it also looks like a draft. The last alternative takes numbered names such as
// "v2".
const CheckPattern& draftTitle() {
    static const CheckPattern p(uR"(\b(draft|submission|answer|response|final|version|v\d+)\b)",
                                CheckPattern::Case::insensitive);
    return p;
}

std::optional<QString> fileNameOf(const AssistSource& source) {
    if (source.kind.kind() != AssistSourceKind::Case::document) return std::nullopt;
    return QFileInfo(source.kind.url().toLocalFile()).fileName();
}

}  // namespace

// The fields are given by position, so their order here has to follow the declaration of
// AssistCheckInput.
AssistCheckInput AssistCheckModel::input(const AssistSource& s) {
    return {s.id, s.title, s.revision, s.text, s.pages, s.pageCount, fileNameOf(s)};
}

AssistCheckModel::AssistCheckModel(std::shared_ptr<SessionClock> clock, Runner runner,
                                   QObject* parent)
    : QObject(parent),
      clock_(std::move(clock)),
      runner_(std::move(runner)),
      zone_(icu::TimeZone::createDefault()) {
    if (!runner_) {
        // A pool of its own with one worker: a superseded check that has not
        // seen its cancel yet never holds a thread the rest of the program
        // needs, and the model's end waits for it.
        pool_ = std::make_unique<QThreadPool>();
        pool_->setMaxThreadCount(1);
        // The lambda keeps a bare pointer to the pool, which the model owns. A runner passed in by
        // the caller leaves pool_ null, so nothing here waits for its work; the caller has to see
        // that such work does not run after the model is gone, since it posts to the model.
        runner_ = [pool = pool_.get()](std::function<void()> work) {
            (void)QtConcurrent::run(pool, std::move(work));
        };
    }
}

// Setting the flag first lets a running check stop early. Then pool_ is destroyed and waits for it
// while the other members and the QObject base still exist, so a result posted at that moment
// still has a receiver.
AssistCheckModel::~AssistCheckModel() {
    cancellation_->cancel();
}

// A null zone is ignored because startOfDay() and schedule() dereference zone_. Nothing is
// rechecked here; a different day shows up at the next schedule() or isCurrent().
void AssistCheckModel::setTimeZone(std::unique_ptr<icu::TimeZone> zone) {
    if (zone) zone_ = std::move(zone);
}

std::vector<AssistSource> AssistCheckModel::candidates() const {
    std::vector<AssistSource> out;
    if (!surroundings_) return out;
    for (AssistSource& s : surroundings_->currentSources()) {
        const auto k = s.kind.kind();
        // Results made by the assistant are left out, or an earlier check could be picked as the
        // brief or draft of the next one.
        if (k == AssistSourceKind::Case::calculation || k == AssistSourceKind::Case::comparison ||
            k == AssistSourceKind::Case::check)
            continue;
        out.push_back(std::move(s));
    }
    return out;
}

// An explicit choice wins while its source is in the context. Otherwise the brief is the first
// source whose title reads like a brief and not like a draft, or failing that the first source;
// the draft is the last source that is not the brief. With "Notes", "Final task brief",
// "Assignment", the brief is "Assignment" and the draft, searched from the end, is "Final task
// brief".
std::optional<AssistCheckModel::Sides> AssistCheckModel::sides() const {
    const std::vector<AssistSource> all = candidates();
    if (all.empty()) return std::nullopt;
    // A choice whose source has left the context gives null and counts as no choice, though the
    // stored id stays and applies again if the source returns. The pointers refer into `all`, so
    // they are good only inside this method.
    const auto byID = [&](const std::optional<Uuid>& id) -> const AssistSource* {
        if (!id) return nullptr;
        for (const AssistSource& s : all)
            if (s.id == *id) return &s;
        return nullptr;
    };
    const AssistSource* chosenDraft = byID(draftChoice_);
    const AssistSource* brief = byID(briefChoice_);
    if (!brief) {
        std::vector<const AssistSource*> others;
        // The chosen draft cannot also become the guessed brief. If it is the sole source,
        // `others` is empty and there are no sides at all.
        for (const AssistSource& s : all)
            if (!chosenDraft || s.id != chosenDraft->id) others.push_back(&s);
        for (const AssistSource* s : others)
            if (briefTitle().search(s->title) && !draftTitle().search(s->title)) {
                brief = s;
                break;
            }
        if (!brief && !others.empty()) brief = others.front();
        if (!brief) return std::nullopt;
    }
    Sides sides{*brief, std::nullopt};
    // When both choices name the same source, the brief keeps it and the draft is picked again
    // from the end of the list.
    if (chosenDraft && chosenDraft->id != brief->id) {
        sides.draft = *chosenDraft;
    } else {
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->id != brief->id) {
                sides.draft = *it;
                break;
            }
    }
    return sides;
}

// The draft is included when it is a file itself. The order is that of the context, and it matters
// because Key compares the names as a list.
std::vector<AssistSource> AssistCheckModel::documents(const AssistSource& brief) const {
    std::vector<AssistSource> out;
    for (AssistSource& s : candidates())
        if (s.id != brief.id && s.kind.kind() == AssistSourceKind::Case::document)
            out.push_back(std::move(s));
    return out;
}

// Reads year, month and day in zone_, clears the calendar so that hours down to milliseconds drop
// to zero, and sets the date again: 10:00 on 14 March becomes 00:00 on 14 March. The month goes
// back as it was read, counted from 0. If ICU fails, the moment itself is returned.
UDate AssistCheckModel::startOfDay(UDate moment) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone_, status);
    calendar.setTime(moment, status);
    const int y = calendar.get(UCAL_YEAR, status);
    const int m = calendar.get(UCAL_MONTH, status);
    const int d = calendar.get(UCAL_DATE, status);
    calendar.clear();
    calendar.set(y, m, d);
    const UDate start = calendar.getTime(status);
    return U_SUCCESS(status) ? start : moment;
}

// Holds what makes a report outdated. Text is compared through its revision, so an edit that
// leaves the revision alone starts no check. Other files count by name only: adding or renaming
// one changes the key, a new revision of one does not.
std::optional<AssistCheckModel::Key> AssistCheckModel::wantedKey() const {
    const auto s = sides();
    if (!s) return std::nullopt;
    Key key;
    key.brief = s->brief.id;
    key.briefRevision = s->brief.revision;
    if (s->draft) {
        key.draft = s->draft->id;
        key.draftRevision = s->draft->revision;
    }
    for (const AssistSource& d : documents(s->brief))
        key.documents.push_back(fileNameOf(d).value_or(QString()));
    // The day and not the time goes into the key, so a report lasts until midnight in zone_. The
    // clock has to count milliseconds since 1970, the unit of UDate.
    key.day = startOfDay(UDate(clock_->now().count()));
    return key;
}

// Without a report nothing is emitted and version_ stays. currentEvidence_ may keep its old index,
// which is not read before apply() resets it, because current() is empty without a report.
void AssistCheckModel::clearReport() {
    if (!report_) return;
    report_.reset();
    currentResult_.reset();
    ++version_;
    Q_EMIT changed();
}

// A cancelled flag stays set, so the next check needs a new one; the old worker keeps its own
// shared pointer to the old flag. schedule() must call this before it copies run_ and
// cancellation_, or the new check would start out stale.
void AssistCheckModel::cancelRunning() {
    wait_.reset();
    ++run_;
    cancellation_->cancel();
    cancellation_ = ReadCancellation::make();
    if (isChecking_) {
        isChecking_ = false;
        Q_EMIT changed();
    }
}

void AssistCheckModel::schedule() {
    if (!isActive_) return;
    const auto wanted = wantedKey();
    const auto s = sides();
    if (!wanted || !s) {
        cancelRunning();
        key_.reset();
        announceNextResult_ = false;
        clearReport();
        return;
    }
    if (key_ == wanted) {
        // These inputs are already checked, so no result is coming and the request to announce is
        // dropped; otherwise a later edit would be spoken. While a check still runs, the request
        // stays for its result.
        if (!isChecking_) announceNextResult_ = false;
        return;
    }
    // Stored before the calls below emit changed(), so a slot that calls schedule() in response
    // finds the key in place and does not start the same check again.
    key_ = wanted;
    cancelRunning();
    clearReport();
    isChecking_ = true;
    Q_EMIT changed();

    AssistCheckInput brief = input(s->brief);
    std::optional<AssistCheckInput> draft;
    if (s->draft) draft = input(*s->draft);
    const UDate today = UDate(clock_->now().count());
    // A clone, because setTimeZone() may replace zone_ while the worker is still reading it.
    std::shared_ptr<icu::TimeZone> zone(zone_->clone());
    const std::shared_ptr<const ReadCancellation> cancellation = cancellation_;
    const std::uint64_t run = run_;
    const Key key = *wanted;
    // The wait is owned by the model, so its callback never outlives it; the
    // work ends before the model does (its pool waits for it, and the model
    // cancels first), so posting the result back to the model is safe.
    wait_ = clock_->once(kWait, [this, run, key, cancellation, today, zone,
                                 brief = std::move(brief), draft = std::move(draft)]() mutable {
        wait_.reset();
        if (run != run_ || cancellation->isCancelled()) return;
        runner_([this, run, key, cancellation, today, zone, brief = std::move(brief),
                 draft = std::move(draft)] {
            // On the worker thread: only the captured copies are read, and `this` serves just as
            // the receiver of the queued call.
            std::optional<AssistCheckReport> report = AssistDraftChecker::check(
                brief, draft, key.documents, today, *zone, ReadCancellation::poll(cancellation));
            QMetaObject::invokeMethod(
                this,
                [this, run, key, cancellation, report = std::move(report)]() mutable {
                    apply(run, key, cancellation, std::move(report));
                },
                Qt::QueuedConnection);
        });
    });
}

void AssistCheckModel::apply(std::uint64_t run, const Key& key,
                             std::shared_ptr<const ReadCancellation> cancellation,
                             std::optional<AssistCheckReport> report) {
    // Checked again here because the inputs may have changed between the start of the work and the
    // delivery of the queued call. A rejected result leaves isChecking_ alone, since it may belong
    // to a newer check.
    if (run != run_ || cancellation->isCancelled() || key_ != key || !report) return;
    report_ = std::move(report);
    currentResult_.reset();
    currentEvidence_.reset();
    isChecking_ = false;
    ++version_;
    Q_EMIT changed();
    if (announceNextResult_) {
        announceNextResult_ = false;
        if (surroundings_) surroundings_->announce(report_->summary());
    }
}

// Builds the key afresh instead of trusting the last schedule(), so it turns false as soon as a
// source changes or midnight passes.
bool AssistCheckModel::isCurrent() const {
    if (!report_ || isChecking_) return false;
    const auto wanted = wantedKey();
    return wanted && wanted == key_;
}

// The brief and draft come with the revisions the report was made from, the other files with those
// they have now, and these only if the report looked at files.
std::unordered_map<Uuid, int, UuidHash> AssistCheckModel::inputRevisions() const {
    std::unordered_map<Uuid, int, UuidHash> out;
    const auto s = sides();
    if (!report_ || !s) return out;
    out[report_->brief.sourceID] = report_->brief.revision;
    if (report_->draft) out[report_->draft->sourceID] = report_->draft->revision;
    if (report_->checksFiles)
        for (const AssistSource& d : documents(s->brief)) out[d.id] = d.revision;
    return out;
}

std::optional<AssistCheckReport::Result> AssistCheckModel::current() const {
    if (!report_ || !currentResult_ || *currentResult_ < 0 ||
        *currentResult_ >= int(report_->results.size()))
        return std::nullopt;
    return report_->results[std::size_t(*currentResult_)];
}

// Wraps at both ends. With three results, backwards from index 0 gives (0 + 3 - 1) % 3 = 2; adding
// n first keeps the remainder from going negative. With nothing selected, it starts at the first
// result, or at the last when going backwards.
std::optional<AssistCheckReport::Result> AssistCheckModel::moveToResult(bool backwards) {
    if (!report_ || report_->results.empty()) return std::nullopt;
    const int n = int(report_->results.size());
    int next = 0;
    if (!currentResult_)
        next = backwards ? n - 1 : 0;
    else
        next = backwards ? (*currentResult_ + n - 1) % n : (*currentResult_ + 1) % n;
    currentResult_ = next;
    currentEvidence_.reset();
    Q_EMIT changed();
    return report_->results[std::size_t(next)];
}

std::optional<AssistCheckReport::Evidence> AssistCheckModel::nextEvidence() {
    const auto result = current();
    if (!result) return std::nullopt;
    const auto all = result->evidence();
    if (all.empty()) return std::nullopt;
    const int next = currentEvidence_ ? (*currentEvidence_ + 1) % int(all.size()) : 0;
    currentEvidence_ = next;
    return all[std::size_t(next)];
}

// Takes a result's id, not its index; an unknown id changes nothing. Selecting the current result
// again keeps the evidence position, so nextEvidence() goes on from there.
void AssistCheckModel::select(int resultID) {
    if (!report_) return;
    const auto& results = report_->results;
    const auto it = std::find_if(results.begin(), results.end(),
                                 [&](const auto& r) { return r.id() == resultID; });
    if (it == results.end()) return;
    const int index = int(it - results.begin());
    if (!currentResult_ || *currentResult_ != index) currentEvidence_.reset();
    currentResult_ = index;
    Q_EMIT changed();
}

// Selects before it checks the index, so an index out of range returns nothing but still moves the
// selection.
std::optional<AssistCheckReport::Evidence> AssistCheckModel::evidence(int resultID, int index) {
    select(resultID);
    const auto result = current();
    if (!result) return std::nullopt;
    const auto all = result->evidence();
    if (index < 0 || index >= int(all.size())) return std::nullopt;
    currentEvidence_ = index;
    return all[std::size_t(index)];
}

// Stores the draft in view as a choice too, so that a new brief does not make sides() guess
// another draft. Picking the present draft trades places: with brief A and draft C, choosing C
// gives brief C and draft A.
void AssistCheckModel::chooseBrief(const Uuid& id) {
    const auto s = sides();
    std::optional<Uuid> draft;
    if (s && s->draft) draft = s->draft->id;
    if (s && s->draft && id == s->draft->id) draft = s->brief.id;
    briefChoice_ = id;
    draftChoice_ = draft;
    Q_EMIT changed();
    // Has to be set before schedule(), which clears it again when the key is unchanged and no
    // check is running.
    announceNextResult_ = true;
    schedule();
}

// Mirrors chooseBrief(). Choosing the brief as draft when there is no other source leaves no brief
// choice, and sides() is then empty.
void AssistCheckModel::chooseDraft(const Uuid& id) {
    const auto s = sides();
    std::optional<Uuid> brief;
    if (s) brief = s->brief.id;
    if (s && id == s->brief.id) brief = s->draft ? std::optional(s->draft->id) : std::nullopt;
    draftChoice_ = id;
    briefChoice_ = brief;
    Q_EMIT changed();
    announceNextResult_ = true;
    schedule();
}

void AssistCheckModel::swapSides() {
    const auto s = sides();
    if (!s || !s->draft) return;
    // Both ids are stored even if the sides were only guessed from titles, so the swap holds when
    // the guess would fall the other way.
    briefChoice_ = s->draft->id;
    draftChoice_ = s->brief.id;
    Q_EMIT changed();
    announceNextResult_ = true;
    schedule();
}

// Clearing key_ makes the next schedule() check again even if the inputs are the same. The active
// flag, surroundings and time zone stay.
void AssistCheckModel::reset() {
    cancelRunning();
    key_.reset();
    briefChoice_.reset();
    draftChoice_.reset();
    report_.reset();
    currentResult_.reset();
    currentEvidence_.reset();
    ++version_;
    announceNextResult_ = false;
    Q_EMIT changed();
}

}  // namespace tarnix::assist

#include "moc_check_model.cpp"
