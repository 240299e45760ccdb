/*
 * Checks CommandLine::parse and displayProblem with plain strings; no display or Qt application is
 * needed, as the display's answer comes from a lambda. The tests go through the local parse
 * helper, which supplies the program's name and a fixed version. Tables cover which action is
 * chosen and when a display problem is reported, and separate tests cover the texts, exit statuses
 * and kept option values.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnix::shell {
namespace {

using Action = CommandLine::Action;

// CommandLine::parse skips the first entry, so without the inserted name the first real argument
// would be lost.
CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tarnix");
    return CommandLine::parse(arguments, "1.2.3");
}

TEST(CommandLine, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<const char*> arguments;
        Action action;
    };
    // In the row with "--style=Fusion" the value is attached, so "-reverse" is read as an option
    // of its own, while "-display" takes ":1" with it. "-version" is refused because the program
    // knows the word only with two dashes and the table of Qt's options does not have it.
    const Case cases[] = {
        {{}, Action::start},
        {{"--toggle"}, Action::start},
        {{"--search-selection", "tarnix://search?q=a%20b"}, Action::start},
        {{"file:///home/ann/notes.txt", "file:///home/ann/b.txt"}, Action::start},
        // The files after --search-files may look like options.
        {{"--search-files", "a.txt", "-h", "-notes.md"}, Action::start},
        {{"--search-files", "a.txt", "--help"}, Action::help},
        {{"-h"}, Action::help},
        {{"--help"}, Action::help},
        {{"--toggle", "--version"}, Action::version},
        // Qt's options, with their values in either form.
        {{"-platform", "offscreen", "--toggle"}, Action::start},
        {{"--style=Fusion", "-reverse", "-display", ":1"}, Action::start},
        {{"-reverse=yes"}, Action::refuse},
        {{"--bogus"}, Action::refuse},
        {{"-x"}, Action::refuse},
        {{"-"}, Action::refuse},
        {{"-version"}, Action::refuse},
        // The first option that decides, decides.
        {{"--bogus", "--help"}, Action::refuse},
        {{"--help", "--bogus"}, Action::help},
    };
    for (const Case& c : cases) {
        // Joins the arguments into one text, so a failure names the row it came from.
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(a) + " ";
        EXPECT_EQ(parse(c.arguments).action, c.action) << shown;
    }
}

TEST(CommandLine, PrintsWhatCommandLineProgramsPrint) {
    const CommandLine help = parse({"--help"});
    EXPECT_EQ(help.exitStatus(), 0);
    EXPECT_TRUE(help.text.starts_with("Usage: tarnix ")) << help.text;
    for (const char* option :
         {"--toggle", "--search-selection", "--search-files", "--version", "tarnix://search?q="})
        EXPECT_NE(help.text.find(option), std::string::npos) << option;

    const CommandLine version = parse({"--version"});
    EXPECT_EQ(version.text, "tarnix 1.2.3\n");
    EXPECT_EQ(version.exitStatus(), 0);

    // The message must come before the usage, with the option written as it was typed, dashes
    // included.
    const CommandLine refused = parse({"--frobnicate"});
    EXPECT_EQ(refused.exitStatus(), 2);
    EXPECT_TRUE(refused.text.starts_with("tarnix: unknown option '--frobnicate'\nUsage: tarnix "))
        << refused.text;
}

TEST(CommandLine, KeepsTheValuesOfQtsPlatformAndDisplayOptions) {
    // Covers both forms: the value as the next argument, and the value after "=" with two dashes.
    // "--toggle" at the end shows that reading goes on after them.
    const CommandLine line = parse({"-platform", "offscreen", "--display=:7", "--toggle"});
    EXPECT_EQ(line.action, Action::start);
    EXPECT_EQ(line.platform, "offscreen");
    EXPECT_EQ(line.display, ":7");
    EXPECT_EQ(parse({"--toggle"}).display, "");
}

// Without a display the program says what it needs instead of the toolkit's
// abort; another platform chosen needs no X server.
TEST(CommandLine, AMissingOrSilentDisplayIsSaidPlainly) {
    // Stands in for the connection test: ":0" is the one display that answers, so ":9" is set but
    // silent.
    const auto answers = [](std::string_view display) { return display == ":0"; };
    struct Case {
        const char* platform;
        const char* display;
        const char* said;  // a part of the message; null: no problem
    };
    const Case cases[] = {
        {"", ":0", nullptr},
        {"xcb", ":0", nullptr},
        {"offscreen", "", nullptr},
        {"wayland", "", nullptr},
        {"", "", "no X display is set (DISPLAY is empty)"},
        {"xcb", "", "no X display is set"},
        {"", ":9", "the X display :9 does not answer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.platform) + " " + c.display);
        const std::optional<std::string> problem = displayProblem(c.platform, c.display, answers);
        // Stops here on a mismatch, so the lines below can rely on `said` being set whenever there
        // is a problem.
        ASSERT_EQ(problem.has_value(), c.said != nullptr);
        if (!problem) continue;
        EXPECT_NE(problem->find(c.said), std::string::npos) << *problem;
        // rfind with position 0 can match only at the start, so this checks how the message
        // begins.
        EXPECT_EQ(problem->rfind("tarnix: Tarnix needs a graphical session", 0), 0u) << *problem;
    }
}

}  // namespace
}  // namespace tarnix::shell
