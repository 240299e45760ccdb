/*
 * Keeps one conversion result in step with its inputs and does the converting off the main thread.
 * schedule() builds a Key from the inputs and compares it with the last one. When they differ it
 * drops the old result and starts the wait, after which startRun() hands copies to the pool, where
 * convert() works without touching the model. The answer returns through a queued call to
 * publish(), which checks run number, cancellation and key again. schedule() and reset() go
 * through cancelRunning() before they let go of a run, so that run_ and cancellation_ change
 * together.
 */
#include "assist/compare_convert/convert_model.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>

#include <unicode/timezone.h>

#include "assist/compare_convert/conversion_text.h"
#include "assist/compare_convert/text_lines.h"
#include "assist/compare_convert/tool_candidates.h"

namespace tarnix::assist {
namespace {

// Counted from the latest change, since each new run stops the wait before starting it: changes at
// 0, 50 and 100 ms give one run at about 220 ms.
constexpr std::chrono::milliseconds kConvertWait{120};

// The switch has no default label, so a compiler can warn about an enumerator without a case. Only
// the JSON, table and timestamp conversions can poll isCancelled; the others run to their end, and
// convert() checks for cancellation afterwards.
std::optional<AssistConversionResult> run(AssistConversion conversion, const QString& text,
                                          const icu::TimeZone& zone, const icu::Locale& locale,
                                          const AssistConverter::IsCancelled& isCancelled) {
    using C = AssistConverter;
    switch (conversion) {
        case AssistConversion::formatJSON:
            return C::json(text, u"  ", isCancelled);
        case AssistConversion::minifyJSON:
            return C::json(text, std::nullopt, isCancelled);
        case AssistConversion::tableToMarkdown:
            return C::table(text, C::TableTarget::markdown, isCancelled);
        case AssistConversion::tableToCSV:
            return C::table(text, C::TableTarget::csv, isCancelled);
        case AssistConversion::tableToTSV:
            return C::table(text, C::TableTarget::tsv, isCancelled);
        case AssistConversion::decodeURL:
            return C::decodeURL(text);
        case AssistConversion::encodeURL:
            return C::encodeURL(text);
        case AssistConversion::decodeBase64:
            return C::decodeBase64(text, zone);
        case AssistConversion::encodeBase64:
            return C::encodeBase64(text);
        case AssistConversion::timestamps:
            return C::timestamps(text, zone, isCancelled);
        case AssistConversion::units:
            return C::units(text);
        case AssistConversion::contrast:
            return C::contrast(text);
        case AssistConversion::cleanWhitespace:
            return C::cleanWhitespace(text);
        case AssistConversion::sortLines:
            return C::sortLines(text, locale);
        case AssistConversion::uniqueLines:
            return C::uniqueLines(text);
        case AssistConversion::duplicateLines:
            return C::duplicateLines(text, C::LineKey::exact);
    }
    return std::nullopt;
}

}  // namespace

AssistConvertModel::Environment AssistConvertModel::systemEnvironment() {
    // The host's zone as it is now, not ICU's default, which is read once
    // per process.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    // The id stays empty when no zone was detected, so this one test covers both a null zone and a
    // zone without an id.
    return {id.isEmpty() ? u"UTC"_qs : conversion::fromIcu(id),
            QString::fromLatin1(icu::Locale::getDefault().getName())};
}

// A null or empty argument is replaced here, so later code uses wait_, pool_ and environment_
// without checking them. The wait is owned, the pool is not and must stay valid while runs can
// start.
AssistConvertModel::AssistConvertModel(std::unique_ptr<AssistToolWait> wait, QThreadPool* pool,
                                       EnvironmentSource environment, QObject* parent)
    : QObject(parent),
      wait_(wait ? std::move(wait) : std::make_unique<AssistTimerWait>(kConvertWait)),
      pool_(pool ? pool : QThreadPool::globalInstance()),
      environment_(environment ? std::move(environment) : EnvironmentSource(&systemEnvironment)) {}

// A job in the pool holds its own reference to the cancellation, so it can go on polling it after
// the model is destroyed.
AssistConvertModel::~AssistConvertModel() {
    // A run still going would find the model gone; it need not finish first.
    cancellation_->cancel();
}

// Static, working from its arguments alone, because it runs on a pool thread while the main thread
// may be changing the model. Text without a choice or a suggestion returns early with both fields
// empty.
AssistConvertModel::Answer AssistConvertModel::convert(
    const QString& text, std::optional<AssistConversion> choice, const Environment& environment,
    const std::shared_ptr<const ReadCancellation>& cancellation) {
    Answer answer;
    std::optional<AssistConversion> conversion = choice;
    if (!conversion) {
        answer.suggested = AssistConverter::suggestion(text);
        if (!answer.suggested) return answer;
        conversion = answer.suggested;
    }
    // QString and ICU both hold UTF-16, so the units are copied as they stand. ICU gives a
    // substitute zone for an id it doesn't know.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
        icu::UnicodeString(reinterpret_cast<const char16_t*>(environment.timeZone.utf16()),
                           int32_t(environment.timeZone.size()))));
    const icu::Locale locale(environment.locale.toLatin1().constData());
    const std::function<bool()> isCancelled = ReadCancellation::poll(cancellation);
    std::optional<AssistConversionResult> result =
        run(*conversion, text, *zone, locale, isCancelled);
    // Whatever run() returned after a cancellation is dropped, so a conversion that stopped
    // partway is not taken for a finished one. The suggestion found earlier stays in the answer.
    if (isCancelled()) return answer;
    if (result) answer.result = AssistConverter::capped(std::move(*result));
    return answer;
}

// Nothing is cached: source(), isCurrent() and errorPassage() thereby see edits made since the
// last schedule().
std::vector<AssistSource> AssistConvertModel::candidates() const {
    if (!surroundings_) return {};
    return toolCandidates(surroundings_->currentSources());
}

std::optional<Uuid> AssistConvertModel::selected() const {
    return surroundings_ ? surroundings_->selectedSourceID() : std::nullopt;
}

// Each step falls through when its id is unset or not among the candidates. With candidates A, B
// and C, no choice, A selected and a hold of B while A is selected, the answer is B; without the
// hold it is A.
std::optional<AssistSource> AssistConvertModel::source() const {
    std::vector<AssistSource> list = candidates();
    const auto find = [&](const std::optional<Uuid>& id) -> std::optional<AssistSource> {
        if (!id) return std::nullopt;
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const AssistSource& s) { return s.id == *id; });
        if (it == list.end()) return std::nullopt;
        // Moving out of the list is possible because every hit is returned at once and the list is
        // not read again.
        return std::move(*it);
    };
    if (auto chosen = find(sourceChoice_)) return chosen;
    const std::optional<Uuid> selection = selected();
    // Compared here as well as in schedule(), because the selection may have changed since the
    // last call there. An unset selection never equals whileSelected.
    if (hold_ && selection == hold_->whileSelected)
        if (auto held = find(hold_->source)) return held;
    if (auto picked = find(selection)) return picked;
    if (!list.empty()) return std::move(list.back());
    return std::nullopt;
}

// Choosing the very conversion that had been suggested leaves this true until schedule() sees the
// new key. A changed zone or locale is not noticed here, only in schedule().
bool AssistConvertModel::isCurrent() const {
    if (!result_ || isConverting_ || !resultSource_) return false;
    const std::optional<AssistSource> s = source();
    if (!s || s->id != resultSource_->id || s->revision != resultSource_->revision) return false;
    const std::optional<AssistConversion> effective =
        conversionChoice_ ? conversionChoice_ : suggested_;
    return resultConversion_ == effective;
}

// Looks up the result's own source rather than source(), so the passage remains available when
// another text is selected meanwhile.
std::optional<AssistPassage> AssistConvertModel::errorPassage() const {
    if (!result_ || !result_->errorRange || !resultSource_) return std::nullopt;
    const std::vector<AssistSource> list = candidates();
    const auto it = std::find_if(list.begin(), list.end(), [&](const AssistSource& s) {
        return s.id == resultSource_->id && s.revision == resultSource_->revision;
    });
    if (it == list.end()) return std::nullopt;
    const std::vector<AssistTextLine> lines =
        it->pages ? AssistTextLines::lines(it->text, *it->pages) : AssistTextLines::lines(it->text);
    // An error at the end of the text lies one past the last character. For a text of length 6 and
    // location 6 this gives 5; for an empty text the inner minimum is -1 and the outer maximum
    // makes it 0.
    const qsizetype offset =
        std::max<qsizetype>(0, std::min(result_->errorRange->location, it->text.size() - 1));
    const std::optional<std::size_t> index = AssistTextLines::index(offset, lines);
    if (!index) return std::nullopt;
    const AssistTextLine& line = lines[*index];
    AssistPassage passage;
    passage.id = u"X1"_qs;
    passage.sourceID = it->id;
    passage.sourceTitle = it->title;
    passage.sourceRevision = it->revision;
    passage.lineStart = passage.lineEnd = line.number;
    passage.range = line.range;
    passage.text = it->text.mid(line.range.location, line.range.length);
    passage.page = line.page;
    return passage;
}

void AssistConvertModel::setSourceChoice(std::optional<Uuid> id) {
    if (sourceChoice_ == id) return;
    sourceChoice_ = std::move(id);
    Q_EMIT sourceChoiceChanged();
}

void AssistConvertModel::setConversionChoice(std::optional<AssistConversion> conversion) {
    if (conversionChoice_ == conversion) return;
    conversionChoice_ = conversion;
    Q_EMIT conversionChoiceChanged();
}

void AssistConvertModel::schedule() {
    // A hold lasts only while its new text stays selected, even unseen.
    if (hold_ && selected() != hold_->whileSelected) hold_.reset();
    if (!isActive_) return;
    const std::optional<AssistSource> s = source();
    if (!s) {
        cancelRunning();
        // Without this, the same text coming back would count as up to date and stay without a
        // result.
        key_.reset();
        announceNextResult_ = false;
        // Keeps version_ from rising when there was nothing to clear.
        if (!result_ && !suggested_) return;
        setSuggested(std::nullopt);
        clearResult();
        return;
    }
    // Holds the choice, not the conversion in effect, so picking what was already suggested is a
    // new key.
    Key key{s->id, s->revision, conversionChoice_, environment_()};
    if (key_ && *key_ == key) {
        // Up to date: not announced again. A run for these inputs still
        // going keeps its pending announcement.
        if (!isConverting_) announceNextResult_ = false;
        return;
    }
    // Stored before the run has finished, so another schedule() with the same inputs returns above
    // instead of restarting the wait.
    key_ = key;
    cancelRunning();
    if (result_) clearResult();
    setSuggested(std::nullopt);
    setIsConverting(true);
    // Read after cancelRunning() has raised run_; an earlier reading would be outdated already and
    // the callback would do nothing.
    const std::uint64_t run = run_;
    wait_->start([this, run, text = s->text, key,
                  from = ResultSource{s->id, s->revision, s->title}]() mutable {
        if (run != run_) return;
        startRun(run, std::move(text), std::move(key), std::move(from));
    });
}

void AssistConvertModel::startRun(std::uint64_t run, QString text, Key key, ResultSource from) {
    // The job needs this run's object: cancelRunning() puts a fresh one into the member, which
    // would never tell the job to stop.
    std::shared_ptr<ReadCancellation> cancellation = cancellation_;
    QPointer<AssistConvertModel> model(this);
    pool_->start([model, run, cancellation, key = std::move(key), from = std::move(from),
                  text = std::move(text)]() mutable {
        Answer answer = convert(text, key.conversion, key.environment, cancellation);
        text = QString();
        // Posted to the application object, since the model may be destroyed while the job runs.
        // The QPointer is tested in the queued call, on the model's own thread, so the model
        // cannot vanish between the test and publish().
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [model, run, cancellation, key = std::move(key), from = std::move(from),
             answer = std::move(answer)]() mutable {
                if (model) model->publish(run, cancellation, key, from, std::move(answer));
            },
            Qt::QueuedConnection);
    });
}

void AssistConvertModel::publish(std::uint64_t run,
                                 const std::shared_ptr<ReadCancellation>& cancellation,
                                 const Key& key, const ResultSource& from, Answer answer) {
    // A cancellation can still arrive after convert() returned, while the answer waits in the
    // event queue.
    if (run != run_ || cancellation->isCancelled() || !key_ || !(*key_ == key)) return;
    setSuggested(answer.suggested);
    result_ = std::move(answer.result);
    if (result_) {
        resultSource_ = from;
        resultConversion_ = key.conversion ? key.conversion : answer.suggested;
    } else {
        resultSource_.reset();
        resultConversion_.reset();
    }
    // The result, its source and its conversion agree by now, but isCurrent() is still false in
    // slots of this signal, because isConverting_ is lowered only afterwards.
    Q_EMIT resultChanged();
    setIsConverting(false);
    ++version_;
    Q_EMIT versionChanged();
    if (announceNextResult_) {
        // Lowered before speaking, and also without surroundings, so one request gives at most one
        // announcement.
        announceNextResult_ = false;
        if (surroundings_)
            surroundings_->announce(
                result_ ? result_->summary
                        : u"No conversion suggested for this text. Choose a conversion."_qs);
    }
}

// May be called when nothing is running. The cancellation is replaced because the next run would
// otherwise start out cancelled. key_ is left alone: the caller must reset or replace it, or
// schedule() would take the cancelled run for an up-to-date one.
void AssistConvertModel::cancelRunning() {
    wait_->stop();
    ++run_;
    cancellation_->cancel();
    cancellation_ = ReadCancellation::make();
    setIsConverting(false);
}

// Raises the version even if nothing was shown; schedule() checks beforehand, reset() does not.
void AssistConvertModel::clearResult() {
    result_.reset();
    resultSource_.reset();
    resultConversion_.reset();
    Q_EMIT resultChanged();
    ++version_;
    Q_EMIT versionChanged();
}

// Starts no run itself. With key_ empty, the next schedule() on an active model converts again
// even if the inputs are the same as before.
void AssistConvertModel::reset() {
    cancelRunning();
    key_.reset();
    setSourceChoice(std::nullopt);
    hold_.reset();
    setConversionChoice(std::nullopt);
    setSuggested(std::nullopt);
    clearResult();
    announceNextResult_ = false;
}

void AssistConvertModel::setSuggested(std::optional<AssistConversion> value) {
    if (suggested_ == value) return;
    suggested_ = value;
    Q_EMIT suggestedChanged();
}

void AssistConvertModel::setIsConverting(bool value) {
    if (isConverting_ == value) return;
    isConverting_ = value;
    Q_EMIT isConvertingChanged();
}

}  // namespace tarnix::assist

#include "moc_convert_model.cpp"
