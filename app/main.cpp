// tarnix: the main program. A tray application without a taskbar entry, one
// instance per user; a second start hands its arguments to the first and
// ends with status 0. Application makes and connects every part.
//
// `--help`, `--version` and an unknown option are answered first, before
// anything needs a display or reaches a running copy.
#include <cstdio>

#include "application.h"
#include "preview/ui/html_web_engine.h"
#include "shell/command_line.h"

int main(int argc, char** argv) {
    using tarnix::shell::CommandLine;
    const CommandLine line =
        CommandLine::parse({argv, static_cast<std::size_t>(argc)}, TARNIX_VERSION);
    if (line.action != CommandLine::Action::start) {
        std::FILE* out = line.action == CommandLine::Action::refuse ? stderr : stdout;
        std::fputs(line.text.c_str(), out);
        return std::fflush(out) == 0 ? line.exitStatus() : 1;
    }
    tarnix::preview::useWebEngineForHtml();
    tarnix::Application application(argc, argv);
    return application.exec();
}
