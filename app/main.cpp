// tarnix: the main program. A tray application without a taskbar entry, one
// instance per user; a second start hands its arguments to the first and
// ends with status 0. Application makes and connects every part.
//
// `--help`, `--version` and an unknown option are answered first, before
// anything needs a display or reaches a running copy; then a missing or
// silent display is said plainly (status 1), where the toolkit would abort.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "application.h"
#include "preview/ui/html_web_engine.h"
#include "shell/command_line.h"

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool xDisplayAnswers(std::string_view display) {
    const std::string name(display);
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

}  // namespace

int main(int argc, char** argv) {
    using tarnix::shell::CommandLine;
    const CommandLine line =
        CommandLine::parse({argv, static_cast<std::size_t>(argc)}, TARNIX_VERSION);
    if (line.action != CommandLine::Action::start) {
        std::FILE* out = line.action == CommandLine::Action::refuse ? stderr : stdout;
        std::fputs(line.text.c_str(), out);
        return std::fflush(out) == 0 ? line.exitStatus() : 1;
    }
    // Under Wayland the program's windows go through XWayland (Application
    // chooses xcb there), so the X display is what counts.
    const std::string platform =
        !line.platform.empty() ? line.platform : environment("QT_QPA_PLATFORM");
    const std::string display = !line.display.empty() ? line.display : environment("DISPLAY");
    if (const auto problem = tarnix::shell::displayProblem(platform, display, xDisplayAnswers)) {
        std::fputs(problem->c_str(), stderr);
        return 1;
    }
    tarnix::preview::useWebEngineForHtml();
    tarnix::Application application(argc, argv);
    return application.exec();
}
