// Every timestamp of a text (Unix times, ISO 8601 date-times, e-mail and HTTP
// dates) shown in UTC, in the user's zone, as ISO 8601 and as a Unix time,
// with the time between them. Three passes over the text: ISO first, then
// e-mail dates that no ISO reading claimed, then Unix numbers outside both.
// Dates are read and written by ICU in "en_US_POSIX" with the Gregorian
// calendar; numbers are written with fixed code, never the C locale.
#include "assist/compare_convert/converter.h"

#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>

#include "assist/compare_convert/comparison.h"
#include "assist/compare_convert/conversion_text.h"
#include "assist/compare_convert/text_lines.h"

namespace tarnix::assist {
namespace {

using conversion::fixed;
using conversion::fromIcu;
using conversion::Pattern;

// Finds dates in a text with regular expressions, checks each against a calendar, a date parser or
// a plausible range, and writes what it read in several forms. AssistConverter::timestamps drives
// the work: a reading becomes a Found record, and the ISO and e-mail passes also record the range
// they used, so that a later pass does not read the same characters again. The records are then
// sorted back into text order, cut to a limit, and written through ZoneTexts, once for UTC and
// once for the user's zone. Cancelling between matches or before the writing gives no result at
// all, while a text without dates gives a summary that explains the forms.
constexpr std::size_t kShown = 200;
constexpr int kTimestampPollEvery = 256;
// The range is half-open, from this value up to but not including kPlausibleTo, and both are in
// seconds whatever the unit of the number. The note about long numbers spells the range out as
// 2001–2100, so the three change together.
constexpr double kPlausibleFrom = 978'307'200;  // 2001-01-01 00:00:00 UTC
constexpr double kPlausibleTo = 4'133'980'800;  // 2101-01-01 00:00:00 UTC
constexpr int kMostOffset = 18 * 3600;
constexpr char16_t kMinusSign = 0x2212;

icu::UnicodeString toIcu(QStringView text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                              int32_t(text.size()));
}

// A run of ASCII digits as a number; nothing for any other character.
std::optional<unsigned long long> asciiNumber(QStringView digits) {
    // An unsigned 64-bit value has at most 20 digits, which also fit the 24-byte buffer. A
    // 20-digit number above the type's maximum still gets past this line and is turned down by
    // from_chars.
    if (digits.isEmpty() || digits.size() > 20) return std::nullopt;
    char buffer[24];
    for (qsizetype k = 0; k < digits.size(); ++k) {
        const char16_t c = digits[k].unicode();
        // ICU's \d also matches the decimal digits of other scripts, so a pattern match alone does
        // not prove ASCII. The check also makes the narrowing to char below lossless.
        if (c < '0' || c > '9') return std::nullopt;
        buffer[k] = char(c);
    }
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + digits.size(), value);
    if (error != std::errc() || end != buffer + digits.size()) return std::nullopt;
    return value;
}

// "0." and the digits as seconds; 0 when they are not ASCII digits.
double fractionOf(QStringView digits) {
    // Each digit is worth a tenth of the one before it: "25" gives 2 × 0.1 + 5 × 0.01 = 0.25.
    double value = 0, scale = 0.1;
    for (const QChar c : digits) {
        if (c.unicode() < '0' || c.unicode() > '9') return 0;
        value += (c.unicode() - '0') * scale;
        scale /= 10;
    }
    return value;
}

// Gives null when ICU reports a failure. Callers have to allow for that: formatted() turns null
// into an empty string, and the e-mail pass leaves the pattern out.
std::unique_ptr<icu::SimpleDateFormat> formatter(const char16_t* pattern, const icu::TimeZone& zone,
                                                 const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    auto format =
        std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), locale, status);
    if (U_FAILURE(status)) return nullptr;
    format->adoptCalendar(new icu::GregorianCalendar(zone, locale, status));
    format->setTimeZone(zone);
    return U_SUCCESS(status) ? std::move(format) : nullptr;
}

QString formatted(const icu::SimpleDateFormat* format, UDate date) {
    if (!format) return {};
    icu::UnicodeString out;
    format->format(date, out);
    return fromIcu(out);
}

const icu::Locale& posix() {
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

// The date texts of one zone, with their formatters made once per call.
class ZoneTexts {
  public:
    // Keeps a reference to the zone, not a copy, so the zone must outlive this object. The
    // abbreviation is made with the "en" locale, unlike the two date formats.
    explicit ZoneTexts(const icu::TimeZone& zone)
        : zone_(zone),
          whole_(formatter(u"EEEE d MMMM yyyy, HH:mm:ss", zone, posix())),
          fraction_(formatter(u"EEEE d MMMM yyyy, HH:mm:ss.SSS", zone, posix())),
          abbreviation_(formatter(u"z", zone, icu::Locale("en"))) {}

    QString describe(UDate date, bool fraction) const {
        return formatted(fraction ? fraction_.get() : whole_.get(), date) + u' ' + zoneName(date);
    }

    // Names the zone as it stands at `date`, so one zone can give different texts in summer and
    // winter. The abbreviation comes first when there is one, otherwise the offset, with the
    // zone's ID in brackets.
    QString zoneName(UDate date) const {
        UErrorCode status = U_ZERO_ERROR;
        int32_t raw = 0, dst = 0;
        // The false says that `date` is a UTC instant, not local wall time. Both parts come back
        // in milliseconds, and their sum is the full offset, daylight saving included.
        zone_.getOffset(date, false, raw, dst, status);
        const int offset = U_SUCCESS(status) ? (raw + dst) / 1000 : 0;
        icu::UnicodeString idText;
        const QString id = fromIcu(zone_.getID(idText));
        // Both the offset and the ID have to match. Europe/London in winter also has offset 0 but
        // keeps its ID, and comes out as "UTC+0 (Europe/London)".
        if (offset == 0 && (id == u"UTC"_qs || id.startsWith(u"GMT"_qs))) return u"UTC"_qs;
        const int absolute = std::abs(offset);
        // The sign is set aside first, so that the division works on a positive number: −12600 s
        // gives 3 hours and 1800 / 60 = 30 minutes, written "UTC-3:30".
        const int hours = absolute / 3600, minutes = absolute % 3600 / 60;
        QString offsetText = u"UTC"_qs + (offset < 0 ? u'-' : u'+') + QString::number(hours);
        if (minutes != 0) offsetText += u':' + QString::number(minutes).rightJustified(2, u'0');
        const QString abbreviation = formatted(abbreviation_.get(), date);
        // Where ICU has no abbreviation for a zone it writes a GMT offset instead. That would only
        // repeat the offset, so the "UTC+…" form leads in that case.
        if (!abbreviation.isEmpty() && !abbreviation.startsWith(u"GMT"_qs))
            return abbreviation + u" ("_qs + id + u", "_qs + offsetText + u')';
        return offsetText + u" ("_qs + id + u')';
    }

  private:
    const icu::TimeZone& zone_;
    std::unique_ptr<icu::SimpleDateFormat> whole_;
    std::unique_ptr<icu::SimpleDateFormat> fraction_;
    std::unique_ptr<icu::SimpleDateFormat> abbreviation_;
};

struct Reading {
    enum Kind { isoOffsetIgnored, unix, iso, isoLocal, rfc2822 } kind = iso;
    QString text;  // the ignored offset, or the unit word
};

// One date read from the text. `range` is both the excerpt shown and the source of the line
// number; `fraction` chooses the forms with three decimals, even when these are zeros.
struct Found {
    TextRange range;
    UDate date = 0;  // milliseconds since 1970
    Reading reading;
    bool fraction = false;
};

QString zoneID(const icu::TimeZone& zone) {
    icu::UnicodeString id;
    return fromIcu(zone.getID(id));
}

// Skips the claimed ranges that end before `range`, then answers whether
// the next one overlaps it. Matches come in text order and the claimed
// ranges are sorted and disjoint, so the cursor only moves forward.
bool overlapsClaimed(TextRange range, const std::vector<TextRange>& claimed, std::size_t& cursor) {
    // Ranges are half-open, so a claimed range 0 to 19 is passed when the match starts at 19. A
    // range that overlaps stays under the cursor, because the next match may overlap it too. Each
    // list of claimed ranges needs a cursor of its own that starts at 0.
    while (cursor < claimed.size() &&
           claimed[cursor].location + claimed[cursor].length <= range.location)
        ++cursor;
    return cursor < claimed.size() && claimed[cursor].location < range.location + range.length;
}

// Walks the matches of a pattern; false when cancelled.
template <typename Each>
bool eachMatch(const Pattern& pattern, const icu::UnicodeString& source,
               const AssistConverter::IsCancelled& isCancelled, Each&& each) {
    // A missing matcher or an error during the search counts as the end of the matches and still
    // gives true. False is kept for cancelling, which callers turn into an empty result.
    const std::unique_ptr<icu::RegexMatcher> m = pattern.matcher(source);
    if (!m) return true;
    UErrorCode status = U_ZERO_ERROR;
    for (int n = 0; m->find(status) && U_SUCCESS(status); ++n) {
        // Asked at the first match and then at every 256th one. A text without matches never asks.
        if (n % kTimestampPollEvery == 0 && isCancelled && isCancelled()) return false;
        each(*m);
    }
    return true;
}

struct Group {
    qsizetype start = -1, end = -1;
    bool present() const { return start >= 0; }
};

// ICU gives −1 as the start of a group that took no part in the match. That and an error both
// become a Group that is not present.
Group group(icu::RegexMatcher& m, int n) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t s = m.start(n, status);
    const int32_t e = m.end(n, status);
    if (U_FAILURE(status) || s < 0) return {};
    return {s, e};
}

}  // namespace

QString AssistConverter::describe(UDate date, const icu::TimeZone& zone, bool fraction) {
    return ZoneTexts(zone).describe(date, fraction);
}

QString AssistConverter::zoneName(const icu::TimeZone& zone, UDate date) {
    return ZoneTexts(zone).zoneName(date);
}

QString AssistConverter::formatInterval(double seconds) {
    const double whole = std::isfinite(seconds) ? std::round(std::abs(seconds)) : 0;
    // The cap lies just under the largest long long, about 9.22e18, so the cast is defined for
    // huge inputs. A value that is not finite has already become 0.
    auto rest = static_cast<long long>(std::min(whole, 9.2e18));
    const long long days = rest / 86400;
    rest %= 86400;
    // For 93784 seconds: 1 day leaves 7384, which is 2 hours, 3 minutes and 4 seconds. Parts that
    // are zero are written too, so the four units appear in each result.
    const long long parts[] = {days, rest / 3600, rest % 3600 / 60, rest % 60};
    const char16_t* units[] = {u" day", u" hour", u" minute", u" second"};
    QString out;
    if (std::isfinite(seconds) && seconds < 0) out += QChar(kMinusSign);
    for (int k = 0; k < 4; ++k) {
        if (k > 0) out += u' ';
        out += QString::number(parts[k]) + QString::fromUtf16(units[k]);
        if (parts[k] != 1) out += u's';
    }
    return out;
}

std::optional<AssistConversionResult> AssistConverter::timestamps(const QString& text,
                                                                  const icu::TimeZone& zone,
                                                                  const IsCancelled& isCancelled) {
    // Groups: 1–3 date, 4 separator, 5–6 hour and minute, 7 seconds, 8 fraction, 9 a space before
    // the zone, 10 the zone. The code below reads them by number. A zone followed by a word
    // character or a colon is left out of the match while the date-time still counts, as in "09:30
    // -11:00:05".
    static const Pattern isoPattern(
        u"(?<![\\d-])(\\d{4})-(\\d{2})-(\\d{2})([T ])(\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d+))?)?"
        u"(?:( )?(Z|[+-]\\d{2}(?::?\\d{2})?)(?![\\w:]))?(?![\\d:])");
    static const Pattern rfc2822Pattern(
        u"\\b(?:(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun),\\s+)?\\d{1,2}\\s+"
        u"(?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\\s+\\d{4}\\s+\\d{2}:\\d{2}"
        u"(?::\\d{2})?\\s+(?:[+-]\\d{4}|GMT|UTC|UT)\\b");
    // The look-around makes the digit counts exact and keeps out pieces of longer numbers, dates,
    // paths and clock times. A full stop after the number is allowed unless a digit follows it, so
    // a number can end a sentence.
    static const Pattern unixPattern(
        u"(?<![\\d.,:/-])(\\d{10}|\\d{13}|\\d{16}|\\d{19})(?:\\.(\\d{1,6}))?(?![\\d/-]|[.,:]\\d)");
    static const Pattern wholeNumber(u"^\\d+(\\.\\d+)?$");
    static const char16_t* const emailFormats[] = {
        u"EEE, d MMM yyyy HH:mm:ss Z", u"EEE, d MMM yyyy HH:mm Z",      u"d MMM yyyy HH:mm:ss Z",
        u"d MMM yyyy HH:mm Z",         u"EEE, d MMM yyyy HH:mm:ss zzz", u"d MMM yyyy HH:mm:ss zzz",
    };

    // ICU and QString both count in UTF-16 units, so the positions of a match in `source` are used
    // directly as positions in `text`.
    const icu::UnicodeString source = Pattern::view(text);
    std::unique_ptr<icu::TimeZone> utc(icu::TimeZone::createTimeZone(u"UTC"));
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar localCalendar(zone, posix(), status);
    icu::GregorianCalendar utcCalendar(*utc, posix(), status);
    if (U_FAILURE(status)) return std::nullopt;

    std::vector<Found> found;
    std::vector<TextRange> isoClaimed, emailClaimed;
    bool localNote = false, ignoredNote = false;
    qint64 implausible = 0;

    // ISO 8601.
    const bool isoDone = eachMatch(isoPattern, source, isCancelled, [&](icu::RegexMatcher& m) {
        const auto field = [&](int n) -> std::optional<unsigned long long> {
            const Group g = group(m, n);
            if (!g.present()) return std::nullopt;
            return asciiNumber(QStringView(text).sliced(g.start, g.end - g.start));
        };
        const auto year = field(1), month = field(2), day = field(3), hour = field(5),
                   minute = field(6);
        if (!year || !month || !day || !hour || !minute) return;
        const Group secondsGroup = group(m, 7);
        // Missing seconds count as 0, but seconds that are present and not ASCII digits drop the
        // match.
        std::optional<unsigned long long> seconds = 0ull;
        if (secondsGroup.present()) seconds = field(7);
        if (!seconds) return;
        const Group separator = group(m, 4), spaceBefore = group(m, 9), zoneGroup = group(m, 10);
        const QStringView zoneText =
            zoneGroup.present()
                ? QStringView(text).sliced(zoneGroup.start, zoneGroup.end - zoneGroup.start)
                : QStringView();

        // Decides whether what follows the time is its zone. A Z counts only when it touches the
        // time. An offset that touches it needs seconds or the T separator, so "2026-10-11
        // 09:30-11:00" is not given a zone but "2026-10-11T09:30-11:00" is. After a space it needs
        // seconds and at least five characters: "-0700" is used, "-07" is not.
        bool zoneUsed = false;
        if (zoneGroup.present()) {
            if (zoneText == u"Z")
                zoneUsed = !spaceBefore.present();
            else if (spaceBefore.present())
                zoneUsed = secondsGroup.present() && zoneText.size() >= 5;
            else
                zoneUsed = secondsGroup.present() || text[separator.start] == u'T';
        }
        std::unique_ptr<icu::TimeZone> offsetZone;
        icu::Calendar* calendar = &localCalendar;
        // Declared outside the branch that fills it, because `calendar` may point at it until the
        // date has been computed.
        std::optional<icu::GregorianCalendar> offsetCalendar;
        if (zoneUsed && zoneText == u"Z") {
            calendar = &utcCalendar;
        } else if (zoneUsed) {
            // With the sign and colon gone, "+05:30" becomes "0530": 5 hours and 30 minutes, 19800
            // seconds. "+05" has no minute digits and takes 0 for them.
            QString digits = zoneText.sliced(1).toString();
            digits.remove(u':');
            const auto hours = asciiNumber(QStringView(digits).first(2));
            const auto minutes =
                digits.size() > 2 ? asciiNumber(QStringView(digits).sliced(2)) : 0ull;
            if (!hours || !minutes) return;
            const long long offset =
                (zoneText[0] == u'-' ? -1 : 1) *
                (static_cast<long long>(*hours) * 3600 + static_cast<long long>(*minutes) * 60);
            // An offset beyond 18 hours drops the whole match instead of falling back to local
            // time, and its range is not claimed.
            if (std::llabs(offset) > kMostOffset) return;
            offsetZone = std::make_unique<icu::SimpleTimeZone>(int32_t(offset * 1000),
                                                               icu::UnicodeString(u"offset"));
            UErrorCode s = U_ZERO_ERROR;
            offsetCalendar.emplace(*offsetZone, posix(), s);
            if (U_FAILURE(s)) return;
            calendar = &*offsetCalendar;
        }

        const Group g6 = group(m, 6), g8 = group(m, 8);
        const qsizetype start = m.start(status);
        // Without a used zone the range ends at the last part of the time that was read. For
        // "2026-10-11 09:30-11:00" it covers the first 16 characters, so the excerpt does not show
        // an offset that was not applied.
        qsizetype end = g6.end;
        if (secondsGroup.present()) end = secondsGroup.end;
        if (g8.present()) end = g8.end;
        const TextRange range = zoneUsed ? TextRange{start, qsizetype(m.end(status)) - start}
                                         : TextRange{start, end - start};

        if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
            *seconds > 60)
            return;
        UErrorCode s = U_ZERO_ERROR;
        // The calendars for UTC and local time are shared by the matches. Clearing removes the
        // fields of the previous date and also the milliseconds, which set() below does not touch
        // and which would otherwise end up in the result.
        calendar->clear();
        calendar->setLenient(true);
        calendar->set(int32_t(*year), int32_t(*month) - 1, int32_t(*day), int32_t(*hour),
                      int32_t(*minute), int32_t(*seconds));
        UDate date = calendar->getTime(s);
        if (U_FAILURE(s)) return;
        calendar->setTime(date, s);
        // A lenient calendar rolls a day that does not exist into the next month: 30 February 2026
        // becomes 2 March. The day read back is then 2 and not 30, and the match is dropped.
        if (U_FAILURE(s) || calendar->get(UCAL_DATE, s) != int32_t(*day) || U_FAILURE(s)) return;
        // Added after the calendar check, in milliseconds: ".25" adds 250. Digits past the ninth
        // are not used.
        if (g8.present())
            date += fractionOf(QStringView(text).sliced(
                        g8.start, std::min<qsizetype>(9, g8.end - g8.start))) *
                    1000.0;

        Reading reading;
        if (zoneUsed) {
            // A Z that was set apart by a space is reported like a missing zone, under the
            // local-time note. Only an offset that was passed over gets its own wording and note.
            reading.kind = Reading::iso;
        } else if (!zoneGroup.present() || zoneText == u"Z") {
            reading.kind = Reading::isoLocal;
            localNote = true;
        } else {
            reading = {Reading::isoOffsetIgnored, zoneText.toString()};
            ignoredNote = true;
        }
        found.push_back({range, date, std::move(reading), g8.present()});
        isoClaimed.push_back(range);
    });
    if (!isoDone) return std::nullopt;

    // E-mail and HTTP dates.
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> email;
    for (const char16_t* pattern : emailFormats) {
        auto format = formatter(pattern, *utc, posix());
        if (!format) continue;
        // Strict parsing turns down field values out of range instead of rolling them over as the
        // lenient ISO calendar does.
        format->setLenient(false);
        email.push_back(std::move(format));
    }
    std::size_t isoCursor = 0;
    const bool emailDone =
        eachMatch(rfc2822Pattern, source, isCancelled, [&](icu::RegexMatcher& m) {
            UErrorCode s = U_ZERO_ERROR;
            const qsizetype start = m.start(s), end = m.end(s);
            const TextRange range{start, end - start};
            if (overlapsClaimed(range, isoClaimed, isoCursor)) return;
            // The pattern allows runs of white space, while the formats expect single spaces. The
            // range still refers to the text as it was written.
            QString written = text.mid(start, end - start).simplified();
            const icu::UnicodeString input = toIcu(written);
            for (const auto& format : email) {
                icu::ParsePosition at(0);
                // The zone of the text is taken, not kept for the next format.
                format->setTimeZone(*utc);
                const UDate date = format->parse(input, at);
                // A format counts only if it used the input to its end, so one that fits just the
                // beginning is passed over for the next. When none fits, the range stays
                // unclaimed.
                if (at.getErrorIndex() >= 0 || at.getIndex() != input.length()) continue;
                found.push_back({range, date, {Reading::rfc2822, {}}, false});
                emailClaimed.push_back(range);
                return;
            }
        });
    if (!emailDone) return std::nullopt;

    // Unix times.
    std::vector<TextRange> claimed = isoClaimed;
    claimed.insert(claimed.end(), emailClaimed.begin(), emailClaimed.end());
    // overlapsClaimed needs its ranges in text order, and the e-mail ranges were appended after
    // the ISO ones. The two sets do not overlap, because the e-mail pass skips matches that touch
    // an ISO range.
    std::stable_sort(claimed.begin(), claimed.end(), [](const TextRange& a, const TextRange& b) {
        return a.location < b.location;
    });
    // A text that is nothing but one number is a plain request to convert it, so the range check
    // is lifted: "0000000005" on its own is read as five seconds after the start of 1970.
    const bool plausibleOnly = !wholeNumber.in(text.trimmed(), true);
    std::size_t cursor = 0;
    const bool unixDone = eachMatch(unixPattern, source, isCancelled, [&](icu::RegexMatcher& m) {
        UErrorCode s = U_ZERO_ERROR;
        const qsizetype start = m.start(s), end = m.end(s);
        const TextRange range{start, end - start};
        if (overlapsClaimed(range, claimed, cursor)) return;
        const Group digits = group(m, 1), fractionGroup = group(m, 2);
        const auto number =
            asciiNumber(QStringView(text).sliced(digits.start, digits.end - digits.start));
        if (!number) return;
        const double fraction =
            fractionGroup.present()
                ? fractionOf(QStringView(text).sliced(fractionGroup.start,
                                                      fractionGroup.end - fractionGroup.start))
                : 0;
        static const struct {
            unsigned long long divisor;
            const char16_t* unit;
        } units[] = {{1, u"seconds"},
                     {1'000, u"milliseconds"},
                     {1'000'000, u"microseconds"},
                     {1'000'000'000, u"nanoseconds"}};
        // Lengths 10, 13, 16 and 19 give 0, 1, 2 and 3. The index stays inside the table only
        // because the pattern admits no other length, so a new length there needs an entry here.
        const auto& unit = units[(digits.end - digits.start - 10) / 3];
        // Whole units and remainder are divided apart, since a double cannot hold every 19-digit
        // number exactly. 1700000000123 gives 1700000000 and 123 / 1000, together 1700000000.123.
        double secondsValue =
            double(*number / unit.divisor) + double(*number % unit.divisor) / double(unit.divisor);
        // Decimals count only after a number in seconds. After the finer units they belong to the
        // excerpt but do not change the time.
        if (unit.divisor == 1) secondsValue += fraction;
        if (plausibleOnly && (secondsValue < kPlausibleFrom || secondsValue >= kPlausibleTo)) {
            ++implausible;
            return;
        }
        found.push_back({range,
                         secondsValue * 1000.0,
                         {Reading::unix, QString::fromUtf16(unit.unit)},
                         fraction > 0 || unit.divisor > 1});
    });
    if (!unixDone) return std::nullopt;

    AssistConversionResult r;
    if (found.empty()) {
        r.summary =
            u"No timestamps found. Tarnix reads Unix times (10, 13, 16 or 19 digits), ISO 8601 "
            u"date-times (2026-10-11T09:30:00Z) and email dates (Sat, 11 Oct 2026 09:30:00 "
            u"+0000)."_qs;
        return r;
    }
    if (isCancelled && isCancelled()) return std::nullopt;
    // The records stand pass by pass until here. Text order is needed before the cut, so that the
    // first ones in the text are kept, and for the intervals between neighbours.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.range.location < b.range.location;
    });
    // Taken before the cut, so that the note can give the full number.
    const std::size_t total = found.size();
    if (found.size() > kShown) found.resize(kShown);

    const std::vector<AssistTextLine> lines = AssistTextLines::lines(text);
    // Both objects hold references, to the caller's zone and to `utc`, which live until the
    // function ends.
    const ZoneTexts local(zone), universal(*utc);
    const std::unique_ptr<icu::SimpleDateFormat> iso8601 =
        formatter(u"yyyy-MM-dd'T'HH:mm:ss'Z'", *utc, posix());
    const std::unique_ptr<icu::SimpleDateFormat> iso8601Fraction =
        formatter(u"yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", *utc, posix());
    QStringList blocks;
    for (const Found& item : found) {
        const std::optional<std::size_t> line = AssistTextLines::index(item.range.location, lines);
        QString description;
        switch (item.reading.kind) {
            case Reading::iso:
                description = u"ISO 8601 date and time"_qs;
                break;
            case Reading::isoLocal:
                description = u"ISO 8601 date and time, no time zone given: read as "_qs +
                              local.zoneName(item.date);
                break;
            case Reading::isoOffsetIgnored:
                description = u"ISO 8601 date and time; “"_qs + item.reading.text +
                              u"” after it was not taken as a time zone: read as "_qs +
                              local.zoneName(item.date);
                break;
            case Reading::rfc2822:
                description = u"email/HTTP date (RFC 2822)"_qs;
                break;
            case Reading::unix:
                description = u"Unix time in "_qs + item.reading.text;
                break;
        }
        const double seconds = item.date / 1000.0;
        QStringList block;
        block << text.mid(item.range.location, item.range.length) + u"  — line "_qs +
                     QString::number(line ? lines[*line].number : 1) + u", "_qs + description;
        block << u"  UTC:       "_qs + universal.describe(item.date, item.fraction);
        block << u"  Local:     "_qs + local.describe(item.date, item.fraction);
        block << u"  ISO 8601:  "_qs +
                     formatted((item.fraction ? iso8601Fraction : iso8601).get(), item.date);
        block << u"  Unix:      "_qs +
                     (item.fraction ? fixed(seconds, 3) : fixed(std::trunc(seconds), 0));
        blocks << block.join(u'\n');
    }
    // Intervals need two dates. They are worked out from the records that survived the cut, so the
    // last line is about the last one shown. A date earlier than the one before it in the text
    // gives a negative interval.
    if (found.size() >= 2) {
        QStringList block{
            u"Time between consecutive timestamps (each minus the one before it; only times "
            u"read above):"_qs};
        for (std::size_t k = 1; k < found.size(); ++k)
            block << u"  "_qs + QString::number(k) + u" → "_qs + QString::number(k + 1) + u": "_qs +
                         formatInterval((found[k].date - found[k - 1].date) / 1000.0);
        block << u"  First to last: "_qs +
                     formatInterval((found.back().date - found.front().date) / 1000.0);
        blocks << block.join(u'\n');
    }
    const QString id = zoneID(zone);
    r.output = blocks.join(u"\n\n"_qs);
    r.summary = u"Converted "_qs + count(qint64(found.size()), u"timestamp") +
                u". Local time is "_qs + id + u'.';
    if (total > kShown)
        r.notes.push_back(u"Only the first 200 of "_qs +
                          AssistComparison::localNumber(qint64(total)) + u" are shown."_qs);
    if (localNote)
        r.notes.push_back(u"Some date-times have no time zone; they are read as local time ("_qs +
                          id + u")."_qs);
    if (ignoredNote)
        r.notes.push_back(
            u"Some date-times are followed by a + or - number that may end a time range "
            u"(09:30-11:00) rather than give a time zone; it was not used, and they are read as "
            u"local time ("_qs +
            id + u")."_qs);
    if (implausible > 0)
        r.notes.push_back(count(implausible, u"long number") +
                          u" outside 2001–2100 as a Unix time "_qs +
                          (implausible == 1 ? u"was"_qs : u"were"_qs) + u" not read as a date."_qs);
    return capped(std::move(r));
}

}  // namespace tarnix::assist
