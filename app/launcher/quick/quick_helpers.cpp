/*
 * Turns typed UTF-8 into forms the command families can compare, and builds the times and rows
 * they share. Text goes through ICU strings, so trimming and lower-casing work on code points and
 * not on bytes. Times pass between the system clock and ICU's milliseconds. On top of these,
 * cityQuery cuts the argument off a command and clockString writes a time of day.
 */
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>

#include <memory>

#include "launcher/quick/quick_commands.h"
#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

namespace quick {

// The length is passed along because a string_view need not end in a zero byte. Ill-formed UTF-8
// becomes replacement characters and does not fail.
icu::UnicodeString toIcu(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

namespace {

// Indexes count UTF-16 units but move by whole code points, so a surrogate pair is never cut in
// half. Text made up of dropped characters alone gives an empty string.
template <class Drop>
icu::UnicodeString trimWith(const icu::UnicodeString& text, Drop drop) {
    int32_t begin = 0, end = text.length();
    while (begin < end && drop(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t prev = text.moveIndex32(end, -1);
        if (!drop(text.char32At(prev))) break;
        end = prev;
    }
    return icu::UnicodeString(text, begin, end - begin);
}

}  // namespace

icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    return trimWith(text, [](UChar32 c) { return u_isUWhiteSpace(c) || isLineBreak(c); });
}

icu::UnicodeString trimmedSpaces(const icu::UnicodeString& text) {
    return trimWith(text, [](UChar32 c) { return u_isUWhiteSpace(c) && !isLineBreak(c); });
}

// The root locale keeps the command words stable: under Turkish rules the "I" of "TIMER" would
// become a dotless i and no longer match "timer". toLower changes its string in place, hence the
// copy.
icu::UnicodeString lowered(const icu::UnicodeString& text) {
    icu::UnicodeString out(text);
    out.toLower(icu::Locale::getRoot());
    return out;
}

std::string loweredTrimmed(std::string_view text) {
    return toUtf8(lowered(trimmed(toIcu(text))));
}

// Anything finer than a millisecond is cut off.
UDate toUDate(std::chrono::system_clock::time_point t) {
    return static_cast<UDate>(
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

std::chrono::system_clock::time_point fromUDate(UDate d) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double, std::milli>(d)));
}

// Fields set on a calendar take effect when getTime computes the instant, so the status is checked
// once after that. For example, 15:42:10 becomes 00:00 of the same local day. Callers that still
// need the calendar's earlier time must pass a clone.
std::optional<UDate> startOfDay(icu::Calendar& calendar, UDate date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(date, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate start = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return start;
}

LauncherRow quickRow(const char* symbol, const char* badge, std::string id, std::string title,
                     std::string subtitle, LauncherAction action, std::string accessory) {
    LauncherRow r;
    r.id = std::move(id);
    r.title = std::move(title);
    r.subtitle = std::move(subtitle);
    r.symbol = symbol;
    r.action = std::move(action);
    r.accessory = std::move(accessory);
    r.badge = badge;
    return r;
}

}  // namespace quick

using namespace quick;

std::optional<std::string> QuickCommands::cityQuery(std::string_view query,
                                                    std::string_view prefix) {
    const icu::UnicodeString t = trimmed(toIcu(query));
    const icu::UnicodeString p = toIcu(prefix);
    if (!lowered(t).startsWith(p)) return std::nullopt;
    // Cuts the typed text, not the lowered copy, to keep its case. The cut is counted in code
    // points of the prefix: "time in " has eight, and further spaces before the city go with the
    // trim.
    const icu::UnicodeString rest =
        trimmed(icu::UnicodeString(t, t.moveIndex32(0, p.countChar32())));
    if (rest.isEmpty()) return std::nullopt;
    return toUtf8(rest);
}

std::string QuickCommands::clockString(Clock::time_point date, const icu::TimeZone& zone,
                                       const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return {};
    // "j" asks for the hour in the locale's preferred cycle, so the generator picks 24-hour or
    // 12-hour with a day-period mark. A fixed "HH:mm" would ignore the locale. Any ICU failure
    // gives an empty string.
    const icu::UnicodeString pattern = generator->getBestPattern(u"jm", status);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return {};
    format.setTimeZone(zone);
    icu::UnicodeString out;
    format.format(toUDate(date), out);
    return toUtf8(out);
}

}  // namespace tarnix::launcher
