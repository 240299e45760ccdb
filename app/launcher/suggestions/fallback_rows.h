// The rows a files-mode search offers when it found no file and showed no
// suggestion: the typed text taken to the web, the local dictionary, or the
// content and meaning searches.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_row.h"

namespace tarnix::launcher {

struct FallbackRows {
    FallbackRows() = delete;
    static std::vector<LauncherRow> rows(std::string_view text, bool contentIndexing,
                                         bool semanticIndexing);
    static std::string header(std::string_view text);
};

}  // namespace tarnix::launcher
