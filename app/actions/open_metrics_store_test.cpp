/*
 * Checks how open counts are held in memory, written late and read back. The fixture gives each
 * store a fake timer, a clock moved by hand and the same settings object, so a later store loads
 * what an earlier one wrote. A test drives the store, then looks at the timer, the stored bytes
 * and the records.
 */
#include "actions/open_metrics_store.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <nlohmann/json.hpp>

#include "core/test_support.h"

namespace tarnix::actions {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

class OpenMetricsStoreTest : public ::testing::Test {
  protected:
    OpenMetricsStoreTest()
        : defaults(QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat) {}

    // The store owns the writer; timer is a plain pointer to the newest one. It may be used only
    // while that store lives, and a second open() turns it away from the first store.
    std::unique_ptr<OpenMetricsStore> open() {
        auto writer = std::make_unique<FakeDelayedCall>();
        timer = writer.get();
        return std::make_unique<OpenMetricsStore>(
            defaults, std::move(writer), OpenMetricsStore::kWriteDelay, [this] { return now; });
    }
    QByteArray stored() { return defaults.value(OpenMetricsStore::kKey).toByteArray(); }

    // Declared before defaults, whose path is built from it, and so destroyed after QSettings has
    // written out its changes.
    enginetest::TempDir tmp;
    QSettings defaults;
    FakeDelayedCall* timer = nullptr;
    // The clock lambda reads this on each call, so raising it moves the time the store sees.
    system_clock::time_point now = system_clock::time_point(1'700'000'000s);
};

TEST_F(OpenMetricsStoreTest, ABurstOfOpensIsWrittenOnceAfterTheLast) {
    auto store = open();
    store->record("/a/notes.md");
    now += 100ms;
    store->record("/a/notes.md");
    EXPECT_EQ(timer->starts(), 2) << "the second open restarts the delay";
    EXPECT_EQ(timer->lastDelay(), 500ms);
    EXPECT_TRUE(stored().isEmpty());
    timer->fire();
    EXPECT_EQ(store->persistenceCount(), 1);
    EXPECT_FALSE(timer->pending());

    // What was written reads back, dates as seconds since 2001.
    auto again = open();
    const auto r = again->recordFor("/a/notes.md");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->opens, 2);
    EXPECT_EQ(std::chrono::floor<std::chrono::milliseconds>(r->lastOpen),
              std::chrono::floor<std::chrono::milliseconds>(now));
    const auto doc = nlohmann::json::parse(stored().toStdString());
    // 2001 began at Unix time 978307200: 1700000000 - 978307200 = 721692800, plus the 0.1 s added
    // before the second open.
    EXPECT_NEAR(doc["/a/notes.md"]["lastOpen"].get<double>(), 721692800.1, 1e-3)
        << "seconds since 2001";
    EXPECT_EQ(doc["/a/notes.md"]["opens"], 2);
}

TEST_F(OpenMetricsStoreTest, FlushAndClearLeaveNoWritePending) {
    auto store = open();
    store->record("");
    store->flush();
    EXPECT_FALSE(timer->pending());
    EXPECT_EQ(store->persistenceCount(), 1);
    EXPECT_EQ(store->recordFor("")->opens, 1) << "the empty path is a path";

    // Starts a new delayed write, so clear() has one to cancel. The count then stays at 1:
    // clearing is not counted as a write.
    store->record("/b");
    store->clear();
    EXPECT_FALSE(timer->pending());
    EXPECT_FALSE(defaults.contains(OpenMetricsStore::kKey));
    EXPECT_EQ(store->size(), 0u);
    EXPECT_EQ(store->persistenceCount(), 1);
}

TEST_F(OpenMetricsStoreTest, UnreadableDataStartsEmpty) {
    for (const QByteArray& bad :
         {QByteArray("[1,2]"), QByteArray("{\"a\":{\"opens\":\"x\",\"lastOpen\":1}}"),
          QByteArray("not json"), QByteArray("{\"a\":3}"),
          // A time no time point holds (past 2261).
          QByteArray("{\"a\":{\"opens\":1,\"lastOpen\":1e300}}")}) {
        defaults.setValue(OpenMetricsStore::kKey, bad);
        EXPECT_EQ(open()->size(), 0u) << bad.toStdString();
    }
}

TEST_F(OpenMetricsStoreTest, KeepsTheTwoThousandNewestOnLoad) {
    // 2001 records: the oldest goes; at the cut a tie goes to the path that
    // sorts later.
    std::string json = "{";
    // These records get the times 1000 to 2998, so the pair at 500 is the oldest. 1999 + 2 = 2001
    // is one over the limit, so one of the pair must go.
    for (int i = 0; i < 1999; ++i)
        json += "\"/n/" + std::to_string(i) +
                "\":{\"opens\":1,\"lastOpen\":" + std::to_string(1000 + i) + "},";
    json += "\"/tie/a\":{\"opens\":1,\"lastOpen\":500},\"/tie/b\":{\"opens\":1,\"lastOpen\":500}}";
    defaults.setValue(OpenMetricsStore::kKey, QByteArray::fromStdString(json));
    auto store = open();
    EXPECT_EQ(store->size(), 2000u);
    EXPECT_TRUE(store->recordFor("/tie/a"));
    EXPECT_FALSE(store->recordFor("/tie/b"));
    EXPECT_TRUE(store->recordFor("/n/0"));
}

}  // namespace
}  // namespace tarnix::actions
