/*
 * Sorts the program's arguments before any toolkit code runs, and words the message for a missing
 * display. CommandLine::parse walks the arguments once, from left to right: the first one that
 * asks for help or the version, or is unknown, ends the walk with its answer, and the rest is
 * never looked at. Arguments that pass are not stored, except for the platform and display values.
 * displayProblem is separate and takes those two as plain text, with the connection test handed in
 * by the caller.
 */
#include "shell/command_line.h"

#include <array>

namespace tarnix::shell {

namespace {

// Qt's options for every program, which QApplication reads and removes
// later; those with a value take the next argument unless written "-x=v".
struct QtOption {
    std::string_view name;
    bool takesValue;
};
// Names stand without dashes, as qtOption strips them. An option missing here is refused by parse,
// and a wrong takesValue makes parse skip an argument too many or read a value as an argument.
constexpr std::array kQtOptions = {
    QtOption{"platform", true},        QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},   QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true}, QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},    QtOption{"session", true},
    QtOption{"display", true},         QtOption{"geometry", true},
    QtOption{"style", true},           QtOption{"stylesheet", true},
    QtOption{"qmljsdebugger", true},   QtOption{"reverse", false},
    QtOption{"widgetcount", false},
};

// The Qt option `argument` names ("-x", "--x" or "-x=value"), if any.
const QtOption* qtOption(std::string_view argument, bool& valueAttached) {
    // The caller passes at least two characters, the first being a dash. "--display=:7" gives the
    // name "display" with a value attached; without "=", `equals` is npos and the substr below
    // keeps the whole name.
    std::string_view name = argument.substr(argument.starts_with("--") ? 2 : 1);
    const std::size_t equals = name.find('=');
    valueAttached = equals != std::string_view::npos;
    name = name.substr(0, equals);
    // An option without a value does not match when one is attached, so "-reverse=yes" ends up
    // refused as unknown.
    for (const QtOption& option : kQtOptions)
        if (option.name == name && (option.takesValue || !valueAttached)) return &option;
    return nullptr;
}

}  // namespace

std::string commandLineUsage() {
    return "Usage: tarnix [OPTION]... [FILE | URL]...\n"
           "Finds files, folders and applications by name, content and meaning.\n"
           "Without options Tarnix starts in the tray; its shortcut (Alt+Space unless\n"
           "changed in Settings) opens the search panel. When Tarnix already runs, a new\n"
           "start hands its options, files and URLs to it and ends.\n"
           "\n"
           "  --toggle                show or hide the search panel\n"
           "  --search-selection      search for the selected text (the PRIMARY selection)\n"
           "  --search-files FILE...  search for these files by name; for one folder,\n"
           "                          search in it\n"
           "  -h, --help              show this help and exit\n"
           "  --version               show the version and exit\n"
           "\n"
           "URLs:\n"
           "  tarnix://search?q=TEXT     search for TEXT\n"
           "  tarnix://open?path=PATH    open a file or folder\n"
           "  tarnix://reveal?path=PATH  show a file in the file manager\n"
           "  tarnix://settings          open the settings\n"
           "  FILE, file:///PATH         search for the files, as --search-files does\n"
           "\n"
           "Qt's standard options (-platform, -style, -display, ...) are accepted too.\n";
}

CommandLine CommandLine::parse(std::span<const char* const> arguments, std::string_view version) {
    CommandLine line;
    bool files = false;  // in a run of --search-files's file names
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // A null entry counts as an empty argument, which has no dash and is passed over below.
        const std::string_view a = arguments[i] != nullptr ? arguments[i] : "";
        if (a.starts_with("--")) {
            // Every argument with two dashes ends the run of file names, or starts a new one.
            // Within a run, "-h" is therefore a file name, while "--help" is still answered.
            files = a == "--search-files";
            if (files || a == "--toggle" || a == "--search-selection") continue;
        } else if (files || !a.starts_with('-')) {
            continue;  // a file name, URL or other argument the program reads later
        }
        if (a == "-h" || a == "--help") return {Action::help, commandLineUsage(), {}, {}};
        if (a == "--version")
            return {Action::version, "tarnix " + std::string(version) + "\n", {}, {}};
        bool valueAttached = false;
        // A lone "-" has no name to look up and falls through to the refusal.
        if (const QtOption* option = a.size() > 1 ? qtOption(a, valueAttached) : nullptr) {
            std::string_view value;
            if (valueAttached)
                value = a.substr(a.find('=') + 1);
            else if (option->takesValue && i + 1 < arguments.size() && arguments[i + 1] != nullptr)
                value = arguments[i + 1];
            // Steps over the value so that it is not read as an argument of its own: in "-platform
            // offscreen --toggle" the next one read is "--toggle". If the option comes last, its
            // value stays empty, the index passes the end and the loop stops; this is not refused.
            // When an option is repeated, the later value wins.
            if (option->takesValue && !valueAttached) ++i;
            if (option->name == "platform") line.platform = value;
            if (option->name == "display") line.display = value;
            continue;
        }
        return {Action::refuse,
                "tarnix: unknown option '" + std::string(a) + "'\n" + commandLineUsage(),
                {},
                {}};
    }
    return line;
}

// Tells the two failures apart, since each needs another message. "xcb" is compared as a prefix,
// so a platform text with something after the name, such as "xcb:...", still needs a display.
std::optional<std::string> displayProblem(std::string_view platform, std::string_view display,
                                          const std::function<bool(std::string_view)>& connects) {
    // Another platform the user chose (offscreen, wayland) needs no X server.
    if (!platform.empty() && !platform.starts_with("xcb")) return std::nullopt;
    // Checked first, so `connects` is never asked about an empty name.
    if (display.empty())
        return "tarnix: Tarnix needs a graphical session, and no X display is set (DISPLAY is "
               "empty). Start it from your desktop session, or with DISPLAY naming a running X "
               "server.\n";
    if (!connects(display))
        return "tarnix: Tarnix needs a graphical session, and the X display " +
               std::string(display) +
               " does not answer. Start it from your desktop session, or with DISPLAY naming a "
               "running X server.\n";
    return std::nullopt;
}

}  // namespace tarnix::shell
