// The suggestion candidates of the launcher itself: the window layouts (when
// an application was in front before the panel), the program's own commands
// and the enabled plug-ins.
#pragma once

#include <string>
#include <vector>

#include "launcher/suggestions/suggestion_candidates.h"

namespace tarnix::launcher {

// What the command candidates depend on besides the typed text.
struct CommandContext {
    bool hasPreviousApplication = false;
    bool contentIndexing = false;
    bool semanticIndexing = false;
    bool assistAvailable = false;        // "Ask Tarnix" only where the assistant exists
    std::vector<PluginCommand> plugins;  // in the registry's order
    bool operator==(const CommandContext&) const = default;
};

std::vector<SuggestionCandidate> commandCandidates(const CommandContext& context);

}  // namespace tarnix::launcher
