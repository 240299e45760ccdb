// The rows of each launcher mode (everything but files). Plain functions
// run on every keystroke of a launcher mode: one pass over their source, no
// cache. Every builder returns at least one row, except the photos builder
// for a non-empty question; when there is nothing to show, a single row with
// action `None` says why (off, empty, no match, an error).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_mode.h"
#include "launcher/launcher_row.h"
#include "launcher/launcher_sources.h"
#include "settings/settings.h"

namespace tarnix::launcher {

struct LauncherResults {
    using Clock = std::chrono::system_clock;

    // Clipboard mode: one row per matching entry of the history, or the
    // history-off or empty row.
    static std::vector<LauncherRow> clipboardRows(std::string_view query, bool historyOn,
                                                  const ClipboardSource* history,
                                                  Clock::time_point now);
    // Calculator mode: exactly one row (hint, answer or error).
    static std::vector<LauncherRow> calculatorRows(std::string_view expression);
    // Snippet mode; `storedSnippets` is how many snippets the settings hold.
    static std::vector<LauncherRow> snippetRows(std::string_view query, std::size_t storedSnippets,
                                                const SnippetSearch* search);
    // One snippet's row: titled by its title (else its keyword), the
    // expansion on one line as the subtitle, the keyword as stored beside it.
    static LauncherRow snippetRow(const settings::Snippet& snippet,
                                  std::string_view idPrefix = "snip.");
    static std::vector<LauncherRow> windowRows(std::string_view query, const WindowSource* windows);
    static std::vector<LauncherRow> pluginRows(std::string_view prefix, std::string_view query,
                                               const PluginSource* plugins);
    // The hint row of an empty question; a question itself is the photo
    // search's (no rows here).
    static std::vector<LauncherRow> photoRows(std::string_view query);

    // The rows of a launcher mode; files mode has none.
    static std::vector<LauncherRow> rows(const LauncherMode& mode,
                                         const settings::Settings& settings,
                                         const LauncherSources& sources, Clock::time_point now);

    // The age of a clipboard entry: "just now", "5m ago", "3h ago", "2d ago".
    static std::string relativeTime(Clock::time_point date, Clock::time_point now);
};

}  // namespace tarnix::launcher
