/*
 * Recognises calendar, reminder and contact queries and turns records read from the desktop's
 * calendar service into launcher rows. A typed text goes through normalized and queryKind, which
 * pick what is asked for. Separately, each platform record becomes a summary, and the row builders
 * filter, order and cut the summaries. Nothing here reads the service itself: permission, records
 * and failure flags come in as arguments, so the functions hold no state beyond constant tables
 * and rows built once. The builders for meetings, reminders and contacts check the permission
 * first and answer a state without access, or an empty result, with one explanatory row, so their
 * list is not empty.
 */
#include "launcher/pim/eds_bridge.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/uchar.h>

#include "launcher/quick/quick_text.h"

namespace tarnix::launcher {

using namespace quick;
using platform::PimAvailability;

namespace {

// Separator between the parts of a subtitle; joined puts it only between parts that have text.
constexpr const char* kDot = " · ";
// Repeated in reminder subtitles and most reminder status rows, because reminderResultRows leaves
// out tasks without a due date and the user would otherwise not know why one is absent.
constexpr const char* kReminderNote = "Reminders without a due date are not listed";
// 2001-01-01 00:00:00 UTC in Unix seconds: the epoch of the calendar links.
constexpr std::int64_t kReferenceEpoch = 978307200;

// Empty parts are skipped before the separator is added, so missing fields leave no stray dots:
// "All-day", "" and "Office" give "All-day · Office". All parts empty gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) {
        if (p.empty()) continue;
        if (!out.empty()) out += kDot;
        out += p;
    }
    return out;
}

bool isSpace(UChar32 c) {
    return u_isUWhiteSpace(c) || isLineBreak(c);
}

// Maps a complete query text to its kind. The lookup is exact and runs on the output of
// normalized, so a key has to be in that form: lower case, plain apostrophes, single spaces and no
// closing "?", "!" or ".". A key written otherwise would not match.
const std::map<std::string, EdsBridge::Kind::Simple>& exactKinds() {
    using S = EdsBridge::Kind::Simple;
    static const std::map<std::string, S> kinds = {
        {"meeting", S::meetings},
        {"meetings", S::meetings},
        {"next meeting", S::meetings},
        {"next meetings", S::meetings},
        {"my meeting", S::meetings},
        {"my meetings", S::meetings},
        {"my next meeting", S::meetings},
        {"calendar", S::meetings},
        {"my calendar", S::meetings},
        {"what's next", S::meetings},
        {"whats next", S::meetings},
        {"what is next", S::meetings},
        {"calendar allow", S::calendarAllow},
        {"reminders today", S::remindersToday},
        {"reminder today", S::remindersToday},
        {"today's reminders", S::remindersToday},
        {"todays reminders", S::remindersToday},
        {"contacts allow", S::contactsAllow},
    };
    return kinds;
}

LauncherRow pimRow(std::string id, std::string title, std::string subtitle, const char* symbol,
                   LauncherAction action, const char* badge) {
    return textRow(std::move(id), std::move(title), std::move(subtitle), symbol, std::move(action),
                   badge);
}

// The calendar status rows; Linux has no privacy pane to link to, so the
// rows that would open one do nothing on Return. `granted` stands for the
// row of an empty window.
LauncherRow calendarStatusRow(EdsBridge::Permission p) {
    using P = EdsBridge::Permission;
    struct Status {
        P permission;
        const char *id, *title, *subtitle, *symbol;
    };
    // Each permission value needs an entry here, because the lookup below dereferences its result
    // without comparing it with the end of the table.
    static constexpr Status statuses[] = {
        {P::undetermined, "eventkit.calendar.undetermined", "Allow Calendar access",
         "Press Return on Allow Calendar in Settings, or open the Calendar command", "lock.open"},
        {P::denied, "eventkit.calendar.denied", "Calendar access is off",
         "Turn it on in Settings › Privacy & Security › Calendars. Tarnix only reads events on "
         "this computer.",
         "calendar"},
        {P::restricted, "eventkit.calendar.restricted", "Calendar access is restricted",
         "Linux is not letting Tarnix read calendars on this account: the calendar service "
         "(Evolution Data Server) is not running or has no calendar.",
         "calendar"},
        {P::writeOnly, "eventkit.calendar.writeonly", "Calendar access is write-only",
         "Tarnix needs full access to read events. It will not create events or send invites. "
         "Type calendar allow to ask Linux.",
         "calendar"},
        {P::granted, "eventkit.calendar.empty", "Nothing in the next 2 hours",
         "No events from now until two hours ahead. Declined events are hidden.", "calendar"},
    };
    const Status* s = std::find_if(std::begin(statuses), std::end(statuses),
                                   [p](const Status& x) { return x.permission == p; });
    return pimRow(s->id, s->title, s->subtitle, s->symbol, LauncherAction::None{}, "Calendar");
}

LauncherRow reminderStatusRow(const char* id, const char* title, const std::string& subtitle) {
    return pimRow(id, title, subtitle, "checklist", LauncherAction::None{}, "Reminders");
}

LauncherRow contactsStatusRow(const char* id, const char* title, const char* subtitle,
                              const char* symbol = "person.crop.circle",
                              LauncherAction action = LauncherAction::None{}) {
    return pimRow(id, title, subtitle, symbol, std::move(action), "Contacts");
}

// The one row of a contacts state that cannot be read (built once each):
// not determined, restricted, or denied for every other state.
const LauncherRow& contactsStateRow(EdsBridge::Permission p) {
    using P = EdsBridge::Permission;
    static const LauncherRow undetermined = contactsStatusRow(
        "eventkit.contacts.undetermined", "Allow Contacts access",
        "Type contacts allow to ask Linux. Tarnix does not ask while you are searching, and it "
        "does not read notes.",
        "lock.open");
    static const LauncherRow restricted = contactsStatusRow(
        "eventkit.contacts.restricted", "Contacts access is restricted",
        "Linux is not letting Tarnix read contacts on this account: the address book service "
        "(Evolution Data Server) is not running or has no address book.");
    static const LauncherRow denied = contactsStatusRow(
        "eventkit.contacts.denied", "Contacts access is off",
        "Turn it on in Settings › Privacy & Security › Contacts. Tarnix reads name, "
        "organization, email, and phone only.");
    // Write-only and granted also end at the denied row, so callers test for granted before they
    // ask for a state row.
    return p == P::undetermined ? undetermined : p == P::restricted ? restricted : denied;
}

// Takes ownership of the raw pointer that the ICU factories return. A null pointer is passed on as
// null, so callers test the result before formatting. Without the zone set here, ICU would format
// in the process's default time zone.
std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat* made, const icu::TimeZone& zone) {
    std::unique_ptr<icu::DateFormat> f(made);
    if (f) f->setTimeZone(zone);
    return f;
}

}  // namespace

// ---- recognition

std::string EdsBridge::normalized(std::string_view query) {
    // Brings different spellings of a query to one form for the exact lookup. For example " What’s
    // Next?! " is trimmed, gets a plain apostrophe and lower case, loses "!" and then "?", and
    // ends as "what's next".
    icu::UnicodeString s = trimmed(toIcu(query));
    // The curly quotes U+2019 and U+2018 and the modifier apostrophe U+02BC all become the plain
    // apostrophe that the keys of exactKinds use.
    s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), u"'");
    s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2018)), u"'");
    s.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x02BC)), u"'");
    s = lowered(s);
    // Closing punctuation goes one mark at a time, with a trim after each, so marks separated by
    // spaces vanish too: "calendar ? !" becomes "calendar". A text made of such marks alone ends
    // up empty, which queryKind answers with an empty kind.
    while (!s.isEmpty()) {
        const UChar last = s.charAt(s.length() - 1);
        if (last != u'?' && last != u'!' && last != u'.') break;
        s.truncate(s.length() - 1);
        s = trimmed(s);
    }
    icu::UnicodeString out;
    int32_t i = 0;
    // Copies the text word by word with one space between words. The index moves by whole code
    // points, so a character stored as a surrogate pair is not split.
    while (i < s.length()) {
        while (i < s.length() && isSpace(s.char32At(i))) i = s.moveIndex32(i, 1);
        const int32_t begin = i;
        while (i < s.length() && !isSpace(s.char32At(i))) i = s.moveIndex32(i, 1);
        // Whitespace still left at the end yields a word of no length; stopping here keeps a
        // trailing space out of the result.
        if (i == begin) break;
        if (!out.isEmpty()) out += u' ';
        out += icu::UnicodeString(s, begin, i - begin);
    }
    return toUtf8(out);
}

std::optional<std::string> EdsBridge::contactName(std::string_view text) {
    // Each prefix ends in a space, so "contact" alone or "contactless" is no contact search. That
    // space also makes the prefixes exclude one another, so their order does not affect the
    // result.
    static constexpr std::array<std::string_view, 4> prefixes = {"find contacts ", "find contact ",
                                                                 "contacts ", "contact "};
    for (std::string_view prefix : prefixes) {
        if (!text.starts_with(prefix)) continue;
        // The name is taken from the text as given. Called from queryKind it is already
        // normalized: "Find contact Ann Lee?" yields "ann lee".
        std::string name = toUtf8(trimmed(toIcu(text.substr(prefix.size()))));
        if (name.empty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

EdsBridge::Kind EdsBridge::queryKind(std::string_view query) {
    const std::string text = normalized(query);
    if (text.empty()) return {};
    // The exact table is asked before the contact prefixes. In the other order "contacts allow"
    // would be read as a search for a contact named "allow".
    const auto& kinds = exactKinds();
    if (auto it = kinds.find(text); it != kinds.end()) return {it->second};
    if (std::optional<std::string> name = contactName(text)) return {Kind::Contact{*name}};
    return {};
}

// ---- access

EdsBridge::Permission EdsBridge::permission(PimAvailability availability) {
    // The service is either usable or not, so only two permissions come from here. The row
    // builders still handle undetermined, denied and write-only when they are handed one.
    return availability == PimAvailability::available ? Permission::granted
                                                      : Permission::restricted;
}

// The query text set by the action has to stay a key of exactKinds, or queryKind would no longer
// recognise it as the calendarAllow command.
LauncherRow EdsBridge::calendarPermissionRow() {
    // Linux has nothing to grant: Return reads the service again.
    return pimRow("eventkit.permission.calendar allow", "Allow Calendar access",
                  "Press Return to read the calendar service again. Nothing is requested while "
                  "you type.",
                  "calendar", LauncherAction::SetQuery{"calendar allow"}, "Permission");
}

// The same rule holds for "contacts allow". Without its key in exactKinds the text would fall
// through to contactName and become a name search.
LauncherRow EdsBridge::contactsPermissionRow() {
    return pimRow("eventkit.permission.contacts allow", "Allow Contacts access",
                  "Press Return to read the address book service again. Nothing is requested "
                  "while you type.",
                  "person.crop.circle", LauncherAction::SetQuery{"contacts allow"}, "Permission");
}

// ---- calendar

std::int64_t EdsBridge::referenceSeconds(Clock::time_point date) {
    // Counts from the 2001 epoch instead of the Unix one: Unix second 978307260 gives 60. Earlier
    // dates give negative numbers, and fractions of a second are cut toward zero.
    const auto since = date - Clock::from_time_t(kReferenceEpoch);
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::optional<std::string> EdsBridge::calendarShowURL(Clock::time_point date) {
    // For 2001-01-02 00:00 UTC this gives "calshow:86400". A value is returned for every date,
    // though the return type lets callers handle a missing link.
    return "calshow:" + std::to_string(referenceSeconds(date));
}

EdsBridge::EventSummary EdsBridge::summary(const platform::PimEvent& event, Clock::time_point now) {
    EventSummary s;
    // Fills the gaps of a record so that later steps need no checks: a missing start becomes the
    // given now, and a missing end becomes the start, which makes an event of no length.
    s.start = event.start.value_or(now);
    s.end = event.end.value_or(s.start);
    // The start is part of the id, so occurrences that share a uid but begin at different times
    // remain separate rows for selection. It must be set before this line.
    s.id = event.uid + "@" + std::to_string(referenceSeconds(s.start));
    s.title = event.title;
    s.isAllDay = event.allDay;
    s.calendarName = event.calendarName;
    s.location = event.location;
    s.declined = event.declined;
    return s;
}

std::string EdsBridge::timeRange(Clock::time_point start, Clock::time_point end,
                                 const icu::TimeZone& zone, const icu::Locale& locale) {
    // Only times of day are shown, in the locale's short style, such as "14:00–14:30"; an event
    // running past midnight shows no date.
    auto f = formatter(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale), zone);
    // An empty range is acceptable to eventRow, because joined drops it and the subtitle starts
    // with the calendar name.
    if (!f) return {};
    icu::UnicodeString a, b;
    f->format(toUDate(start), a);
    f->format(toUDate(end), b);
    return toUtf8(a) + "–" + toUtf8(b);
}

LauncherRow EdsBridge::eventRow(const EventSummary& e, const icu::TimeZone& zone,
                                const icu::Locale& locale) {
    const std::optional<std::string> url = calendarShowURL(e.start);
    // An all-day event shows the words "All-day" in place of a range, since its clock times would
    // tell the user nothing.
    return pimRow(
        "eventkit.event." + e.id, e.title.empty() ? "Untitled" : e.title,
        joined({e.isAllDay ? std::string("All-day") : timeRange(e.start, e.end, zone, locale),
                e.calendarName, e.location}),
        e.isAllDay ? "calendar" : "calendar.badge.clock",
        url ? LauncherAction(LauncherAction::OpenUrl{*url}) : LauncherAction::None{},
        e.isAllDay ? "All-day" : "Meeting");
}

std::vector<LauncherRow> EdsBridge::eventRows(std::vector<EventSummary> events, std::size_t limit,
                                              const icu::TimeZone& zone,
                                              const icu::Locale& locale) {
    // Declined events go before the cut to the limit, so they take no places from events the user
    // may attend. The list is a copy, so the caller's events remain as they were.
    std::erase_if(events, [](const EventSummary& e) { return e.declined; });
    std::stable_sort(events.begin(), events.end(),
                     [](const EventSummary& a, const EventSummary& b) {
                         // Events with the same start are ordered by id, which keeps their places
                         // steady however the service happened to list them.
                         if (a.start != b.start) return a.start < b.start;
                         return a.id < b.id;
                     });
    if (events.size() > limit) events.resize(limit);
    std::vector<LauncherRow> rows;
    for (const EventSummary& e : events) rows.push_back(eventRow(e, zone, locale));
    return rows;
}

std::vector<LauncherRow> EdsBridge::meetingRows(Permission permission,
                                                const std::vector<EventSummary>& events,
                                                const icu::TimeZone& zone,
                                                const icu::Locale& locale) {
    // Without access the events are ignored, and the single status row explains why nothing is
    // listed.
    if (permission != Permission::granted) return {calendarStatusRow(permission)};
    // No time window is applied here, while the row for an empty result speaks of the next two
    // hours. The events therefore have to arrive already limited to that window. At most eight are
    // shown.
    std::vector<LauncherRow> rows = eventRows(events, 8, zone, locale);
    // Also reached when events exist but all were declined, which is why the row's text mentions
    // declined events.
    if (rows.empty()) rows.push_back(calendarStatusRow(Permission::granted));
    return rows;
}

// ---- reminders

std::optional<std::string> EdsBridge::dueText(const platform::PimDue& due,
                                              const icu::TimeZone& zone,
                                              const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(zone, locale, status);
    if (U_FAILURE(status)) return std::nullopt;
    // Strict mode makes an impossible date fail in getTime. A lenient calendar would roll 30
    // February over into March and show a day nobody entered.
    calendar.setLenient(false);
    // A new ICU calendar holds the current moment. Clearing it first keeps the present seconds and
    // milliseconds out of the due time.
    calendar.clear();
    // ICU counts months from zero, so a due month of 3 is passed as 2 for March. A due date
    // without an hour is placed at midnight.
    calendar.set(due.year, due.month - 1, due.day, due.hour.value_or(0), due.minute);
    const UDate date = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    // With an hour only the time is shown, without one only the date. The zone that built the
    // moment also formats it, so a task due at 14:30 reads 14:30 again.
    auto f =
        formatter(due.hour ? icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale)
                           : icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale),
                  zone);
    if (!f) return std::nullopt;
    icu::UnicodeString out;
    f->format(date, out);
    return toUtf8(out);
}

std::optional<EdsBridge::ReminderSummary> EdsBridge::summary(const platform::PimTask& task,
                                                             const icu::TimeZone& zone,
                                                             const icu::Locale& locale) {
    // A completed task has no summary, and the caller has to leave it out.
    if (task.completed) return std::nullopt;
    ReminderSummary s;
    s.id = task.uid;
    s.title = task.title;
    s.listName = task.listName;
    // Kept apart from the text: a due date that cannot be formatted leaves dueText empty, yet the
    // reminder still counts as dated and is listed.
    s.hasDueDate = task.due.has_value();
    if (task.due) s.dueText = dueText(*task.due, zone, locale).value_or(std::string());
    return s;
}

LauncherRow EdsBridge::reminderRow(const ReminderSummary& r) {
    // The fallback title is also what Return copies, so the action has text even for a reminder
    // without a title.
    const std::string title = r.title.empty() ? "Untitled reminder" : r.title;
    return pimRow("eventkit.reminder." + r.id, title,
                  joined({r.listName, r.dueText, kReminderNote}), "checklist",
                  LauncherAction::Copy{title}, "Reminder");
}

std::vector<LauncherRow> EdsBridge::reminderResultRows(
    const std::vector<ReminderSummary>& reminders, std::size_t limit) {
    std::vector<LauncherRow> rows;
    // Keeps the order of the input and does not compare due dates with today, so the list must
    // already hold the wanted day's reminders. Undated ones are skipped without counting toward
    // the limit.
    for (const ReminderSummary& r : reminders) {
        if (rows.size() == limit) break;
        if (r.hasDueDate) rows.push_back(reminderRow(r));
    }
    if (rows.empty())
        rows.push_back(
            reminderStatusRow("eventkit.reminders.empty", "No reminders due today", kReminderNote));
    return rows;
}

std::vector<LauncherRow> EdsBridge::reminderRows(
    Permission permission, const std::optional<std::vector<ReminderSummary>>& reminders) {
    // A std::string, because the subtitles below are built with + and two string literals cannot
    // be added.
    const std::string note = kReminderNote;
    switch (permission) {
        case Permission::undetermined:
            return {
                reminderStatusRow("eventkit.reminders.undetermined", "Allow Reminders access",
                                  "Enable Reminders access in Settings if previously granted. "
                                  "Tarnix does not ask while you are searching, and it does not "
                                  "complete reminders.")};
        case Permission::denied:
            return {reminderStatusRow(
                "eventkit.reminders.denied", "Reminders access is off",
                "Turn it on in Settings › Privacy & Security › Reminders. " + note)};
        case Permission::restricted:
            return {reminderStatusRow(
                "eventkit.reminders.restricted", "Reminders access is restricted",
                "Linux is not letting Tarnix read reminders on this account: the task service "
                "(Evolution Data Server) is not running or has no task list. " +
                    note)};
        case Permission::writeOnly:
            return {
                reminderStatusRow("eventkit.reminders.writeonly", "Reminders access cannot be read",
                                  "Review Reminders access in Settings. Tarnix does not complete "
                                  "reminders. " +
                                      note)};
        case Permission::granted:
            break;
    }
    // No list means the reminders have not been read yet, which differs from a list that was read
    // and is empty: the first says loading, the second says none are due.
    if (!reminders)
        return {
            reminderStatusRow("eventkit.reminders.loading", "Reminders are still loading", note)};
    return reminderResultRows(*reminders, 30);
}

// ---- contacts

const std::string& EdsBridge::ContactSummary::sortName() const {
    // The order of choice matches the title in contactRow, so rows sort by what they show; the id
    // stands in only for a contact with neither name nor organization. The reference points into
    // this summary and lasts no longer than it does.
    if (!name.empty()) return name;
    if (!organization.empty()) return organization;
    return id;
}

EdsBridge::ContactSummary EdsBridge::summary(const platform::PimContact& contact) {
    ContactSummary s;
    s.id = contact.uid;
    s.name = toUtf8(trimmed(toIcu(contact.fullName)));
    // A full name of nothing but spaces counts as missing. Then given and family name are joined,
    // with a space only when both exist: "Ann" and "Lee" give "Ann Lee", "Ann" alone gives "Ann".
    // With neither, the name stays empty and contactRow picks another title.
    if (s.name.empty()) {
        const std::string given = toUtf8(trimmed(toIcu(contact.givenName)));
        const std::string family = toUtf8(trimmed(toIcu(contact.familyName)));
        s.name = given.empty() ? family : family.empty() ? given : given + " " + family;
    }
    s.organization = contact.organization;
    s.email = contact.email;
    s.phone = contact.phone;
    return s;
}

LauncherRow EdsBridge::contactRow(const ContactSummary& c) {
    const std::string title = !c.name.empty()           ? c.name
                              : !c.organization.empty() ? c.organization
                                                        : std::string("Unnamed contact");
    // Return copies the email address if there is one, otherwise the phone number. A contact with
    // neither is still listed, but its row does nothing.
    LauncherAction action = LauncherAction::None{};
    if (!c.email.empty())
        action = LauncherAction::Copy{c.email};
    else if (!c.phone.empty())
        action = LauncherAction::Copy{c.phone};
    return pimRow(
        "eventkit.contact." + c.id, title,
        joined({c.organization != c.name ? c.organization : std::string(), c.email, c.phone}),
        "person.crop.circle", std::move(action), "Contact");
}

std::vector<LauncherRow> EdsBridge::contactRows(std::vector<ContactSummary> contacts,
                                                std::size_t limit, const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    // Accents still count at this strength. "ann" and "Ann" compare equal and are then ordered by
    // id.
    if (collator) collator->setStrength(icu::Collator::SECONDARY);  // case does not count
    std::stable_sort(
        contacts.begin(), contacts.end(), [&](const ContactSummary& a, const ContactSummary& b) {
            // If ICU gave no collator for the locale, names are compared byte by byte, so the list
            // still has a fixed order.
            if (collator) {
                UErrorCode s = U_ZERO_ERROR;
                const UCollationResult r = collator->compareUTF8(a.sortName(), b.sortName(), s);
                if (r != UCOL_EQUAL) return r == UCOL_LESS;
            } else if (a.sortName() != b.sortName()) {
                return a.sortName() < b.sortName();
            }
            return a.id < b.id;
        });
    // Cutting after the sort keeps the first names in alphabetical order, not the first ones the
    // service returned.
    if (contacts.size() > limit) contacts.resize(limit);
    std::vector<LauncherRow> rows;
    for (const ContactSummary& c : contacts) rows.push_back(contactRow(c));
    return rows;
}

std::vector<LauncherRow> EdsBridge::contactSearchRows(Permission permission, std::string_view name,
                                                      const std::vector<ContactSummary>& found,
                                                      bool failed, const icu::Locale& locale) {
    if (permission != Permission::granted) return {contactsStateRow(permission)};
    // A failed read that still found contacts shows them; the error row appears only when there is
    // nothing else to show. Testing this before the empty case keeps a failure from being reported
    // as "No contact matches".
    if (failed && found.empty())
        return {contactsStatusRow("eventkit.contacts.error", "Could not read Contacts",
                                  "Tarnix only reads contacts on this computer. Nothing was "
                                  "changed.")};
    std::vector<LauncherRow> rows = contactRows(found, 5, locale);
    if (rows.empty())
        rows.push_back(pimRow("eventkit.contacts.empty", "No contact matches",
                              toUtf8(trimmed(toIcu(name))), "person.crop.circle",
                              LauncherAction::None{}, "Contacts"));
    return rows;
}

std::vector<LauncherRow> EdsBridge::contactAccessRows(Permission permission) {
    if (permission != Permission::granted) return {contactsStateRow(permission)};
    // The query it sets ends in a space, so a name typed right after it completes the "contact "
    // prefix that contactName looks for.
    return {contactsStatusRow("eventkit.contacts.ready", "Contacts access is on",
                              "Type contact and a name, or find contact and a name.",
                              "person.crop.circle", LauncherAction::SetQuery{"contact "})};
}

}  // namespace tarnix::launcher
