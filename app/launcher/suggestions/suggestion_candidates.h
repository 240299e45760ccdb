// The suggestion candidates of the catalogue and the system: installed
// applications, the desktop's settings panes and the system actions, each a
// finished row with the title and keywords the matcher scores and the points
// its kind adds; and their ranking for a typed text.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/catalogue/app_catalog.h"
#include "launcher/launcher_row.h"
#include "launcher/launcher_sources.h"
#include "launcher/suggestions/suggestion_matcher.h"
#include "launcher/system/settings_panes.h"

namespace tarnix::launcher {

struct SuggestionCandidate {
    LauncherRow row;
    std::string title;
    std::vector<std::string> keywords;
    int kindPriority = 0;  // 12 applications, 6 settings panes, 0 the rest
};

// Applications in catalogue order, then the panes, then the system actions.
std::vector<SuggestionCandidate> catalogueCandidates(std::span<const AppCatalog::App> apps,
                                                     std::span<const SettingsPane> panes);

// Candidates with their titles and keywords folded once, to be scored on
// every keystroke.
struct PreparedCandidates {
    std::vector<SuggestionCandidate> candidates;
    std::vector<SuggestionMatcher::Target> targets;  // one per candidate, in the same order
};
PreparedCandidates prepareCandidates(std::vector<SuggestionCandidate> candidates);

// The rows of the best `limit` candidates for a trimmed text: matcher score
// plus kind priority plus 4 points a recorded use (at most 20), higher
// first; then the shorter title, the titles in the file manager's order, the
// candidate order.
std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             const PreparedCandidates& prepared,
                                             std::size_t limit = 8,
                                             const UseCounts* uses = nullptr);
// The same over candidates kept in parts (prepared apart because they change
// apart), ranked as if the parts were one list in their order.
std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             std::span<const PreparedCandidates* const> parts,
                                             std::size_t limit = 8,
                                             const UseCounts* uses = nullptr);
std::vector<LauncherRow> rankedCandidateRows(std::string_view trimmed,
                                             std::vector<SuggestionCandidate> candidates,
                                             std::size_t limit = 8,
                                             const UseCounts* uses = nullptr);

}  // namespace tarnix::launcher
