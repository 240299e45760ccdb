/*
 * Checks the launcher's calendar, reminder and contact answers at two levels. The first tests feed
 * hand-made items through the pure builders (an item becomes a summary, the summaries become rows)
 * and compare ids, texts and actions. The later ones drive PimReader over a fake store with a
 * clock that the test moves and reads that run in place, on threads, or when the test releases
 * them. Those answers travel as posted Qt events, so an application object must exist first, and a
 * test has to deliver the events before it looks at their effect.
 */
#include "launcher/pim/eds_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <thread>

#include "launcher/launcher_actions.h"
#include "launcher/pim/pim_reader.h"
#include "platform/pim/fake_pim_store.h"

namespace tarnix::launcher {
namespace {

using Clock = EdsBridge::Clock;
using Kind = EdsBridge::Kind;
using S = Kind::Simple;
using P = EdsBridge::Permission;
using platform::PimAvailability;
using platform::PimContact;
using platform::PimDue;
using platform::PimEvent;
using platform::PimTask;
using namespace std::chrono_literals;

// 2026-12-15 09:00:00 UTC, 10:00 in Berlin.
const Clock::time_point kNine = Clock::from_time_t(1'797'325'200);

// The caller owns the zone that ICU creates. An id ICU does not know yields a zone that behaves as
// GMT, not null, so a misspelt id shows up as shifted times rather than as a crash.
std::unique_ptr<icu::TimeZone> zone(const char* id) {
    return std::unique_ptr<icu::TimeZone>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
}
const auto zoneNamed = zone;  // for the surroundings, whose own zone() hides it

// The expected texts depend on this locale: 24-hour times such as 17:30 and medium dates such as
// 15.12.2026.
const icu::Locale kGerman("de_DE");

std::vector<std::string> ids(const std::vector<LauncherRow>& rows) {
    std::vector<std::string> out;
    for (const LauncherRow& r : rows) out.push_back(r.id);
    return out;
}

// An empty {} as the expected kind means unrecognized, because that is the default value of Kind.
TEST(PimPhrases, Kinds) {
    struct Case {
        const char* query;
        Kind kind;
    };
    // Phrases match as a whole once normalized: "  My   calendar  !!" becomes "my calendar", while
    // "calendar allow now" matches nothing. "contacts allow" would also fit the prefix "contacts "
    // with the name "allow", so the fixed phrase has to win over the name search. "contact ?"
    // loses its mark and then the space, which leaves no name.
    const Case cases[] = {
        {"What\u2019s next?", {S::meetings}},
        {"what\u2018s next", {S::meetings}},
        {"what\u02bcs next", {S::meetings}},
        {"  My   calendar  !!", {S::meetings}},
        {"meetings.", {S::meetings}},
        {"calendar", {S::meetings}},
        {"what is next ?!", {S::meetings}},
        {"calendar allow", {S::calendarAllow}},
        {"calendar allow now", {}},
        {"Today's Reminders", {S::remindersToday}},
        {"reminder today", {S::remindersToday}},
        {"reminders allow", {}},
        {"contacts allow", {S::contactsAllow}},
        {"Contact  Ada   LOVELACE?", {Kind::Contact{"ada lovelace"}}},
        {"find contacts grace hopper", {Kind::Contact{"grace hopper"}}},
        {"find contact x", {Kind::Contact{"x"}}},
        {"contacts bob", {Kind::Contact{"bob"}}},
        {"contact", {}},
        {"contacts", {}},
        {"contact ?", {}},
        {"", {}},
        {"?!.", {}},
        {"  . ? ", {}},
        {"calendars", {}},
        {"my meetings tomorrow", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(EdsBridge::queryKind(c.query), c.kind) << c.query;
}

// Builds a timed event of the given length in the calendar "Work". Tests that need an all-day,
// declined or undated event change the result afterwards.
PimEvent event(std::string uid, Clock::time_point start, std::chrono::seconds length,
               std::string title = "Standup") {
    PimEvent e;
    e.uid = std::move(uid);
    e.title = std::move(title);
    e.start = start;
    e.end = start + length;
    e.calendarName = "Work";
    return e;
}

// Takes events along the whole builder path, summary first and then meetingRows, with the clock
// fixed at kNine. That clock shows in a row only when an event lacks its own times.
class EventRows : public ::testing::Test {
  protected:
    // The permission is handed on together with the events, so a test can pass events under a
    // state that must not show them.
    std::vector<LauncherRow> build(const std::vector<PimEvent>& events,
                                   const char* tz = "Europe/Berlin", P permission = P::granted) {
        std::vector<EdsBridge::EventSummary> summaries;
        for (const PimEvent& e : events) summaries.push_back(EdsBridge::summary(e, kNine));
        return EdsBridge::meetingRows(permission, summaries, *zone(tz), kGerman);
    }
};

TEST_F(EventRows, ARowShowsTimeCalendarAndLocationAndOpensTheCalendarAtItsStart) {
    PimEvent e = event("a", kNine + 30min, 30min);
    e.location = "Room 4";
    const std::vector<LauncherRow> rows = build({e});
    ASSERT_EQ(rows.size(), 1u);
    // The id and the link count from 2001-01-01 UTC, which is Unix second 978307200. The start at
    // 09:30 UTC therefore gives 819018000 + 1800 = 819019800, whatever zone the row is shown in.
    const std::int64_t at = 1'797'325'200 + 1800 - 978'307'200;
    EXPECT_EQ(rows[0].id, "eventkit.event.a@" + std::to_string(at));
    EXPECT_EQ(rows[0].title, "Standup");
    // Berlin is one hour ahead of UTC in December, so 09:30 UTC reads 10:30. The location comes
    // last, after the calendar name.
    EXPECT_EQ(rows[0].subtitle, "10:30–11:00 · Work · Room 4");
    EXPECT_EQ(rows[0].symbol, "calendar.badge.clock");
    EXPECT_EQ(rows[0].badge, "Meeting");
    EXPECT_EQ(rows[0].action,
              LauncherAction(LauncherAction::OpenUrl{"calshow:" + std::to_string(at)}));
    EXPECT_EQ(rows[0].accessory, "");
    EXPECT_FALSE(rows[0].iconPath);
}

TEST_F(EventRows, ShapesOfEvents) {
    struct Case {
        const char* name;
        PimEvent event;
        const char* tz;
        std::string title, subtitle, symbol, badge;
    };
    // Runs from midnight to midnight UTC, which is 01:00 in Berlin. The expected subtitle holds
    // "All-day" in place of a time range, so that offset never shows.
    PimEvent allDay = event("d", kNine - 9h, 24h, "Holiday");
    allDay.allDay = true;
    // An empty title is replaced by "Untitled", while an empty calendar name is dropped together
    // with its separator, leaving only "10:00–10:15".
    PimEvent untitled = event("u", kNine, 15min, "");
    untitled.calendarName = "";
    PimEvent midnight = event("m", kNine + 13h + 30min, 1h, "Late call");  // 23:30 Berlin
    // Both times are removed below, so the summary falls back to the clock it is given: kNine as
    // start and as end, shown in UTC as 09:00–09:00.
    PimEvent noTimes = event("n", kNine, 0s);
    noTimes.start.reset();
    noTimes.end.reset();
    const Case cases[] = {
        {"all-day", allDay, "Europe/Berlin", "Holiday", "All-day · Work", "calendar", "All-day"},
        {"no title, no calendar", untitled, "Europe/Berlin", "Untitled", "10:00–10:15",
         "calendar.badge.clock", "Meeting"},
        {"spans midnight", midnight, "Europe/Berlin", "Late call", "23:30–00:30 · Work",
         "calendar.badge.clock", "Meeting"},
        {"other zone", midnight, "Asia/Tokyo", "Late call", "07:30–08:30 · Work",
         "calendar.badge.clock", "Meeting"},
        {"no start or end: now, no length", noTimes, "UTC", "Standup", "09:00–09:00 · Work",
         "calendar.badge.clock", "Meeting"},
    };
    // The zone is part of the case because the same instant reads differently: 22:30 UTC is 23:30
    // in Berlin and 07:30 the next morning in Tokyo. The range carries no date in either.
    for (const Case& c : cases) {
        const std::vector<LauncherRow> rows = build({c.event}, c.tz);
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].title, c.title) << c.name;
        EXPECT_EQ(rows[0].subtitle, c.subtitle) << c.name;
        EXPECT_EQ(rows[0].symbol, c.symbol) << c.name;
        EXPECT_EQ(rows[0].badge, c.badge) << c.name;
    }
}

TEST_F(EventRows, OrderDeclinedLimitAndRepeats) {
    // Same start: by id, whatever the order delivered; all-day first.
    PimEvent allDay = event("z", kNine - 9h, 24h);
    // The start lies nine hours before the others, so the id ends in 819018000 - 32400 =
    // 818985600.
    allDay.allDay = true;
    // b is handed in before a, yet a comes out first: the order must not depend on how the service
    // delivered the items, or rows with equal starts could swap places between reads.
    EXPECT_EQ(ids(build({event("b", kNine, 1h), event("a", kNine, 1h), allDay})),
              (std::vector<std::string>{"eventkit.event.z@818985600", "eventkit.event.a@819018000",
                                        "eventkit.event.b@819018000"}));

    // A repeating event: one id per occurrence.
    const std::vector<LauncherRow> repeats =
        build({event("r", kNine, 10min), event("r", kNine + 1h, 10min)});
    ASSERT_EQ(repeats.size(), 2u);
    // The uid is the same, so only the start tells the occurrences apart: 819018000 and 819021600.
    // With the uid alone, two rows would share one id.
    EXPECT_NE(repeats[0].id, repeats[1].id);

    // Nine events: the eight earliest.
    std::vector<PimEvent> nine;
    // Counts down so that the latest event is delivered first. Cutting to eight before sorting
    // would keep e8 and lose e0; sorting first drops e8, which starts 80 minutes after kNine.
    for (int i = 8; i >= 0; --i)
        nine.push_back(event("e" + std::to_string(i), kNine + i * 10min, 5min));
    const std::vector<LauncherRow> eight = build(nine);
    ASSERT_EQ(eight.size(), 8u);
    // The first 17 characters are the 15 of "eventkit.event." and the two of the uid, which leaves
    // out the start's seconds.
    EXPECT_EQ(eight.front().id.substr(0, 17), "eventkit.event.e0");
    EXPECT_EQ(eight.back().id.substr(0, 17), "eventkit.event.e7");

    // A declined event is never shown, even alone.
    PimEvent declined = event("x", kNine, 1h);
    declined.declined = true;
    // Declined events are gone before the check for an empty list, so one declined event gives the
    // same row as no events at all.
    EXPECT_EQ(ids(build({declined})), std::vector<std::string>{"eventkit.calendar.empty"});
    EXPECT_EQ(ids(build({})), std::vector<std::string>{"eventkit.calendar.empty"});
}

TEST_F(EventRows, AccessStatesGiveOneRow) {
    const struct {
        P permission;
        const char* id;
    } cases[] = {{P::undetermined, "eventkit.calendar.undetermined"},
                 {P::denied, "eventkit.calendar.denied"},
                 {P::restricted, "eventkit.calendar.restricted"},
                 {P::writeOnly, "eventkit.calendar.writeonly"}};
    for (const auto& c : cases) {
        // A readable event is passed in on purpose: without the granted state it must not appear,
        // and the one row that explains the state takes its place.
        const std::vector<LauncherRow> rows = build({event("a", kNine, 1h)}, "UTC", c.permission);
        ASSERT_EQ(ids(rows), std::vector<std::string>{c.id});
        EXPECT_EQ(rows[0].badge, "Calendar");
        EXPECT_EQ(rows[0].action, LauncherAction(LauncherAction::None{})) << c.id;
        // The text has to fit the Linux desktop, so it must not name the other platform.
        EXPECT_EQ(rows[0].subtitle.find("macOS"), std::string::npos) << c.id;
        EXPECT_EQ(rows[0].subtitle.find("Mac "), std::string::npos) << c.id;
    }
}

// Return on an event opens an application that declares calendars itself,
// never the text editor the type falls back to through text/plain.
TEST(CalendarLink, TheApplicationMustDeclareTheCalendarType) {
    using Ids = std::vector<std::string>;
    // Each case gives the default application for the type, the applications that declare the type
    // themselves, and the one expected.
    const struct {
        std::optional<std::string> defaultId;
        Ids declaring;
        std::optional<std::string> chosen;
    } cases[] = {
        {"vim.desktop", {}, std::nullopt},  // only the text/plain fallback
        {std::nullopt, {}, std::nullopt},
        {"vim.desktop", {"org.gnome.Evolution.desktop"}, "org.gnome.Evolution.desktop"},
        {"org.gnome.Calendar.desktop",
         {"org.gnome.Evolution.desktop", "org.gnome.Calendar.desktop"},
         "org.gnome.Calendar.desktop"},
        {std::nullopt, {"a.desktop", "b.desktop"}, "a.desktop"},
    };
    // The default wins only if it is among the declaring ones, even when it is not the first of
    // them. Otherwise the first declaring application is taken, and with none declaring there is
    // no choice at all.
    for (const auto& c : cases)
        EXPECT_EQ(platform::chooseCalendarApplication(c.defaultId, c.declaring), c.chosen)
            << c.defaultId.value_or("-");
}

// A time before 2001 shows the direction of the rounding: 1.5 seconds earlier gives -1, where
// rounding down would give -2.
TEST(CalendarLink, SecondsSince2001TruncatedTowardZero) {
    const Clock::time_point ref = Clock::from_time_t(978'307'200);
    EXPECT_EQ(EdsBridge::calendarShowURL(ref), "calshow:0");
    EXPECT_EQ(EdsBridge::calendarShowURL(ref + 1500ms), "calshow:1");
    EXPECT_EQ(EdsBridge::calendarShowURL(ref - 1500ms), "calshow:-1");
}

// Builds a task in the list "Home". A due value holds year, month, day, an optional hour and a
// minute; without the hour it means the whole day.
PimTask task(std::string uid, std::string title, std::optional<PimDue> due,
             bool completed = false) {
    // The members are filled by position, so this line depends on the order in which PimTask
    // declares them.
    return PimTask{std::move(uid), std::move(title), "Home", completed, due};
}

// Completed tasks drop out here, because summary gives nothing for them, so they reach neither the
// row limit nor the empty check.
std::vector<LauncherRow> reminderRows(const std::vector<PimTask>& tasks) {
    std::vector<EdsBridge::ReminderSummary> summaries;
    const auto berlin = zone("Europe/Berlin");
    for (const PimTask& t : tasks)
        if (auto s = EdsBridge::summary(t, *berlin, kGerman)) summaries.push_back(*s);
    // The vector becomes a filled optional even when it holds nothing. That means "read, and
    // nothing found", which is a different answer from the loading row.
    return EdsBridge::reminderRows(P::granted, summaries);
}

TEST(ReminderRows, DueTextsUntitledAndCopy) {
    const std::vector<LauncherRow> rows = reminderRows({
        task("t1", "Pay rent", PimDue{2026, 12, 15, 17, 30}),
        task("t2", "", PimDue{2026, 12, 15, std::nullopt, 0}),
        task("t3", "Done already", PimDue{2026, 12, 15, 9, 0}, true),
        task("t4", "Someday", std::nullopt),
    });
    // t3 is completed and t4 has no due date, so neither gets a row.
    ASSERT_EQ(ids(rows),
              (std::vector<std::string>{"eventkit.reminder.t1", "eventkit.reminder.t2"}));
    EXPECT_EQ(rows[0].title, "Pay rent");
    // The due time is a wall-clock time in the given zone and is shown unshifted; taken as UTC it
    // would read 18:30 in Berlin.
    EXPECT_EQ(rows[0].subtitle, "Home · 17:30 · Reminders without a due date are not listed");
    EXPECT_EQ(rows[0].action, LauncherAction(LauncherAction::Copy{"Pay rent"}));
    EXPECT_EQ(rows[0].badge, "Reminder");
    EXPECT_EQ(rows[1].title, "Untitled reminder");
    EXPECT_EQ(rows[1].subtitle, "Home · 15.12.2026 · Reminders without a due date are not listed");
    // Return copies the title as shown, so an untitled task copies the substitute text rather than
    // an empty string.
    EXPECT_EQ(rows[1].action, LauncherAction(LauncherAction::Copy{"Untitled reminder"}));
}

TEST(ReminderRows, LimitEmptyLoadingAndStates) {
    std::vector<PimTask> many;
    // Makes 31 tasks, due from 8:00 to 8:30, one more than the limit. t30 is the one left out.
    for (int i = 0; i < 31; ++i)
        many.push_back(task("t" + std::to_string(i), "x", PimDue{2026, 12, 15, 8, i}));
    const std::vector<LauncherRow> thirty = reminderRows(many);
    ASSERT_EQ(thirty.size(), 30u);
    EXPECT_EQ(thirty.back().id, "eventkit.reminder.t29");

    EXPECT_EQ(ids(reminderRows({task("t", "x", std::nullopt)})),
              std::vector<std::string>{"eventkit.reminders.empty"});
    // No list at all means that the first read has not come back yet.
    EXPECT_EQ(ids(EdsBridge::reminderRows(P::granted, std::nullopt)),
              std::vector<std::string>{"eventkit.reminders.loading"});
    // The braces make an empty optional here, the same value that means loading under the granted
    // state. The access state must be looked at first, or an unavailable service would seem to
    // load forever.
    const std::vector<LauncherRow> restricted = EdsBridge::reminderRows(P::restricted, {});
    ASSERT_EQ(ids(restricted), std::vector<std::string>{"eventkit.reminders.restricted"});
    // The note about undated reminders follows the explanation as a sentence of its own, not after
    // the dot used between the parts of a reminder's subtitle.
    EXPECT_TRUE(restricted[0].subtitle.ends_with(". Reminders without a due date are not listed"));
    // A due date that is not a real day leaves the due text out.
    EXPECT_EQ(reminderRows({task("t", "x", PimDue{2026, 2, 30, std::nullopt, 0})})[0].subtitle,
              "Home · Reminders without a due date are not listed");
}

// Leaves the given and family names empty; a test that needs the name built from its parts sets
// them itself.
PimContact contact(std::string uid, std::string full, std::string org = {}, std::string email = {},
                   std::string phone = {}) {
    PimContact c;
    c.uid = std::move(uid);
    c.fullName = std::move(full);
    c.organization = std::move(org);
    c.email = std::move(email);
    c.phone = std::move(phone);
    return c;
}

// The name "ada" is what the user searched for. It does not filter the contacts passed in, since
// matching is the store's work, so tests may hand in other names and still get rows.
std::vector<LauncherRow> contactRows(const std::vector<PimContact>& contacts, bool failed = false,
                                     P permission = P::granted) {
    std::vector<EdsBridge::ContactSummary> found;
    for (const PimContact& c : contacts) found.push_back(EdsBridge::summary(c));
    return EdsBridge::contactSearchRows(permission, "ada", found, failed, icu::Locale("en_US"));
}

TEST(ContactRows, OrderAndLimit) {
    // Case is ignored in the order: by plain character codes Eve would come before alice and dave
    // and take one of the five places. Of the two that differ only in case, id 3 comes first
    // although it is delivered later. Eve and zoe fall past the limit.
    const std::vector<LauncherRow> rows = contactRows({
        contact("7", "zoe"),
        contact("6", "Bob"),
        contact("5", "alice"),
        contact("4", "Carl"),
        contact("3", "Alice"),
        contact("2", "dave"),
        contact("1", "Eve"),
    });
    EXPECT_EQ(ids(rows), (std::vector<std::string>{"eventkit.contact.3", "eventkit.contact.5",
                                                   "eventkit.contact.6", "eventkit.contact.4",
                                                   "eventkit.contact.2"}));
}

TEST(ContactRows, TitlesSubtitlesAndActions) {
    struct Case {
        const char* name;
        PimContact contact;
        std::string title, subtitle;
        LauncherAction action;
    };
    // With an empty full name the title is put together from the parts, with their outer spaces
    // trimmed: " Grace " and "Hopper" give "Grace Hopper".
    PimContact parts = contact("g", "", "", "", "+1 555");
    parts.givenName = " Grace ";
    parts.familyName = "Hopper";
    // An organization equal to the name is not repeated in the subtitle. Return copies the email
    // when there is one, else the phone, else does nothing. A full name of spaces counts as no
    // name.
    const Case cases[] = {
        {"company card", contact("c", "Acme", "Acme", "hi@acme.test"), "Acme", "hi@acme.test",
         LauncherAction::Copy{"hi@acme.test"}},
        {"email and phone", contact("p", "Ada", "Analytical", "ada@x.test", "+44 1"), "Ada",
         "Analytical · ada@x.test · +44 1", LauncherAction::Copy{"ada@x.test"}},
        {"phone only, name from parts", parts, "Grace Hopper", "+1 555",
         LauncherAction::Copy{"+1 555"}},
        {"nothing", contact("n", "  "), "Unnamed contact", "", LauncherAction::None{}},
    };
    for (const Case& c : cases) {
        const std::vector<LauncherRow> rows = contactRows({c.contact});
        ASSERT_EQ(rows.size(), 1u) << c.name;
        EXPECT_EQ(rows[0].title, c.title) << c.name;
        EXPECT_EQ(rows[0].subtitle, c.subtitle) << c.name;
        EXPECT_EQ(rows[0].action, c.action) << c.name;
        EXPECT_EQ(rows[0].badge, "Contact") << c.name;
        EXPECT_EQ(rows[0].symbol, "person.crop.circle") << c.name;
    }
}

TEST(ContactRows, EmptyErrorAndStates) {
    const std::vector<LauncherRow> empty = contactRows({});
    ASSERT_EQ(ids(empty), std::vector<std::string>{"eventkit.contacts.empty"});
    // The row repeats the searched name, so the user sees what was not found.
    EXPECT_EQ(empty[0].subtitle, "ada");
    // A failure matters only when nothing was found; then it must not be presented as an empty
    // result.
    EXPECT_EQ(ids(contactRows({}, true)), std::vector<std::string>{"eventkit.contacts.error"});
    EXPECT_EQ(ids(contactRows({contact("a", "Ada")}, true)),
              std::vector<std::string>{"eventkit.contact.a"})
        << "what one address book gave is shown when another failed";
    EXPECT_EQ(ids(contactRows({contact("a", "Ada")}, false, P::restricted)),
              std::vector<std::string>{"eventkit.contacts.restricted"});
    EXPECT_EQ(ids(EdsBridge::contactAccessRows(P::granted)),
              std::vector<std::string>{"eventkit.contacts.ready"});
    // The trailing space lets the user type the name straight away. Until then the query
    // normalizes to "contact", which is not a search yet.
    EXPECT_EQ(EdsBridge::contactAccessRows(P::granted)[0].action,
              LauncherAction(LauncherAction::SetQuery{"contact "}));
}

// Answers reach the reader as posted events, which need an application.
void ensureApplication() {
    // QCoreApplication keeps references to argc and argv for its whole life, so they must be
    // static like the application itself. Only one application may exist, hence the check before
    // it is made.
    static int argc = 1;
    static char name[] = "pim_rows_test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) static QCoreApplication app(argc, argv);
}

// The reader over a fake service. Its reads run in place (so the typing
// path finds them done), or, with `defer` set, only when the test runs them;
// the typing path does not wait for those.
// Berlin at a fixed time in German; reads run in place or are held back.
struct TestSurroundings final : PimSurroundings {
    // The pool is ignored in both modes, so no read leaves the test's thread and the order of
    // events is the same on every run.
    void run(QThreadPool&, std::function<void()> work) override {
        if (defer)
            deferred.push_back(std::move(work));
        else
            work();
    }
    Clock::time_point now() const override { return time; }
    std::unique_ptr<icu::TimeZone> zone() const override { return zoneNamed("Europe/Berlin"); }
    icu::Locale locale() const override { return kGerman; }

    Clock::time_point time = kNine;
    bool defer = false;
    std::vector<std::function<void()>> deferred;
};

// The constructor fills the store after the reader is built, which works because the reader reads
// nothing until it is asked.
class PimReaderTest : public ::testing::Test {
  protected:
    PimReaderTest() {
        store->eventList = {event("a", kNine + 15min, 30min)};
        store->taskList = {task("t", "Pay rent", PimDue{2026, 12, 15, 17, 30})};
        store->contactList = {contact("1", "Ada Lovelace", "", "ada@x.test"),
                              contact("2", "Bob Ada")};
    }
    // Runs before the first fixture is constructed, so the application is there before any reader.
    static void SetUpTestSuite() { ensureApplication(); }
    std::vector<LauncherRow> rows(std::string_view q) { return reader.rows(q); }
    // Delivers the waiting events at once, without running an event loop.
    static void deliver() { QCoreApplication::sendPostedEvents(); }
    // Runs the reads held back so far, then lets their answers through.
    void finishReads() {
        // The list is swapped out before the work runs, because delivering an answer can start
        // another read. That one lands in the emptied list and waits for the next call instead of
        // running in this one.
        std::vector<std::function<void()>> work;
        work.swap(deferred);
        for (auto& w : work) w();
        deliver();
    }

    // The order of these members matters: the reader points into the store and the surroundings,
    // so it is built after them and destroyed before them. The references below let a test write
    // `now` or `defer` directly.
    std::shared_ptr<platform::FakePimStore> store = std::make_shared<platform::FakePimStore>();
    TestSurroundings surroundings;
    Clock::time_point& now = surroundings.time;
    bool& defer = surroundings.defer;
    std::vector<std::function<void()>>& deferred = surroundings.deferred;
    // The wait is zero, so only a read that has already run in place is there in time for the same
    // call.
    PimReader reader{store, PimReader::Options{&surroundings, 0ms}};
};

TEST_F(PimReaderTest, CalendarRowsComeWithTheirFirstReadAndAreReusedWhileFresh) {
    int changes = 0;
    QObject::connect(&reader, &PimReader::changed, [&] { ++changes; });
    EXPECT_EQ(ids(rows("what's next?")), std::vector<std::string>{"eventkit.event.a@819018900"})
        << "the first read is waited for";
    ASSERT_EQ(store->eventRanges.size(), 1u);
    // The range starts at the current time and covers the next two hours.
    EXPECT_EQ(store->eventRanges[0], std::make_pair(kNine, kNine + 2h));
    deliver();
    EXPECT_EQ(changes, 0) << "a read the typing path took is not applied again";
    now += 1s;
    rows("calendar");
    EXPECT_EQ(store->eventRanges.size(), 1u) << "a read under two seconds old is reused";
    // The held read is now three seconds old, past the two seconds for which it is reused, so the
    // next query starts a new one.
    now += 2s;
    store->eventList.clear();
    defer = true;
    EXPECT_EQ(ids(rows("calendar")), std::vector<std::string>{"eventkit.event.a@819018900"})
        << "the older read shows while the new one runs";
    // The store was emptied before this read ran, so it brings an empty list and, unlike the first
    // read, reports it through `changed`.
    finishReads();
    EXPECT_EQ(store->eventRanges.size(), 2u);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ids(rows("calendar")), std::vector<std::string>{"eventkit.calendar.empty"});
}

// A first read that is not back within the wait shows nothing (the reminders
// their loading row) and arrives later through `changed`.
TEST_F(PimReaderTest, AFirstReadPastTheWaitArrivesLater) {
    int changes = 0;
    QObject::connect(&reader, &PimReader::changed, [&] { ++changes; });
    defer = true;
    // The calendar has no loading row: until its first answer arrives there is simply nothing to
    // show.
    EXPECT_TRUE(rows("my meetings").empty());
    EXPECT_EQ(ids(rows("reminders today")), std::vector<std::string>{"eventkit.reminders.loading"});
    finishReads();
    // One signal for the calendar and one for the reminders.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(ids(rows("my meetings")), std::vector<std::string>{"eventkit.event.a@819018900"});
    EXPECT_EQ(ids(rows("reminders today")), std::vector<std::string>{"eventkit.reminder.t"});

    // Asked to read again while a read runs: that read is not taken.
    now += 5s;
    store->eventList.clear();
    rows("calendar");
    // Drops the rows held so far and marks the read still under way as outdated, since it began
    // before the request.
    reader.requestAccess("calendar allow");
    defer = false;
    // Reads would run in place again by now, so a new one would have answered at once. The empty
    // result shows that none starts while the outdated read is still running.
    EXPECT_TRUE(rows("calendar").empty());
    finishReads();
    // The three are the first read, the one that was dropped, and its replacement, which starts
    // when the dropped one comes back.
    EXPECT_EQ(store->eventRanges.size(), 3u) << "the dropped read is followed by a new one";
    deliver();
    EXPECT_EQ(ids(rows("calendar")), std::vector<std::string>{"eventkit.calendar.empty"});
}

// The read runs on a thread of its own; the typing path takes its answer as
// soon as it is there.
TEST(PimReaderThreads, TheFirstReadIsTakenFromTheWorker) {
    ensureApplication();
    auto store = std::make_shared<platform::FakePimStore>();
    store->contactList = {contact("1", "Ada Lovelace", "", "ada@x.test")};
    // Each read on a thread of its own.
    struct OwnThreads final : PimSurroundings {
        void run(QThreadPool&, std::function<void()> work) override {
            workers.emplace_back(std::move(work));
        }
        Clock::time_point now() const override { return kNine; }
        std::unique_ptr<icu::TimeZone> zone() const override { return zoneNamed("Europe/Berlin"); }
        icu::Locale locale() const override { return kGerman; }
        std::vector<std::jthread> workers;
    } surroundings;
    std::vector<std::jthread>& workers = surroundings.workers;
    {
        // The minute is only an upper limit: the call returns as soon as the worker has its
        // answer. The reader lives in an inner block so that it is gone before the surroundings
        // and their threads.
        PimReader reader{store, PimReader::Options{&surroundings, std::chrono::minutes(1)}};
        EXPECT_EQ(ids(reader.rows("contact ada")), std::vector<std::string>{"eventkit.contact.1"});
        // Joining first makes sure that the worker has posted its event, which is then delivered
        // while the reader still exists. It also makes it sound to look at the store's records
        // from this thread afterwards.
        for (auto& w : workers) w.join();
        QCoreApplication::sendPostedEvents();
    }
    // One name means one read: the answer taken while typing did not cause a second.
    EXPECT_EQ(store->names, std::vector<std::string>{"ada"});
}

TEST_F(PimReaderTest, ContactReadsFollowTheLatestName) {
    defer = true;
    EXPECT_TRUE(rows("contact ada").empty());
    EXPECT_TRUE(rows("contact bob").empty()) << "a read is running: none started";
    // The read for bob is started during the delivery and held back, so it takes the second
    // finishReads to run it.
    finishReads();  // ada lands, but bob is wanted: bob is read
    EXPECT_TRUE(rows("contact bob").empty()) << "the answer for ada is not shown for bob";
    finishReads();
    EXPECT_EQ(store->names, (std::vector<std::string>{"ada", "bob"}));
    EXPECT_EQ(ids(rows("contact bob")), std::vector<std::string>{"eventkit.contact.2"});
    defer = false;
    EXPECT_EQ(ids(rows("contact lovelace")), std::vector<std::string>{"eventkit.contact.1"});
}

TEST_F(PimReaderTest, RemindersLoadOverTodayInTheLocalZone) {
    EXPECT_EQ(ids(rows("reminders today")), std::vector<std::string>{"eventkit.reminder.t"});
    ASSERT_EQ(store->taskRanges.size(), 1u);
    // Ten hours before kNine, which is 23:00 UTC on the 14th. Using midnight UTC would miss the
    // first hour of the day in Berlin.
    const Clock::time_point midnight = Clock::from_time_t(1'797'289'200);  // 00:00 Berlin
    EXPECT_EQ(store->taskRanges[0], std::make_pair(midnight, midnight + 24h));
}

TEST_F(PimReaderTest, PermissionPhrasesAndOtherTextsReadNothing) {
    // The row's id carries the phrase itself after its prefix.
    EXPECT_EQ(ids(rows("calendar allow")),
              std::vector<std::string>{"eventkit.permission.calendar allow"});
    EXPECT_EQ(ids(rows("contacts allow")),
              std::vector<std::string>{"eventkit.permission.contacts allow"});
    EXPECT_TRUE(rows("budget.xlsx").empty());
    // Ordinary file queries pass through the same reader, so a text it does not recognise must not
    // cost a request to the service.
    EXPECT_TRUE(store->eventRanges.empty() && store->names.empty() && store->taskRanges.empty());
}

TEST_F(PimReaderTest, AServiceThatIsNotThereGivesTheRestrictedRows) {
    store->availability = PimAvailability::notRunning;
    // These first queries start the reads that find the service absent; the rows are checked once
    // the answers are delivered.
    rows("calendar");
    rows("reminders today");
    rows("contact ada");
    deliver();
    EXPECT_EQ(ids(rows("calendar")), std::vector<std::string>{"eventkit.calendar.restricted"});
    EXPECT_EQ(ids(rows("reminders today")),
              std::vector<std::string>{"eventkit.reminders.restricted"});
    EXPECT_EQ(ids(rows("contact ada")), std::vector<std::string>{"eventkit.contacts.restricted"});
    // The text names the service that has to run, so that the user can tell what is lacking.
    EXPECT_NE(rows("calendar")[0].subtitle.find("Evolution Data Server"), std::string::npos);
}

// The service stops after a good read: its queries fail from then on. The
// rows say it cannot be read rather than that there is nothing.
TEST_F(PimReaderTest, AFailedReadAfterAGoodOneGivesTheUnavailableRow) {
    const std::pair<const char*, const char*> cases[] = {
        {"what's next", "eventkit.calendar.restricted"},
        {"reminders today", "eventkit.reminders.restricted"},
        {"contact ada", "eventkit.contacts.error"},
    };
    for (const auto& [phrase, unavailable] : cases) {
        // The lists stay cleared after the first round, so the later phrases begin with a good
        // read that found nothing. Their empty row still differs from the unavailable one, which
        // is what the checks below need.
        store->failed = false;
        ASSERT_FALSE(rows(phrase).empty()) << phrase;
        EXPECT_NE(ids(rows(phrase))[0], unavailable) << phrase;
        // Five seconds take the answer past its two fresh seconds; otherwise the next query would
        // reuse it and never meet the failure.
        now += 5s;
        store->eventList.clear();
        store->taskList.clear();
        store->contactList.clear();
        store->failed = true;
        rows(phrase);  // reads again: the older answer shows meanwhile
        deliver();
        EXPECT_EQ(ids(rows(phrase)), std::vector<std::string>{unavailable}) << phrase;
        now += 5s;
    }
}

TEST_F(PimReaderTest, ReturnOnAPermissionRowReadsAgainAndCountsNoUse) {
    rows("calendar");
    deliver();
    ASSERT_EQ(store->eventRanges.size(), 1u);

    // Records the replaced query and the footer text, the two effects this test looks at; the
    // other calls do nothing.
    struct Panel final : LauncherPanel {
        void finishAction() override {}
        void replaceQuery(const std::string& t) override { replaced.push_back(t); }
        void showFooterMessage(const std::string& t) override { footer = t; }
        void announce(const std::string&) override {}
        void beep() override {}
        void openSettings(LauncherAction::OpenSettings::Tab) override {}
        void rebuildRows() override {}
        std::optional<std::int64_t> previousApplicationPid() const override { return {}; }
        std::vector<std::string> launcherSelectionPaths() const override { return {}; }
        void offerOpenWith(const std::string&) override {}
        std::vector<std::string> replaced;
        std::string footer;
    } panel;
    struct Desktop final : LauncherDesktop {
        void copyText(const std::string&) override {}
        std::optional<std::string> launchApplication(const std::string&) override { return {}; }
        std::optional<std::string> openUrl(const std::string&, const std::string&,
                                           const std::string&) override {
            return std::nullopt;
        }
        bool openAtLine(const std::string&, std::int64_t, std::optional<std::int64_t>) override {
            return true;
        }
        void showHud(const std::string&) override {}
        void reindex() override {}
        void quit() override {}
    } desktop;
    struct Uses final : RowUses {
        void record(const std::string& id) override { recorded.push_back(id); }
        std::vector<std::string> recorded;
    } uses;
    // The actions reach the reader and the use counter through these pointers. The objects are
    // declared before the actions and therefore outlive them.
    LauncherModules modules;
    modules.pim = &reader;
    modules.uses = &uses;
    LauncherActions actions(panel, desktop, modules);
    // The rows promise what Return does here: a new read, no question asked.
    for (const LauncherRow& row :
         {EdsBridge::calendarPermissionRow(), EdsBridge::contactsPermissionRow()}) {
        EXPECT_EQ(row.subtitle.find("ask"), std::string::npos) << row.subtitle;
        EXPECT_NE(row.subtitle.find("again"), std::string::npos) << row.subtitle;
    }
    // Performing the row leaves the typed query alone, records no use, and answers with a footer
    // message.
    actions.perform(EdsBridge::calendarPermissionRow());
    EXPECT_TRUE(panel.replaced.empty());
    EXPECT_TRUE(uses.recorded.empty());
    EXPECT_NE(panel.footer.find("Linux"), std::string::npos);
    rows("calendar");
    // The clock has not moved since the first read, so without the drop that read would still be
    // fresh and the count would stay at one.
    EXPECT_EQ(store->eventRanges.size(), 2u) << "the fresh read was dropped";

    actions.perform(EdsBridge::contactAccessRows(P::granted)[0]);
    EXPECT_EQ(panel.replaced, std::vector<std::string>{"contact "})
        << "the ready row sets the query";
}

}  // namespace
}  // namespace tarnix::launcher
