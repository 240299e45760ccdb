// The desktop's calendars, task lists and address books, read only: the
// events of a time range, the open tasks due in a range and the contacts
// matching a name. Every call blocks on the service and so runs off the main
// thread; a stop request ends a call early with what it has.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tarnix::platform {

// Whether the service could be read at all.
enum class PimAvailability {
    available,
    notRunning,  // no session bus, or the service did not answer
    noSources,   // the service runs but holds no enabled source of that kind
};

// One occurrence of an event (a repeating event gives one per occurrence).
struct PimEvent {
    using Clock = std::chrono::system_clock;
    std::string uid;
    std::string title;
    std::optional<Clock::time_point> start;
    std::optional<Clock::time_point> end;
    bool allDay = false;
    std::string calendarName;
    std::string location;
    // The calendar owner is an attendee and declined.
    bool declined = false;
    bool operator==(const PimEvent&) const = default;
};

// A task's due date as written in its list: a day, or a day and a time of
// day converted to the local time zone.
struct PimDue {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    std::optional<int> hour;
    int minute = 0;
    bool operator==(const PimDue&) const = default;
};

struct PimTask {
    std::string uid;
    std::string title;
    std::string listName;
    bool completed = false;
    std::optional<PimDue> due;
    bool operator==(const PimTask&) const = default;
};

struct PimContact {
    std::string uid;
    std::string fullName;
    std::string givenName;
    std::string familyName;
    std::string organization;
    std::string email;  // the first address
    std::string phone;  // the first number
    bool operator==(const PimContact&) const = default;
};

// One read: the items of every source that could be read, in the service's
// order. `failed` tells that the service was reached but a query failed.
template <class Item>
struct PimRead {
    PimAvailability availability = PimAvailability::notRunning;
    std::vector<Item> items;
    bool failed = false;
};

class PimStore {
  public:
    using Clock = std::chrono::system_clock;
    virtual ~PimStore() = default;
    // The events that take place in [from, to), over all calendars.
    virtual PimRead<PimEvent> events(Clock::time_point from, Clock::time_point to,
                                     std::stop_token stop) = 0;
    // The open tasks whose due date lies in [from, to), over all task lists.
    virtual PimRead<PimTask> tasksDue(Clock::time_point from, Clock::time_point to,
                                      std::stop_token stop) = 0;
    // The contacts whose name contains the text, without regard to case.
    virtual PimRead<PimContact> contacts(std::string_view name, std::stop_token stop) = 0;
};

// Evolution Data Server over the session bus. Safe to call from several
// threads; calls are served one at a time.
std::unique_ptr<PimStore> makeEdsPimStore();

// The calendar application to open, by desktop entry id: the default handler
// of "text/calendar" when it declares that type itself, else the first
// application that does (`declaring`, in the desktop's order). None when no
// application declares it: the desktop's fallback through "text/plain" is a
// text editor, not a calendar.
std::optional<std::string> chooseCalendarApplication(const std::optional<std::string>& defaultId,
                                                     const std::vector<std::string>& declaring);

// Starts the calendar application chosen above without a file; the message
// to show when none is installed or it did not start.
std::optional<std::string> openCalendarApplication();

}  // namespace tarnix::platform
