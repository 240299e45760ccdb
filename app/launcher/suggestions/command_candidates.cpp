/*
 * Builds the launcher's own suggestions as one flat list: window layouts, built-in commands, and
 * plug-ins. Each entry pairs the row to show, which carries its action, with the title and
 * keywords that typed text is matched against. The context decides which optional entries are
 * present. The order of the list matters, because ranking falls back on it when two candidates
 * tie, and the row ids matter because use counts are looked up by them.
 */
#include "launcher/suggestions/command_candidates.h"

#include <initializer_list>

namespace tarnix::launcher {
namespace {

using A = LauncherAction;

// The title is needed twice, in the row and as match text. It is therefore passed to textRow as a
// plain value and moved only afterwards; moving it in the first call could leave the candidate
// without a title.
SuggestionCandidate candidate(std::string id, std::string title, std::string subtitle,
                              std::string symbol, LauncherAction action,
                              std::initializer_list<const char*> keywords) {
    SuggestionCandidate c;
    c.row = textRow(std::move(id), title, std::move(subtitle), std::move(symbol), std::move(action),
                    "Command");
    c.title = std::move(title);
    // The list holds pointers to literals; each word is copied into a string the candidate owns.
    for (const char* k : keywords) c.keywords.emplace_back(k);
    return c;
}

// One row of the window table, holding what is needed to build a candidate from it.
struct Layout {
    WindowCommand command;
    // Ends the row id, as in window:leftHalf. Use counts are found by that id, so renaming an
    // entry cuts it off from its earlier uses.
    const char* name;
    const char* title;
    const char* symbol;
    // This only refers to an array of words and does not own it. In the static table below the
    // array lives as long as the table; a Layout copied from a temporary would be left with a
    // dangling list.
    std::initializer_list<const char*> keywords;
};

}  // namespace

// The result is built anew on each call and depends only on the context, so equal contexts give
// equal lists. The entries leave kindPriority at its default, whereas the catalogue gives
// applications 12 and settings panes 6.
std::vector<SuggestionCandidate> commandCandidates(const CommandContext& context) {
    std::vector<SuggestionCandidate> out;
    using W = WindowCommand;
    // Set up once, on the first call, and only read after that. The order here is the order of the
    // candidates.
    static const Layout layouts[] = {
        {W::leftHalf,
         "leftHalf",
         "Left Half",
         "rectangle.lefthalf.inset.filled",
         {"window", "tile", "snap", "left"}},
        {W::rightHalf,
         "rightHalf",
         "Right Half",
         "rectangle.righthalf.inset.filled",
         {"window", "tile", "snap", "right"}},
        {W::topHalf,
         "topHalf",
         "Top Half",
         "rectangle.tophalf.inset.filled",
         {"window", "tile", "snap", "top"}},
        {W::bottomHalf,
         "bottomHalf",
         "Bottom Half",
         "rectangle.bottomhalf.inset.filled",
         {"window", "tile", "snap", "bottom"}},
        {W::leftThird,
         "leftThird",
         "Left Third",
         "rectangle.split.3x1",
         {"window", "tile", "snap", "left", "third"}},
        {W::centerThird,
         "centerThird",
         "Center Third",
         "rectangle.split.3x1",
         {"window", "tile", "center", "third", "middle"}},
        {W::rightThird,
         "rightThird",
         "Right Third",
         "rectangle.split.3x1",
         {"window", "tile", "snap", "right", "third"}},
        {W::topLeftQuarter,
         "topLeftQuarter",
         "Top Left Quarter",
         "rectangle.split.2x2",
         {"window", "quarter", "top", "left", "corner"}},
        {W::topRightQuarter,
         "topRightQuarter",
         "Top Right Quarter",
         "rectangle.split.2x2",
         {"window", "quarter", "top", "right", "corner"}},
        {W::bottomLeftQuarter,
         "bottomLeftQuarter",
         "Bottom Left Quarter",
         "rectangle.split.2x2",
         {"window", "quarter", "bottom", "left", "corner"}},
        {W::bottomRightQuarter,
         "bottomRightQuarter",
         "Bottom Right Quarter",
         "rectangle.split.2x2",
         {"window", "quarter", "bottom", "right", "corner"}},
        {W::maximize,
         "maximize",
         "Maximize",
         "rectangle.inset.filled",
         {"window", "fill", "full", "fullscreen", "zoom", "big"}},
        {W::center, "center", "Center", "rectangle.center.inset.filled", {"window", "middle"}},
        {W::almostMaximize,
         "almostMaximize",
         "Almost Maximize",
         "rectangle.inset.filled",
         {"window", "fill", "large"}},
        {W::nextDisplay,
         "nextDisplay",
         "Move to Next Display",
         "arrow.right.square",
         {"window", "monitor", "screen", "display", "move"}},
        {W::previousDisplay,
         "previousDisplay",
         "Move to Previous Display",
         "arrow.left.square",
         {"window", "monitor", "screen", "display", "move"}},
        {W::restore,
         "restore",
         "Restore Window",
         "arrow.uturn.backward",
         {"window", "restore", "undo", "previous", "frame"}},
    };
    // Layouts act on the window of the application that was in front before, so without one none
    // of them is offered.
    if (context.hasPreviousApplication) {
        for (const Layout& l : layouts) {
            SuggestionCandidate c;
            // The table entry leftHalf becomes a row with id window:leftHalf and title "Left
            // Half", whose action carries the enum value and not the name.
            c.row = textRow(std::string("window:") + l.name, l.title, "Window Management", l.symbol,
                            A::RunWindowCommand{l.command}, "Command");
            c.title = l.title;
            // Copied into strings, so the candidate does not depend on the table.
            for (const char* k : l.keywords) c.keywords.emplace_back(k);
            out.push_back(std::move(c));
        }
    }
    // Choosing such an entry puts text in the search field instead of running something. The
    // trailing space in "clip " or "timer " lets the user go straight on with the argument.
    const auto setQuery = [](const char* text) { return A::SetQuery{text}; };
    out.push_back(candidate("tarnix:clipboard", "Clipboard History", "Tarnix", "doc.on.clipboard",
                            setQuery("clip "), {"clip", "paste", "copied"}));
    out.push_back(candidate("tarnix:snippets", "Snippets", "Tarnix", "text.append",
                            setQuery("snip "), {"snip", "expansion", "text"}));
    out.push_back(candidate("tarnix:windows", "Switch Window", "Tarnix", "macwindow",
                            setQuery("win "), {"win", "windows", "focus"}));
    out.push_back(candidate("tarnix:calculator", "Calculator", "Tarnix", "function", setQuery("= "),
                            {"calc", "math", "arithmetic"}));
    out.push_back(candidate("tarnix:timer", "Set a timer", "Tarnix", "timer", setQuery("timer "),
                            {"timer", "alarm", "countdown"}));
    out.push_back(candidate("tarnix:time", "Time in Tokyo", "Tarnix", "clock", setQuery("time in "),
                            {"time", "timezone", "tokyo", "clock"}));
    out.push_back(candidate("tarnix:define", "Define", "Tarnix", "character.book.closed",
                            setQuery("define "), {"define", "dictionary", "meaning"}));
    out.push_back(candidate("tarnix:days", "Days until", "Tarnix", "calendar",
                            setQuery("days until "), {"days", "until", "since", "date"}));
    // This entry and the next two carry an action of their own and do not fill in a query.
    out.push_back(candidate("tarnix:settings", "Settings", "Tarnix", "gearshape", A::OpenSettings{},
                            {"preferences", "options", "configure", "tarnix"}));
    out.push_back(candidate("tarnix:reindex", "Rebuild Index", "Tarnix", "arrow.clockwise",
                            A::Reindex{}, {"reindex", "refresh", "rescan", "index"}));
    out.push_back(candidate("tarnix:quit", "Quit Tarnix", "Tarnix", "power", A::QuitTarnix{},
                            {"exit", "close"}));
    if (context.assistAvailable)
        out.push_back(candidate("tarnix:assist", "Ask Tarnix", "Tarnix", "sparkles",
                                A::OpenAssist{},
                                {"ask", "assist", "question", "explain", "summarize"}));
    // Placed between the optional entries but offered whatever the context says.
    out.push_back(candidate("tarnix:photos", "Find Photos", "Tarnix", "photo.on.rectangle.angled",
                            setQuery("photos "),
                            {"photo", "photos", "pictures", "images", "camera"}));
    // Without a content index the prefix would have nothing to search, so the entry is left out.
    // Unlike the word commands, this prefix ends in a colon and takes its term with no space.
    if (context.contentIndexing)
        out.push_back(candidate("tarnix:content", "Search File Contents", "Tarnix",
                                "doc.text.magnifyingglass", setQuery("content:"),
                                {"content", "grep", "inside", "text"}));
    if (context.semanticIndexing)
        out.push_back(candidate("tarnix:semantic", "Search by Meaning", "Tarnix", "brain",
                                setQuery("sem:"), {"semantic", "sem", "ai"}));
    // Plug-ins come last and keep the order they have in the context.
    for (const PluginCommand& p : context.plugins) {
        SuggestionCandidate c;
        // For the prefix gh the id is tarnix:plugin.gh and the query is ">gh " with the space. The
        // "plugin." part keeps a plug-in called timer apart from the built-in tarnix:timer. Two
        // plug-ins with the same prefix would share an id and so a use count.
        c.row = textRow("tarnix:plugin." + p.prefix, p.name, "Plugin", "puzzlepiece.extension",
                        A::SetQuery{">" + p.prefix + " "}, "Command");
        c.title = p.name;
        // The prefix is a keyword too, so typing it finds the plug-in even when its name is quite
        // different.
        c.keywords = {"plugin", p.prefix};
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tarnix::launcher
