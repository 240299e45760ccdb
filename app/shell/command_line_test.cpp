#include "shell/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnix::shell {
namespace {

using Action = CommandLine::Action;

CommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "tarnix");
    return CommandLine::parse(arguments, "1.2.3");
}

TEST(CommandLine, AnswersHelpAndVersionAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<const char*> arguments;
        Action action;
    };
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

    const CommandLine refused = parse({"--frobnicate"});
    EXPECT_EQ(refused.exitStatus(), 2);
    EXPECT_TRUE(refused.text.starts_with("tarnix: unknown option '--frobnicate'\nUsage: tarnix "))
        << refused.text;
}

}  // namespace
}  // namespace tarnix::shell
