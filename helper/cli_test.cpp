/*
 * Checks the command-line parser and its decimal reader by calling them directly and comparing
 * what they return; no process is started. Command-line cases go through one helper that supplies
 * the program name, and tables hold the cases that differ only in input and result. Error messages
 * are spelled out in full, but the usage text is taken from kUsageText, so editing it there does
 * not break these tests.
 */
#include "helper/cli.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnix::helper {
namespace {

using Action = CliOutcome::Action;

CliOutcome parse(std::vector<std::string_view> rest,
                 std::optional<std::string_view> env = std::nullopt) {
    // The parser starts at index 1, so without this name the first argument under test would be
    // skipped.
    rest.insert(rest.begin(), "tarnix-helper");
    return parseCommandLine(rest, env);
}

// The usage text already ends in a newline; the one added here makes the blank line that closes
// the message.
const std::string kRequired =
    "tarnix-helper: --app-support is required\n" + std::string(kUsageText) + "\n";

TEST(CommandLine, FailuresCarryTheirExactTextAndStatusTwo) {
    struct Case {
        std::vector<std::string_view> args;
        std::string text;
    };
    // The rows fail in three ways: no folder by the end, an option value that is missing or
    // unreadable, and an unknown option. 18446744073709551616 is 2^64, one above the largest
    // value. In the "--frob" row the unknown option comes first, so the "--help" after it is not
    // reached.
    const std::vector<Case> cases = {
        {{}, kRequired},
        {{"--content"}, kRequired},
        {{"--app-support"}, "tarnix-helper: --app-support needs a directory\n"},
        {{"--app-support", "/a", "--content-max"}, "tarnix-helper: --content-max needs a value\n"},
        {{"--app-support", "/a", "--content-max", "12x"}, "tarnix-helper: bad --content-max\n"},
        {{"--app-support", "/a", "--content-max", "-3"}, "tarnix-helper: bad --content-max\n"},
        {{"--app-support", "/a", "--content-max", "18446744073709551616"},
         "tarnix-helper: bad --content-max\n"},
        {{"--frob", "--help"},
         "tarnix-helper: unknown option '--frob'\n" + std::string(kUsageText) + "\n"},
        {{"--app-support", "/a", "-V"},
         "tarnix-helper: unknown option '-V'\n" + std::string(kUsageText) + "\n"},
        // An option is compared whole: a prefix or a joined value is unknown.
        {{"--app-support=/a"},
         "tarnix-helper: unknown option '--app-support=/a'\n" + std::string(kUsageText) + "\n"},
        // An argument cannot start a line of its own on standard error.
        {{"--x\nREADY"},
         "tarnix-helper: unknown option '--x\\x0aREADY'\n" + std::string(kUsageText) + "\n"},
    };
    for (const Case& c : cases) {
        const CliOutcome o = parse(c.args);
        EXPECT_EQ(o.action, Action::Fail) << c.text;
        EXPECT_EQ(o.status, kExitUsage) << c.text;
        EXPECT_EQ(o.stderr_text, c.text);
    }
}

TEST(CommandLine, HelpAndVersionWinOnlyOverWhatFollowsThem) {
    const CliOutcome help = parse({"--help", "--frob"});
    EXPECT_EQ(help.action, Action::Help);
    EXPECT_EQ(help.stdout_text, kUsageText);
    EXPECT_EQ(parse({"-h"}).action, Action::Help);
    // The trailing "--content-max" lacks its value and would be an error if reached; "--version"
    // returns first.
    const CliOutcome version = parse({"--app-support", "/a", "--version", "--content-max"});
    EXPECT_EQ(version.action, Action::Version);
    EXPECT_EQ(version.stdout_text, "tarnix-helper 1.0.0\n");
    EXPECT_EQ(parse({"--frob", "--version"}).action, Action::Fail);
}

TEST(CommandLine, SettingsAndTheirDefaults) {
    const CliOutcome d = parse({"--app-support", "/a b"});
    ASSERT_EQ(d.action, Action::Run);
    EXPECT_EQ(d.settings.app_support, "/a b");
    EXPECT_TRUE(d.settings.content);
    EXPECT_FALSE(d.settings.semantic);
    EXPECT_EQ(d.settings.content_max, 0u);
    EXPECT_FALSE(d.settings.policy_stdin);
    EXPECT_FALSE(d.settings.verbose);

    // "+1_000" exercises both the sign and the separator, and the folder comes last to show that
    // it may follow the other options.
    const CliOutcome s = parse({"--no-content", "--content", "--semantic", "--content-max",
                                "+1_000", "--policy-stdin", "-v", "--app-support", "/x"});
    ASSERT_EQ(s.action, Action::Run);
    EXPECT_TRUE(s.settings.content);  // the last of --content / --no-content wins
    EXPECT_TRUE(s.settings.semantic);
    EXPECT_EQ(s.settings.content_max, 1000u);
    EXPECT_TRUE(s.settings.policy_stdin);
    EXPECT_TRUE(s.settings.verbose);
    // The folder from the environment is needed here: without it the outcome is a failure, whose
    // settings keep the default content = true.
    EXPECT_FALSE(parse({"--content", "--no-content"}, "/e").settings.content);
}

TEST(CommandLine, EnvironmentSuppliesTheFolderOnlyWhenTheOptionIsAbsent) {
    EXPECT_EQ(parse({}, "/from-env").settings.app_support, "/from-env");
    EXPECT_EQ(parse({}, "").action, Action::Run);  // an empty value is taken as it is
    EXPECT_EQ(parse({"--app-support", "/opt"}, "/from-env").settings.app_support, "/opt");
}

TEST(DecimalU64, AcceptsTheDocumentedFormsOnly) {
    // The values ending in 615 and 616 lie on either side of the limit, 2^64 - 1. Zero and no
    // value are different results: "-0" has to give 0, while "-1" gives nothing.
    const std::vector<std::pair<std::string_view, std::optional<std::uint64_t>>> cases = {
        {"0", 0},
        {"-0", 0},
        {"+7", 7},
        {"1_048_576", 1048576},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"1__0", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {" 1", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parseDecimalU64(text), want) << text;
}

}  // namespace
}  // namespace tarnix::helper
