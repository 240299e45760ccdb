// The texts of the context the Compare and Convert tools work on: all but the
// results of the assistant's own tools (calculations, comparisons,
// requirements checks), in context order. Both tool models use this rule.
#pragma once

#include <vector>

#include "assist/sources/assist_source.h"

namespace tarnix::assist {

inline std::vector<AssistSource> toolCandidates(std::vector<AssistSource> sources) {
    std::erase_if(sources, [](const AssistSource& source) {
        const AssistSourceKind::Case k = source.kind.kind();
        return k == AssistSourceKind::Case::calculation ||
               k == AssistSourceKind::Case::comparison || k == AssistSourceKind::Case::check;
    });
    return sources;
}

}  // namespace tarnix::assist
