/*
 * Turns the text typed for a photo search into launcher rows. An edit goes through update(), which
 * parses it to a question and, when the question changed, shows a waiting row and starts a
 * single-shot timer; when the timer fires, start() hands the question to the search. Progress and
 * the final outcome come back through two callbacks that rebuild the whole list and publish it.
 * Every cancel raises generation_, and callbacks holding an older number are dropped, so late
 * answers cannot overwrite newer rows. The remaining functions word the summary, the rows and the
 * opening of a picked photo.
 */
#include "photos/photo_search_coordinator.h"

#include <QDateTime>
#include <QPointer>

#include <unicode/uchar.h>

#include <algorithm>

#include "launcher/launcher_results.h"
#include "photos/photo_text.h"
#include "photos/photos_library_source.h"
#include "preview/core/preview_dates.h"

namespace tarnix::photos {

namespace {

constexpr const char* kSymbol = "photo.on.rectangle.angled";
constexpr const char* kSeparator = " · ";

// The separator depends on whether anything was written yet, not on the position: empty parts at
// the front add nothing, but an empty part further on leaves two separators in a row.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

// The headline inside a sentence: its first letter lower-cased, unless its
// first word is written in capitals throughout ("RAW photos").
std::string firstLowered(const std::string& text) {
    // Works on code points, so a first letter that takes several bytes in UTF-8 is lowered whole.
    // A first word without any lower-case letter, "RAW" or "2024", leaves the text as it is; a
    // single-letter word is too short for that test and is lowered.
    const std::u32string chars = decodeUtf8(text);
    if (chars.empty()) return text;
    const std::u32string first = chars.substr(0, chars.find(U' '));
    if (first.size() > 1 && std::none_of(first.begin(), first.end(), [](char32_t c) {
            return u_islower(static_cast<UChar32>(c));
        }))
        return text;
    return lowerCase(encodeUtf8(chars.substr(0, 1))) + encodeUtf8(chars.substr(1));
}

// Gives the source's kind followed by what came of it, for instance the kind and " 12" when 12
// were found. The last branch takes whatever alternative is left and reads its error member, so a
// new alternative without one will not compile.
std::string reportText(const PhotoSourceReport& report) {
    std::string out(PhotoSourceKinds::rawValue(report.kind));
    std::visit(
        [&out](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, PhotoSourceReport::Searched>)
                out += " " + std::to_string(o.found);
            else if constexpr (std::is_same_v<T, PhotoSourceReport::NeedsPermission>)
                out += " not searched";
            else if constexpr (std::is_same_v<T, PhotoSourceReport::Denied>)
                out += " off";
            else if constexpr (std::is_same_v<T, PhotoSourceReport::Unavailable>)
                out += ": " + o.reason;
            else
                out += ": " + o.error;
        },
        report.outcome);
    return out;
}

}  // namespace

// The calendar is cloned, so the caller's may go away; the search is kept by reference and must
// outlive the coordinator.
PhotoSearchCoordinator::PhotoSearchCoordinator(PhotoSearching& search,
                                               std::chrono::milliseconds debounce, Now now,
                                               const icu::Calendar& calendar, QObject* parent)
    : QObject(parent), search_(search), now_(std::move(now)), calendar_(calendar.clone()) {
    debounce_.setSingleShot(true);
    debounce_.setTimerType(Qt::PreciseTimer);
    debounce_.setInterval(debounce);
    // generation_ is read when the timer fires, not when it was armed. That is the right number
    // because cancel() stops the timer before raising it.
    connect(&debounce_, &QTimer::timeout, this, [this] { start(generation_); });
}

PhotoSearchCoordinator::~PhotoSearchCoordinator() {
    // Cancelling does not wait for the run, which still delivers an outcome later; the QPointer in
    // its callbacks is null by then and they return.
    if (running_) running_->cancel();
}

PhotoSearchBudget PhotoSearchCoordinator::budget() {
    return PhotoSearchBudget{};
}

void PhotoSearchCoordinator::update(const std::string& query) {
    std::optional<PhotoQuestion> parsed =
        PhotoQuestion::parse("photos " + query, now_(), *calendar_);
    // Text that gives no question drops the old one too, so rerun() does nothing and the next
    // valid text starts afresh even if it equals the earlier question.
    if (!parsed) {
        cancel();
        question_.reset();
        outcome_.reset();
        publish(launcher::LauncherResults::photoRows(""));
        return;
    }
    // An edit that parses to an equal question keeps the results shown or the search under way,
    // with no flicker and no new pause. With neither of them, it falls through and searches again.
    if (question_ && *parsed == *question_) {
        if (outcome_ || searching()) return;
    }
    question_ = std::move(parsed);
    restart();
}

// Because cancel() stops the timer, each changed question waits the full pause again, and only the
// last of a quick series is run.
void PhotoSearchCoordinator::restart() {
    cancel();
    outcome_.reset();
    publish({statusRow("Searching…", *question_)});
    search_.prepare(*question_);
    debounce_.start();
}

// The generation rises even when nothing runs. A run started under 4 still ends with an outcome
// after being cancelled; generation_ is 5 by then, so that outcome is ignored. The question and
// outcome stay, for the caller to replace or clear.
void PhotoSearchCoordinator::cancel() {
    debounce_.stop();
    if (running_) running_->cancel();
    running_.reset();
    ++generation_;
}

// Searches again at once, without the pause, for the question already parsed; anything it took
// from the clock stays as it was at parsing.
void PhotoSearchCoordinator::rerun() {
    if (!question_) return;
    cancel();
    outcome_.reset();
    publish({statusRow("Searching…", *question_)});
    start(generation_);
}

void PhotoSearchCoordinator::start(int generation) {
    if (generation != generation_ || !question_) return;
    const PhotoQuestion question = *question_;
    QPointer<PhotoSearchCoordinator> self(this);
    // Relies on run() never calling back before it returns: an outcome delivered inside the call
    // would clear running_, and this assignment would then put the finished run back.
    running_ = search_.run(
        question, budget(),
        [self, generation, question](const PhotoSearchProgress& progress) {
            // self is tested first, since the generation is read through it.
            if (!self || generation != self->generation_) return;
            self->publish(self->rows(progress, question));
        },
        [self, generation](PhotoSearchOutcome outcome) {
            if (!self || generation != self->generation_) return;
            self->running_.reset();
            // Kept before publishing, because the rows and the announcement are both built from
            // it, and update() looks for it when the same question comes again.
            self->outcome_ = std::move(outcome);
            self->publish(self->rows(*self->outcome_));
            Q_EMIT self->announce(QString::fromStdString(summary(*self->outcome_)));
        });
}

void PhotoSearchCoordinator::publish(std::vector<LauncherRow> rows) {
    rows_ = std::move(rows);
    Q_EMIT rowsChanged(rows_);
}

PhotoSearchCoordinator::LauncherRow PhotoSearchCoordinator::statusRow(
    const std::string& title, const PhotoQuestion& question) {
    // Waiting, progress and outcome share this row and its id; only the wording changes, and
    // picking it does nothing.
    return launcher::textRow("photos.status", title, question.headline(), kSymbol,
                             launcher::LauncherAction::None{}, "");
}

std::vector<PhotoSearchCoordinator::LauncherRow> PhotoSearchCoordinator::rows(
    const PhotoSearchProgress& progress, const PhotoQuestion& question) const {
    std::vector<LauncherRow> out{statusRow(progress.message, question)};
    for (const PhotoItem& item : progress.items) out.push_back(row(item));
    return out;
}

std::vector<PhotoSearchCoordinator::LauncherRow> PhotoSearchCoordinator::rows(
    const PhotoSearchOutcome& outcome) const {
    // The desktop's library asks for no permission, so no access row comes
    // before the summary. The row shows the count on its first line and the
    // rest of the summary under it, where a list row has room for it.
    const std::vector<std::string> parts = summaryParts(outcome);
    // summaryParts() always puts the count first, so front() and begin() + 1 are valid here.
    std::vector<std::string> rest(parts.begin() + 1, parts.end());
    // "No photos found" does not say what was looked for, so the headline leads the second line.
    // When photos were found the first line already carries it.
    if (outcome.items.empty()) rest.insert(rest.begin(), outcome.question.headline());
    LauncherRow status = statusRow(parts.front(), outcome.question);
    if (!rest.empty()) status.subtitle = joined(rest, kSeparator);
    std::vector<LauncherRow> out{std::move(status)};
    for (const PhotoItem& item : outcome.items) out.push_back(row(item));
    return out;
}

std::string PhotoSearchCoordinator::summary(const PhotoSearchOutcome& outcome) {
    return joined(summaryParts(outcome), kSeparator);
}

// The parts come in a fixed order: the count, the sources, how much was checked, and what cannot
// be checked. Only the count is always there.
std::vector<std::string> PhotoSearchCoordinator::summaryParts(const PhotoSearchOutcome& outcome) {
    std::vector<std::string> parts;
    const PhotoQuestion& q = outcome.question;
    const std::size_t n = outcome.items.size();
    if (n == 0)
        parts.push_back("No photos found");
    else
        parts.push_back(std::to_string(n) + " " + firstLowered(q.headline(n == 1)));
    if (!outcome.reports.empty()) {
        std::vector<std::string> reports;
        for (const PhotoSourceReport& report : outcome.reports)
            reports.push_back(reportText(report));
        parts.push_back(joined(reports, ", "));
    }
    const std::string more = outcome.moreUnreached ? "more than " : "";
    // A source found more files than it took, and none of the counts holds
    // them: no count can say how many.
    const char* unseen = "not every file was looked at";
    // The skipped count includes the unreadable ones: 10 skipped with 4 unreadable leaves 6 that
    // are not here.
    const int notHere = outcome.skipped - outcome.unreadable;
    if (!q.clauses.empty() || !q.terms.empty() || !q.phrases.empty()) {
        // Checked: decided by the picture, analysed now or remembered.
        const int c = outcome.checked;
        if (outcome.unreached > 0 || outcome.skipped > 0) {
            // With 40 checked, 50 unreached and 10 skipped this reads "40 of 100 checked", or "40
            // of more than 100 checked" when a source had files beyond those it took.
            std::string checked = std::to_string(c) + " of " + more +
                                  std::to_string(c + outcome.unreached + outcome.skipped) +
                                  " checked";
            if (notHere > 0) checked += ", " + std::to_string(notHere) + " not on this computer";
            if (outcome.unreadable > 0)
                checked += ", " + std::to_string(outcome.unreadable) + " could not be read";
            parts.push_back(std::move(checked));
        } else if (outcome.moreUnreached) {
            parts.push_back(std::to_string(c) + " checked, " + unseen);
        } else if (c >= 1) {
            // A count of zero with nothing left over adds no part at all.
            parts.push_back(std::to_string(c) + " checked");
        }
    } else {
        // Nothing to check: the candidates are the answer, up to the limit.
        if (outcome.unreached > 0)
            parts.push_back("showing the newest " + std::to_string(n) + " of " + more +
                            std::to_string(n + static_cast<std::size_t>(outcome.unreached)));
        else if (outcome.moreUnreached)
            parts.push_back(unseen);
        // The total above counts only shown and unreached photos, 30 and 70 giving "30 of 100", so
        // the skipped ones get a part of their own.
        std::vector<std::string> left;
        if (notHere > 0) left.push_back(std::to_string(notHere) + " not on this computer");
        if (outcome.unreadable > 0)
            left.push_back(std::to_string(outcome.unreadable) + " could not be read");
        if (!left.empty()) parts.push_back(joined(left, ", "));
    }
    if (!outcome.uncheckable.empty()) {
        // A throwaway question holding just the blocked clauses, so that its wording names these
        // and not the rest of the request.
        PhotoQuestion blocked;
        blocked.clauses = outcome.uncheckable;
        parts.push_back("pictures can't be checked for " + blocked.requirementTitle() +
                        " on this computer");
    }
    return parts;
}

std::string PhotoSearchCoordinator::title(const PhotoItem& item) {
    if (!item.date) return "Undated";
    // Qt takes whole milliseconds since the epoch and shows them in local time; finer ticks are
    // cut off.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(item.date->time_since_epoch());
    std::string out =
        preview::relativeMediumDateShortTime(QDateTime::fromMSecsSinceEpoch(ms.count()))
            .toStdString();
    if (item.dateIsFileDate) out += " (file date)";
    return out;
}

std::string PhotoSearchCoordinator::subtitle(const PhotoItem& item) {
    std::vector<std::string> parts;
    // A library photo names its file too, so rows of one event differ.
    if (std::holds_alternative<PhotoOrigin::Library>(item.origin.value))
        parts.push_back(std::string(PhotoSourceKinds::rawValue(PhotoSourceKind::library)) +
                        (item.place.empty() ? "" : " › " + item.place) +
                        (item.filename.empty() ? "" : " › " + item.filename));
    else
        parts.push_back(item.place.empty() ? item.filename : item.place + " › " + item.filename);
    if (!item.matchedLabels.empty()) {
        std::vector<std::string> labels;
        // Taken by value, so the underscores are replaced in a copy and the item keeps its labels.
        for (std::string label : item.matchedLabels) {
            std::replace(label.begin(), label.end(), '_', ' ');
            labels.push_back(std::move(label));
        }
        parts.push_back(joined(labels, ", "));
    }
    if (item.matchedText && !item.matchedText->empty())
        parts.push_back("\u201C" + *item.matchedText + "\u201D");
    // badge() says only "Screenshot" for a screenshot, so its favorite mark would be lost without
    // this; other photos carry it in the badge.
    if (item.isScreenshot && item.isFavorite) parts.push_back("Favorite");
    return joined(parts, kSeparator);
}

std::string PhotoSearchCoordinator::badge(const PhotoItem& item) {
    if (item.isScreenshot) return "Screenshot";
    std::vector<std::string> words;
    if (item.isFavorite) words.push_back("Favorite");
    if (item.isPanorama) words.push_back("Panorama");
    if (item.isLivePhoto) words.push_back("Live Photo");
    if (item.isRaw) words.push_back("RAW");
    if (item.isAnimation) words.push_back("Animation");
    return words.empty() ? "Photo" : joined(words, kSeparator);
}

PhotoSearchCoordinator::LauncherRow PhotoSearchCoordinator::row(const PhotoItem& item) const {
    // The action owns a copy of the item, so the row still works after the outcome it came from is
    // replaced.
    LauncherRow r = launcher::textRow(
        item.id(), title(item), subtitle(item), "photo",
        launcher::LauncherAction::OpenPhoto{std::make_shared<const PhotoItem>(item)}, badge(item));
    // Empty until the search has analysed the picture; as rows are rebuilt on each progress, a
    // photo can gain its thumbnail later in the same run.
    r.thumbnail = search_.thumbnail(item);
    return r;
}

void PhotoSearchCoordinator::reveal(const PhotoItem& item,
                                    const std::function<void(const std::string&)>& revealFile) {
    if (const auto* file = std::get_if<PhotoOrigin::File>(&item.origin.value)) {
        revealFile(file->path);
        return;
    }
    PhotosLibrarySource* library = search_.library();
    // The exported file is the fallback for when the library could not show the photo; if there is
    // none either, nothing happens.
    if (!library || library->show(item)) return;
    if (const auto path = library->exportedFile(item)) revealFile(*path);
}

}  // namespace tarnix::photos

#include "moc_photo_search_coordinator.cpp"
