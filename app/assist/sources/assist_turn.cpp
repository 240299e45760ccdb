/*
 * Finds a sent passage by scanning the turn's list from the front and returns a copy, or nullopt
 * when no id matches.
 */
#include "assist/sources/assist_turn.h"

#include <algorithm>

namespace tarnix::assist {

std::optional<AssistPassage> AssistTurn::passage(const QString& passageID) const {
    const auto it = std::find_if(sentPassages.begin(), sentPassages.end(),
                                 [&](const AssistPassage& p) { return p.id == passageID; });
    if (it == sentPassages.end()) return std::nullopt;
    return *it;
}

}  // namespace tarnix::assist
