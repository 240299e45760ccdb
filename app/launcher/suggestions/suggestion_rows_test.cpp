#include "launcher/suggestions/suggestion_rows.h"

#include <gtest/gtest.h>

namespace tarnix::launcher {
namespace {

TEST(SuggestionRowsTest, CalculatorAnswerComesFirst) {
    const std::vector<LauncherRow> rows = Suggestions::rows("  2+2 ");
    ASSERT_FALSE(rows.empty());
    const LauncherRow& r = rows[0];
    EXPECT_EQ(r.id, "calc.inline");
    EXPECT_EQ(r.title, "4");
    EXPECT_EQ(r.subtitle, "2+2");
    EXPECT_EQ(r.badge, "Calculator");
    EXPECT_EQ(r.accessory, "↩ copies");
    EXPECT_EQ(r.action, LauncherAction(LauncherAction::Copy{"4"}));
    EXPECT_EQ(r.action.footerVerb(), "Copy Result");
}

TEST(SuggestionRowsTest, NoCalculatorRowForFileQueriesOrFailures) {
    for (const char* text : {"   ", "report", "12", "10 km to mi", "1/0", "2024-05-01", "foo(2)"})
        EXPECT_FALSE(Suggestions::calculatorRow(text)) << text;
    EXPECT_TRUE(Suggestions::rows(" \t ").empty());
}

TEST(SuggestionRowsTest, QuickCommandsFollowTheCalculator) {
    const std::vector<LauncherRow> rows = Suggestions::rows("  timer 5m ");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "timer.start.300");
    EXPECT_TRUE(Suggestions::rows("weather").empty());
}

}  // namespace
}  // namespace tarnix::launcher
