/*
 * Tests the timer list, its JSON file and the end alerts without waiting for real time to pass.
 * The store tests open a TimerStore through Fixture, which supplies the clock, the ids, the log
 * and a recorder in place of real alerts, then compare the recorded calls and the file's bytes.
 * Opening a second store on the same file plays the part of a program restart. The
 * ScheduledTimerAlerts tests use the real class with fake notifications and call fire() directly
 * instead of running an event loop.
 */
#include "launcher/timers/timer_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/test_support.h"
#include "launcher/timers/timer_alerts.h"
#include "platform/notify/fake_notifications.h"
#include "testing/qt_test_app.h"

namespace tarnix::launcher {
namespace {

using Clock = TimerStore::Clock;
using enginetest::TempDir;
using enginetest::writeFile;
using std::chrono::seconds;

// Noon UTC on 13 December 2025, which is 787320000 in the file's count from 2001. The expected
// dates below all build on that number.
const Clock::time_point kT0 = Clock::from_time_t(1'765'627'200);

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of throwing.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the store asked of the alerts, in order.
struct RecordingAlerts final : TimerAlerts {
    // Records the time left in milliseconds, so a test sees both which timer was armed and which
    // `now` the store passed on.
    void submit(const TimerRecord& t, Clock::time_point now) override {
        calls.push_back(
            "submit " + t.id + " " +
            std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(t.fireDate - now).count()));
    }
    void remove(const std::string& id) override { calls.push_back("remove " + id); }
    void missed(const TimerRecord& t) override { calls.push_back("missed " + t.id); }
    std::vector<std::string> calls;
};

// The options given to a store capture this fixture, so it must outlive every store it opens.
// Those stores share the file, the id counter and the recorder, which is why the tests clear
// `calls` before opening another one.
struct Fixture {
    TempDir dir;
    std::string file = dir / "support/timers.json";
    Clock::time_point now = kT0;
    int ids = 0;
    std::vector<std::string> log;
    RecordingAlerts alerts;

    std::unique_ptr<TimerStore> open(bool withAlerts = true) {
        TimerStore::Options o;
        // Read when the store asks, which it does while it is constructed. Set `now` before open()
        // to choose which timers count as ended; start() and activeTimers() take their time as an
        // argument instead.
        o.now = [this] { return now; };
        o.newId = [this] { return "ID-" + std::to_string(++ids); };
        o.log = [this](std::string_view line) { log.emplace_back(line); };
        return std::make_unique<TimerStore>(file, withAlerts ? &alerts : nullptr, std::move(o));
    }
};

TEST(TimerFormatting, Labels) {
    // Zero divides evenly by 3600, so it needs its own branch to read "0 seconds" and not "0
    // hours". 3660 is no whole number of hours but 61 whole minutes, and 3601 falls through to
    // seconds.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 seconds"},     {1, "1 second"},      {45, "45 seconds"}, {60, "1 minute"},
        {90, "90 seconds"},   {120, "2 minutes"},   {3600, "1 hour"},   {3601, "3601 seconds"},
        {3660, "61 minutes"}, {5400, "90 minutes"}, {7200, "2 hours"},  {86400, "24 hours"},
    };
    for (const auto& [s, label] : cases) EXPECT_EQ(TimerFormatting::label(s), label) << s;
}

TEST(TimerStore, StartsWithinLimitsAndPersists) {
    Fixture f;
    auto store = f.open();
    // One below and one above the accepted range; 1 and 86,400 themselves are accepted further
    // down.
    EXPECT_FALSE(store->start(0, kT0));
    EXPECT_FALSE(store->start(86'401, kT0));
    EXPECT_FALSE(std::filesystem::exists(f.file));  // nothing changed, nothing written
    const auto one = store->start(1, kT0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->label, "1 second");
    EXPECT_EQ(one->fireDate, kT0 + seconds(1));
    const auto day = store->start(86'400, kT0);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->label, "24 hours");
    EXPECT_EQ(f.alerts.calls,
              (std::vector<std::string>{"submit ID-1 1000", "submit ID-2 86400000"}));

    // The file: a compact array, keys in order, dates from 2001.
    EXPECT_EQ(
        readAll(f.file),
        "[{\"id\":\"ID-1\",\"fireDate\":787320001.0,\"seconds\":1,\"label\":\"1 second\"},"
        "{\"id\":\"ID-2\",\"fireDate\":787406400.0,\"seconds\":86400,\"label\":\"24 hours\"}]");
    struct stat st {};
    ASSERT_EQ(::stat(f.file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A new store reads them back and arms their alerts with what remains.
    f.alerts.calls.clear();
    // 600 ms later, the one-second timer has 400 ms left and the day-long one 86,399,400 ms. The
    // store passes on the true remainder; the one-second minimum belongs to ScheduledTimerAlerts.
    f.now = kT0 + std::chrono::milliseconds(600);
    auto again = f.open();
    // Records compare by all their fields, so the end times must come back from the file's
    // floating-point seconds without any drift.
    EXPECT_EQ(again->timers(), store->timers());
    EXPECT_EQ(f.alerts.calls,
              (std::vector<std::string>{"submit ID-1 400", "submit ID-2 86399400"}));
}

TEST(TimerStore, ActiveTimersOrderAndExpiry) {
    Fixture f;
    auto store = f.open();
    store->start(600, kT0);  // ID-1
    store->start(60, kT0);   // ID-2
    store->start(600, kT0);  // ID-3, same end as ID-1
    std::vector<std::string> ids;
    for (const TimerRecord& t : store->activeTimers(kT0 + seconds(30))) ids.push_back(t.id);
    // Earliest end first. ID-1 and ID-3 end together and keep their creation order, which depends
    // on the sort being stable.
    EXPECT_EQ(ids, (std::vector<std::string>{"ID-2", "ID-1", "ID-3"}));
    // Nothing ended: the file is not written.
    std::filesystem::remove(f.file);
    // With the file removed beforehand, any write would show up as the file existing again.
    store->activeTimers(kT0 + seconds(30));
    EXPECT_FALSE(std::filesystem::exists(f.file));
    // A timer ending exactly now is no longer active and leaves the file.
    ids.clear();
    for (const TimerRecord& t : store->activeTimers(kT0 + seconds(60))) ids.push_back(t.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"ID-1", "ID-3"}));
    EXPECT_EQ(store->timers().size(), 2u);
    EXPECT_EQ(TimerStore::decode(readAll(f.file))->size(), 2u);
}

TEST(TimerStore, CancelRewritesAndWithdrawsEvenUnknownIds) {
    Fixture f;
    auto store = f.open();
    store->start(60, kT0);
    store->cancel("ID-1");
    // cancel() does not check whether the id was listed: it saves and calls remove() either way,
    // so "NOPE" is recorded too.
    store->cancel("NOPE");
    EXPECT_TRUE(store->timers().empty());
    // An empty list is stored as an empty array, which decodes again as a valid list and is not
    // set aside as corrupt.
    EXPECT_EQ(readAll(f.file), "[]");
    EXPECT_EQ(f.alerts.calls,
              (std::vector<std::string>{"submit ID-1 60000", "remove ID-1", "remove NOPE"}));
}

TEST(TimerStore, LateStartTellsOfEndedTimersOnceThenDropsThem) {
    Fixture f;
    {
        // Without alerts the store still saves its timers, and nothing reaches the recorder before
        // the late start.
        auto store = f.open(false);
        store->start(60, kT0);
        store->start(3600, kT0);
        store->start(90, kT0);
        EXPECT_FALSE(store->notificationsEnabled());
    }
    // The ends lie 60, 3600 and 90 seconds after kT0, so at 120 ID-1 and ID-3 are over and ID-2
    // has 3480 seconds left.
    f.now = kT0 + seconds(120);  // the program was not running when two of them ended
    auto store = f.open();
    ASSERT_EQ(store->timers().size(), 1u);
    EXPECT_EQ(store->timers()[0].id, "ID-2");
    // Ended timers are reported in creation order, before any running one is armed.
    EXPECT_EQ(f.alerts.calls,
              (std::vector<std::string>{"missed ID-1", "missed ID-3", "submit ID-2 3480000"}));
    EXPECT_EQ(TimerStore::decode(readAll(f.file))->size(), 1u);  // the shorter list was stored
    // The next start has nothing more to tell.
    f.alerts.calls.clear();
    // The returned store is dropped at once, since loading, reporting and arming all happen in its
    // constructor.
    f.open();
    EXPECT_EQ(f.alerts.calls, (std::vector<std::string>{"submit ID-2 3480000"}));
}

TEST(TimerStore, UndecodableFileIsSetAsideNotOverwritten) {
    // Each text fails at a different check in decode(): the parse, a missing key, the type of the
    // date, a fractional length, and an object where the array should be.
    const char* bad[] = {
        "not json",
        R"([{"id":"A","fireDate":1.5,"seconds":60}])",                     // no label
        R"([{"id":"A","fireDate":"x","seconds":60,"label":"1 minute"}])",  // wrong type
        R"([{"id":"A","fireDate":1.5,"seconds":1.5,"label":"1 minute"}])",
        R"({"id":"A"})",
    };
    for (const char* text : bad) {
        Fixture f;
        writeFile(f.file, text);
        auto store = f.open();
        EXPECT_TRUE(store->timers().empty()) << text;
        EXPECT_FALSE(std::filesystem::exists(f.file)) << text;
        std::vector<std::filesystem::path> aside;
        // The name ends in a number that varies with the time, so the file is found by its prefix.
        for (const auto& e : std::filesystem::directory_iterator(f.dir / "support"))
            if (e.path().filename().string().starts_with("timers.json.corrupt-"))
                aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u) << text;
        EXPECT_EQ(readAll(aside[0].string()), text);
        struct stat st {};
        ASSERT_EQ(::stat(aside[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The original name is free again, and the next change writes a fresh, readable list
        // there.
        store->start(60, kT0);
        EXPECT_EQ(TimerStore::decode(readAll(f.file))->size(), 1u);
    }
}

TEST(TimerStore, DecodeTakesKeysInAnyOrderAndIgnoresOthers) {
    const auto timers = TimerStore::decode(
        R"([{"label":"1 minute","extra":true,"seconds":60,"fireDate":787320060.25,"id":"A"}])");
    ASSERT_TRUE(timers && timers->size() == 1);
    // 787320060.25 is 60.25 seconds past kT0, so the fraction must survive as 250 ms.
    EXPECT_EQ((*timers)[0].fireDate, kT0 + std::chrono::milliseconds(60'250));
    EXPECT_EQ(TimerStore::decode("[]")->size(), 0u);
}

TEST(TimerStore, SaveFailureIsLoggedAndTheChangeKept) {
    Fixture f;
    writeFile(f.dir / "blocker", "x");
    // Set before open(), because the store takes its path when constructed. Loading gives up
    // silently when the folder cannot be opened, so the first log line comes from the save in
    // start().
    f.file = f.dir / "blocker/timers.json";  // its folder is a file
    auto store = f.open();
    ASSERT_TRUE(store->start(60, kT0));
    EXPECT_EQ(store->timers().size(), 1u);
    ASSERT_FALSE(f.log.empty());
    EXPECT_TRUE(f.log[0].starts_with("Tarnix: timer save failed: ")) << f.log[0];
}

TEST(ScheduledTimerAlerts, ArmsAtTheEndAndNotifiesOnce) {
    qt_test::qtTestApp();
    platform::FakeNotifications notifications;
    std::vector<std::string> log;
    ScheduledTimerAlerts alerts(notifications, [&](std::string_view l) { log.emplace_back(l); });
    std::vector<std::string> fired;  // the store drops these, so no later start tells of them
    alerts.onFired([&](const std::string& id) { fired.push_back(id); });
    const TimerRecord t{"A", kT0 + std::chrono::milliseconds(400), 60, "1 minute"};
    alerts.submit(t, kT0);
    // The end is only 400 ms away, so the interval is raised to the minimum.
    EXPECT_EQ(alerts.armedInterval("A"), std::chrono::milliseconds(1000));      // at least a second
    alerts.submit(TimerRecord{"A", kT0 + seconds(90), 90, "90 seconds"}, kT0);  // replaces
    EXPECT_EQ(alerts.armedInterval("A"), std::chrono::milliseconds(90'000));
    alerts.fire("A");
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(notifications.posted[0].title, "Timer");
    EXPECT_EQ(notifications.posted[0].body,
              "90 seconds are up. A sleeping computer may deliver this late.");
    EXPECT_EQ(notifications.posted[0].sound, "complete");
    EXPECT_EQ(ScheduledTimerAlerts::notification(t).body,
              "1 minute is up. A sleeping computer may deliver this late.");
    EXPECT_FALSE(alerts.armedInterval("A"));
    // The first fire() erased the entry, so this one neither posts nor calls back.
    alerts.fire("A");
    EXPECT_EQ(notifications.posted.size(), 1u);
    EXPECT_EQ(fired, std::vector<std::string>{"A"});

    alerts.submit(TimerRecord{"B", kT0 + seconds(5), 5, "5 seconds"}, kT0);
    alerts.remove("B");
    // A removed alert has no entry left, so firing it posts nothing.
    alerts.fire("B");
    EXPECT_EQ(notifications.posted.size(), 1u);

    // Makes the fake refuse the post, so the reason travels through the failure callback into the
    // log.
    notifications.refuse = "no notification service";
    alerts.submit(TimerRecord{"C", kT0 + seconds(5), 5, "5 seconds"}, kT0);
    alerts.fire("C");
    EXPECT_EQ(
        log,
        (std::vector<std::string>{"Tarnix: timer notification failed: no notification service"}));
}

TEST(ScheduledTimerAlerts, AMissedTimerSaysWhenItEnded) {
    const std::unique_ptr<icu::TimeZone> berlin(icu::TimeZone::createTimeZone("Europe/Berlin"));
    // The label, not the `seconds` field, supplies the length in the text.
    const TimerRecord t{"A", kT0, 300, "5 minutes"};  // 13:00 in Berlin
    const struct {
        Clock::time_point now;
        const char* body;
    } cases[] = {
        {kT0 + seconds(600),
         "5 minutes are up. It ended at 1:00\u202fPM, while Tarnix was not running."},
        {kT0 + seconds(86400),
         "5 minutes are up. It ended at Dec 13, 2025, 1:00\u202fPM, while Tarnix was not running."},
    };
    // Ten minutes later it is still the same day in Berlin and the time alone is enough; 24 hours
    // later the date is added. The zone and locale are passed in, so the result does not depend on
    // the machine's settings.
    for (const auto& c : cases) {
        const platform::Notification n =
            ScheduledTimerAlerts::missedNotification(t, c.now, *berlin, icu::Locale("en_US"));
        EXPECT_EQ(n.title, "Timer");
        EXPECT_EQ(n.body, c.body);
        EXPECT_EQ(n.sound, "complete");
    }
    qt_test::qtTestApp();
    platform::FakeNotifications notifications;
    ScheduledTimerAlerts alerts(notifications);
    // missed() reads the real clock and the default zone and locale, so only the fixed part of the
    // text can be checked.
    alerts.missed(t);
    ASSERT_EQ(notifications.posted.size(), 1u);
    EXPECT_NE(notifications.posted[0].body.find("while Tarnix was not running"), std::string::npos);
}

}  // namespace
}  // namespace tarnix::launcher
