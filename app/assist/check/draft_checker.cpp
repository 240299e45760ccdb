// The draft checked against every requirement of the brief.
#include <QHash>
#include <QSet>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "assist/check/brief_reader.h"
#include "assist/check/draft_checker.h"

namespace tarnix::assist {

using namespace check_rules;
using Status = AssistCheckReport::Status;
using Finding = AssistCheckReport::Finding;
using Evidence = AssistCheckReport::Evidence;
using DraftIndex = AssistDraftChecker::DraftIndex;

namespace {

// Zero-based, while the brief's months start at 1, so lookups subtract one: month 4 reads index 3,
// April.
constexpr const char16_t* kMonths[] = {u"January",   u"February", u"March",    u"April",
                                       u"May",       u"June",     u"July",     u"August",
                                       u"September", u"October",  u"November", u"December"};
// Sunday comes first to match ICU's day-of-week numbers, where Sunday is 1 and Saturday 7; lookups
// subtract one.
constexpr const char16_t* kWeekdays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                         u"Thursday", u"Friday", u"Saturday"};

// Names treated as one and the same section when a brief excludes it from a count. length()
// compares them with the result of headingKey(), so entries must already be in that form: lower
// case, single spaces, no leading "the".
const std::vector<QString>& referenceNames() {
    static const std::vector<QString> names{u"references"_qs, u"reference list"_qs,
                                            u"bibliography"_qs, u"works cited"_qs, u"sources"_qs};
    return names;
}

QString draftQuoted(const QString& s) {
    return u"“"_qs + s + u"”"_qs;
}

QString pages(int n) {
    return n == 1 ? u"1 page"_qs : QString::number(n) + u" pages"_qs;
}

// Empty text counts as blank too, since all_of is true for an empty range.
bool isBlankText(QStringView text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return isSpaceOrNewline(c.unicode()); });
}

AssistCheckReport::Side side(const AssistCheckInput& input) {
    return {input.id, input.title, input.revision, input.pages.has_value(),
            isBlankText(input.text)};
}

// Gives null when ICU can't build the calendar; appendDayDistance() then leaves the date's text
// without a distance.
std::unique_ptr<icu::Calendar> calendarIn(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_GB"), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

// The locale is fixed, so the report's date doesn't follow the ICU default. The zone has to be set
// before formatting, or a moment near midnight could be shown as the neighbouring day. A failure
// gives an empty string.
QString formatDay(UDate today, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(u"EEEE d MMMM yyyy", icu::Locale("en_GB"), status);
    if (U_FAILURE(status)) return {};
    format.setTimeZone(zone);
    icu::UnicodeString out;
    format.format(today, out);
    // Both types hold UTF-16 code units, and this constructor copies them, so the result outlives
    // the local buffer.
    return QString(reinterpret_cast<const QChar*>(out.getBuffer()), out.length());
}

// One run of the check: the draft's index and what the checks share.
class Checker {
  public:
    // The index is moved in, but the documents, zone and cancellation callback are kept by
    // reference and must outlive the checker. One instance serves all the requirements of a run,
    // because the rules, the cached word count and the evidence numbers build up from one check to
    // the next.
    Checker(std::optional<DraftIndex> draft, const std::vector<QString>& documents, UDate today,
            const icu::TimeZone& zone, const std::function<bool()>& isCancelled)
        : draft_(std::move(draft)),
          documents_(documents),
          today_(today),
          zone_(zone),
          isCancelled_(isCancelled) {}

    bool hasDraft() const { return draft_.has_value(); }
    // Empties the list, so call it once, after the last run().
    std::vector<QString> takeRules() { return std::move(rules_); }

    // Sends one check to its method. An empty result means the run was cancelled, not that nothing
    // was found; the page, file and date checks do no long search and give a finding each time.
    std::optional<Finding> run(const AssistRequirement::Check& c, const AssistRequirement& r) {
        using C = AssistRequirement::Check::Case;
        switch (c.kind()) {
            case C::length:
                return length(*c.lengthLimit(), r);
            case C::pages:
                return pages(*c.pageLimit());
            case C::fileType:
                return fileType(*c.fileTypes());
            case C::fileName:
                return fileName(*c.text());
            case C::section:
                return section(*c.text(), r);
            case C::phrase:
                return phrase(*c.text(), r);
            case C::date:
                return date(*c.briefDate());
        }
        // A new kind of check needs its own case above: reaching this line looks like a
        // cancellation to check(), which then drops the whole report.
        return std::nullopt;
    }

  private:
    // Shared by the checks that must look into the draft. The file name and date checks don't use
    // it, as they can answer without one.
    static Finding noDraft() {
        return {Status::needsReview, u"No draft chosen to check against."_qs, {}};
    }

    // Numbers the evidence within each requirement, across all its checks: the second entry of
    // requirement 3 is "E3.2". A missing hash entry starts at 0, so the first number is 1. A
    // number is used up even when the index gives no evidence for it, so gaps can occur.
    QString evidenceID(const AssistRequirement& r) {
        const int n = ++evidenceCount_[r.id];
        return u"E%1.%2"_qs.arg(r.id).arg(n);
    }

    // An empty callback means the run can't be cancelled; calling it would throw.
    bool cancelled() const { return isCancelled_ && isCancelled_(); }

    Finding pages(const AssistPageLimit& limit) {
        if (!draft_) return noDraft();
        const QString l = limit.description();
        const auto count = draft_->input().pageCount;
        if (!count)
            return {Status::needsReview,
                    u"The draft isn't a PDF, so Tarnix can't count its pages (they depend on fonts "
                    "and layout). The brief asks for "_qs +
                        l + u'.',
                    {}};
        const int c = *count;
        // The qualified name is needed because the member function pages() hides the free one that
        // words the number.
        const QString head = u"The draft is a PDF of "_qs + ::tarnix::assist::pages(c);
        // The maximum is tested before the minimum. With a maximum of 10, a PDF of 12 pages is
        // reported as 2 over.
        if (limit.max && c > *limit.max)
            return {Status::notMet,
                    head + u": %1 over the limit ("_qs.arg(c - *limit.max) + l + u")."_qs,
                    {}};
        if (limit.min && c < *limit.min)
            return {Status::notMet,
                    head + u": %1 under the minimum ("_qs.arg(*limit.min - c) + l + u")."_qs,
                    {}};
        // A target counts only when there is neither a minimum nor a maximum. Missing it asks for
        // a review rather than failing, because the brief set no bound; hitting it exactly falls
        // through to met.
        if (!limit.min && !limit.max && limit.target && c != *limit.target)
            return {Status::needsReview,
                    head + u"; the brief says "_qs + l + u" without a limit."_qs,
                    {}};
        return {Status::met, head + u"; the brief asks for "_qs + l + u'.', {}};
    }

    Finding fileType(const std::vector<QString>& types) {
        if (!draft_) return noDraft();
        const QString list = AssistBriefReader::typeList(types);
        const auto& name = draft_->input().fileName;
        if (!name)
            return {Status::needsReview,
                    u"The draft was pasted or typed, not added as a file, so its file type is "
                    "unknown. The brief asks for "_qs +
                        list + u'.',
                    {}};
        // Position 0 is left out, so ".pdf" has no extension, while "essay.final.PDF" gives "pdf".
        // A name ending in a dot also ends up with an empty extension.
        const qsizetype dot = name->lastIndexOf(u'.');
        const QString ext = dot > 0 ? lower(name->mid(dot + 1)) : QString();
        // The comparison is exact and the extension is in lower case, so the brief's types must be
        // lower case and without the dot.
        if (!ext.isEmpty() && std::find(types.begin(), types.end(), ext) != types.end())
            return {Status::met,
                    u"The draft is "_qs + draftQuoted(*name) + u", a ."_qs + ext +
                        u" file; the brief asks for "_qs + list + u'.',
                    {}};
        return {
            Status::notMet,
            u"The draft is "_qs + draftQuoted(*name) +
                (ext.isEmpty() ? u", with no file extension"_qs : u", a ."_qs + ext + u" file"_qs) +
                u"; the brief asks for "_qs + list + u'.',
            {}};
    }

    // Looks through the context's document names, not the draft, so it can be met with no draft
    // chosen. A name with parts to fill in is settled first, since no literal comparison could
    // match it.
    Finding fileName(const QString& name) {
        if (AssistBriefReader::isPlaceholder(name)) {
            QString text =
                draftQuoted(name) + u" has parts to fill in, so Tarnix can't match it exactly."_qs;
            if (draft_ && draft_->input().fileName)
                text += u" The draft's file is "_qs + draftQuoted(*draft_->input().fileName) + u'.';
            return {Status::needsReview, text, {}};
        }
        // Either comparison is enough, and the first match wins; the finding quotes the document's
        // own spelling, not the brief's.
        for (const QString& d : documents_)
            if (d.compare(name, Qt::CaseInsensitive) == 0 || equalIgnoringCase(d, name))
                return {Status::met, draftQuoted(d) + u" is in the context."_qs, {}};
        return {Status::notMet,
                u"No document named "_qs + draftQuoted(name) +
                    u" is in the context. Tarnix only sees documents added to the context."_qs,
                {}};
    }

    // Tries the strongest sign first: a matching heading is met, the same words elsewhere in the
    // text need a review, and neither is not met.
    std::optional<Finding> section(const QString& name, const AssistRequirement& r) {
        if (!draft_) return noDraft();
        if (cancelled()) return std::nullopt;
        if (const auto h = draft_->heading(name)) {
            Finding f{
                Status::met, u"Heading "_qs + draftQuoted(h->name) + u" in the draft."_qs, {}};
            // Spans are half-open, so this one covers just the heading's line.
            if (auto e = draft_->evidence(evidenceID(r), {h->line, h->line + 1}))
                f.evidence.push_back(std::move(*e));
            return f;
        }
        // A name without words gives no pattern, and the check goes straight on to not met.
        if (const auto pattern = AssistDraftChecker::phrasePattern(name)) {
            // One place is enough here, as the finding shows the first occurrence alone.
            const auto found = draft_->find(*pattern, 1, isCancelled_);
            if (!found) return std::nullopt;
            if (!found->places.empty()) {
                Finding f{Status::needsReview,
                          draftQuoted(name) + u" appears in the draft, but not as a heading."_qs,
                          {}};
                if (auto e = draft_->evidence(evidenceID(r), found->places.front()))
                    f.evidence.push_back(std::move(*e));
                return f;
            }
        }
        return Finding{Status::notMet,
                       u"No heading "_qs + draftQuoted(name) +
                           u" in the draft. Tarnix matches the heading's words, so a section under "
                           "another name is not recognised."_qs,
                       {}};
    }

    std::optional<Finding> phrase(const QString& text, const AssistRequirement& r) {
        if (!draft_) return noDraft();
        if (cancelled()) return std::nullopt;
        const auto pattern = AssistDraftChecker::phrasePattern(text);
        if (!pattern) return Finding{Status::needsReview, u"Nothing to look for."_qs, {}};
        // The limit of 3 caps the places kept, not the count: a phrase found five times reads "5
        // times" and has at most three evidence entries.
        const auto found = draft_->find(*pattern, 3, isCancelled_);
        // Asked again after the search, so that a cancellation arriving during it doesn't turn
        // into a finding.
        if (!found || cancelled()) return std::nullopt;
        if (found->count == 0)
            return Finding{
                Status::notMet, draftQuoted(text) + u" is not in the draft (case ignored)."_qs, {}};
        const QString times = found->count == 1   ? u"once"_qs
                              : found->count == 2 ? u"twice"_qs
                                                  : grouped(found->count) + u" times"_qs;
        Finding f{Status::met, draftQuoted(text) + u" is in the draft "_qs + times + u'.', {}};
        for (const auto& place : found->places)
            if (auto e = draft_->evidence(evidenceID(r), place))
                f.evidence.push_back(std::move(*e));
        return f;
    }

    // The outcome is a review whatever the date says; the text just gives the reader the facts for
    // deciding.
    Finding date(const AssistBriefDate& d) {
        // Indexed by the enum's value, so the order must follow the declaration of the date kinds.
        static constexpr const char16_t* kinds[] = {u"Due date", u"Closing date", u"Date"};
        QString text = QString::fromUtf16(kinds[int(d.kind)]) + u": "_qs + d.description();
        // An ambiguous date gets no distance from today, since that would rest on one of its two
        // readings. A date without a year has no distance to give either.
        if (d.alternative) {
            text +=
                u". Written in numbers only, so it could also be %1 "_qs.arg(d.alternative->day) +
                QString::fromUtf16(kMonths[d.alternative->month - 1]) +
                u"; check which is meant"_qs;
        } else if (d.year) {
            appendDayDistance(d, text);
        }
        text += u". Tarnix doesn't check dates against the draft."_qs;
        return {Status::needsReview, text, {}};
    }

    // Appends how far the date is from today and any clash with the weekday the brief gives. On an
    // ICU failure the text stays as it was. The pieces carry no final full stop, because date()
    // adds one with its closing sentence.
    void appendDayDistance(const AssistBriefDate& d, QString& text) const {
        const auto calendar = calendarIn(zone_);
        if (!calendar) return;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(today_, status);
        // Today is reduced to midnight in the chosen zone by reading its date and setting it on a
        // cleared calendar. Otherwise the hours would count: at 23:30, tomorrow's midnight is half
        // an hour away and would come out as 0 days.
        const int y = calendar->get(UCAL_YEAR, status);
        const int m = calendar->get(UCAL_MONTH, status);
        const int day = calendar->get(UCAL_DATE, status);
        calendar->clear();
        calendar->set(y, m, day);
        const UDate startOfToday = calendar->getTime(status);
        // A strict calendar reports an impossible date such as 31 February as an error, where a
        // lenient one would roll it into March. It is switched on after today's midnight has been
        // worked out.
        calendar->setLenient(false);
        calendar->clear();
        // ICU counts months from 0, the brief's date from 1.
        calendar->set(*d.year, d.month - 1, d.day);
        const UDate target = calendar->getTime(status);
        // ICU calls do nothing once the status holds an error, so this one test covers all the
        // calls since the status was created.
        if (U_FAILURE(status)) return;
        // Read while the calendar still holds the brief's date; the next line moves it back to
        // today.
        const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
        calendar->setTime(startOfToday, status);
        // Counts calendar days in the zone, so a 23- or 25-hour day at a clock change is still one
        // day. The result is negative for a past date. The call also moves the calendar, so it
        // can't be relied on afterwards.
        const int days = calendar->fieldDifference(target, UCAL_DATE, status);
        if (U_FAILURE(status)) return;
        if (days == 0)
            text += u", today"_qs;
        else if (days == 1)
            text += u", tomorrow"_qs;
        else if (days == -1)
            text += u", yesterday"_qs;
        else if (days > 1)
            text += u", in %1 days"_qs.arg(days);
        else
            text += u", %1 days ago"_qs.arg(-days);
        // The brief's weekday must use the same numbering, Sunday as 1. The range test guards the
        // table lookup for the computed day.
        if (d.weekday && *d.weekday != weekday && weekday >= 1 && weekday <= 7) {
            const QString description = d.description();
            // Repeats the date up to its first comma, or all of it when there is none.
            const qsizetype comma = description.indexOf(u',');
            text += u". The brief calls it a "_qs + QString::fromUtf16(kWeekdays[*d.weekday - 1]) +
                    u", but "_qs + (comma < 0 ? description : description.left(comma)) +
                    u" is a "_qs + QString::fromUtf16(kWeekdays[weekday - 1]) +
                    u"; check which is meant"_qs;
        }
    }

    std::optional<Finding> length(const AssistLengthLimit& limit, const AssistRequirement& r);
    std::optional<qint64> count(QStringView text, const AssistLengthLimit& limit) const;
    std::optional<qint64> wholeCount(const AssistLengthLimit& limit);

    std::optional<DraftIndex> draft_;
    const std::vector<QString>& documents_;
    UDate today_;
    const icu::TimeZone& zone_;
    const std::function<bool()>& isCancelled_;
    std::vector<QString> rules_;
    // Word count of the whole draft, filled on first use, so that several limits don't count the
    // same text again.
    std::optional<qint64> wholeWords_;
    QHash<int, int> evidenceCount_;
};

// Counting characters can't be cancelled, so an empty result comes from the word count alone.
// Leaving out spaces has no effect on words.
std::optional<qint64> Checker::count(QStringView text, const AssistLengthLimit& limit) const {
    if (limit.unit == AssistLengthLimit::Unit::characters)
        return AssistDraftChecker::countCharacters(text, limit.excludesSpaces);
    return AssistDraftChecker::countWords(text, isCancelled_);
}

// Word counts are cached because they depend on nothing but the text. Character counts are not, as
// two limits may differ on whether spaces count. A cancelled count leaves the cache empty.
std::optional<qint64> Checker::wholeCount(const AssistLengthLimit& limit) {
    if (limit.unit == AssistLengthLimit::Unit::characters)
        return count(draft_->input().text, limit);
    if (!wholeWords_) wholeWords_ = count(draft_->input().text, limit);
    return wholeWords_;
}

// Works in three stages: the scope decides which text is counted, the number is compared with the
// bounds or the target, and remarks are added, the last of which may still change the status.
std::optional<Finding> Checker::length(const AssistLengthLimit& limit, const AssistRequirement& r) {
    if (!draft_) return noDraft();
    const bool words = limit.unit == AssistLengthLimit::Unit::words;
    const QString rule =
        words ? u"Words counted by Tarnix: a word is a run of characters between spaces or line "
                "breaks with at least one letter or digit, so “well-known”, “don't”, “2,000” and a "
                "web address are one word each and a lone dash is none; each Chinese or Japanese "
                "character counts as one word; headings count. Other word counters can differ "
                "slightly."_qs
        : limit.excludesSpaces
            ? u"Characters counted by Tarnix as you see them (an accented letter or an emoji is "
              "one), without spaces and line breaks."_qs
            : u"Characters counted by Tarnix as you see them (an accented letter or an emoji is "
              "one), with spaces, without line breaks."_qs;
    // Each explanation is listed once, in order of first use, however many limits share it. It is
    // added before the scope is examined, so a limit that ends in a review is explained too, as
    // its text also quotes a count.
    if (std::find(rules_.begin(), rules_.end(), rule) == rules_.end()) rules_.push_back(rule);
    const QString unit = words ? u"words"_qs : u"characters"_qs;
    const QString l = limit.description();

    Finding f;
    std::optional<qint64> n;
    QString place;
    QStringList notes;
    std::vector<QString> leftOut;
    using Scope = AssistLengthLimit::Scope::Case;
    switch (limit.scope.kind()) {
        case Scope::unclear: {
            const auto whole = wholeCount(limit);
            if (!whole) return std::nullopt;
            return Finding{Status::needsReview,
                           u"Tarnix can't tell which part of the draft this limit ("_qs + l +
                               u") is for. The whole draft has "_qs + grouped(*whole) + u' ' +
                               unit + u'.',
                           {}};
        }
        case Scope::part: {
            const QString& name = limit.scope.name();
            const auto heading = draft_->heading(name);
            if (!heading) {
                const auto whole = wholeCount(limit);
                if (!whole) return std::nullopt;
                return Finding{Status::needsReview,
                               u"No heading "_qs + draftQuoted(name) +
                                   u" in the draft, so its "_qs + unit +
                                   u" can't be counted on their own. The whole draft has "_qs +
                                   grouped(*whole) + u' ' + unit + u"; the limit is "_qs + l + u'.',
                               {}};
            }
            // The heading's own words are not part of its section's count, though the evidence
            // includes its line to show where the section starts. With headings on line indices 10
            // and 15, the count covers 11 to 14 and the evidence 10 to 14.
            const auto bodySpan = draft_->body(*heading);
            // text() returns a temporary string that lives until the count has finished; don't
            // keep a view of it beyond this statement.
            n = count(draft_->text(bodySpan), limit);
            if (!n) return std::nullopt;
            if (auto e = draft_->evidence(
                    evidenceID(r), {heading->line, bodySpan.second},
                    draftQuoted(heading->name) + u", counted up to the next heading"_qs))
                f.evidence.push_back(std::move(*e));
            place = u" under "_qs + draftQuoted(name);
            break;
        }
        case Scope::whole: {
            n = wholeCount(limit);
            if (!n) return std::nullopt;
            // Two names may find one heading ("references" and "bibliography"
            // both find "References"): a section is left out of the count once.
            QSet<std::size_t> subtracted;
            for (const QString& excluded : limit.excluded) {
                // The brief's own name is tried first. If it is one of the reference names, the
                // others follow, so excluding the "bibliography" also finds a section headed
                // "Works cited".
                std::vector<QString> candidates{AssistDraftChecker::headingKey(excluded)};
                const auto& refs = referenceNames();
                if (std::find(refs.begin(), refs.end(), candidates.front()) != refs.end())
                    candidates.insert(candidates.end(), refs.begin(), refs.end());
                std::optional<AssistDraftChecker::Heading> heading;
                for (const QString& c : candidates)
                    if ((heading = draft_->heading(c))) break;
                // The section stays in the count for now; the end of the method decides whether
                // that leaves the result in doubt.
                if (!heading) {
                    leftOut.push_back(excluded);
                    continue;
                }
                if (subtracted.contains(heading->line)) continue;
                subtracted.insert(heading->line);
                // Starts at the heading itself, unlike the count of a named part, because the
                // whole count included the heading's words. For 5,200 words with a reference
                // section of 300, heading included, 4,900 remain.
                const AssistDraftChecker::LineSpan span{heading->line,
                                                        draft_->body(*heading).second};
                const auto sectionCount = count(draft_->text(span), limit);
                if (!sectionCount) return std::nullopt;
                *n -= *sectionCount;
                notes << u"not counting "_qs + draftQuoted(heading->name) + u" ("_qs +
                             grouped(*sectionCount) + u' ' + unit + u')';
                if (auto e = draft_->evidence(evidenceID(r), span, u"not counted"_qs))
                    f.evidence.push_back(std::move(*e));
            }
            break;
        }
    }

    // The count is set by now: each path that couldn't produce one has returned.
    QString text = grouped(*n) + u' ' + unit + place + u" by Tarnix's count"_qs;
    if (!notes.isEmpty()) text += u", "_qs + notes.join(u" and "_qs);
    // The bound the count is measured against for the closeness remark. It stays empty when there
    // is just a target.
    std::optional<qint64> bound;
    if (!limit.min && !limit.max) {
        const qint64 t = limit.target.value_or(0);
        if (*n == t) {
            text += u": exactly the stated length."_qs;
            f.status = Status::met;
        } else {
            // The guard avoids dividing by zero. 1,150 words against a target of 1,000 is 15%
            // over; 1,001 rounds to "0% over" but still needs a review, because just an exact hit
            // is met.
            const qint64 percent =
                t < 1 ? 0 : std::llround(double(std::llabs(*n - t)) / double(t) * 100.0);
            text += u": %1% "_qs.arg(percent) + (*n > t ? u"over"_qs : u"under"_qs) +
                    u" the stated length ("_qs + l + u"); the brief gives no tolerance."_qs;
            f.status = Status::needsReview;
        }
    } else if (limit.max && *n > *limit.max) {
        text += u": "_qs + grouped(*n - *limit.max) + u' ' + unit + u" over. The limit is "_qs + l +
                u'.';
        f.status = Status::notMet;
        bound = *limit.max;
    } else if (limit.min && *n < *limit.min) {
        text += u": "_qs + grouped(*limit.min - *n) + u' ' + unit + u" under. The limit is "_qs +
                l + u'.';
        f.status = Status::notMet;
        bound = *limit.min;
    } else {
        text += u"; the limit is "_qs + l + u'.';
        f.status = Status::met;
        // Inside a range the nearer end is taken, and a tie goes to the maximum: for 1,000 to
        // 1,500, a count of 1,200 is 200 from the minimum and 300 from the maximum, so 1,000 is
        // used.
        if (limit.max && limit.min)
            bound =
                std::llabs(*n - *limit.min) < std::llabs(*limit.max - *n) ? *limit.min : *limit.max;
        else
            bound = limit.max ? *limit.max : *limit.min;
    }
    if (words && bound) {
        const qint64 d = std::llabs(*n - *bound);
        // Close means within 2 words for bounds up to 199, and within 1% from 200 on, rounded
        // down: 25 words for a bound of 2,500, 2 for 250. It applies on both sides of the bound
        // and leaves the status alone.
        if ((*bound <= 199 && d <= 2) || (*bound >= 200 && d <= *bound / 100))
            text +=
                u" This is close to the limit, and other word counters can differ by a few words."_qs;
    }
    if (!leftOut.empty()) {
        QStringList names;
        for (const QString& name : leftOut) names << draftQuoted(name);
        // The count is too high by the sections that weren't found. Under a lone maximum that
        // can't hurt, since taking them out would lower it further. In the other cases the true
        // count could change the outcome, so even a not met becomes a review.
        if (!limit.min && limit.max && f.status == Status::met) {
            text += u" The brief leaves out "_qs + names.join(u", "_qs) +
                    u", which Tarnix can't find as a heading; the count includes them and is still "
                    "within the limit."_qs;
        } else {
            text += u" The brief leaves out "_qs + names.join(u", "_qs) +
                    u", which Tarnix can't find as a heading, so the count includes them."_qs;
            f.status = Status::needsReview;
        }
    }
    f.text = text;
    return f;
}

}  // namespace

// Reads the brief into requirements, runs each one's checks through a single Checker and folds the
// findings into one status per requirement. The draft is optional; without one, the checks that
// need it ask for a review. Cancellation at any stage discards the partial report.
std::optional<AssistCheckReport> AssistDraftChecker::check(
    const AssistCheckInput& brief, const std::optional<AssistCheckInput>& draft,
    const std::vector<QString>& documents, UDate today, const icu::TimeZone& zone,
    const std::function<bool()>& isCancelled) {
    const auto read = AssistBriefReader::read(brief, isCancelled);
    if (!read) return std::nullopt;
    std::optional<DraftIndex> index;
    // The index is built once and then moved into the checker, so it must not be used here
    // afterwards.
    if (draft) index.emplace(*draft);
    Checker checker(std::move(index), documents, today, zone, isCancelled);

    AssistCheckReport report;
    for (const AssistRequirement& r : read->requirements) {
        if (isCancelled && isCancelled()) return std::nullopt;
        // The status is a placeholder until the findings have been weighed below.
        AssistCheckReport::Result result{r, Status::met, {}};
        for (const auto& c : r.checks) {
            auto finding = checker.run(c, r);
            if (!finding) return std::nullopt;
            result.findings.push_back(std::move(*finding));
        }
        // A requirement without a rule to check gets a review finding, so that it doesn't pass as
        // met through having no findings.
        if (r.checks.empty())
            result.findings.push_back(
                {Status::needsReview,
                 checker.hasDraft()
                     ? u"Tarnix can't check this one; read the draft against it."_qs
                     : u"Tarnix can't check this one; read your draft against it."_qs,
                 {}});
        const auto any = [&](Status s) {
            return std::any_of(result.findings.begin(), result.findings.end(),
                               [&](const Finding& f) { return f.status == s; });
        };
        // The worst finding decides: one not met outweighs the rest, and one review outweighs any
        // number of met.
        result.status = any(Status::notMet)        ? Status::notMet
                        : any(Status::needsReview) ? Status::needsReview
                                                   : Status::met;
        // Comes after the weighing because it overrides it: a conflicting requirement needs a
        // review even when one of its checks failed.
        if (r.conflicting) result.status = Status::needsReview;
        // Once a file name check has been seen the flag stays true for the rest of the loop.
        report.checksFiles =
            report.checksFiles || std::any_of(r.checks.begin(), r.checks.end(), [](const auto& c) {
                return c.kind() == AssistRequirement::Check::Case::fileName;
            });
        report.results.push_back(std::move(result));
    }
    // Catches a cancellation during the last requirement, which the test at the top of the loop
    // would miss.
    if (isCancelled && isCancelled()) return std::nullopt;
    report.brief = side(brief);
    if (draft) report.draft = side(*draft);
    report.issues = read->issues;
    report.capped = read->capped;
    // Taken after the loop, since the length checks add to the list as they run.
    report.rules = checker.takeRules();
    report.documents = documents;
    report.today = formatDay(today, zone);
    return report;
}

}  // namespace tarnix::assist
