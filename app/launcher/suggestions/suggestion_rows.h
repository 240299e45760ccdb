// The suggestion rows of files mode: rows built from the typed text that the
// panel shows above the file results, each with the action Return performs.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "launcher/launcher_row.h"
#include "launcher/launcher_sources.h"
#include "launcher/suggestions/command_candidates.h"

namespace tarnix::launcher {

struct Suggestions {
    // The suggestion rows of a files-mode text, in display order; none for a
    // text of white space.
    // `commands` adds the window layouts, the program's own commands and the
    // plug-ins to the candidates.
    // `pim` adds the calendar, reminder and contact rows after the quick commands.
    static std::vector<LauncherRow> rows(std::string_view text, const UseCounts* uses = nullptr,
                                         const CommandContext* commands = nullptr,
                                         PimSource* pim = nullptr);
    // The calculator's answer to a trimmed text that looks like arithmetic;
    // nothing for other texts and for failures (no error is shown here).
    static std::optional<LauncherRow> calculatorRow(std::string_view trimmed);
};

}  // namespace tarnix::launcher
