// Calendar dates, their kinds and times in a unit of a brief.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "assist/check/brief_reader.h"
#include "assist/check/brief_rules.h"

namespace tarnix::assist {

using namespace check_rules;

namespace {

// Takes an optional weekday and an optional “the” before a date. Group 1 holds just the stem, such
// as “wed” of “Wednesday”. It is a macro so that it can be joined to the literals around it, and
// it adds one group, which is why the day and month of the patterns using it start at group 2.
#define WEEKDAY                                                                                    \
    u"(?:(mon|tue|tues|wed|thu|thur|thurs|fri|sat|sun)(?:day|nesday|sday|urday|rsday)?\\.?,?\\s+(" \
    u"?:the\\s+)?)?"
// Adds one group, the month as written, short or in full. Its letter case is kept, which `dates()`
// relies on to tell the month “May” from the verb.
#define MONTH                                                                                 \
    u"(jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|sept?(?:" \
    u"ember)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?)"

// The order in `makeDateRules()` decides between readings, since `dates()` skips a match that
// overlaps one already kept. In “3 June 10” the dmy rule takes “3 June” first, so mdy cannot claim
// “June 10”.
enum class DateKind { dmy, mdy, iso, numeric };

// The groups `dates()` reads by number are: weekday, day, month, year for dmy; weekday, month,
// day, year for mdy; year, month, day for iso; and two undecided numbers and the year for numeric.
// A new group in a pattern shifts those after it. The lookahead after the mdy day keeps “June
// 10:30” from being read as 10 June.
std::vector<KindPattern<DateKind>> makeDateRules() {
    return kindPatterns<DateKind>(
        {
            {DateKind::dmy, u"\\b" WEEKDAY u"(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)"
                            u"?" MONTH u"\\.?(?![\\p{L}])(?:,?\\s+(\\d{4})\\b)?"},
            {DateKind::mdy,
             u"\\b" WEEKDAY
                 MONTH u"\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?\\b(?![:.]?\\d)(?:,?\\s+(\\d{4})\\b)?"},
            {DateKind::iso, u"\\b(\\d{4})-(\\d{2})-(\\d{2})\\b"},
            {DateKind::numeric, u"\\b(\\d{1,2})[/.](\\d{1,2})[/.](\\d{4}|\\d{2})\\b"},
        },
        CheckPattern::Case::insensitive);
}

#undef WEEKDAY
#undef MONTH

// Built on first use and kept, so the patterns are not compiled again for each unit of text.
const std::vector<KindPattern<DateKind>>& dateRules() {
    static const auto rules = makeDateRules();
    return rules;
}

// Has three forms: hour and minute with optional am or pm in groups 1 to 3, a bare hour with a
// required am or pm in groups 4 and 5, and a word in group 6. A lone number is therefore not a
// time.
const CheckPattern& timePattern() {
    static const CheckPattern p(
        uR"((?:\b(\d{1,2})[:.](\d{2})\s*(a\.?m\.?|p\.?m\.?)?|\b(\d{1,2})\s*(a\.?m\.?|p\.?m\.?)|\b(noon|midday|midnight))(?![\p{L}\d]))",
        CheckPattern::Case::insensitive);
    return p;
}

// Phrases that mark the last moment at which work is still taken, as opposed to the date it is
// due.
const CheckPattern& closingCue() {
    static const CheckPattern p(
        uR"(\b(closing date|closing|closes?|close on|cut-?off|last date|late submissions?|late work|(?:not|no longer) (?:be )?accepted after|no (?:submissions?|applications?) (?:will be )?accepted after)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Cues looked for before a date. Short words such as “by” belong here because they lead up to the
// date they govern.
const CheckPattern& dueCue() {
    static const CheckPattern p(
        uR"(\b(due|deadline|submit(?:ted)?|hand(?:ed)? in|submission date|submission|by|no later than|before)\b)",
        CheckPattern::Case::insensitive);
    return p;
}

// Narrower than `dueCue()`, because “by” or “before” after a date belongs to what follows it: “10
// May 2025 by email” does not become a due date.
const CheckPattern& dueAfterCue() {
    static const CheckPattern p(uR"(\b(due|deadline|submission date)\b)",
                                CheckPattern::Case::insensitive);
    return p;
}

// A date before its kind and time are known.
struct Raw {
    TextRange range;
    // Empty when the text names no year, as in “3 June”.
    std::optional<int> year;
    int month = 0;
    int day = 0;
    std::optional<int> weekday;
    // The month-first reading of a numeric date that can be read both ways; otherwise empty.
    std::optional<AssistBriefDate::MonthDay> alternative;
};

// Gives nothing both for a group that took no part in the match and for digits that do not fit an
// int, so callers need just one test.
std::optional<int> integer(const CheckMatch& m, int group) {
    if (!m.took(group)) return std::nullopt;
    bool ok = false;
    const int v = m.captured(group).toInt(&ok, 10);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// Without a year February gets 29 days, since the year meant may be a leap year. With one the full
// Gregorian rule holds: 1900 has 28, 2000 and 2024 have 29. Months are not checked here; other
// numbers fall through to 31.
int daysIn(int month, std::optional<int> year) {
    switch (month) {
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        case 2:
            if (!year) return 29;
            return (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0 ? 29 : 28;
        default:
            return 31;
    }
}

// Turns two offsets into a start and a length, which is held at zero if the end lies before the
// start.
TextRange between(qsizetype from, qsizetype to) {
    return {from, std::max<qsizetype>(0, to - from)};
}

// Cues before the date win over cues after it, and on each side the one nearest the date decides.
// The text after the date is looked at just when nothing before it gave a cue.
AssistBriefDate::Kind kindOf(QStringView text, TextRange before, TextRange after) {
    const auto closeBefore = closingCue().last(text, before);
    const auto dueBefore = dueCue().last(text, before);
    // Compares where the cues end. In “Hand in by the cut-off on 3 June” the word “by” ends before
    // “cut-off”, so the date is closing. When both end together, due wins.
    if (dueBefore)
        return closeBefore && dueBefore->end() < closeBefore->end() ? AssistBriefDate::Kind::closing
                                                                    : AssistBriefDate::Kind::due;
    if (closeBefore) return AssistBriefDate::Kind::closing;
    const auto closeAfter = closingCue().first(text, after);
    const auto dueAfter = dueAfterCue().first(text, after);
    // After the date the cue that starts first is the nearest; here too a tie goes to due.
    if (dueAfter)
        return closeAfter && closeAfter->start() < dueAfter->start()
                   ? AssistBriefDate::Kind::closing
                   : AssistBriefDate::Kind::due;
    return closeAfter ? AssistBriefDate::Kind::closing : AssistBriefDate::Kind::other;
}

// The hour and minute of the time nearest the date within its window.
std::optional<std::pair<int, int>> timeOf(QStringView text, TextRange window, qsizetype dateStart) {
    std::optional<CheckMatch> nearest;
    qsizetype distance = 0;
    timePattern().forEach(
        text,
        [&](const CheckMatch& m) {
            // Measured from start to start, so a time after the date is as far away as the date's
            // own text and the gap together. On equal distance the earlier time stays.
            const qsizetype d = std::abs(m.start() - dateStart);
            if (!nearest || d < distance) {
                nearest = m;
                distance = d;
            }
            return true;
        },
        window);
    if (!nearest) return std::nullopt;
    // Midnight becomes 23:59, which keeps the deadline at the end of the named day instead of
    // moving it to its first minute.
    if (nearest->took(6))
        return lower(nearest->captured(6)) == u"midnight" ? std::pair{23, 59} : std::pair{12, 0};
    const auto hour = integer(*nearest, nearest->took(1) ? 1 : 4);
    if (!hour) return std::nullopt;
    const QString meridiem = lower(nearest->captured(nearest->took(3) ? 3 : 5));
    int h = *hour;
    // “5pm” has no minute group and counts as 17:00.
    const int minute = integer(*nearest, 2).value_or(0);
    // Maps the twelve-hour clock: 12am gives 0, 12pm stays 12 and 7.30pm gives 19. An hour already
    // past 12, as in “17:45 pm”, is left as it is.
    if (meridiem.startsWith(u'a') && h == 12) h = 0;
    if (meridiem.startsWith(u'p') && h < 12) h += 12;
    // An impossible time such as 25:00 or 10:75 leaves the date without a time; the next nearest
    // one is not tried.
    if (h > 23 || minute > 59) return std::nullopt;
    return std::pair{h, minute};
}

}  // namespace

// Compares just the first three letters, ignoring case, so “Sept” and “DECEMBER” give 9 and 12
// while “Ju” gives nothing. It does not check the rest of the word; the date patterns have done
// that for their matches.
std::optional<int> AssistBriefReader::monthNumber(QStringView text) {
    static constexpr const char16_t* names[] = {u"jan", u"feb", u"mar", u"apr", u"may", u"jun",
                                                u"jul", u"aug", u"sep", u"oct", u"nov", u"dec"};
    const QString key = lower(text.left(3));
    for (int i = 0; i < 12; ++i)
        if (key == QStringView(names[i])) return i + 1;
    return std::nullopt;
}

// Counts from Sunday as 1 to Saturday as 7. Two letters are enough to tell the days apart, so each
// stem the date patterns capture works.
std::optional<int> AssistBriefReader::weekdayNumber(std::optional<QStringView> text) {
    if (!text) return std::nullopt;
    static constexpr const char16_t* names[] = {u"su", u"mo", u"tu", u"we", u"th", u"fr", u"sa"};
    const QString key = lower(text->left(2));
    for (int i = 0; i < 7; ++i)
        if (key == QStringView(names[i])) return i + 1;
    return std::nullopt;
}

// Works in two rounds: first the rules collect valid dates that do not overlap, then each date
// gets its kind and time from the text between its neighbours. The second round needs the
// complete, sorted list, because a neighbour may have been found by a later rule.
std::vector<AssistBriefDate> AssistBriefReader::dates(QStringView text) {
    // Every date pattern needs a number.
    if (!hasDigit(text)) return {};
    std::vector<Raw> kept;
    for (const auto& rule : dateRules()) {
        rule.pattern->forEach(text, [&](const CheckMatch& m) {
            // Compares with kept dates alone, so text whose match was rejected below is still open
            // to the later rules.
            if (std::any_of(kept.begin(), kept.end(),
                            [&](const Raw& r) { return overlaps(r.range, m.range()); }))
                return true;
            Raw raw;
            raw.range = m.range();
            switch (rule.kind) {
                case DateKind::dmy:
                case DateKind::mdy: {
                    const bool dmy = rule.kind == DateKind::dmy;
                    const QString monthText = m.captured(dmy ? 3 : 2);
                    // Lower-case “may” is taken for the verb: “you may 3 May hand it in” gives 3
                    // May, and “3 may” gives no date. “May” and “MAY” pass.
                    if (monthText == u"may") return true;
                    const auto day = integer(m, dmy ? 2 : 3);
                    const auto month = monthNumber(monthText);
                    if (!day || !month) return true;
                    raw.day = *day;
                    raw.month = *month;
                    raw.year = integer(m, 4);
                    raw.weekday =
                        m.took(1) ? weekdayNumber(QStringView(m.captured(1))) : std::nullopt;
                    break;
                }
                case DateKind::iso: {
                    const auto y = integer(m, 1), mo = integer(m, 2), d = integer(m, 3);
                    if (!y || !mo || !d) return true;
                    raw.year = y;
                    raw.month = *mo;
                    raw.day = *d;
                    break;
                }
                case DateKind::numeric: {
                    const auto a = integer(m, 1), b = integer(m, 2);
                    auto y = integer(m, 3);
                    if (!a || !b || !y) return true;
                    // Two-digit years fall in this century: 25 becomes 2025.
                    if (*y < 100) *y += 2000;
                    raw.year = y;
                    // A number above 12 can be just the day, which settles the order: 13/02 and
                    // 02/13 both mean 13 February.
                    if (*a >= 13 && *b <= 12) {
                        raw.day = *a;
                        raw.month = *b;
                    } else if (*b >= 13 && *a <= 12) {
                        raw.month = *a;
                        raw.day = *b;
                    } else if (*a > 12 || *b > 12) {
                        // Both numbers are above 12 here, as in 13/13/2025, so neither can be a
                        // month.
                        return true;
                    } else {
                        // Either order is possible, so day first is taken and the other kept:
                        // 3/4/2025 is 3 April with 4 March as its alternative. 05/05 reads the
                        // same both ways and gets none.
                        raw.day = *a;
                        raw.month = *b;
                        if (*a != *b) raw.alternative = AssistBriefDate::MonthDay{*a, *b};
                    }
                    break;
                }
            }
            // The month is checked before `daysIn()` is asked. This drops 31/04/2025 and 29
            // February 2023. The alternative needs no check of its own: once both numbers are from
            // 1 to 12, the swapped date exists too.
            if (raw.month < 1 || raw.month > 12 || raw.day < 1 ||
                raw.day > daysIn(raw.month, raw.year))
                return true;
            kept.push_back(raw);
            return true;
        });
    }
    // The dates were collected rule by rule, so they must be put in text order before the
    // neighbours below mean anything.
    std::stable_sort(kept.begin(), kept.end(), [](const Raw& a, const Raw& b) {
        return a.range.location < b.range.location;
    });

    std::vector<AssistBriefDate> out;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Each date sees the text from the end of the previous date to the start of the next. A
        // cue between two dates is thus in reach of both, but the first looks at it just when it
        // has no cue in front.
        const qsizetype previousEnd = i == 0 ? 0 : kept[i - 1].range.end();
        const qsizetype nextStart = i + 1 < kept.size() ? kept[i + 1].range.location : text.size();
        const Raw& r = kept[i];
        AssistBriefDate d;
        d.kind =
            kindOf(text, between(previousEnd, r.range.location), between(r.range.end(), nextStart));
        d.year = r.year;
        d.month = r.month;
        d.day = r.day;
        d.weekday = r.weekday;
        d.alternative = r.alternative;
        // The window spans both sides of the date, so “9am on 3 June” and “3 June at 9am” both
        // find their time.
        if (const auto time = timeOf(text, between(previousEnd, nextStart), r.range.location)) {
            d.hour = time->first;
            d.minute = time->second;
        }
        out.push_back(d);
    }
    return out;
}

}  // namespace tarnix::assist
