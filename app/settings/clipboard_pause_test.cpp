/*
 * Checks the computed pause ends and the order in which they are stored and announced. A recording
 * history reads the settings back at the moment it is told, so storing too late shows up as a
 * wrong number. Each test gets its own settings file in a temporary folder, and expected day
 * starts are built from wall-clock texts in a named zone.
 */
#include "settings/clipboard_pause.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <vector>

#include "core/test_support.h"

namespace tarnix::settings {
namespace {

using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;

// Stands in for the clipboard history. A key not stored yet would read as 0 here, which is how a
// swapped order in pauseUntil would be noticed.
class RecordingHistory : public ClipboardPauseControlling {
  public:
    explicit RecordingHistory(QSettings& defaults) : defaults_(defaults) {}
    void pause(Clock::time_point until) override {
        // The defaults already hold the end when the history is told.
        storedWhenTold.push_back(defaults_.value(ClipboardPause::kPauseUntilKey).toDouble());
        ends.push_back(until);
    }
    std::vector<Clock::time_point> ends;
    std::vector<double> storedWhenTold;

  private:
    QSettings& defaults_;
};

// The text is parsed as a wall-clock time; setTimeZone keeps that date and time and changes the
// instant it means, so the result does not depend on the machine's own zone.
Clock::time_point at(const char* iso, const char* zone) {
    QDateTime local = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    local.setTimeZone(QTimeZone(zone));
    return Clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

class ClipboardPauseTest : public ::testing::Test {
  protected:
    enginetest::TempDir tmp;
    // Members are built in order: the folder, the settings in it, then the history that keeps a
    // reference to them.
    QSettings defaults{QString::fromStdString(tmp.path() + "/defaults.ini"), QSettings::IniFormat};
    RecordingHistory history{defaults};
};

TEST_F(ClipboardPauseTest, OneHourReplacesTheEarlierEndAndKeepsFractions) {
    const auto from = Clock::time_point(1'780'000'000'250ms);
    ClipboardPause::pauseForOneHour(from, defaults, &history);
    ClipboardPause::pauseForOneHour(from + 30min, defaults, &history);
    ASSERT_EQ(history.ends.size(), 2u);
    EXPECT_EQ(history.ends[1], from + 90min);
    // 1,780,000,000.25 s plus 30 min plus 1 h is 5,400 s more; a quarter second is exact in a
    // double.
    EXPECT_DOUBLE_EQ(defaults.value(ClipboardPause::kPauseUntilKey).toDouble(), 1'780'005'400.25);
    EXPECT_DOUBLE_EQ(history.storedWhenTold[1], 1'780'005'400.25);

    QSettings reread(QString::fromStdString(tmp.path() + "/defaults.ini"), QSettings::IniFormat);
    EXPECT_DOUBLE_EQ(reread.value(ClipboardPause::kPauseUntilKey).toDouble(), 1'780'005'400.25);
}

TEST_F(ClipboardPauseTest, UntilTheNextStartOfDayInTheZone) {
    struct Case {
        const char* zone;
        const char* from;
        const char* end;
        std::chrono::hours dayLength;
    } cases[] = {
        {"Europe/Berlin", "2026-06-10T23:59:30", "2026-06-11T00:00:00", 24h},
        {"Europe/Berlin", "2026-06-10T00:00:00", "2026-06-11T00:00:00", 24h},
        {"Europe/Berlin", "2026-03-29T10:00:00", "2026-03-30T00:00:00", 23h},  // clocks forward
        {"Europe/Berlin", "2026-10-25T10:00:00", "2026-10-26T00:00:00", 25h},  // clocks back
        {"America/New_York", "2026-03-08T01:00:00", "2026-03-09T00:00:00", 23h},
        {"America/New_York", "2026-11-01T23:00:00", "2026-11-02T00:00:00", 25h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.from);
        QTimeZone zone(c.zone);
        ASSERT_TRUE(zone.isValid()) << "time zone data missing";
        ClipboardPause::pauseUntilTomorrow(at(c.from, c.zone), zone, defaults, &history);
        const auto end = history.ends.back();
        EXPECT_EQ(end, at(c.end, c.zone));
        QDate day = QDateTime::fromString(QString::fromLatin1(c.from), Qt::ISODate).date();
        auto dayStart =
            Clock::time_point(std::chrono::milliseconds(day.startOfDay(zone).toMSecsSinceEpoch()));
        // On 29 March Berlin starts the day at UTC+1 and ends it at UTC+2, hence 23 hours.
        EXPECT_EQ(end - dayStart, c.dayLength);
    }
}

}  // namespace
}  // namespace tarnix::settings
