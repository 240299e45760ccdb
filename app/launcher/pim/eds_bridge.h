// EdsBridge: the calendar, reminder and contact commands of files mode.
// Typed phrases ("what's next", "reminders today", "contact ada") are
// recognised here and answered with rows: the events of the next two hours,
// the open reminders due today, up to five contacts, or one row that tells
// why nothing can be read. Everything is read only.
//
// The builders here are pure: the items come from what the desktop's
// calendar service last delivered (PimReader holds that), and the clock,
// zone and locale are handed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "launcher/launcher_row.h"
#include "platform/pim/pim_store.h"

namespace tarnix::launcher {

struct EdsBridge {
    using Clock = std::chrono::system_clock;

    // ---- what a query asks for

    struct Kind {
        struct Contact {
            std::string name;  // lower case, single spaces, never empty
            bool operator==(const Contact&) const = default;
        };
        enum class Simple {
            meetings,
            calendarAllow,
            remindersToday,
            remindersAllow,
            contactsAllow,
            unrecognized,
        };
        std::variant<Contact, Simple> value = Simple::unrecognized;
        bool operator==(const Kind&) const = default;
    };

    static Kind queryKind(std::string_view query);
    // Trimmed, typographic apostrophes made plain, lower case, trailing
    // "?", "!" and "." dropped, single spaces.
    static std::string normalized(std::string_view query);
    // The name after "find contacts ", "find contact ", "contacts " or
    // "contact " in a normalized text.
    static std::optional<std::string> contactName(std::string_view normalizedQuery);

    // ---- access

    enum class Permission { undetermined, granted, denied, restricted, writeOnly };
    // Linux asks no one: a service that answers is readable, one that does
    // not run or has nothing of the kind is the restricted state.
    static Permission permission(platform::PimAvailability availability);

    static LauncherRow calendarPermissionRow();
    static LauncherRow contactsPermissionRow();

    // ---- calendar

    struct EventSummary {
        std::string id;  // the item's identifier, "@", and its start's seconds since 2001
        std::string title;
        Clock::time_point start;
        Clock::time_point end;
        bool isAllDay = false;
        std::string calendarName;
        std::string location;
        bool declined = false;
        bool operator==(const EventSummary&) const = default;
    };

    static EventSummary summary(const platform::PimEvent& event, Clock::time_point now);
    // The calendar rows for an access state and, when granted, the events read.
    static std::vector<LauncherRow> meetingRows(Permission permission,
                                                const std::vector<EventSummary>& events,
                                                const icu::TimeZone& zone,
                                                const icu::Locale& locale);
    static std::vector<LauncherRow> eventRows(std::vector<EventSummary> events, std::size_t limit,
                                              const icu::TimeZone& zone, const icu::Locale& locale);
    static LauncherRow eventRow(const EventSummary& event, const icu::TimeZone& zone,
                                const icu::Locale& locale);
    // "9:00–9:30" in the locale's short time form.
    static std::string timeRange(Clock::time_point start, Clock::time_point end,
                                 const icu::TimeZone& zone, const icu::Locale& locale);
    // "calshow:" and the seconds since 2001-01-01 UTC; the desktop opens it
    // in its calendar application.
    static std::optional<std::string> calendarShowURL(Clock::time_point date);
    // Whole seconds since 2001-01-01 00:00:00 UTC, truncated toward zero.
    static std::int64_t referenceSeconds(Clock::time_point date);

    // ---- reminders

    struct ReminderSummary {
        std::string id;
        std::string title;
        std::string listName;
        std::string dueText;
        bool hasDueDate = false;
        bool operator==(const ReminderSummary&) const = default;
    };
    // Nothing for a completed task.
    static std::optional<ReminderSummary> summary(const platform::PimTask& task,
                                                  const icu::TimeZone& zone,
                                                  const icu::Locale& locale);
    // The day in medium style, or the time in short style when it has one.
    static std::optional<std::string> dueText(const platform::PimDue& due,
                                              const icu::TimeZone& zone, const icu::Locale& locale);
    // `reminders` is none while the first read is still under way.
    static std::vector<LauncherRow> reminderRows(
        Permission permission, const std::optional<std::vector<ReminderSummary>>& reminders);
    static std::vector<LauncherRow> reminderResultRows(
        const std::vector<ReminderSummary>& reminders, std::size_t limit);
    static LauncherRow reminderRow(const ReminderSummary& reminder);

    // ---- contacts

    struct ContactSummary {
        std::string id;
        std::string name;
        std::string organization;
        std::string email;
        std::string phone;
        bool operator==(const ContactSummary&) const = default;
        const std::string& sortName() const;
    };
    static ContactSummary summary(const platform::PimContact& contact);
    // The rows of a contact search for an access state and, when granted,
    // what the search found (`failed` when it could not be read).
    static std::vector<LauncherRow> contactSearchRows(Permission permission, std::string_view name,
                                                      const std::vector<ContactSummary>& found,
                                                      bool failed, const icu::Locale& locale);
    static std::vector<LauncherRow> contactRows(std::vector<ContactSummary> contacts,
                                                std::size_t limit, const icu::Locale& locale);
    static LauncherRow contactRow(const ContactSummary& contact);
    // The contacts side of the access rows: the ready row when readable.
    static std::vector<LauncherRow> contactAccessRows(Permission permission);
};

}  // namespace tarnix::launcher
