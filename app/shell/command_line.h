// CommandLine: what `tarnix`'s arguments ask for before anything else runs.
// `--help` and `--version` are answered on standard output without a display,
// a settings file or a running copy; an option the program does not know is
// refused with the usage on standard error (status 2), before it could be
// handed to a running copy. Everything else starts the program, or hands
// the arguments to the copy already running (ShellActions::handleArguments
// reads them there).
//
// Arguments that are not options (files, tarnix: and file: URLs, the files after
// --search-files) pass unread. Qt's own options (-platform, -style,
// -display, …) are accepted as every Qt program accepts them, with their
// values. No Qt here: the answer must come without a display.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnix::shell {

struct CommandLine {
    enum class Action { start, help, version, refuse };
    Action action = Action::start;
    // help, version: the text for standard output; refuse: the message and
    // the usage for standard error.
    std::string text;
    // The values of Qt's -platform and -display options, when given.
    std::string platform;
    std::string display;

    // `arguments` as main() has them, the program's name first.
    static CommandLine parse(std::span<const char* const> arguments, std::string_view version);

    // 0 for help and version, 2 for a refusal (as the helper's bad usage).
    int exitStatus() const { return action == Action::refuse ? 2 : 0; }
};

// The usage text `--help` prints.
std::string commandLineUsage();

// Why the program cannot open its windows, said plainly before the toolkit
// would abort with its own words about reinstalling it; none when it can.
// `platform` and `display` are what the toolkit will use (empty: unset);
// only the X11 platform (xcb, the default) needs `display`, and
// `connects` tells whether that display answers.
std::optional<std::string> displayProblem(std::string_view platform, std::string_view display,
                                          const std::function<bool(std::string_view)>& connects);

}  // namespace tarnix::shell
