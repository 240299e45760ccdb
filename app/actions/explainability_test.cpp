/*
 * Pins the exact wording and order of the popover's lines. The fixture keeps two separate times:
 * the one the open store reads while recording, and the one ages are measured from. Each test
 * builds a hit modified a set time ago, adds spans, flags or recorded opens, and compares the
 * lines.
 */
#include "actions/explainability.h"

#include <gtest/gtest.h>

#include <QSettings>

#include "actions/delayed_call.h"
#include "core/test_support.h"

namespace tarnix::actions {
namespace {

using namespace std::chrono_literals;
using std::chrono::system_clock;

class ExplainabilityTest : public ::testing::Test {
  protected:
    ExplainabilityTest()
        : defaults(QString::fromStdString(tmp / "defaults.ini"), QSettings::IniFormat),
          store(defaults, std::make_unique<FakeDelayedCall>(), OpenMetricsStore::kWriteDelay,
                [this] { return clock; }) {}

    // A negative duration makes a file modified in the future.
    engine_client::Hit hitModified(system_clock::duration ago) {
        engine_client::Hit h;
        h.path = "/p/a.md";
        h.score = 412;
        h.mtimeNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>((now - ago).time_since_epoch())
                .count();
        return h;
    }
    QStringList reasons(const engine_client::Hit& h) {
        return Explainability::reasons(h, now, store);
    }

    // The order of these members matters: the settings need the folder's path and the store needs
    // the settings, and they are destroyed in reverse.
    enginetest::TempDir tmp;
    QSettings defaults;
    // The store reads this at each call, so a test moves time by assigning it. It starts
    // 100,000,000 s before `now`, about 1157 days, so tests that record an open set it first.
    system_clock::time_point clock = system_clock::time_point(1'700'000'000s);
    OpenMetricsStore store;
    system_clock::time_point now = system_clock::time_point(1'800'000'000s);
};

TEST_F(ExplainabilityTest, BareHitHasThreeLines) {
    EXPECT_EQ(reasons(hitModified(2h)),
              QStringList(
                  {"Frecency: no recorded opens", "Last edit: 2 h ago", "Raw score: 412 / 1000"}));
}

TEST_F(ExplainabilityTest, SpansGroupByAtomWithSortedUniquePlaces) {
    auto h = hitModified(0s);
    auto span = [](std::uint16_t atom, std::uint16_t field) {
        return engine_client::Span{.field = field, .atom = atom, .start = 0, .length = 1};
    };
    // The atoms come out of order on purpose. Fields 3 and 7 of atom 1 both mean the path and must
    // appear once.
    h.spans = {span(2, 0), span(0, 0), span(0, 2), span(1, 1), span(1, 3), span(1, 7)};
    const QStringList lines = reasons(h);
    // Stops the test here when lines are missing, since the indexes below would run past the end.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "Matched atom 1 in name, path");
    EXPECT_EQ(lines[1], "Matched atom 2 in parent, path");
    EXPECT_EQ(lines[2], "Matched atom 3 in name");
}

// Each flag adds its line in its place; content shows the first snippet.
TEST_F(ExplainabilityTest, FlagLinesInOrder) {
    auto h = hitModified(30s);
    h.hitFlags = 0x01 | 0x04 | 0x08 | 0x40 | 0x80;
    // The "%1" in the text must come out unchanged, and the second snippet must not show.
    h.snippets = {{17, 3, "budget: 40%1"}, {20, 1, "second"}};
    h.score = 1000;
    EXPECT_EQ(reasons(h),
              QStringList({"Exact/prefix basename bonus",
                           "Frecency: recently opened (engine history)", "Last edit: just now",
                           "Acronym initials match", "Content match · line 17: budget: 40%1",
                           "Active-project boost: current repository", "Raw score: 1000 / 1000"}));
    // The content flag stays set, so the line remains but without a line number and text.
    h.snippets.clear();
    h.repo = engine_client::RepoInfo{"/src/app", "app", 0, true};
    const QStringList lines = reasons(h);
    EXPECT_TRUE(lines.contains("Content match"));
    EXPECT_TRUE(lines.contains("Active-project boost: app"));
}

// Recorded opens win over the engine's own history bit.
TEST_F(ExplainabilityTest, RecordedOpens) {
    auto h = hitModified(0s);
    h.hitFlags = 0x04;
    // Set before recording, because the store stamps the open with this time.
    clock = now - 5min;
    store.record(h.path);
    EXPECT_EQ(reasons(h)[0], QString::fromUtf8("Frecency: 1 open · last 5 min ago"));
    // The clock has not moved, so only the count and its plural change.
    store.record(h.path);
    EXPECT_EQ(reasons(h)[0], QString::fromUtf8("Frecency: 2 opens · last 5 min ago"));
    // The newest open replaces the time while the earlier ones still count.
    clock = now;
    store.record(h.path);
    EXPECT_EQ(reasons(h)[0], QString::fromUtf8("Frecency: 3 opens · last just now"));
}

TEST_F(ExplainabilityTest, Ages) {
    // Values on both sides of the unit limits: 3599 s is 59 min, and 49 h is 176400 s, two whole
    // days.
    struct Case {
        system_clock::duration ago;
        const char* want;
    } cases[] = {
        {59s, "just now"}, {61s, "1 min"}, {3599s, "59 min"}, {23h, "23 h"},
        {25h, "1 d"},      {49h, "2 d"},   {-1h, "just now"}, {0s, "just now"},
    };
    for (const Case& c : cases) EXPECT_EQ(Explainability::age(now - c.ago, now), c.want) << c.want;
    // Without spans or flags the opens line comes first, so the last edit is at index 1.
    EXPECT_EQ(reasons(hitModified(-5h))[1], "Last edit: just now");
    EXPECT_EQ(reasons(hitModified(61s))[1], "Last edit: 1 min ago");
}

}  // namespace
}  // namespace tarnix::actions
