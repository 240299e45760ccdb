/*
 * Answers "time in <city>" queries from a built-in list of cities. timeRows() takes the city text
 * out of the query, resolveCity() compares it with the entries of cities() after normalizeCity()
 * has folded both sides the same way, and the outcome (none, one or several) selects the row to
 * build. For a single city, ICU supplies the zone and its offset at the given moment, and
 * offsetString() formats that offset. Several matches lead to a message that names them, not to a
 * choice. The city table is the one piece of shared state, constant once built.
 */
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

using namespace quick;

// The table is built on the first call, an initialisation C++ makes thread-safe, and callers share
// the reference. A null label is replaced by the name, so each entry has both. Names may repeat,
// as Portland does; the labels tell such entries apart.
const std::vector<QuickCommands::CityClock>& QuickCommands::cities() {
    static const std::vector<CityClock> table = [] {
        struct Row {
            const char* name;
            const char* zone;
            const char* label;  // null: the name
        };
        static constexpr Row rows[] = {
            {"Tokyo", "Asia/Tokyo", nullptr},
            {"London", "Europe/London", nullptr},
            {"New York", "America/New_York", nullptr},
            {"Paris", "Europe/Paris", nullptr},
            {"Berlin", "Europe/Berlin", nullptr},
            {"Sydney", "Australia/Sydney", nullptr},
            {"Kolkata", "Asia/Kolkata", nullptr},
            {"Los Angeles", "America/Los_Angeles", nullptr},
            {"Chicago", "America/Chicago", nullptr},
            {"Denver", "America/Denver", nullptr},
            {"Toronto", "America/Toronto", nullptr},
            {"Vancouver", "America/Vancouver", nullptr},
            {"Mexico City", "America/Mexico_City", nullptr},
            {"Sao Paulo", "America/Sao_Paulo", nullptr},
            {"Buenos Aires", "America/Argentina/Buenos_Aires", nullptr},
            {"Reykjavik", "Atlantic/Reykjavik", nullptr},
            {"Dublin", "Europe/Dublin", nullptr},
            {"Amsterdam", "Europe/Amsterdam", nullptr},
            {"Madrid", "Europe/Madrid", nullptr},
            {"Rome", "Europe/Rome", nullptr},
            {"Zurich", "Europe/Zurich", nullptr},
            {"Stockholm", "Europe/Stockholm", nullptr},
            {"Moscow", "Europe/Moscow", nullptr},
            {"Istanbul", "Europe/Istanbul", nullptr},
            {"Dubai", "Asia/Dubai", nullptr},
            {"Mumbai", "Asia/Kolkata", nullptr},
            {"Singapore", "Asia/Singapore", nullptr},
            {"Hong Kong", "Asia/Hong_Kong", nullptr},
            {"Shanghai", "Asia/Shanghai", nullptr},
            {"Seoul", "Asia/Seoul", nullptr},
            {"Taipei", "Asia/Taipei", nullptr},
            {"Bangkok", "Asia/Bangkok", nullptr},
            {"Jakarta", "Asia/Jakarta", nullptr},
            {"Auckland", "Pacific/Auckland", nullptr},
            {"Honolulu", "Pacific/Honolulu", nullptr},
            {"Anchorage", "America/Anchorage", nullptr},
            {"Phoenix", "America/Phoenix", nullptr},
            {"Johannesburg", "Africa/Johannesburg", nullptr},
            {"Cairo", "Africa/Cairo", nullptr},
            {"Lagos", "Africa/Lagos", nullptr},
            {"Nairobi", "Africa/Nairobi", nullptr},
            {"Lisbon", "Europe/Lisbon", nullptr},
            {"Warsaw", "Europe/Warsaw", nullptr},
            {"Vienna", "Europe/Vienna", nullptr},
            {"Brussels", "Europe/Brussels", nullptr},
            {"Copenhagen", "Europe/Copenhagen", nullptr},
            {"Helsinki", "Europe/Helsinki", nullptr},
            {"Athens", "Europe/Athens", nullptr},
            {"Jerusalem", "Asia/Jerusalem", nullptr},
            {"New Delhi", "Asia/Kolkata", nullptr},
            {"Seattle", "America/Los_Angeles", nullptr},
            {"Boston", "America/New_York", nullptr},
            {"Miami", "America/New_York", nullptr},
            {"San Francisco", "America/Los_Angeles", nullptr},
            {"Washington", "America/New_York", "Washington, D.C."},
            {"Melbourne", "Australia/Melbourne", nullptr},
            {"Perth", "Australia/Perth", nullptr},
            {"Beijing", "Asia/Shanghai", nullptr},
            {"Portland", "America/Los_Angeles", "Portland, Oregon"},
            {"Portland", "America/New_York", "Portland, Maine"},
        };
        std::vector<CityClock> out;
        for (const Row& r : rows) out.push_back({r.name, r.label ? r.label : r.name, r.zone});
        return out;
    }();
    return table;
}

// Brings a city text into a form in which different spellings compare equal: "  São   PAULO "
// becomes "sao paulo" and "Portland, Oregon" becomes "portland oregon". The result is empty for
// blank text or when ICU has no normalizer to give, and resolveCity() answers None to that.
std::string QuickCommands::normalizeCity(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // Compatibility decomposition folds width; the marks it splits off are the
    // diacritics, dropped; then case folding and lower case.
    const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(status);
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString decomposed = nfkd->normalize(toIcu(text), status);
    icu::UnicodeString folded;
    // Steps by code point, not by UTF-16 unit, so that a surrogate pair is classified as one
    // character.
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        folded.append(c == u',' ? UChar32(u' ') : c);
    }
    folded.foldCase();
    folded = lowered(folded);
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
        const UChar32 c = folded.char32At(i);
        if (u_isUWhiteSpace(c) || isLineBreak(c)) {
            // A run of blanks is just remembered here and written as one space before the next
            // visible character. Leading blanks vanish because out is still empty, trailing ones
            // because nothing follows them.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return toUtf8(out);
}

// Tries the full label, then the full name, then a prefix of either, and stops at the first test
// that finds something, so longer names cannot make a complete one ambiguous. "portland maine"
// equals one label. "portland" equals no label but two names, so it is Ambiguous. "new" gets as
// far as the prefix test and finds New York and New Delhi.
QuickCommands::CityMatch QuickCommands::resolveCity(std::string_view text) {
    const std::string key = normalizeCity(text);
    if (key.empty()) return {CityMatch::None{}};
    const std::vector<CityClock>& table = cities();
    auto collect = [&](auto fits) {
        std::vector<CityClock> found;
        for (const CityClock& c : table)
            if (fits(c)) found.push_back(c);
        return found;
    };
    std::vector<CityClock> found =
        collect([&](const CityClock& c) { return normalizeCity(c.label) == key; });
    if (found.empty())
        found = collect([&](const CityClock& c) { return normalizeCity(c.name) == key; });
    if (found.empty())
        found = collect([&](const CityClock& c) {
            return normalizeCity(c.name).starts_with(key) ||
                   normalizeCity(c.label).starts_with(key);
        });
    if (found.empty()) return {CityMatch::None{}};
    if (found.size() == 1) return {CityMatch::One{found.front()}};
    return {CityMatch::Ambiguous{std::move(found)}};
}

// The labels are sorted so that the message does not depend on table order, and at most six are
// written. "s" matches eight cities, so the list runs from San Francisco to Singapore and ends in
// "; and 2 more".
std::string QuickCommands::ambiguityMessage(std::string_view query,
                                            const std::vector<CityClock>& matches) {
    std::vector<std::string> labels;
    for (const CityClock& c : matches) labels.push_back(c.label);
    std::ranges::sort(labels);
    std::string joined;
    for (std::size_t i = 0; i < labels.size() && i < 6; ++i) {
        if (i) joined += "; ";
        joined += labels[i];
    }
    if (labels.size() >= 7) joined += "; and " + std::to_string(labels.size() - 6) + " more";
    return "“" + std::string(query) + "” matches " + joined +
           ". Name one of them — Tarnix will not guess.";
}

// Writes an offset in seconds as hours, adding minutes when there are some: 19800 gives "UTC+5:30"
// and -18000 gives "UTC-5". Seconds short of a full minute are dropped.
std::string QuickCommands::offsetString(std::int64_t seconds) {
    const char* sign = seconds < 0 ? "-" : "+";
    // The magnitude as unsigned, so the most negative offset stays exact.
    const std::uint64_t magnitude =
        seconds < 0 ? std::uint64_t(0) - std::uint64_t(seconds) : std::uint64_t(seconds);
    const std::uint64_t hours = magnitude / 3'600, minutes = magnitude % 3'600 / 60;
    if (magnitude % 3'600 >= 60) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "UTC%s%llu:%02llu", sign,
                      static_cast<unsigned long long>(hours),
                      static_cast<unsigned long long>(minutes));
        return buf;
    }
    return std::string("UTC") + sign + std::to_string(hours);
}

// nullopt means that cityQuery() found no city query; otherwise the result holds exactly one row,
// and a failure is also a row, with no action. Both clock times and the offset are computed from
// the same `now`, so they describe one instant.
std::optional<std::vector<LauncherRow>> QuickCommands::timeRows(std::string_view query,
                                                                Clock::time_point now,
                                                                const icu::TimeZone& localZone,
                                                                const icu::Locale& locale) {
    const std::optional<std::string> cityText = cityQuery(query, "time in ");
    if (!cityText) return std::nullopt;
    const CityMatch match = resolveCity(*cityText);
    std::vector<LauncherRow> rows;
    if (const auto* many = std::get_if<CityMatch::Ambiguous>(&match.value)) {
        rows.push_back(quickRow(
            "clock", "Time", "time.ambiguous", ambiguityMessage(*cityText, many->cities),
            "Name the city. Tarnix will not guess a time zone.", LauncherAction::None{}, ""));
        return rows;
    }
    const auto* one = std::get_if<CityMatch::One>(&match.value);
    if (!one) {
        rows.push_back(quickRow("clock", "Time", "time.none",
                                "No time zone for “" + *cityText + "” in Tarnix’s city list.",
                                "Try time in Tokyo, London, or New York", LauncherAction::None{},
                                ""));
        return rows;
    }
    const CityClock& city = one->city;
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(toIcu(city.timeZoneID)));
    // For an id it does not know, createTimeZone() returns the unknown zone and not null, so a
    // null check alone would let a wrong time through.
    if (!zone || *zone == icu::TimeZone::getUnknown()) {
        rows.push_back(quickRow("clock", "Time", "time.missing",
                                "No time zone named " + city.timeZoneID + " on this computer.",
                                city.label, LauncherAction::None{}, ""));
        return rows;
    }
    const UDate ms = toUDate(now);
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    // false says that ms is UTC and not local wall time. raw and dst come back in milliseconds:
    // -18000000 and 3600000 add up to -14400 seconds, shown as "UTC-4" and "DST".
    zone->getOffset(ms, false, raw, dst, status);
    const std::string title = clockString(now, localZone, locale) + " local · " +
                              clockString(now, *zone, locale) + " in " + city.label + " · " +
                              offsetString((std::int64_t(raw) + dst) / 1000) + " · " +
                              (dst != 0 ? "DST" : "no DST");
    // The row id needs the label as well as the zone, because cities share zones: Mumbai and New
    // Delhi are both Asia/Kolkata.
    rows.push_back(quickRow("clock", "Time", "time." + city.timeZoneID + "." + city.label, title,
                            "Local time and " + city.label, LauncherAction::Copy{title},
                            "↩ copies"));
    return rows;
}

}  // namespace tarnix::launcher
