/*
 * Builds the English wording of length limits, page limits and brief dates, and the key that puts
 * dates in order. Both limit descriptions take the bounds first and fall back to the target only
 * when neither bound is set.
 */
#include "assist/check/check_records.h"

#include "assist/check/check_pattern.h"

namespace tarnix::assist {
namespace {

using check_rules::grouped;

QString plural(int n) {
    return n == 1 ? u"1 page"_qs : QString::number(n) + u" pages"_qs;
}

}  // namespace

QString AssistLengthLimit::description() const {
    const QString u = unit == Unit::words ? u"words"_qs : u"characters"_qs;
    // The tolerance note is appended only here, so a limit with a single bound drops it.
    if (min && max) {
        QString out = grouped(*min) + u"–"_qs + grouped(*max) + u' ' + u;
        if (toleranceNote) out += u" ("_qs + *toleranceNote + u')';
        return out;
    }
    if (min) return u"at least "_qs + grouped(*min) + u' ' + u;
    if (max) return u"at most "_qs + grouped(*max) + u' ' + u;
    return u"about "_qs + grouped(target.value_or(0)) + u' ' + u;
}

QString AssistPageLimit::description() const {
    if (min && max) return QString::number(*min) + u"–"_qs + QString::number(*max) + u" pages"_qs;
    if (max) return u"at most "_qs + plural(*max);
    if (min) return u"at least "_qs + plural(*min);
    return plural(target.value_or(0));
}

QString AssistBriefDate::description() const {
    static constexpr const char16_t* months[] = {
        u"January", u"February", u"March",     u"April",   u"May",      u"June",
        u"July",    u"August",   u"September", u"October", u"November", u"December"};
    // A month outside 1 to 12 reads as January, which keeps the index inside the table.
    QString out = QString::number(day) + u' ' +
                  QString::fromUtf16(months[(month >= 1 && month <= 12) ? month - 1 : 0]);
    out += year ? u' ' + QString::number(*year) : u" (no year given)"_qs;
    if (hour)
        out += u", %1:%2"_qs.arg(*hour, 2, 10, QChar(u'0'))
                   .arg(minute.value_or(0), 2, 10, QChar(u'0'));
    return out;
}

std::optional<std::array<int, 4>> AssistBriefDate::sortKey() const {
    if (!year) return std::nullopt;
    // Timed days end at 23 * 60 + 59 = 1439, so 1440 puts a date without a time after every time
    // on that day.
    return std::array<int, 4>{*year, month, day, hour ? *hour * 60 + minute.value_or(0) : 1440};
}

}  // namespace tarnix::assist
